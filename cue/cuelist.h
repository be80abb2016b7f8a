#pragma once

#include "cue/cuefile.h"
#include "cue/timedcue.h"

#include <QByteArray>
#include <QByteArrayView>
#include <chrono>
#include <optional>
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
    // Every cue of a timed script, spoken or not; empty for lines.
    const std::vector<TimedCue> &timedCues() const { return m_timed; }
    // The head of a timed list; nullptr when the list is empty or of lines.
    const TimedCue *timedHead() const;
    // Makes the cues due at or after the position the pending ones, in the
    // order they go out, and passes over those before it: after a seek, or
    // for a script opened while playing. Cues already spoken are pending
    // again when the position is before them. Lines whose time cannot be
    // read stay, to be reported when they come to the head.
    void seek(std::chrono::milliseconds position);
    // The latest cue moment before the position, and the earliest after it,
    // among all cues, spoken or not.
    std::optional<std::chrono::milliseconds> momentBefore(std::chrono::milliseconds position) const;
    std::optional<std::chrono::milliseconds> momentAfter(std::chrono::milliseconds position) const;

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
    // Whether the head cue falls due at or before the position; false for a
    // head whose time cannot be read.
    bool headDueBy(std::chrono::milliseconds position) const;

private:
    // Where the pending line `index` lies among all lines.
    std::size_t lineAt(qsizetype index) const;
    // The moment among all cues that `better` prefers to the best so far.
    template <typename Better>
    std::optional<std::chrono::milliseconds> bestMoment(Better better) const;
    // The moment of a line, or nothing when its time cannot be read.
    std::optional<std::chrono::milliseconds> lineMoment(std::size_t line) const;

    // Every cue loaded; passing a cue over moves m_head and loses nothing,
    // so a seek back finds them again.
    QByteArray m_text;
    std::vector<CueSpan> m_lines;
    std::vector<TimedCue> m_timed;
    // After a seek in a line script: the lines still to go, in file order.
    std::vector<quint32> m_seekOrder;
    bool m_seeked = false;
    std::size_t m_head = 0;
};
