/*
 * Carries out and reverses edits to a script document as undo steps. Each command keeps the cue's
 * number and copies of its contents, and its redo and undo go through the document's insert,
 * remove and replace. Pushing a command on a QUndoStack calls redo, so constructors leave the cues
 * alone.
 */
#include "cue/scriptcommands.h"

#include "cue/scriptdocument.h"

#include <QCoreApplication>

namespace {
QString Named(const char *what, std::chrono::milliseconds at)
{
    return QCoreApplication::translate("ScriptDocument", what).arg(MomentText(at));
}
} // namespace

// The number is drawn once, here, so a cue added again by redo keeps it and later commands still
// find it.
AddCueCommand::AddCueCommand(ScriptDocument *document, TimedCue cue)
    : QUndoCommand(Named("adding the cue at %1", cue.start)), m_document(document), m_cue(std::move(cue)),
      m_id(document->newId())
{
}

void AddCueCommand::redo()
{
    m_document->insert(m_id, m_cue);
}

void AddCueCommand::undo()
{
    m_document->remove(m_id);
}

DeleteCueCommand::DeleteCueCommand(ScriptDocument *document, quint64 id)
    : m_document(document), m_cue(document->cue(document->rowOf(id))), m_id(id)
{
    setText(Named("deleting the cue at %1", m_cue.start));
}

void DeleteCueCommand::redo()
{
    m_document->remove(m_id);
}

void DeleteCueCommand::undo()
{
    m_document->insert(m_id, m_cue);
}

// The cue must still be in the document, as its present contents are copied for undo.
ChangeCueCommand::ChangeCueCommand(ScriptDocument *document, quint64 id, TimedCue cue, Kind kind)
    : m_document(document), m_cueId(id), m_before(document->cue(document->rowOf(id))), m_after(std::move(cue)),
      m_kind(kind)
{
    setText(Named(kind == EditText ? "editing the cue at %1" : "moving the cue at %1", m_before.start));
}

void ChangeCueCommand::redo()
{
    m_document->replace(m_cueId, m_after);
}

void ChangeCueCommand::undo()
{
    m_document->replace(m_cueId, m_before);
}

// QUndoStack offers commands with equal id(), which the cast relies on. m_before is kept: after
// moves from 10.0 to 10.1 and 10.2 s, one undo returns to 10.0.
bool ChangeCueCommand::mergeWith(const QUndoCommand *other)
{
    const auto *change = static_cast<const ChangeCueCommand *>(other);
    if (change->m_cueId != m_cueId || change->m_kind != m_kind)
        return false;
    m_after = change->m_after;
    return true;
}
