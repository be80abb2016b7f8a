/*
 * Lets a describer write and time the cues of a script against the playing film, and keeps the
 * result on disk. Actions on a cue find it through selectedRow(), which loads the script on first
 * use, and push commands on the document's undo stack. Each move of that stack runs changed(),
 * which hands the cues to playback and writes or removes the recovery file. m_loaded says whether
 * the document holds the script yet; until it does, nothing counts as edited. A save marks the
 * stack clean and removes the recovery.
 */
#include "editor/scripteditor.h"

#include "base/error.h"
#include "cue/cuefile.h"
#include "cue/scriptcheck.h"
#include "cue/scriptcommands.h"
#include "cue/scriptdocument.h"
#include "cue/scriptformat.h"
#include "cue/scriptloader.h"
#include "cue/scriptwriter.h"
#include "editor/cuetextdialog.h"
#include "editor/filewriter.h"
#include "editor/recovery.h"
#include "editor/recoverywriter.h"
#include "editor/scriptpane.h"
#include "pauses/speechanalysis.h"

#include <QAction>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QTreeView>
#include <QUndoStack>
#include <algorithm>

using std::chrono::milliseconds;

namespace {

constexpr milliseconds Tenth{100};
constexpr milliseconds Second{1000};
// A new cue lasts this long until its end is set.
constexpr milliseconds NewCueLength{3000};

// Seconds with one decimal, for speech and labels: 2340 ms gives "2.3".
QString Seconds(milliseconds time)
{
    return QString::number(double(time.count()) / 1000, 'f', 1);
}

const QString SaveFilter = QStringLiteral(
    "WebVTT (*.vtt);;SRT (*.srt);;Lines, whole seconds (*.txt);;DAPT (*.ttml *.dapt *.xml)");

// A video's new script: its name with .vtt, beside it.
QString NewScriptPath(const QString &video)
{
    // Only the last suffix goes: "film.part1.mkv" gives "film.part1.vtt".
    const QFileInfo info(video);
    return info.path() + u'/' + info.completeBaseName() + QStringLiteral(".vtt");
}

std::vector<DialogueStretch> DialogueOf(const SpeechMap &map)
{
    std::vector<DialogueStretch> dialogue;
    for (const SpeechStretch &speech : map.speech())
        dialogue.push_back({speech.start, speech.end});
    return dialogue;
}

} // namespace

QString TScriptEditor::scriptPath() const
{
    // With no script given, the name a new one would get. setFiles() looks for recovered changes
    // under it and load() gives it to the empty document, so both mean the same file.
    return m_script.isEmpty() ? NewScriptPath(m_video) : m_script;
}

TScriptEditor::TScriptEditor(Player player, QMenu *menu, QWidget *window)
    : QObject(window), m_player(std::move(player)), m_window(window), m_document(new ScriptDocument(this)),
      m_pane(new TScriptPane(m_document, window)), m_follow(new QTimer(this)), m_pauses(new SpeechAnalysis(this)),
      m_recovery(new TRecoveryWriter(this))
{
    connect(m_pauses, &SpeechAnalysis::progressed, this, [this](milliseconds done, milliseconds length) {
        // The length may still be zero, which would divide by zero; the percentage then stays as
        // it was.
        if (length > milliseconds::zero())
            m_analysedPercent = int(done * 100 / length);
    });
    connect(m_pauses, &SpeechAnalysis::finished, this, [this] {
        m_document->setDialogue(DialogueOf(m_pauses->map()));
        // Given again here because videoLength() also counts the map of the film's sound, which
        // can end later than the player's length.
        m_document->setVideoLength(videoLength());
        m_pane->setStatus(tr("The pauses in the dialogue are found."));
        emit pausesFound();
    });
    connect(m_pauses, &SpeechAnalysis::failed, this,
            [this](const QString &message) { m_pane->setStatus(tr("No pauses found: %1").arg(message)); });
    createActions(menu);
    // After createActions(), which puts every action on the window: the pane takes the same ones,
    // so the shortcuts also work while it has the focus.
    m_pane->addActions(window->actions());
    connect(m_pane, &TScriptPane::editRequested, this, &TScriptEditor::editText);
    connect(m_pane, &TScriptPane::deleteRequested, this, &TScriptEditor::deleteCue);
    // Pushing, undoing and redoing all move the index, so commands need not call changed()
    // themselves. Marking the stack clean or not clean does not move it; code that does so sees to
    // the recovery file itself.
    connect(m_document->undoStack(), &QUndoStack::indexChanged, this, &TScriptEditor::changed);
    m_follow->setInterval(100);
    connect(m_follow, &QTimer::timeout, this, &TScriptEditor::followPosition);
    m_window->installEventFilter(this);
}

