/*
 * Drives a TScriptEditor through its named actions, with a few lambdas in place of a player and no
 * screen. An action that opens a dialog does not return until the dialog is closed, so an Answer
 * object has to be set up beforehand; its timer finds the dialog and types or clicks. What the
 * editor then does is read from its signals, its document and the files in a temporary folder. The
 * tests share that folder and the film's position, so init() sets the position anew and the tests
 * remove film.vtt before they use it.
 */
#include "cue/scriptdocument.h"
#include "cue/scriptformat.h"
#include "cue/scriptloader.h"
#include "editor/cuetextdialog.h"
#include "editor/recovery.h"
#include "editor/recoverywriter.h"
#include "editor/scripteditor.h"
#include "editor/scriptpane.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>
#include <functional>

#include "stallfs.h"

// Set while static objects are initialised, before main() makes the QApplication, which picks its
// platform at that point and not later. An earlier value of the variable is replaced.
static const bool s_offscreen = qputenv("QT_QPA_PLATFORM", "offscreen");

using std::chrono::milliseconds;

// Answers the next modal dialog that opens, as a user at the keyboard would.
class Answer : public QObject
{
public:
    // Polls every 5 ms. The timer fires in the dialog's own event loop, while the call that opened
    // the dialog is still waiting; without an answer that call would not come back.
    explicit Answer(std::function<void(QWidget *)> answer) : m_answer(std::move(answer))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            // A dialog that isn't shown yet gets no keys; the next tick tries again. Once m_answer
            // is empty, later dialogs are left alone, so one object answers one dialog.
            if (!modal || !modal->isVisible() || !m_answer)
                return;
            texts << (qobject_cast<QMessageBox *>(modal) ? qobject_cast<QMessageBox *>(modal)->text()
                                                          : modal->windowTitle());
            // m_answer is emptied before it is called, so a tick that comes in during the answer
            // finds nothing to do and cannot answer twice.
            std::exchange(m_answer, nullptr)(modal);
        });
        m_timer.start(5);
    }
    bool answered() const { return !m_answer; }
    QStringList texts;

private:
    std::function<void(QWidget *)> m_answer;
    QTimer m_timer;
};

// Types the text into the cue editor and presses Enter, or Escape for none.
static std::function<void(QWidget *)> Type(const QString &text)
{
    // Null and empty differ here: QString() means Escape, while an empty text would still press
    // Enter.
    return [text](QWidget *dialog) {
        if (text.isNull())
            return QTest::keyClick(dialog, Qt::Key_Escape);
        auto *line = static_cast<TCueTextDialog *>(dialog)->line();
        QTest::keyClicks(line, text);
        QTest::keyClick(line, Qt::Key_Return);
    };
}

static std::function<void(QWidget *)> Press(QMessageBox::StandardButton button)
{
    return [button](QWidget *box) { static_cast<QMessageBox *>(box)->button(button)->click(); };
}

// The script pane without the player: a describer writes, moves, deletes,
// undoes and saves by keyboard, hearing each step confirmed.
class TestScriptEditor : public QObject
{
    Q_OBJECT

    QTemporaryDir m_data;
    QTemporaryDir m_dir;
    milliseconds m_position{0};
    bool m_playing = false;

    std::unique_ptr<TScriptEditor> editor(QWidget &window)
    {
        TScriptEditor::Player player;
        // Read anew at each call: a test moves the film by setting m_position between two actions.
        player.position = [this] { return m_position; };
        player.playing = [this] { return m_playing; };
        player.length = [] { return std::optional(milliseconds(60000)); };
        auto *menu = new QMenu(&window);
        auto editor = std::make_unique<TScriptEditor>(std::move(player), menu, &window);
        editor->setFiles(m_dir.filePath("film.mp4"), QString());
        return editor;
    }

