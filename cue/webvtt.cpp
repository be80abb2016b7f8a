#include "cue/webvtt.h"

#include <QRegularExpression>

#include "cue/scripttext.h"

#include <QString>
#include <algorithm>
#include <chrono>
#include <optional>

using namespace std::chrono;

// Read as the W3C WebVTT "parser algorithm" reads a file, step by step; the
// comments name the steps of that algorithm ("parser step"), of "collect a
// WebVTT block" ("block step"), of "collect WebVTT cue timings and settings"
// ("timings step") and of "collect a WebVTT timestamp" ("timestamp step").
// The algorithm walks characters; here a line stands for the characters up
// to a line feed, and a position is the index of a line.

namespace {

// A timestamp reads "01:02.500" or "1:01:04.000": minutes and seconds of two
// digits, thousandths of three, hours left out or of any length.
TimeRead ReadTime(QByteArrayView line, qsizetype &pos, milliseconds &time)
{
    // timestamp steps 3 to 6: a run of digits.
    const Digits first = ReadDigits(line, pos);
    if (first.count == 0)
        return TimeRead::Unreadable;
    // timestamp step 7: anything but two digits up to 59 can only be hours.
    const bool firstIsHours = first.count != 2 || first.value > 59;
    // timestamp step 8: a colon.
    if (!SkipChar(line, pos, ':'))
        return TimeRead::Unreadable;
    // timestamp steps 9 to 11: two digits.
    const Digits second = ReadDigits(line, pos);
    if (second.count != 2)
        return TimeRead::Unreadable;
    qint64 hours = 0;
    qint64 minutes = first.value;
    qint64 seconds = second.value;
    // timestamp step 12: a second colon and two more digits make the first
    // field hours; hours without them are an error.
    if (firstIsHours || (pos < line.size() && line[pos] == ':')) {
        if (!SkipChar(line, pos, ':'))
            return TimeRead::Unreadable;
        const Digits third = ReadDigits(line, pos);
        if (third.count != 2)
            return TimeRead::Unreadable;
        hours = first.value;
        minutes = second.value;
        seconds = third.value;
    }
    // Not a step: a billion hours and more is no time in any film, and past
    // what the player's times hold.
    if (hours < 0)
        return TimeRead::Unreadable;
    // timestamp step 13: a full stop.
    if (!SkipChar(line, pos, '.'))
        return TimeRead::Unreadable;
    // timestamp steps 14 to 18: three digits of thousandths, minutes and
    // seconds up to 59, the time.
    return ReadThousandths(line, pos, hours, minutes, seconds, time);
}

void AppendCodePoint(QString &out, char32_t c)
{
    if (c == 0 || c > 0x10FFFF || QChar::isSurrogate(c))
        c = QChar::ReplacementCharacter;
    if (QChar::requiresSurrogates(c)) {
        out += QChar(QChar::highSurrogate(c));
        out += QChar(QChar::lowSurrogate(c));
    } else {
        out += QChar(char16_t(c));
    }
}

int DigitValue(QChar c, int base)
{
    const char16_t u = c.unicode();
    int value = -1;
    if (u >= u'0' && u <= u'9')
        value = u - u'0';
    else if (u >= u'a' && u <= u'f')
        value = u - u'a' + 10;
    else if (u >= u'A' && u <= u'F')
        value = u - u'A' + 10;
    return value < base ? value : -1;
}

// "&#233;" or "&#xE9;" at text[at]: the index of its ';', or -1.
qsizetype DecodeNumericReference(QStringView text, qsizetype at, QString &out)
{
    qsizetype i = at + 2;
    int base = 10;
    if (i < text.size() && (text[i] == u'x' || text[i] == u'X')) {
        base = 16;
        ++i;
    }
    const qsizetype digitsBegin = i;
    char32_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = DigitValue(text[i], base);
        if (digit < 0)
            break;
        // Held just past the last code point, so a long run cannot overflow.
        value = std::min<char32_t>(value * base + char32_t(digit), 0x110000);
    }
    if (i == digitsBegin || i >= text.size() || text[i] != u';')
        return -1;
    AppendCodePoint(out, value);
    return i;
}

