// What the WebVTT and SRT readers share: lines, timings, problem texts and
// the walk over a cue's text. Each reader keeps its own tags and references.

#include "cue/scripttext.h"

#include <algorithm>
#include <climits>

namespace {

constexpr qint64 DigitsLimit = 999'999'999;

// Form feeds count as blank besides spaces and tabs. CR and LF need no mention, as TakeLine leaves
// them out of its lines.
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

} // namespace

// The starting value -2 is below any position, so the first call searches. A -1 is final, since
// later positions lie further on. For '>' in "a<b>", from(1) searches and finds 3, from(2) returns
// 3 without a search, and from(4) searches again and gets -1.
qsizetype NextChar::from(qsizetype pos)
{
    if (m_found == -1 || m_found >= pos)
        return m_found;
    m_found = m_text.indexOf(m_c, pos);
    return m_found;
}

void AppendSpoken(QString &out, QChar c)
{
    out += c.isNull() ? QChar(QChar::ReplacementCharacter) : c;
}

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
    // CR LF is stepped over as one: in "a\r\nb" pos goes from 1 to 3. At the end of text pos stays
    // there, so a loop over lines must test it against the size.
    if (pos < text.size())
        pos += text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n' ? 2 : 1;
    return text.sliced(begin, end - begin);
}

ScriptLines SplitScriptLines(QByteArrayView text)
{
    ScriptLines lines;
    qsizetype pos = 0;
    // Each round passes at least a line end or one character, so the loop finishes. The lines are
    // views into text, which must outlive them.
    while (pos < text.size())
        lines.push_back(TakeLine(text, pos));
    return lines;
}

int LineNumber(std::size_t index)
{
    // Compared before adding, so the sum cannot pass INT_MAX.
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

// The value is at most 999999999 before a digit is added, so ten times that plus nine fits. Once
// past the limit it stays -1 while the count goes on, and pos still passes the whole run:
// "1000000000" gives count 10 and value -1.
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
    // Exactly three digits, so the value is at most 999 and cannot be the -1 of an overlong run.
    // This comes before the range test: a bad fraction is Unreadable even with minutes past 59.
    // time is written on Ok alone.
    if (thousandths.count != 3)
        return TimeRead::Unreadable;
    if (minutes > 59 || seconds > 59)
        return TimeRead::PastFiftyNine;
    time = std::chrono::hours(hours) + std::chrono::minutes(minutes) + std::chrono::seconds(seconds)
        + std::chrono::milliseconds(thousandths.value);
    return TimeRead::Ok;
}

// Stops at the first part that fails, leaving the later ones at their defaults. The start may be
// filled in although the end failed, so problem has to be looked at before either time is used.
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
    // The sort must be stable to keep cues of equal start in file order. Cues already in order,
    // equal starts included, skip it.
    if (!std::is_sorted(cues.begin(), cues.end(), earlier))
        std::stable_sort(cues.begin(), cues.end(), earlier);
}
