/*
 * Holds a script either as timed cues or as lines, where each line is a span into one shared byte
 * buffer. Handing a cue over moves m_head forward and erases nothing, so a seek can bring spoken
 * cues back. After a seek in a line script, m_head counts through m_seekOrder, a list of line
 * numbers, instead of through m_lines itself. Text added while lines are still pending joins them;
 * otherwise it starts a fresh list.
 */
#include "cue/cuelist.h"

#include "base/error.h"
#include "cue/cueline.h"
#include "cue/cuelog.h"

#include <QElapsedTimer>

#include <algorithm>
#include <new>

void CueList::clear()
{
    m_text = QByteArray();
    m_lines = std::vector<CueSpan>();
    m_timed = std::vector<TimedCue>();
    m_seekOrder = std::vector<quint32>();
    m_seeked = false;
    m_head = 0;
}

void CueList::setTimedCues(std::vector<TimedCue> cues)
{
    clear();
    m_timed = std::move(cues);
}

// The pointer stays good after removeHead(), which only moves the index, but not after clear() or
// setTimedCues().
const TimedCue *CueList::timedHead() const
{
    return count() > 0 && timed() ? &m_timed[m_head] : nullptr;
}

std::optional<std::chrono::milliseconds> CueList::lineMoment(std::size_t line) const
{
    const CueSpan &span = m_lines[line];
    try {
        // "[00:01.26]" gives 1 * 60 + 26 = 86 s; the product is taken in 64 bits so large minutes
        // cannot overflow.
        const CueTime time = ReadCueTime(QByteArrayView(m_text.constData() + span.begin, span.length));
        return std::chrono::seconds(qint64(time.minutes) * 60 + time.seconds);
    } catch (const Error &) {
        return std::nullopt;
    }
}

void CueList::seek(std::chrono::milliseconds position)
{
    if (timed()) {
        // The binary search relies on m_timed being ordered by start, which setTimedCues() leaves
        // to its caller. A cue starting exactly at the position is pending again.
        const auto first = std::lower_bound(m_timed.begin(), m_timed.end(), position,
                                            [](const TimedCue &cue, std::chrono::milliseconds at) {
                                                return cue.start < at;
                                            });
        m_head = std::size_t(first - m_timed.begin());
        return;
    }
    std::vector<quint32> order;
    for (std::size_t line = 0; line < m_lines.size(); ++line) {
        const auto moment = lineMoment(line);
        // Lines may stand in any time order, so each is tested. One with an unreadable time stays
        // pending, for the clock to report when it becomes the head.
        if (!moment || *moment >= position)
            order.push_back(quint32(line));
    }
    m_seekOrder = std::move(order);
    m_seeked = true;
    m_head = 0;
}

// Scans spoken cues as well as pending ones; better() gets a candidate and the best so far, which
// is empty at first.
template <typename Better>
std::optional<std::chrono::milliseconds> CueList::bestMoment(Better better) const
{
    std::optional<std::chrono::milliseconds> best;
    const auto consider = [&](std::chrono::milliseconds moment) {
        if (better(moment, best))
            best = moment;
    };
    for (const TimedCue &cue : m_timed)
        consider(cue.start);
    for (std::size_t line = 0; line < m_lines.size(); ++line) {
        if (const auto moment = lineMoment(line))
            consider(*moment);
    }
    return best;
}

// Strict, so a cue at the position itself is passed over: with cues at 5, 9 and 12 s, position 9 s
// gives 5 s here and 12 s from momentAfter().
std::optional<std::chrono::milliseconds> CueList::momentBefore(std::chrono::milliseconds position) const
{
    return bestMoment([position](std::chrono::milliseconds moment, const auto &best) {
        return moment < position && (!best || moment > *best);
    });
}

std::optional<std::chrono::milliseconds> CueList::momentAfter(std::chrono::milliseconds position) const
{
    return bestMoment([position](std::chrono::milliseconds moment, const auto &best) {
        return moment > position && (!best || moment < *best);
    });
}

void CueList::loadFromFile(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    QByteArray text = ReadCueFile(path);
    const qsizetype bytes = text.size();
    addText(std::move(text));
    qCInfo(lcCue) << "loaded" << path << ":" << bytes << "bytes," << count() << "lines in"
                  << timer.nsecsElapsed() / 1e6 << "ms";
}

void CueList::addText(QByteArray text)
{
    const qsizetype nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    if (count() == 0 || timed())
        clear();
    try {
        // The lines of both texts must still be told apart in one buffer.
        if (text.size() > CueTextLimit - m_text.size())
            throw std::bad_alloc();
        std::vector<CueSpan> lines = SplitCueLines(text);
        // New spans count from the start of their own text; behind 100 bytes already held, a line
        // at 0 moves to 100.
        const quint32 offset = quint32(m_text.size());
        for (CueSpan &line : lines)
            line.begin += offset;
        // Everything that can run out of memory happens before the list
        // changes, so the lines already there stay as they were.
        if (m_seeked) {
            m_seekOrder.reserve(m_seekOrder.size() + lines.size());
            for (std::size_t i = 0; i < lines.size(); ++i)
                m_seekOrder.push_back(quint32(m_lines.size() + i));
        }
        if (m_lines.empty()) {
            m_text = std::move(text);
            m_lines = std::move(lines);
        } else {
            m_lines.reserve(m_lines.size() + lines.size());
            m_text.append(text);
            m_lines.insert(m_lines.end(), lines.begin(), lines.end());
        }
    } catch (const std::bad_alloc &) {
        throw Error("Unable to insert a line");
    }
}

qsizetype CueList::count() const
{
    // removeHead() stops at the end, so m_head never passes the total and the unsigned subtraction
    // cannot wrap.
    const std::size_t total = timed() ? m_timed.size() : m_seeked ? m_seekOrder.size() : m_lines.size();
    return qsizetype(total - m_head);
}

std::size_t CueList::lineAt(qsizetype index) const
{
    const std::size_t pending = m_head + std::size_t(index);
    return m_seeked ? m_seekOrder[pending] : pending;
}

QByteArrayView CueList::item(qsizetype index) const
{
    if (index < 0 || index >= count() || timed())
        return {};
    const CueSpan &line = m_lines[lineAt(index)];
    // A view into m_text, not a copy: it outlives removeHead() but not a change to the text.
    return QByteArrayView(m_text.constData() + line.begin, line.length);
}

bool CueList::headDueBy(std::chrono::milliseconds position) const
{
    if (count() == 0)
        return false;
    if (timed())
        return m_timed[m_head].start <= position;
    const auto moment = lineMoment(lineAt(0));
    return moment && *moment <= position;
}

void CueList::removeHead()
{
    if (count() > 0)
        ++m_head;
}