TScriptEditor::~TScriptEditor() = default;

QAction *TScriptEditor::add(QMenu *menu, const QString &name, const QString &text, const QKeySequence &key,
                            std::function<void()> run)
{
    // The name is the key action() searches by and is not translated; the text is what the menu
    // shows. Adding the action to the window as well ties its shortcut to the window and lets the
    // constructor pass it on to the pane.
    QAction *action = menu->addAction(text);
    action->setShortcut(key);
    action->setShortcutVisibleInContextMenu(true);
    m_window->addAction(action);
    connect(action, &QAction::triggered, this, std::move(run));
    m_actions.emplace_back(name, action);
    return action;
}

QAction *TScriptEditor::action(const QString &name) const
{
    for (const auto &[key, action] : m_actions) {
        if (key == name)
            return action;
    }
    return nullptr;
}

// Alt with the arrows for times: free of the player's Ctrl keys and of the
// screen reader's own.
void TScriptEditor::createActions(QMenu *parent)
{
    QMenu *menu = parent->addMenu(tr("Script"));
    // Hides the pane only when it is already the active window. Visible behind another window, it
    // is brought forward instead.
    add(menu, "pane", tr("Script pane"), QKeySequence(Qt::CTRL | Qt::Key_L),
        [this] { showPane(!m_pane->isVisible() || !m_pane->isActiveWindow()); });
    add(menu, "new cue", tr("New description here…"), QKeySequence(Qt::CTRL | Qt::Key_D), [this] { addCue(); });
    add(menu, "edit", tr("Edit description…"), QKeySequence(Qt::ALT | Qt::Key_Return), [this] { editText(); });
    menu->addSeparator();
    // The first argument of moveEdge() chooses the edge, true for the start. Left and Right move
    // the start, Down and Up the end, and Shift makes the step a second.
    add(menu, "start earlier", tr("Start 0.1 s earlier"), QKeySequence(Qt::ALT | Qt::Key_Left),
        [this] { moveEdge(true, -Tenth); });
    add(menu, "start later", tr("Start 0.1 s later"), QKeySequence(Qt::ALT | Qt::Key_Right),
        [this] { moveEdge(true, Tenth); });
    add(menu, "start earlier 1", tr("Start 1 s earlier"), QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Left),
        [this] { moveEdge(true, -Second); });
    add(menu, "start later 1", tr("Start 1 s later"), QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Right),
        [this] { moveEdge(true, Second); });
    add(menu, "end earlier", tr("End 0.1 s earlier"), QKeySequence(Qt::ALT | Qt::Key_Down),
        [this] { moveEdge(false, -Tenth); });
    add(menu, "end later", tr("End 0.1 s later"), QKeySequence(Qt::ALT | Qt::Key_Up),
        [this] { moveEdge(false, Tenth); });
    add(menu, "end earlier 1", tr("End 1 s earlier"), QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Down),
        [this] { moveEdge(false, -Second); });
    add(menu, "end later 1", tr("End 1 s later"), QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Up),
        [this] { moveEdge(false, Second); });
    add(menu, "start here", tr("Start here"), QKeySequence(Qt::ALT | Qt::Key_Home), [this] { setEdgeHere(true); });
    add(menu, "end here", tr("End here"), QKeySequence(Qt::ALT | Qt::Key_End), [this] { setEdgeHere(false); });
    menu->addSeparator();
    add(menu, "go to", tr("Go to the description"), QKeySequence(Qt::CTRL | Qt::Key_G), [this] { goToCue(); });
    add(menu, "hear", tr("Hear the description"), QKeySequence(Qt::Key_F12), [this] { hearCue(); });
    add(menu, "delete", tr("Delete the description"), QKeySequence(Qt::ALT | Qt::Key_Delete),
        [this] { deleteCue(); });
    menu->addSeparator();
    add(menu, "next pause", tr("Next pause"), QKeySequence(Qt::CTRL | Qt::Key_PageDown), [this] { goToPause(true); });
    add(menu, "previous pause", tr("Previous pause"), QKeySequence(Qt::CTRL | Qt::Key_PageUp),
        [this] { goToPause(false); });
    add(menu, "longer pauses", tr("Find longer pauses"), QKeySequence(Qt::ALT | Qt::Key_PageUp),
        [this] { changePauseLength(milliseconds(500)); });
    add(menu, "shorter pauses", tr("Find shorter pauses"), QKeySequence(Qt::ALT | Qt::Key_PageDown),
        [this] { changePauseLength(milliseconds(-500)); });
    menu->addSeparator();
    // These go through undoOrRedo() and not straight to the stack, so that the change taken back
    // or made again is also spoken.
    QAction *undo = add(menu, "undo", tr("Undo"), QKeySequence::Undo, [this] { undoOrRedo(true); });
    QAction *redo = add(menu, "redo", tr("Redo"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z),
                        [this] { undoOrRedo(false); });
    // The change is named where it is offered: "Undo moving the cue at 0:05.2".
    QUndoStack *stack = m_document->undoStack();
    const auto name = [undo, redo, stack] {
        undo->setText(stack->canUndo() ? tr("Undo %1").arg(stack->undoText()) : tr("Undo"));
        redo->setText(stack->canRedo() ? tr("Redo %1").arg(stack->redoText()) : tr("Redo"));
        undo->setEnabled(stack->canUndo());
        redo->setEnabled(stack->canRedo());
    };
    connect(stack, &QUndoStack::indexChanged, this, name);
    // Run once by hand, as the signal comes only with the first change and both actions must start
    // out disabled on an empty stack.
    name();
    menu->addSeparator();
    add(menu, "save", tr("Save script"), QKeySequence::Save, [this] { save(); });
    add(menu, "save as", tr("Save script as…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), [this] { saveAs(); });
    add(menu, "new script", tr("New script for this video"), QKeySequence(), [this] { newScript(); });
}

void TScriptEditor::setFiles(const QString &video, const QString &script)
{
    // On Cancel, or a save that fails, the old video and script stay as they were.
    if (m_loaded && m_document->modified() && !mayClose())
        return;
    m_video = video;
    m_script = script;
    m_loaded = false;
    // Only emptied and named here. The script itself is read by load(), at the first command that
    // needs it.
    m_document->reset({}, script);
    const QString path = scriptPath();
    const TRecovery recovery(path);
    if (!recovery.exists())
        return;
    const auto answer = QMessageBox::question(
        m_window, QStringLiteral("Cuevox"),
        tr("Changes to \"%1\" were not saved when Cuevox last closed. Recover them?").arg(QFileInfo(path).fileName()),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    const std::optional<QByteArray> text = recovery.read();
    if (answer != QMessageBox::Yes || !text) {
        m_recovery->remove(recovery);
        return;
    }
    // The recovery holds the bytes a save under this path would have written, so it is read with
    // the script's path, not its own. The document is named after the script too, and a later save
    // goes there.
    const ScriptFormat format = DetectScriptFormat(*text, path);
    m_document->reset(ReadTimedScript(*text, format, path).cues, path);
    // Must come before changed() and showPane(): while it is false, editedText() returns nothing
    // and changed() would remove the recovery just read, and load() would read the script from
    // disk over the recovered cues.
    m_loaded = true;
    // Recovered and not yet saved: a step that undoing cannot take back.
    m_document->undoStack()->resetClean();
    // Called by hand, as resetClean() leaves the index where it is. It gives playback the
    // recovered cues and writes the recovery again, so a second crash still finds it.
    changed();
    showPane(true);
}

void TScriptEditor::newScript()
{
    if (m_loaded && m_document->modified() && !mayClose())
        return;
    const QString path = NewScriptPath(m_video);
    // Never written over unasked: a script of that name is opened instead.
    if (QFileInfo::exists(path)) {
        // Clearing m_loaded makes showPane() read this file through load(), in place of the cues
        // held until now.
        m_script = path;
        m_loaded = false;
        showPane(true);
        emit cuesChanged(m_document->cues());
        emit say(tr("opened %1").arg(QFileInfo(path).fileName()));
        return;
    }
    m_document->reset({}, path);
    // An empty stack counts as clean; this makes the new script count as not saved although it has
    // no cues yet. The file itself appears only at the first save.
    m_document->undoStack()->resetClean();
    m_loaded = true;
    showPane(true);
    emit say(tr("new script %1").arg(QFileInfo(m_document->path()).fileName()));
}

// The script is read for writing only once the describer starts: a run that
// only plays reads it once, as it always has.
// The programme's dialogue is found once the describer starts: a run that
// only plays decodes its film once.
void TScriptEditor::analyse()
{
    // Once for each video opened, however many commands call load(). The video is noted before the
    // analysis starts, so calls made while it runs do not start it again.
    if (m_analysed == m_video || m_video.isEmpty())
        return;
    m_analysed = m_video;
    m_analysedPercent = 0;
    m_pauses->start(m_video);
}

bool TScriptEditor::load()
{
    // Before the early return, because a recovered or new script is already loaded when its film
    // has yet to be analysed.
    analyse();
    if (m_loaded)
        return true;
    m_loaded = true;
    // No script yet: an empty document under the new script's name. Unlike in newScript(), it is
    // not marked as changed, so closing without adding anything asks nothing.
    if (m_script.isEmpty()) {
        m_document->reset({}, scriptPath());
        return true;
    }
    try {
        const QByteArray text = ReadCueFile(m_script);
        const ScriptFormat format = DetectScriptFormat(text, m_script);
        m_document->reset(ReadTimedScript(text, format, m_script).cues, m_script);
    } catch (const Error &error) {
        // Put back so that the next command tries to read the file again, and so that save() does
        // not take the document for the script that could not be read.
        m_loaded = false;
        QMessageBox::critical(m_window, QStringLiteral("Cuevox"), error.message());
        return false;
    }
    m_document->setVideoLength(videoLength());
    return true;
}

const SpeechMap *TScriptEditor::openVideoMap() const
{
    // The analysis may still be that of the film before: setFiles() changes m_video at once, but a
    // new analysis starts only with load(). Comparing the two keeps the old film's pauses from
    // being given out for the new one.
    return m_pauses->ready() && m_analysed == m_video ? &m_pauses->map() : nullptr;
}

std::optional<FoundSound> TScriptEditor::foundSound() const
{
    // Nothing until the open film's analysis is done. The stretches are copied, so the result does
    // not depend on the map afterwards.
    const SpeechMap *map = openVideoMap();
    if (!map)
        return std::nullopt;
    return FoundSound{DialogueOf(*map), map->length()};
}

// Where the programme's sound ends in its own time lies past the length the
// file states when that time starts late (an MPEG-TS recording), and a cue
// is spoken up to it.
std::optional<milliseconds> TScriptEditor::videoLength() const
{
    std::optional<milliseconds> length = m_player.length();
    // The later of the two ends: a stated 60:00 with sound found up to 60:02 gives 60:02. With no
    // length from the player there is none at all, even when the map is ready.
    if (const SpeechMap *map = openVideoMap(); length && map)
        length = std::max(*length, map->length());
    return length;
}

void TScriptEditor::showPane(bool show)
{
    // Hiding needs no script. If the script cannot be read, the pane stays as it was and load()
    // has already said why.
    if (show && !load())
        return;
    m_pane->setVisible(show);
    if (!show) {
        m_follow->stop();
        m_window->activateWindow();
        return;
    }
    // The timer need only run while the pane shows. The call after it marks the spoken cue at once
    // instead of a tenth of a second later.
    m_follow->start();
    followPosition();
    m_pane->raise();
    m_pane->activateWindow();
    m_pane->list()->setFocus();
    // A row already chosen is kept. Otherwise the cue at the film's position is taken, or the
    // first when rowAt() gives a negative row.
    if (m_pane->currentRow() < 0)
        m_pane->setCurrentRow(std::max(0, m_document->rowAt(m_player.position())));
}

QString TScriptEditor::roomText(const QString &text, milliseconds at) const
{
    const milliseconds speaking = SpeakingTime(text);
    // The row after the one at this moment, so a negative row from rowAt() leads to row 0, the
    // first cue.
    const int next = m_document->rowAt(at) + 1;
    QString room;
    // At 10 s, in a pause from 9 s to 14 s and with the next cue at 12.5 s, the sentence says a
    // pause of 5.0 s, 4.0 s left, and 2.5 s until the next description. Before the analysis is
    // done the part about the pause is left out, not guessed.
    if (m_pauses->ready()) {
        if (const auto pause = m_pauses->map().pauseAt(at))
            room = tr("Pause of %1 s, %2 s left.").arg(Seconds(pause->length()), Seconds(pause->end - at));
        else
            room = tr("Dialogue here.");
    }
    if (next < m_document->count() && m_document->cue(next).start > at)
        room += (room.isEmpty() ? QString() : QStringLiteral(" "))
            + tr("%1 s until the next description.").arg(Seconds(m_document->cue(next).start - at));
    return tr("About %1 s to say.").arg(Seconds(speaking)) + (room.isEmpty() ? QString() : u' ' + room);
}

void TScriptEditor::addCue()
{
    if (!load())
        return;
    // The film waits while the text is typed. Both ways out, dropped or added, start it again, but
    // only if it was playing before.
    const bool wasPlaying = m_player.playing();
    if (wasPlaying)
        emit pauseRequested();
    // Taken once and used for the title, the room sentence and the start, so all three agree on
    // the moment.
    const milliseconds at = m_player.position();
    TCueTextDialog dialog(tr("New description at %1").arg(MomentText(at)), QString(),
                          [this, at](const QString &text) { return roomText(text, at); },
                          m_pane->isVisible() ? static_cast<QWidget *>(m_pane) : m_window);
    if (dialog.exec() != QDialog::Accepted || dialog.text().isEmpty()) {
        emit say(tr("dropped"));
        if (wasPlaying)
            emit playRequested();
        return;
    }
    TimedCue cue;
    cue.start = at;
    // Long enough to say the text, but at least three seconds: 4.2 s of speech gives a cue of 4.2
    // s, 1.5 s of speech one of 3 s.
    cue.end = at + std::max(NewCueLength, SpeakingTime(dialog.text()));
    cue.text = dialog.text();
    auto *command = new AddCueCommand(m_document, cue);
    // Read before push(), which hands the command over to the stack. The new cue's row is known
    // only after it has gone in, and is then found by this id.
    const quint64 id = command->cueId();
    m_document->undoStack()->push(command);
    m_pane->setCurrentRow(m_document->rowOf(id));
    emit say(tr("added at %1").arg(MomentText(at)));
    if (wasPlaying)
        emit playRequested();
}

int TScriptEditor::selectedRow()
{
    // Gives -1 when the script cannot be read, which load() has reported, or when there is no cue,
    // which is spoken below. Callers can therefore return without a word. It may load the script
    // and change the selection.
    if (!load())
        return -1;
    // None chosen yet (or the chosen one undone away): the one at the
    // film's moment, or the first.
    if (m_pane->currentRow() < 0 && m_document->count() > 0)
        m_pane->setCurrentRow(std::max(0, m_document->rowAt(m_player.position())));
    const int row = m_pane->currentRow();
    if (row < 0)
        emit say(tr("no description"));
    return row;
}

void TScriptEditor::editText()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    // The dialog runs its own event loop, so the cue is remembered by its id and not by its row,
    // which could change meanwhile.
    const quint64 id = m_document->idAt(row);
    TimedCue cue = m_document->cue(row);
    TCueTextDialog dialog(tr("Description at %1").arg(MomentText(cue.start)), cue.text,
                          [this, at = cue.start](const QString &text) { return roomText(text, at); }, m_pane);
    // The same text counts as no change, so the undo stack gets no step that does nothing.
    if (dialog.exec() != QDialog::Accepted || dialog.text() == cue.text) {
        emit say(tr("unchanged"));
        return;
    }
    cue.text = dialog.text();
    m_document->undoStack()->push(new ChangeCueCommand(m_document, id, cue, ChangeCueCommand::EditText));
    emit say(tr("text changed"));
}

void TScriptEditor::moveEdge(bool start, milliseconds by)
{
    const int row = selectedRow();
    if (row < 0)
        return;
    const quint64 id = m_document->idAt(row);
    TimedCue cue = m_document->cue(row);
    // Refers into the local copy: the document changes only through the command, which is what
    // makes the move undoable.
    milliseconds &edge = start ? cue.start : cue.end;
    // Never before the start of the film: an edge at 0.05 s moved by -0.1 s stops at 0.
    edge = std::max(milliseconds::zero(), edge + by);
    m_document->undoStack()->push(new ChangeCueCommand(m_document, id, cue,
                                                       start ? ChangeCueCommand::MoveStart : ChangeCueCommand::MoveEnd));
    // Another start can give the cue another place in the list, so the selection follows its id.
    m_pane->setCurrentRow(m_document->rowOf(id));
    emit say((start ? tr("start %1") : tr("end %1")).arg(MomentText(edge)));
}

void TScriptEditor::setEdgeHere(bool start)
{
    const int row = selectedRow();
    if (row < 0)
        return;
    const milliseconds here = m_player.position();
    const TimedCue &cue = m_document->cue(row);
    // Passed on as a distance, so there is one way to move an edge: with the film at 12.3 s and
    // the start at 10.0 s, the start moves by 2.3 s. selectedRow() has already settled the row,
    // and moveEdge() finds the same one.
    moveEdge(start, here - (start ? cue.start : cue.end));
}

void TScriptEditor::deleteCue()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    m_document->undoStack()->push(new DeleteCueCommand(m_document, m_document->idAt(row)));
    // The cue that moves up into the row is chosen next. After deleting row 4 of five cues, four
    // are left and row 3 is taken; after the last cue the row is -1, none.
    m_pane->setCurrentRow(std::min(row, m_document->count() - 1));
    emit say(tr("deleted"));
}