    static void trigger(TScriptEditor &editor, const QString &name)
    {
        QAction *action = editor.action(name);
        QVERIFY2(action, qPrintable(name));
        action->trigger();
    }

private slots:
    void initTestCase()
    {
        // Recovery files go to a folder of the test's own.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.path()));
    }

    void init()
    {
        // The tests below count on 5.2 s and a running film: new cues start there, and the film is
        // paused for the typing and started again after it.
        m_position = milliseconds(5200);
        m_playing = true;
        // A test that ends with changes not saved leaves them as a crash would.
        QDir(TRecovery::folder()).removeRecursively();
    }

    void writeByKeyboard()
    {
        QFile::remove(m_dir.filePath("film.vtt"));
        QWidget window;
        auto editor = this->editor(window);
        QSignalSpy said(editor.get(), &TScriptEditor::say);
        QSignalSpy paused(editor.get(), &TScriptEditor::pauseRequested);
        QSignalSpy played(editor.get(), &TScriptEditor::playRequested);
        QSignalSpy cues(editor.get(), &TScriptEditor::cuesChanged);
        editor->newScript();
        QVERIFY(editor->pane()->isVisible());
        // No script was given, so the name comes from the film: film.mp4 leads to film.vtt beside
        // it.
        QCOMPARE(editor->document().path(), m_dir.filePath("film.vtt"));

        Answer typed(Type("a woman opens the door"));
        trigger(*editor, "new cue");
        QVERIFY(typed.answered());
        QCOMPARE(typed.texts, QStringList{"New description at 0:05.2"});
        QCOMPARE(paused.count(), 1);
        QCOMPARE(played.count(), 1);
        QCOMPARE(editor->document().count(), 1);
        QCOMPARE(editor->document().cue(0).text, "a woman opens the door");
        // The cue starts where the film stood. No end was given, so it gets 3 s, which the text
        // below shows as 8.2 s.
        QCOMPARE(editor->document().cue(0).start, milliseconds(5200));
        QCOMPARE(said.last().first().toString(), "added at 0:05.2");
        QVERIFY(!cues.isEmpty());
        QCOMPARE(cues.last().first().value<std::vector<TimedCue>>().size(), std::size_t(1));
        // What "Check script…" checks: the script as it stands.
        QVERIFY(editor->editedText().value_or(QByteArray()).contains("00:00:05.200 --> 00:00:08.200\na woman opens the door"));

        // Each step moves the start by 0.1 s, from 5.2 s to 5.5 s. The three merge, so the single
        // undo further down goes back to 5.2 s.
        for (int i = 0; i < 3; ++i)
            trigger(*editor, "start later");
        QCOMPARE(said.last().first().toString(), "start 0:05.5");
        QCOMPARE(editor->action("undo")->text(), "Undo moving the cue at 0:05.2");
        trigger(*editor, "undo");
        QCOMPARE(said.last().first().toString(), "undone: moving the cue at 0:05.2");
        QCOMPARE(editor->document().cue(0).start, milliseconds(5200));

        // The film is moved on first, since "end here" takes the end from the position; left at
        // 5.2 s the cue would have no length.
        m_position = milliseconds(9000);
        trigger(*editor, "end here");
        QCOMPARE(said.last().first().toString(), "end 0:09.0");
        trigger(*editor, "delete");
        QCOMPARE(said.last().first().toString(), "deleted");
        QCOMPARE(editor->document().count(), 0);
        trigger(*editor, "undo");
        QCOMPARE(editor->document().count(), 1);

        QSignalSpy sought(editor.get(), &TScriptEditor::seekRequested);
        trigger(*editor, "go to");
        QCOMPARE(sought.count(), 1);
        QCOMPARE(said.last().first().toString(), "at 0:05.2");
    }

    void escapeDropsTheText()
    {
        QFile::remove(m_dir.filePath("film.vtt"));
        QWidget window;
        auto editor = this->editor(window);
        QSignalSpy said(editor.get(), &TScriptEditor::say);
        editor->newScript();
        Answer escaped(Type(QString()));
        trigger(*editor, "new cue");
        QVERIFY(escaped.answered());
        QCOMPARE(editor->document().count(), 0);
        QCOMPARE(said.last().first().toString(), "dropped");
    }

