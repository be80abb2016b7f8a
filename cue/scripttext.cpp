// What the WebVTT and SRT readers share: lines, timings, tags, references,
// problem texts. Split further, each reader would reach into the other's.

#include "cue/scripttext.h"

#include <algorithm>
#include <climits>

namespace {

constexpr qint64 DigitsLimit = 999'999'999;

// Where the next c at or after a position lies, -1 where there is none. What
// it found is kept, so a text full of '<' with no '>' is searched once, not
// once for each '<'. Positions asked for must not go back.
class NextChar
{
public:
    NextChar(QStringView text, char16_t c) : m_text(text), m_c(c) {}

    qsizetype from(qsizetype pos)
    {
        if (m_found == -1 || m_found >= pos)
            return m_found;
        m_found = m_text.indexOf(m_c, pos);
        return m_found;
    }

private:
    QStringView m_text;
    QChar m_c;
    qsizetype m_found = -2;
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\f';
}

qsizetype SkipBlanks(QByteArrayView line, qsizetype pos)
{
    while (pos < line.size() && IsBlank(line[pos]))
        ++pos;
    return pos;
}

// Why the start or end time of a timing cannot be taken; empty when it can.
QString TimeProblem(TimeRead read, const QString &which)
{
    switch (read) {
    case TimeRead::Unreadable:
        return QStringLiteral("The %1 time cannot be read.").arg(which);
    case TimeRead::PastFiftyNine:
        return QStringLiteral("The %1 time has minutes or seconds past 59.").arg(which);
    case TimeRead::Ok:
        break;
    }
    return QString();
}

// A NUL would end the text early wherever it is handed on as a C string.
void AppendSpoken(QString &out, QChar c)
{
    out += c.isNull() ? QChar(QChar::ReplacementCharacter) : c;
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

} // namespace

QByteArrayView WithoutBom(QByteArrayView text)
{
    return text.startsWith("\xEF\xBB\xBF") ? text.sliced(3) : text;
}

QByteArrayView TakeLine(QByteArrayView text, qsizetype &pos)
{
    const qsizetype begin = pos;
    qsizetype end = begin;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r')
        ++end;
    pos = end;
    if (pos < text.size())
        pos += text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n' ? 2 : 1;
    return text.sliced(begin, end - begin);
}

ScriptLines SplitScriptLines(QByteArrayView text)
{
    ScriptLines lines;
    qsizetype pos = 0;
    while (pos < text.size())
        lines.push_back(TakeLine(text, pos));
    return lines;
}

int LineNumber(std::size_t index)
{
    return index < std::size_t(INT_MAX) ? int(index) + 1 : INT_MAX;
}

bool IsBlankLine(QByteArrayView line)
{
    return SkipBlanks(line, 0) == line.size();
}

std::size_t SkipBlankLines(const ScriptLines &lines, std::size_t i)
{
    while (i < lines.size() && IsBlankLine(lines[i]))
        ++i;
    return i;
}

QByteArray JoinLines(const ScriptLines &lines, std::size_t begin, std::size_t end)
{
    QByteArray joined;
    for (std::size_t i = begin; i < end; ++i) {
        if (i > begin)
            joined += ' ';
        joined += lines[i];
    }
    return joined;
}

bool IsTimingLine(QByteArrayView line)
{
    return line.contains("-->");
}

Digits ReadDigits(QByteArrayView line, qsizetype &pos)
{
    Digits digits;
    for (; pos < line.size() && line[pos] >= '0' && line[pos] <= '9'; ++pos, ++digits.count) {
        if (digits.value >= 0)
            digits.value = digits.value * 10 + (line[pos] - '0');
        if (digits.value > DigitsLimit)
            digits.value = -1;
    }
    return digits;
}

bool SkipChar(QByteArrayView line, qsizetype &pos, char c)
{
    if (pos >= line.size() || line[pos] != c)
        return false;
    ++pos;
    return true;
}

TimeRead ReadThousandths(QByteArrayView line, qsizetype &pos, qint64 hours, qint64 minutes, qint64 seconds,
                         std::chrono::milliseconds &time)
{
    const Digits thousandths = ReadDigits(line, pos);
    if (thousandths.count != 3)
        return TimeRead::Unreadable;
    if (minutes > 59 || seconds > 59)
        return TimeRead::PastFiftyNine;
    time = std::chrono::hours(hours) + std::chrono::minutes(minutes) + std::chrono::seconds(seconds)
        + std::chrono::milliseconds(thousandths.value);
    return TimeRead::Ok;
}

Timing ReadTiming(QByteArrayView line, TimeReader readTime)
{
    Timing timing;
    qsizetype pos = SkipBlanks(line, 0);
    timing.problem = TimeProblem(readTime(line, pos, timing.start), QStringLiteral("start"));
    if (!timing.problem.isEmpty())
        return timing;
    pos = SkipBlanks(line, pos);
    if (!line.sliced(pos).startsWith("-->")) {
        timing.problem = QStringLiteral("The timing has no \"-->\" between its start and end.");
        return timing;
    }
    pos = SkipBlanks(line, pos + 3);
    timing.problem = TimeProblem(readTime(line, pos, timing.end), QStringLiteral("end"));
    return timing;
}

bool StartsWithTime(QByteArrayView line, TimeReader readTime)
{
    qsizetype pos = SkipBlanks(line, 0);
    std::chrono::milliseconds time{0};
    return readTime(line, pos, time) != TimeRead::Unreadable;
}

ScriptProblem NoTimingProblem(const ScriptLines &lines, std::size_t i, TimeReader readTime)
{
    // The timing stands first, or second after a cue number or identifier.
    for (std::size_t j = i; j < i + 2 && j < lines.size() && !IsBlankLine(lines[j]); ++j) {
        if (StartsWithTime(lines[j], readTime))
            return {LineNumber(j), QStringLiteral("The timing has no \"-->\" between its start and end.")};
    }
    return {LineNumber(i), QStringLiteral("The block has no timing line.")};
}

void SortByStart(std::vector<TimedCue> &cues)
{
    const auto earlier = [](const TimedCue &a, const TimedCue &b) { return a.start < b.start; };
    if (!std::is_sorted(cues.begin(), cues.end(), earlier))
        std::stable_sort(cues.begin(), cues.end(), earlier);
}

QString SpokenWebVttText(QStringView text)
{
    QString out;
    out.reserve(text.size());
    NextChar closeTag(text, u'>');
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype skipTo = -1;
        if (text[i] == u'<')
            skipTo = closeTag.from(i);
        else if (text[i] == u'&')
            skipTo = DecodeReference(text, i, out);
        if (skipTo >= 0)
            i = skipTo;
        else
            AppendSpoken(out, text[i]);
    }
    return out.trimmed();
}

QString SpokenSrtText(QStringView text)
{
    QString out;
    out.reserve(text.size());
    NextChar closeTag(text, u'>');
    NextChar closeBrace(text, u'}');
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype skipTo = -1;
        if (text[i] == u'<')
            skipTo = SrtTagEnd(text, i, closeTag);
        else if (text[i] == u'{' && i + 1 < text.size() && text[i + 1] == u'\\')
            skipTo = closeBrace.from(i + 2);
        if (skipTo >= 0)
            i = skipTo;
        else
            AppendSpoken(out, text[i]);
    }
    return out.trimmed();
}