void TScriptEditor::goToCue()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    const milliseconds at = m_document->cue(row).start;
    emit seekRequested(at);
    emit say(tr("at %1").arg(MomentText(at)));
}

void TScriptEditor::hearCue()
{
    // Only the text is sent, so the film is not moved.
    const int row = selectedRow();
    if (row >= 0)
        emit preview(m_document->cue(row).text);
}

void TScriptEditor::goToPause(bool next)
{
    if (!load())
        return;
    // The analysis runs beside the editing, so the key may come too early; the percentage tells
    // how far it has got.
    if (!m_pauses->ready()) {
        emit say(tr("finding the pauses, %1 percent").arg(m_analysedPercent));
        return;
    }
    // Just after moving to a pause, "previous" goes to the one before it.
    const milliseconds now = m_player.position();
    // After a jump to a pause at 60.0 s, with the film now at 60.2 s, the search backwards starts
    // from 59.7 s and so passes over that pause. Pauses shorter than m_leastPause are left out
    // both ways.
    const auto pause = next ? m_pauses->map().nextPause(now, m_leastPause)
                            : m_pauses->map().previousPause(now - milliseconds(500), m_leastPause);
    if (!pause) {
        emit say(next ? tr("no later pause of %1 s").arg(Seconds(m_leastPause))
                      : tr("no earlier pause of %1 s").arg(Seconds(m_leastPause)));
        return;
    }
    emit seekRequested(pause->start);
    emit say(tr("pause of %1 s at %2").arg(Seconds(pause->length()), MomentText(pause->start)));
}

