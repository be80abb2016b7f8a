#pragma once

#include "cue/timedcue.h"

#include <QUndoCommand>
#include <chrono>

class ScriptDocument;

// The edits a describer makes to a script, one undo step each, named as the
// undo item offers it ("Undo moving the cue at 0:05.2"). Each finds its cue
// by the cue's number, so undoing works whatever rows the cue went through.

class AddCueCommand : public QUndoCommand
{
public:
    AddCueCommand(ScriptDocument *document, TimedCue cue);
    void redo() override;
    void undo() override;
    quint64 cueId() const { return m_id; }

private:
    ScriptDocument *m_document;
    TimedCue m_cue;
    quint64 m_id;
};

class DeleteCueCommand : public QUndoCommand
{
public:
    DeleteCueCommand(ScriptDocument *document, quint64 id);
    void redo() override;
    void undo() override;

private:
    ScriptDocument *m_document;
    TimedCue m_cue;
    quint64 m_id;
};

// A new text, or new times: anything of one cue. Moves of the same edge of
// the same cue in a row merge into one step, as a describer nudging a start
// by 0.1 s ten times undoes it at once.
class ChangeCueCommand : public QUndoCommand
{
public:
    enum Kind { EditText = 1, MoveStart, MoveEnd };
    ChangeCueCommand(ScriptDocument *document, quint64 id, TimedCue cue, Kind kind);
    void redo() override;
    void undo() override;
    int id() const override { return m_kind == EditText ? -1 : m_kind; }
    bool mergeWith(const QUndoCommand *other) override;

private:
    ScriptDocument *m_document;
    quint64 m_cueId;
    TimedCue m_before;
    TimedCue m_after;
    Kind m_kind;
};