    // Saved and read back in each format, with what the format loses said
    // before anything is written.
    void saveAndReadBack_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("asksFirst");
        QTest::addColumn<int>("start");
        QTest::newRow("WebVTT") << "film.vtt" << false << 5200;
        QTest::newRow("SRT") << "film.srt" << false << 5200;
        QTest::newRow("DAPT") << "film.ttml" << false << 5200;
        // The line format holds whole seconds and no end, so 5200 ms comes back as 5000 and save()
        // asks before it writes.
        QTest::newRow("lines: whole seconds, no end") << "film.txt" << true << 5000;
    }

    void saveAndReadBack()
    {
        QFETCH(QString, name);
        QFETCH(bool, asksFirst);
        QFETCH(int, start);
        QFile::remove(m_dir.filePath("film.vtt"));
        QWidget window;
        auto editor = this->editor(window);
        editor->newScript();
        Answer typed(Type("a door"));
        trigger(*editor, "new cue");
        const QString path = m_dir.filePath(name);
        QFile::remove(path);
        // The path's ending decides the format written. A file left there is removed first, so
        // that what is read back comes from this save.
        editor->document().setPath(path);
        // Set up for all rows; where the format loses nothing no box appears and the answer stays
        // unused, which the comparison with asksFirst checks.
        Answer loses(Press(QMessageBox::Save));
        QVERIFY(editor->save());
        QCOMPARE(loses.answered(), asksFirst);
        QVERIFY(!editor->document().modified());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        const TimedScript read = ReadTimedScript(text, DetectScriptFormat(text, path), path);
        QCOMPARE(read.cues.size(), std::size_t(1));
        QCOMPARE(read.cues[0].text, "a door");
        QCOMPARE(read.cues[0].start, milliseconds(start));
        QTRY_VERIFY(!TRecovery(path).exists());
    }

    // Unsaved changes: closing asks; Cancel keeps the window, Discard lets
    // it close. Meanwhile the changes are kept for a crash, and offered back
    // by the next start.
    void unsavedChangesAndRecovery()
    {
        const QString script = m_dir.filePath("film.vtt");
        QFile::remove(script);
        {
            // The inner block ends the first editor with its change unsaved, which leaves the
            // recovery file for the second one to find.
            QWidget window;
            auto editor = this->editor(window);
            editor->newScript();
            Answer typed(Type("a cat sleeps"));
            trigger(*editor, "new cue");
            QTRY_VERIFY(TRecovery(script).exists());

            Answer cancel(Press(QMessageBox::Cancel));
            QCloseEvent close;
            // A close event starts out accepted, so it has to be turned down for Cancel.
            // sendEvent() returns after the question is answered, and the event then holds the
            // outcome.
            QApplication::sendEvent(&window, &close);
            QVERIFY(cancel.answered());
            QVERIFY2(cancel.texts.value(0).contains("not saved"), qPrintable(cancel.texts.value(0)));
            QVERIFY(!close.isAccepted());
        }
        // As after a crash: the recovery is still there.
        QVERIFY(TRecovery(script).exists());
        QWidget window;
        // Set up before the editor is made, because editor() itself brings up the question about
        // the recovered changes.
        Answer recover(Press(QMessageBox::Yes));
        auto editor = this->editor(window);
        QVERIFY(recover.answered());
        QCOMPARE(editor->document().count(), 1);
        QCOMPARE(editor->document().cue(0).text, "a cat sleeps");
        QVERIFY(editor->document().modified());

        Answer discard(Press(QMessageBox::Discard));
        QCloseEvent close;
        QApplication::sendEvent(&window, &close);
        QVERIFY(discard.answered());
        QVERIFY(close.isAccepted());
        QTRY_VERIFY(!TRecovery(script).exists());
    }

    // The script's or the recovery's folder on a share whose server has
    // gone, its writes never answered: saving gives up after its wait, says
    // so and leaves the changes unsaved; recovery writes hold no edit, and
    // only the latest change waits for its turn.
    void stalledShare_data()
    {
        QTest::addColumn<bool>("recoveryThere");
        QTest::newRow("the script's folder") << false;
        QTest::newRow("the recovery folder") << true;
    }

    void stalledShare()
    {
        QFETCH(bool, recoveryThere);
        if (const QString why = StallFs::unavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        QTemporaryDir data;
        QVERIFY(QDir(data.path()).mkpath("cuevox/recovery"));
        const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
        // One row mounts over the recovery folder, so this test has a data folder of its own; the
        // guard puts the shared one back even if a check returns early.
        const auto restore = qScopeGuard([&dataHome] { qputenv("XDG_DATA_HOME", dataHome); });
        if (recoveryThere)
            qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        QFile::remove(m_dir.filePath("film.vtt"));
        QWidget window;
        auto editor = this->editor(window);
        editor->setSaveWait(milliseconds(500));
        // Unmounted first, so that the writes left waiting end.
        StallFs share(recoveryThere ? data.filePath("cuevox/recovery") : QString());
        QVERIFY(share.mount(0, StallFs::Writes));
        QSignalSpy said(editor.get(), &TScriptEditor::say);
        // The clock takes in the edits and the save. A write that blocked the editor's thread
        // would go past the limit of 2 s, while the wait of 0.5 s stays well inside.
        QElapsedTimer clock;
        clock.start();

        editor->newScript();
        Answer typed(Type("a door"));
        trigger(*editor, "new cue");
        QVERIFY(typed.answered());
        for (int i = 0; i < 3; ++i)
            trigger(*editor, "start later");
        QCOMPARE(said.last().first().toString(), "start 0:05.5");
        if (recoveryThere) {
            // The edits above were all answered while a recovery write still hangs: the writer
            // isn't idle, yet nothing waited for it.
            QVERIFY(!editor->recoveryWriter()->idle());
        } else {
            const QString path = share.filePath("film.vtt");
            editor->document().setPath(path);
            Answer told(Press(QMessageBox::Ok));
            // The window's events go on meanwhile: it is painted, the film plays.
            int ticks = 0;
            // Ticks come only if save() lets events run while it waits: 50 ms against 500 ms
            // leaves room for several.
            QTimer ticking;
            connect(&ticking, &QTimer::timeout, [&ticks] { ++ticks; });
            ticking.start(50);
            QVERIFY(!editor->save());
            QVERIFY(ticks > 0);
            QCOMPARE(told.texts,
                     QStringList{
                         QString("Cannot save \"%1\". The file did not finish writing within 0.5 seconds.").arg(path)});
            // A save that failed must not mark the script as saved, or closing would drop the
            // change without asking.
            QVERIFY(editor->document().modified());
        }
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString("took %1 ms").arg(clock.elapsed())));
    }

    // Each row is read as one sentence; the row spoken is followed.
    void rowsForAScreenReader()
    {
        QFile::remove(m_dir.filePath("film.vtt"));
        QWidget window;
        auto editor = this->editor(window);
        editor->newScript();
        Answer typed(Type("a woman opens the door"));
        trigger(*editor, "new cue");
        QTreeView *list = editor->pane()->list();
        // After the dialog the focus is on the list and the new cue is its current row, so the
        // arrow keys go on from there.
        QCOMPARE(editor->pane()->focusWidget(), list);
        const QModelIndex row = list->model()->index(0, 0);
        QCOMPARE(row.data(Qt::AccessibleTextRole).toString(), "0:05.2 to 0:08.2, a woman opens the door");
        QCOMPARE(list->currentIndex().row(), 0);
    }
};

QTEST_MAIN(TestScriptEditor)
#include "tst_scripteditor.moc"