void TScriptEditor::changePauseLength(milliseconds by)
{
    // Kept from half a second to thirty seconds. At a limit the value stays and is spoken all the
    // same. The film is not analysed again: the new length counts from the next goToPause().
    m_leastPause = std::clamp(m_leastPause + by, milliseconds(500), milliseconds(30000));
    emit say(tr("pauses of at least %1 s").arg(Seconds(m_leastPause)));
}

void TScriptEditor::undoOrRedo(bool undo)
{
    QUndoStack *stack = m_document->undoStack();
    if (undo ? !stack->canUndo() : !stack->canRedo()) {
        emit say(undo ? tr("nothing to undo") : tr("nothing to redo"));
        return;
    }
    // Read before the step, because afterwards the stack names the one beyond it: with A and then
    // B done, undoing B leaves undoText() at A.
    const QString what = undo ? stack->undoText() : stack->redoText();
    undo ? stack->undo() : stack->redo();
    emit say((undo ? tr("undone: %1") : tr("redone: %1")).arg(what));
}

// After every change: playback speaks the script as it now is, and the
// changes are kept where a crash cannot lose them.
void TScriptEditor::changed()
{
    emit cuesChanged(m_document->cues());
    // Filed under the document's current path, the same one setFiles() looks under at the next
    // start. When undoing leads back to the saved state, editedText() gives nothing and the
    // recovery is removed.
    const TRecovery recovery(m_document->path());
    if (const std::optional<QByteArray> text = editedText())
        m_recovery->write(recovery, *text);
    else
        m_recovery->remove(recovery);
}