// The named references cue text uses; others are left as written.
struct NamedReference
{
    QStringView name;
    char16_t c;
};
constexpr NamedReference NamedReferences[] = {
    {u"amp", u'&'},     {u"lt", u'<'},      {u"gt", u'>'},
    {u"nbsp", u'\xA0'}, {u"lrm", u'\x200E'}, {u"rlm", u'\x200F'},
    {u"quot", u'"'},    {u"apos", u'\''},
};

// "&amp;" at text[at]: the index of its ';', or -1.
qsizetype DecodeNamedReference(QStringView text, qsizetype at, QString &out)
{
    // Room for the longest name, "nbsp", and its ';'.
    const QStringView after = text.sliced(at + 1);
    const qsizetype semicolon = after.first(std::min<qsizetype>(after.size(), 5)).indexOf(u';');
    if (semicolon < 0)
        return -1;
    const QStringView name = after.first(semicolon);
    for (const NamedReference &reference : NamedReferences) {
        if (name == reference.name) {
            out += QChar(reference.c);
            return at + 1 + semicolon;
        }
    }
    return -1;
}

qsizetype DecodeReference(QStringView text, qsizetype at, QString &out)
{
    if (at + 1 < text.size() && text[at + 1] == u'#')
        return DecodeNumericReference(text, at, out);
    return DecodeNamedReference(text, at, out);
}

// "<v Ann><lang fr>Bonjour</lang>": the first voice span names the cue's
// character, the first language span its language.
void ReadVoiceAndLanguage(const QString &payload, TimedCue &cue)
{
    static const QRegularExpression tag(QStringLiteral("<(v|lang)(?:\\.[^\\s>]*)?[ \t]+([^>]+)>"));
    for (auto match = tag.globalMatch(payload); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        QString &field = found.capturedView(1) == u"v" ? cue.agent : cue.language;
        if (field.isEmpty())
            field = found.captured(2).trimmed();
    }
}

// A comment, a style sheet or a region: nothing in it is meant to be spoken,
// so such a block without a cue is not reported.
bool IsSkippedBlock(QByteArrayView line)
{
    for (const QByteArrayView word : {QByteArrayView("NOTE"), QByteArrayView("STYLE"), QByteArrayView("REGION")}) {
        if (line.startsWith(word)
            && (line.size() == word.size() || line[word.size()] == ' ' || line[word.size()] == '\t'))
            return true;
    }
    return false;
}

// Where the parser stands in the file, and what it has read so far.
struct Parser
{
    ScriptLines lines;
    std::size_t position = 0;
    TimedScript script;
};

// "00:01.000 --> 00:04.000 align:start", read for the cue at lines[at].
std::optional<TimedCue> CollectTimings(Parser &parser, std::size_t at)
{
    // timings steps 1 to 10: blanks, the start, blanks, "-->", blanks, the
    // end. An end before the start passes: the cue is kept, spoken at its
    // start, and the script check reports it.
    const Timing timing = ReadTiming(parser.lines[at], ReadTime);
    if (!timing.problem.isEmpty()) {
        parser.script.problems.push_back({LineNumber(at), timing.problem});
        return std::nullopt;
    }
    // timings steps 11 and 12: the cue settings place text on screen; the
    // voice has no use for them.
    return TimedCue{timing.start, timing.end, QString(), LineNumber(at)};
}

