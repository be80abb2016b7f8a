#pragma once

#include "cue/cuefile.h"
#include "cue/timedcue.h"

#include <QByteArray>
#include <QByteArrayView>
#include <chrono>
#include <vector>

// The list of pending cues; item 0 is the head. It holds either the lines of
// a line-format script, in file order, each read when it comes to the head,
// or the cues of a timed script (WebVTT, SRT), read at load and in order of
// their start. For lines, the file's text is kept in one buffer and the lines
// as spans into it, so a million lines cost little memory and removing the
// head costs the same whatever the length.
class CueList
{
public:
    void clear();
    // Replaces the content with a timed script's cues, already in order.
    void setTimedCues(std::vector<TimedCue> cues);
    bool timed() const { return !m_timed.empty(); }
    // The head of a timed list; nullptr when the list is empty or of lines.
    const TimedCue *timedHead() const;
    // Drops the cues due before the position, so a script opened while
    // playing starts at the cues still to come. Lines whose time cannot be
    // read stay, to be reported when they come to the head.
    void dropBefore(std::chrono::milliseconds position);

    // Appends every line of the file. Throws the file-open error, or
    // Error("Unable to insert a line") when memory runs out.
    void loadFromFile(const QString &path);
    // Appends every line of the text, as loadFromFile does.
    void addText(QByteArray text);

    qsizetype count() const;
    // A line of a line-format list; empty for a timed one.
    QByteArrayView item(qsizetype index) const;
    QByteArrayView head() const { return item(0); }
    void removeHead();

private:
    QByteArray m_text;
    std::vector<CueSpan> m_lines;
    std::vector<TimedCue> m_timed;
    std::size_t m_head = 0;
};