std::optional<QByteArray> TScriptEditor::editedText() const
{
    if (!m_loaded || !m_document->modified())
        return std::nullopt;
    // Written in the format of the script's own name, as a save would be, and as WebVTT when the
    // name tells no format.
    const std::optional<ScriptFormat> format = ScriptFormatOfName(m_document->path());
    return WriteScript(m_document->cues(), format.value_or(ScriptFormat::WebVtt), m_document->path()).bytes;
}

void TScriptEditor::followPosition()
{
    m_pane->markSpoken(m_document->rowAt(m_player.position()));
}

bool TScriptEditor::save()
{
    // A name whose format cannot be written leads to the dialog instead of an error, so the user
    // can choose another.
    if (!m_loaded || m_document->path().isEmpty() || !ScriptFormatOfName(m_document->path()))
        return saveAs();
    return writeTo(m_document->path());
}

bool TScriptEditor::saveAs()
{
    // The document must hold the script first, or an empty one would be written under the chosen
    // name.
    if (!load())
        return false;
    const QString path = QFileDialog::getSaveFileName(m_pane->isVisible() ? static_cast<QWidget *>(m_pane) : m_window,
                                                      tr("Save script"), m_document->path(), SaveFilter);
    // A cancelled dialog counts as not saved, and mayClose() then keeps the window open.
    return !path.isEmpty() && writeTo(path);
}