// Collects one block from parser.position on: a cue (its identifier is not
// needed), or a header, comment, style sheet or region, which hold nothing
// to speak.
void CollectBlock(Parser &parser, bool inHeader)
{
    const ScriptLines &lines = parser.lines;
    const std::size_t first = parser.position;
    // block steps 2 to 10.
    int lineCount = 0;
    std::size_t previousPosition = parser.position;
    bool seenArrow = false;
    std::optional<TimedCue> cue;
    std::size_t textBegin = 0;
    // block step 11: the loop, up to the end of the file (seen EOF).
    while (parser.position < lines.size()) {
        // block steps 11.1 to 11.3: a line and its line feed.
        const std::size_t at = parser.position++;
        const QByteArrayView line = lines[at];
        ++lineCount;
        if (IsTimingLine(line)) {
            // block step 11.4: a line with "-->" is a cue's timing only as the
            // block's first line, or second after an identifier...
            if (inHeader || !(lineCount == 1 || (lineCount == 2 && !seenArrow))) {
                // ...otherwise it begins the next block.
                parser.position = previousPosition;
                break;
            }
            // block steps 11.4.1.1 to 11.4.1.4: the cue, or none when its
            // timing fails; the lines up to the block's end are its text.
            seenArrow = true;
            previousPosition = parser.position;
            cue = CollectTimings(parser, at);
            textBegin = parser.position;
        } else if (line.isEmpty()) {
            // block step 11.5: an empty line ends the block. A line of
            // spaces is not empty: it is text.
            break;
        } else {
            // block step 11.6: an identifier, a line of text, or a style
            // sheet's or region's line, which place text on screen.
            previousPosition = parser.position;
        }
    }
    // block step 12: a cue with its text; steps 13 to 15: anything else is
    // no cue.
    if (cue) {
        const QString payload = QString::fromUtf8(JoinLines(lines, textBegin, previousPosition));
        cue->text = SpokenWebVttText(payload);
        ReadVoiceAndLanguage(payload, *cue);
        parser.script.cues.push_back(std::move(*cue));
    } else if (!inHeader && !seenArrow && !IsSkippedBlock(lines[first])) {
        parser.script.problems.push_back(NoTimingProblem(lines, first, ReadTime));
    }
}

// parser step 12 and block loop step 14.5: line feeds between blocks.
void SkipEmptyLines(Parser &parser)
{
    while (parser.position < parser.lines.size() && parser.lines[parser.position].isEmpty())
        ++parser.position;
}

} // namespace

// WebVTT cue text as spoken: every <...> tag dropped with what it holds
// (voice names, classes, languages, inline times), character references
// decoded. A '<' with no '>' after it stays as written.
QString SpokenWebVttText(QStringView text)
{
    NextChar closeTag(text, u'>');
    return SpokenText(text, [&](qsizetype i, QString &out) -> qsizetype {
        if (text[i] == u'<')
            return closeTag.from(i);
        if (text[i] == u'&')
            return DecodeReference(text, i, out);
        return -1;
    });
}

bool HasWebVttSignature(QByteArrayView firstLine)
{
    const QByteArrayView signature("WEBVTT");
    return firstLine.startsWith(signature)
        && (firstLine.size() == signature.size() || firstLine[signature.size()] == ' '
            || firstLine[signature.size()] == '\t');
}

TimedScript ReadWebVtt(QByteArrayView utf8)
{
    // parser step 1: UTF-8 without its byte order mark; CR LF, CR and LF each
    // end a line. NULs stay in the bytes and become U+FFFD in the cue text.
    Parser parser;
    parser.lines = SplitScriptLines(WithoutBom(utf8));
    // parser steps 4 to 6: no signature, no cues.
    if (parser.lines.empty() || !HasWebVttSignature(parser.lines[0])) {
        parser.script.problems.push_back({1, QStringLiteral("The file does not start with WEBVTT.")});
        return parser.script;
    }
    // parser steps 7 to 10: the rest of the signature line (a title).
    parser.position = 1;
    // parser step 11: a header block ("Kind:", "Language:") right below it.
    if (parser.position < parser.lines.size() && !parser.lines[parser.position].isEmpty())
        CollectBlock(parser, true);
    SkipEmptyLines(parser);
    // parser step 14: the block loop, to the end of the file (step 15).
    while (parser.position < parser.lines.size()) {
        CollectBlock(parser, false);
        SkipEmptyLines(parser);
    }
    SortByStart(parser.script.cues);
    return std::move(parser.script);
}
