#include "cue/srt.h"

#include "cue/scripttext.h"

#include <QString>
#include <chrono>

using namespace std::chrono;

namespace {

// A timing line reads "00:01:02,500 --> 00:01:04,000": hours of one to three
// digits, minutes and seconds of two, thousandths of three after a comma or a
// full stop. Coordinates after the end time ("X1:40 X2:600 Y1:20 Y2:50")
// place text on screen; the voice has no use for them.
TimeRead ReadTime(QByteArrayView line, qsizetype &pos, milliseconds &time)
{
    const Digits hours = ReadDigits(line, pos);
    if (hours.count < 1 || hours.count > 3 || !SkipChar(line, pos, ':'))
        return TimeRead::Unreadable;
    const Digits minutes = ReadDigits(line, pos);
    if (minutes.count != 2 || !SkipChar(line, pos, ':'))
        return TimeRead::Unreadable;
    const Digits seconds = ReadDigits(line, pos);
    if (seconds.count != 2 || !(SkipChar(line, pos, ',') || SkipChar(line, pos, '.')))
        return TimeRead::Unreadable;
    return ReadThousandths(line, pos, hours.value, minutes.value, seconds.value, time);
}

bool IsNumberLine(QByteArrayView line)
{
    const QByteArrayView number = line.trimmed();
    qsizetype pos = 0;
    return ReadDigits(number, pos).count > 0 && pos == number.size();
}

// The line after the text of a cue that begins at lines[i]: a blank line ends
// it, and so does the next cue's timing, with its number line before it, for
// files where the blank line between cues was left out.
std::size_t TextEnd(const ScriptLines &lines, std::size_t i)
{
    for (; i < lines.size() && !IsBlankLine(lines[i]) && !IsTimingLine(lines[i]); ++i) {
        if (IsNumberLine(lines[i]) && i + 1 < lines.size() && IsTimingLine(lines[i + 1]))
            break;
    }
    return i;
}

// Windows-1252 where it differs from Latin-1: 0x80 to 0x9F. The five bytes it
// leaves unassigned keep their Latin-1 code, as browsers do.
constexpr char16_t Windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Subtitles not in UTF-8 nearly all come from Windows editors. The locale
// cannot tell more: Qt takes it for UTF-8 on Linux, which would make every
// accented letter U+FFFD.
QString FromWindows1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char c : bytes) {
        const uchar b = uchar(c);
        *out++ = QChar(b >= 0x80 && b < 0xA0 ? Windows1252High[b - 0x80] : char16_t(b));
    }
    return text;
}

bool IsAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

// The '>' of an <i>, <b>, <u> or <font ...> tag, or of its closing tag, at
// text[at]; -1 for any other '<', which players show as written.
qsizetype SrtTagEnd(QStringView text, qsizetype at, NextChar &closeTag)
{
    qsizetype i = at + 1;
    if (i < text.size() && text[i] == u'/')
        ++i;
    const qsizetype nameBegin = i;
    while (i < text.size() && i - nameBegin < 5 && IsAsciiLetter(text[i]))
        ++i;
    if (i >= text.size())
        return -1;
    const QStringView name = text.sliced(nameBegin, i - nameBegin);
    const bool font = name.compare(u"font", Qt::CaseInsensitive) == 0;
    const bool style = name.size() == 1 && QStringView(u"ibuIBU").contains(name[0]);
    if (text[i] == u'>' && (font || style))
        return i;
    if (font && (text[i] == u' ' || text[i] == u'\t'))
        return closeTag.from(i);
    return -1;
}

// SRT cue text as spoken: <i>, <b>, <u>, <font ...> and their closing tags
// dropped, as are {\...} overrides; other '<' and '{' stay.
QString SpokenSrtText(QStringView text)
{
    NextChar closeTag(text, u'>');
    NextChar closeBrace(text, u'}');
    return SpokenText(text, [&](qsizetype i, QString &) -> qsizetype {
        if (text[i] == u'<')
            return SrtTagEnd(text, i, closeTag);
        if (text[i] == u'{' && i + 1 < text.size() && text[i + 1] == u'\\')
            return closeBrace.from(i + 2);
        return -1;
    });
}

// Reads the cue whose timing is lines[t]; returns the line after its text.
std::size_t ReadCue(const ScriptLines &lines, std::size_t t, bool utf8, TimedScript &script)
{
    const std::size_t end = TextEnd(lines, t + 1);
    Timing timing = ReadTiming(lines[t], ReadTime);
    // Players drop such a cue or show it for no time at all.
    if (timing.problem.isEmpty() && timing.end < timing.start)
        timing.problem = QStringLiteral("The end time is before the start time.");
    if (!timing.problem.isEmpty()) {
        script.problems.push_back({LineNumber(t), timing.problem});
        return end;
    }
    const QByteArray bytes = JoinLines(lines, t + 1, end);
    const QString text = SpokenSrtText(utf8 ? QString::fromUtf8(bytes) : FromWindows1252(bytes));
    script.cues.push_back({timing.start, timing.end, text, LineNumber(t)});
    return end;
}

} // namespace

bool IsSrtOpening(QByteArrayView numberLine, QByteArrayView timingLine)
{
    return IsNumberLine(numberLine) && IsTimingLine(timingLine) && StartsWithTime(timingLine, ReadTime);
}

TimedScript ReadSrt(QByteArrayView bytes)
{
    const QByteArrayView text = WithoutBom(bytes);
    // A byte order mark says UTF-8 even where a few bytes are broken.
    const bool utf8 = text.size() != bytes.size() || bytes.isValidUtf8();
    const ScriptLines lines = SplitScriptLines(text);
    TimedScript script;
    std::size_t i = 0;
    while ((i = SkipBlankLines(lines, i)) < lines.size()) {
        if (IsTimingLine(lines[i])) {
            i = ReadCue(lines, i, utf8, script);
        } else if (i + 1 < lines.size() && IsTimingLine(lines[i + 1])) {
            // lines[i] is the cue's number, whether right, wrong or not a number.
            i = ReadCue(lines, i + 1, utf8, script);
        } else {
            script.problems.push_back(NoTimingProblem(lines, i, ReadTime));
            i = TextEnd(lines, i);
        }
    }
    SortByStart(script.cues);
    return script;
}