// Whole or not at all; a format that cannot hold everything says what goes
// before anything is written.
bool TScriptEditor::writeTo(const QString &path)
{
    const std::optional<ScriptFormat> format = ScriptFormatOfName(path);
    QWidget *parent = m_pane->isVisible() ? static_cast<QWidget *>(m_pane) : m_window;
    if (!format) {
        QMessageBox::critical(parent, QStringLiteral("Cuevox"),
                              tr("Cuevox writes scripts as .vtt, .srt, .txt, .ttml, .dapt or .xml, not \"%1\".")
                                  .arg(QFileInfo(path).fileName()));
        return false;
    }
    // Made in memory first, so that the losses are known and can be refused while the file on disk
    // is still untouched.
    const WrittenScript written = WriteScript(m_document->cues(), *format, path);
    if (!written.losses.isEmpty()) {
        const auto answer = QMessageBox::warning(
            parent, QStringLiteral("Cuevox"),
            tr("Saved as %1, the script loses this:\n%2\nSave anyway?")
                .arg(ScriptFormatName(*format), written.losses.join(u'\n')),
            QMessageBox::Save | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer != QMessageBox::Save)
            return false;
    }
    const std::optional<QString> error = writeFile(path, written.bytes);
    // Three outcomes: no value when time ran out, a text when writing failed, an empty text when
    // the file is written. Only the last goes on; the others leave the path, the unsaved state and
    // the recovery as they were.
    if (!error || !error->isEmpty()) {
        const QString reason = error ? *error
                                     : tr("The file did not finish writing within %1 seconds")
                                           .arg(QString::number(double(m_saveWait.count()) / 1000));
        QMessageBox::critical(parent, QStringLiteral("Cuevox"), tr("Cannot save \"%1\". %2.").arg(path, reason));
        return false;
    }
    // Kept because setPath() replaces it, and both names may have a recovery. The old one holds
    // edits now saved elsewhere; one under the new name would be offered at the next start in
    // place of what was just saved.
    const QString before = m_document->path();
    m_document->setPath(path);
    m_document->undoStack()->setClean();
    m_recovery->remove(TRecovery(before));
    m_recovery->remove(TRecovery(path));
    emit scriptSaved(path);
    emit say(tr("saved"));
    return true;
}

