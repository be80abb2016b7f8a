#include "cue/cuelist.h"

#include "base/error.h"
#include "cue/cueline.h"
#include "cue/cuelog.h"

#include <QElapsedTimer>

#include <new>

void CueList::clear()
{
    m_text = QByteArray();
    m_lines = std::vector<CueSpan>();
    m_timed = std::vector<TimedCue>();
    m_head = 0;
}

void CueList::setTimedCues(std::vector<TimedCue> cues)
{
    clear();
    m_timed = std::move(cues);
}

const TimedCue *CueList::timedHead() const
{
    return count() > 0 && timed() ? &m_timed[m_head] : nullptr;
}

void CueList::dropBefore(std::chrono::milliseconds position)
{
    if (timed()) {
        while (const TimedCue *head = timedHead()) {
            if (head->start >= position)
                break;
            removeHead();
        }
        return;
    }
    std::vector<CueSpan> kept;
    for (qsizetype i = 0; i < count(); ++i) {
        const CueSpan &line = m_lines[m_head + std::size_t(i)];
        try {
            const CueTime time = ReadCueTime(item(i));
            if (std::chrono::seconds(qint64(time.minutes) * 60 + time.seconds) < position)
                continue;
        } catch (const Error &) {
        }
        kept.push_back(line);
    }
    m_lines = std::move(kept);
    m_head = 0;
    if (m_lines.empty())
        clear();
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
        const quint32 offset = quint32(m_text.size());
        for (CueSpan &line : lines)
            line.begin += offset;
        // Everything that can run out of memory happens before the list
        // changes, so the lines already there stay as they were.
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
    return qsizetype((timed() ? m_timed.size() : m_lines.size()) - m_head);
}

QByteArrayView CueList::item(qsizetype index) const
{
    if (index < 0 || index >= count() || timed())
        return {};
    const CueSpan &line = m_lines[m_head + std::size_t(index)];
    return QByteArrayView(m_text.constData() + line.begin, line.length);
}

void CueList::removeHead()
{
    if (count() == 0)
        return;
    ++m_head;
    // The last line gone, the text is of no more use.
    if (count() == 0)
        clear();
}
