#pragma once

#include "cue/timedcue.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <chrono>
#include <cstddef>
#include <vector>

// What the WebVTT and SRT readers share: lines, timings and the walk over a
// cue's text; each reader keeps its own tags and references.

using ScriptLines = std::vector<QByteArrayView>;

// The text without the UTF-8 byte order mark some editors put first.
QByteArrayView WithoutBom(QByteArrayView text);

// The line that starts at pos, with pos moved past its end: CR LF, a lone CR
// and a lone LF each end one line. At the end of text, an empty line.
QByteArrayView TakeLine(QByteArrayView text, qsizetype &pos);

// Every line of text; a last line without an end counts, a line end at the
// very end adds no empty line.
ScriptLines SplitScriptLines(QByteArrayView text);

// The 1-based number of lines[index], held at INT_MAX past it.
int LineNumber(std::size_t index);

// A line of nothing but spaces and tabs looks empty to whoever wrote the
// file, so it ends a block as an empty line does.
bool IsBlankLine(QByteArrayView line);

// The first line at or after i that is not blank.
std::size_t SkipBlankLines(const ScriptLines &lines, std::size_t i);

// Lines [begin, end) joined with single spaces.
QByteArray JoinLines(const ScriptLines &lines, std::size_t begin, std::size_t end);

// Any line with "-->" is taken for a timing, wherever it stands: a blank line
// left out before a cue then loses no cue.
bool IsTimingLine(QByteArrayView line);

// A run of ASCII digits. value is -1 past 999999999, more than any time field
// can hold, so adding them up cannot overflow.
struct Digits
{
    qsizetype count = 0;
    qint64 value = 0;
};

// The digits at pos, with pos moved past them.
Digits ReadDigits(QByteArrayView line, qsizetype &pos);

// True, with pos moved past it, when c stands at pos.
bool SkipChar(QByteArrayView line, qsizetype &pos, char c);

enum class TimeRead { Ok, Unreadable, PastFiftyNine };

// The last part of a time, its three digits of thousandths at pos (pos moved
// past them), and the time it makes with the fields before it, which must
// not be past 59 minutes or seconds. hours is at most 999999999.
TimeRead ReadThousandths(QByteArrayView line, qsizetype &pos, qint64 hours, qint64 minutes, qint64 seconds,
                         std::chrono::milliseconds &time);

// Reads one time of a format at pos, moving pos past it.
using TimeReader = TimeRead (*)(QByteArrayView line, qsizetype &pos, std::chrono::milliseconds &time);

// The times of a timing line, or why they cannot be read.
struct Timing
{
    std::chrono::milliseconds start{0};
    std::chrono::milliseconds end{0};
    QString problem;
};

// Reads "start --> end" with spaces or tabs allowed before each part;
// whatever follows the end time (settings, coordinates) is not read. An end
// before the start is read as it stands: each format decides what it means.
Timing ReadTiming(QByteArrayView line, TimeReader readTime);

// True when the line, after spaces or tabs, begins with a time, even one
// with minutes or seconds past 59.
bool StartsWithTime(QByteArrayView line, TimeReader readTime);

// Why the block at lines[i] holds no cue: either a line of it begins with a
// time but has no arrow, or there is no timing at all.
ScriptProblem NoTimingProblem(const ScriptLines &lines, std::size_t i, TimeReader readTime);

// Cues by start, those starting together in file order.
void SortByStart(std::vector<TimedCue> &cues);

// Where the next c at or after a position lies, -1 where there is none. What
// it found is kept, so a text full of '<' with no '>' is searched once, not
// once for each '<'. Positions asked for must not go back.
class NextChar
{
public:
    NextChar(QStringView text, char16_t c) : m_text(text), m_c(c) {}
    qsizetype from(qsizetype pos);

private:
    QStringView m_text;
    QChar m_c;
    qsizetype m_found = -2;
};

// Appends c, a NUL as U+FFFD: a NUL would end the text early wherever it is
// handed on as a C string.
void AppendSpoken(QString &out, QChar c);

// A cue's text as spoken. markup(i, out) looks at text[i]: where markup
// begins there, it returns the index of the markup's last character and
// appends to out what the markup stands for, if anything; elsewhere it
// returns -1 and the character is kept. Blanks at both ends are trimmed.
template <typename Markup>
QString SpokenText(QStringView text, Markup markup)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype skipTo = markup(i, out);
        if (skipTo >= 0)
            i = skipTo;
        else
            AppendSpoken(out, text[i]);
    }
    return out.trimmed();
}