// Written on a thread of its own and waited for with a bound, the window
// still painted and the film still playing meanwhile (a share whose server
// has gone would hold write() for ever). Keys and clicks wait until it is
// written or given up, so the script cannot change under it. Why it failed
// (empty when written), or nothing when it did not finish in time.
std::optional<QString> TScriptEditor::writeFile(const QString &path, const QByteArray &bytes)
{
    TFileWriter writer;
    QEventLoop loop;
    std::optional<QString> error;
    // The writer queues its result, so one that is ready before loop.exec() waits for the loop and
    // is not missed. The loop is also the receiver, which ends the connection with it.
    connect(&writer, &TFileWriter::finished, &loop, [&](const QString &failed) {
        error = failed;
        loop.quit();
    });
    // Tied to the loop, so a timer still running after an early finish does nothing once the loop
    // is gone.
    QTimer::singleShot(m_saveWait, &loop, &QEventLoop::quit);
    writer.start({{path, bytes}});
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Not committed if it ever gets so far: the user is told it was not saved.
    writer.abandon();
    return error;
}

bool TScriptEditor::mayClose()
{
    // Also asked before another script takes this one's place, not only at closing. True means the
    // document may be let go.
    if (!m_loaded || !m_document->modified())
        return true;
    const auto answer = QMessageBox::question(
        m_pane->isVisible() ? static_cast<QWidget *>(m_pane) : m_window, QStringLiteral("Cuevox"),
        tr("The script \"%1\" has changes that are not saved.").arg(QFileInfo(m_document->path()).fileName()),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    // A save that fails or is cancelled answers no, so the changes are not lost with the window.
    if (answer == QMessageBox::Save)
        return save();
    if (answer == QMessageBox::Discard) {
        // Without this the dropped changes would be offered again at the next start.
        m_recovery->remove(TRecovery(m_document->path()));
        // The cues stay as they are but count as saved, so the next call does not ask again.
        m_document->undoStack()->setClean();
        return true;
    }
    return false;
}

// Closing the window with changes not saved asks first.
bool TScriptEditor::eventFilter(QObject *watched, QEvent *event)
{
    // The question is asked last, only for a close of this window. Ignoring the event keeps the
    // window open, and returning true keeps the event from reaching it.
    if (watched == m_window && event->type() == QEvent::Close && !mayClose()) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
