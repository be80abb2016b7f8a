#pragma once

#include "cue/scriptcheck.h"
#include "cue/scriptformat.h"
#include "cue/timedcue.h"

#include <QAbstractTableModel>
#include <QString>
#include <chrono>
#include <optional>
#include <vector>

class QUndoStack;

// A script being written: its cues in order of start, each with a number of
// its own that edits and their undoing find it by, whatever its row. A table
// of start, end and text for a view; every change is one row inserted,
// removed, moved or changed, never a reset, so a long script stays quick.
// Changes come through the commands on its undo stack (cue/scriptcommands.h).
class ScriptDocument : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { StartColumn, EndColumn, TextColumn, ColumnCount };
    // The row read as one sentence: "0:05.2 to 0:08.0, a woman opens the
    // door", with its problem after it; in the row's first cell, the others
    // blank.
    static constexpr int SentenceRole = Qt::AccessibleTextRole;
    static constexpr int ProblemRole = Qt::UserRole + 1;

    explicit ScriptDocument(QObject *parent = nullptr);
    ~ScriptDocument() override;

    // Replaces everything with these cues, read from or to be saved at path.
    void reset(std::vector<TimedCue> cues, const QString &path);
    const QString &path() const { return m_path; }
    void setPath(const QString &path) { m_path = path; }
    // How long the video plays, for the problems of cues after its end.
    void setVideoLength(std::optional<std::chrono::milliseconds> length);
    // Where the programme's own dialogue is heard, for the problem of a cue
    // spoken over it.
    void setDialogue(std::vector<DialogueStretch> dialogue);

    QUndoStack *undoStack() const { return m_undo; }
    bool modified() const;

    int count() const { return int(m_entries.size()); }
    const TimedCue &cue(int row) const { return m_entries[std::size_t(row)].cue; }
    quint64 idAt(int row) const { return m_entries[std::size_t(row)].id; }
    // The row of the cue with this number, or -1.
    int rowOf(quint64 id) const;
    // The cues in order, as a writer takes them.
    std::vector<TimedCue> cues() const;
    // The row of the cue being spoken at the position (the last one started),
    // or -1.
    int rowAt(std::chrono::milliseconds position) const;
    // The problem found on the row's cue, empty for none.
    QString problem(int row) const;

    // The primitive changes the commands make. Each returns the cue's row.
    int insert(quint64 id, const TimedCue &cue);
    TimedCue remove(quint64 id);
    int replace(quint64 id, const TimedCue &cue);
    quint64 newId() { return ++m_lastId; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // The problems changed; rows that gained or lost one have been told.
    void problemsChanged();

private:
    struct Entry
    {
        quint64 id = 0;
        TimedCue cue;
    };
    // Where a cue starting then goes among the others, after those that
    // start at the same moment.
    int rowFor(std::chrono::milliseconds start) const;
    void recheck();
    void recheck(int first, int last);
    void recheckAround(int row);

    std::vector<Entry> m_entries;
    std::vector<QString> m_problems;
    QString m_path;
    std::optional<std::chrono::milliseconds> m_videoLength;
    std::vector<DialogueStretch> m_dialogue;
    QUndoStack *m_undo;
    quint64 m_lastId = 0;
};

// "0:05.2", "1:02:05.2": a moment as a describer reads and hears it.
QString MomentText(std::chrono::milliseconds time);
