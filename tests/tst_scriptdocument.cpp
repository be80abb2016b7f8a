/*
 * Runs short edit scripts against a ScriptDocument without widgets. Apply() turns a step into an
 * undo command and pushes it on the document's stack, which carries it out at once; Listed() then
 * writes the cues out as one string to compare. Since the document is itself the model that views
 * show, the signals it sends are watched as well. Further tests read rows as sentences, format
 * moments and find the row spoken at a given time.
 */
#include "cue/scriptcommands.h"
#include "cue/scriptdocument.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QUndoStack>
#include <QtTest>

using std::chrono::milliseconds;

// The script being written, without widgets: each edit, its undoing and its
// redoing, on the model a view shows.
class TestScriptDocument : public QObject
{
    Q_OBJECT

    // "5.0-8.0 a woman|9.0-10.0 a door": the cues, in order.
    static QString Listed(const ScriptDocument &document)
    {
        QStringList cues;
        for (int row = 0; row < document.count(); ++row) {
            const TimedCue &cue = document.cue(row);
            cues << QStringLiteral("%1-%2 %3")
                        .arg(cue.start.count() / 1000.0, 0, 'f', 1)
                        .arg(cue.end.count() / 1000.0, 0, 'f', 1)
                        .arg(cue.text);
        }
        return cues.join(u'|');
    }

    static TimedCue Cue(double start, double end, const QString &text)
    {
        TimedCue cue;
        // Rounded, since seconds times 1000 may land just below the whole number, and a plain cast
        // would then lose a millisecond.
        cue.start = milliseconds(qRound64(start * 1000));
        cue.end = milliseconds(qRound64(end * 1000));
        cue.text = text;
        return cue;
    }

    // One step of an edit script: "add 5 8 text", "text ROW new words",
    // "start ROW +0.1", "end ROW -1", "delete ROW", "undo", "redo".
    static void Apply(ScriptDocument &document, const QString &step)
    {
        const QStringList words = step.split(u' ');
        const QString &verb = words[0];
        QUndoStack *undo = document.undoStack();
        if (verb == "undo")
            return undo->undo();
        if (verb == "redo")
            return undo->redo();
        // push() takes ownership of the command and runs its redo() before it returns, so the next
        // step sees the changed rows.
        if (verb == "add")
            return undo->push(new AddCueCommand(&document, Cue(words[1].toDouble(), words[2].toDouble(),
                                                               words.mid(3).join(u' '))));
        // The row is looked up when the step runs, as earlier steps may have moved cues. The
        // commands get the cue's number instead, which still finds it after rows change places.
        const int row = words[1].toInt();
        const quint64 id = document.idAt(row);
        TimedCue cue = document.cue(row);
        if (verb == "delete")
            return undo->push(new DeleteCueCommand(&document, id));
        if (verb == "text") {
            cue.text = words.mid(2).join(u' ');
            return undo->push(new ChangeCueCommand(&document, id, cue, ChangeCueCommand::EditText));
        }
        const milliseconds by(qRound64(words[2].toDouble() * 1000));
        if (verb == "start")
            cue.start += by;
        else
            cue.end += by;
        // The kind of change tells which edge moved; moves of the same edge in a row become one
        // undo step, those of different edges don't.
        undo->push(new ChangeCueCommand(&document, id, cue,
                                        verb == "start" ? ChangeCueCommand::MoveStart : ChangeCueCommand::MoveEnd));
    }

private slots:
    void edits_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("cues");
        QTest::addColumn<QString>("undoText");

        // The later cue is added first, so the second has to go in above it: after both, row 0 is
        // the woman at 5 s and row 1 the door at 9 s.
        const QStringList two{"add 9 10 a door", "add 5 8 a woman"};
        QTest::newRow("added in order of start") << two << "5.0-8.0 a woman|9.0-10.0 a door"
                                                 << "adding the cue at 0:05.0";
        QTest::newRow("add undone") << two + QStringList{"undo"} << "9.0-10.0 a door" << "adding the cue at 0:09.0";
        QTest::newRow("add undone and redone") << two + QStringList{"undo", "redo"}
                                               << "5.0-8.0 a woman|9.0-10.0 a door" << "adding the cue at 0:05.0";
        QTest::newRow("text edited") << two + QStringList{"text 1 an open door"}
                                     << "5.0-8.0 a woman|9.0-10.0 an open door" << "editing the cue at 0:09.0";
        QTest::newRow("text edit undone") << two + QStringList{"text 1 an open door", "undo"}
                                          << "5.0-8.0 a woman|9.0-10.0 a door" << "adding the cue at 0:05.0";
        // Three moves of 0.1 s give 5.3 s. The undo text still names 0:05.0, the start before the
        // first of them.
        QTest::newRow("start nudged three times: one step")
            << two + QStringList{"start 0 0.1", "start 0 0.1", "start 0 0.1"} << "5.3-8.0 a woman|9.0-10.0 a door"
            << "moving the cue at 0:05.0";
        QTest::newRow("nudges undone at once")
            << two + QStringList{"start 0 0.1", "start 0 0.1", "undo"} << "5.0-8.0 a woman|9.0-10.0 a door"
            << "adding the cue at 0:05.0";
        // Only the start moves, from 5 s to 10 s. The end stays at 8 s, before the start, and the
        // cue is kept like that.
        QTest::newRow("start moved past the next cue: the rows change places")
            << two + QStringList{"start 0 5"} << "9.0-10.0 a door|10.0-8.0 a woman" << "moving the cue at 0:05.0";
        QTest::newRow("moved past and back by undo")
            << two + QStringList{"start 0 5", "undo"} << "5.0-8.0 a woman|9.0-10.0 a door"
            << "adding the cue at 0:05.0";
        // Were the two moves one step, undo would bring back 5.0-8.0; here it takes back only the
        // end, from 9 s to 8 s.
        QTest::newRow("a move of the other edge is a step of its own")
            << two + QStringList{"start 0 1", "end 0 1", "undo"} << "6.0-8.0 a woman|9.0-10.0 a door"
            << "moving the cue at 0:05.0";
        QTest::newRow("deleted") << two + QStringList{"delete 0"} << "9.0-10.0 a door" << "deleting the cue at 0:05.0";
        // The cat at 7 s becomes row 1, so that is the cue deleted; undo puts it back between its
        // neighbours and leaves the adding of it as the next step to undo.
        QTest::newRow("delete undone: back in its place")
            << two + QStringList{"add 7 7.5 a cat", "delete 1", "undo"} << "5.0-8.0 a woman|7.0-7.5 a cat|9.0-10.0 a door"
            << "adding the cue at 0:07.0";
        // The new text is pushed after an undo, which drops the undone move from the stack, so the
        // last redo brings back the text and not the move.
        QTest::newRow("an edit after a move undone finds the cue by its number")
            << two + QStringList{"start 0 5", "undo", "text 0 a tall woman", "undo", "redo"}
            << "5.0-8.0 a tall woman|9.0-10.0 a door" << "editing the cue at 0:05.0";
    }

    // Every change reaches the model's views as one row inserted, removed,
    // moved or changed; the tester checks the model's promises throughout.
    void edits()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, cues);
        QFETCH(QString, undoText);
        ScriptDocument document;
        QAbstractItemModelTester tester(&document, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&document, &QAbstractItemModel::modelReset);
        for (const QString &step : steps)
            Apply(document, step);
        QCOMPARE(Listed(document), cues);
        QCOMPARE(document.undoStack()->undoText(), undoText);
        QCOMPARE(resets.count(), 0);
        QVERIFY(document.modified());
    }

    // A row reads as one sentence, its problem with it, and a change that
    // makes or clears a problem tells the rows it concerns.
    void rowsReadAsSentences()
    {
        ScriptDocument document;
        // Five words need 1.7 s of the 3 s there are, so row 0 has no problem. The start of 65.25
        // s is read as 1:05.2, its tenths cut.
        document.reset({Cue(5, 8, "a woman opens the door"), Cue(65.25, 70, "")}, QString());
        QVERIFY(!document.modified());
        QCOMPARE(document.data(document.index(0, 0), ScriptDocument::SentenceRole).toString(),
                 "0:05.0 to 0:08.0, a woman opens the door");
        QCOMPARE(document.data(document.index(1, 0), ScriptDocument::SentenceRole).toString(),
                 "1:05.2 to 1:10.0, . Problem: The cue has no text; nothing is spoken.");
        // Read once, not once a column.
        QCOMPARE(document.data(document.index(1, 2), ScriptDocument::SentenceRole).toString().trimmed(), "");
        QSignalSpy changed(&document, &QAbstractItemModel::dataChanged);
        Apply(document, "text 1 a door");
        QVERIFY(document.problem(1).isEmpty());
        // Seventeen words take 5.7 s from 5 s, well past the end at 8 s; the other cue at 65.25 s
        // is too far away to be run into.
        Apply(document, "text 0 a woman in a long red coat opens the door of the house and walks in slowly");
        QVERIFY2(document.problem(0).contains("past its end time"), qPrintable(document.problem(0)));
        // A cue added close after it: the one before now runs into it; gone
        // again, the problem is as it was.
        Apply(document, "add 7 7.5 a cat");
        QVERIFY2(document.problem(0).contains("into the next cue"), qPrintable(document.problem(0)));
        Apply(document, "undo");
        QVERIFY2(document.problem(0).contains("past its end time"), qPrintable(document.problem(0)));
        QVERIFY(changed.count() >= 3);
    }

    void moments_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << 0 << "0:00.0";
        // Rounding would give 5.3, a moment not yet reached.
        QTest::newRow("tenths cut, not rounded") << 5290 << "0:05.2";
        QTest::newRow("minutes") << 754100 << "12:34.1";
        QTest::newRow("hours") << 3725000 << "1:02:05.0";
    }

    void moments()
    {
        QFETCH(int, ms);
        QFETCH(QString, text);
        QCOMPARE(MomentText(milliseconds(ms)), text);
    }

    // The row spoken at a moment: the last cue started by then.
    void rowAtMoment()
    {
        ScriptDocument document;
        // Given out of order on purpose: reset() sorts them by start, so "a" is row 0. A start
        // counts as reached at its very millisecond, and -1 means that no cue has started yet.
        document.reset({Cue(9, 10, "b"), Cue(5, 8, "a")}, QString());
        QCOMPARE(document.rowAt(milliseconds(4999)), -1);
        QCOMPARE(document.rowAt(milliseconds(5000)), 0);
        QCOMPARE(document.rowAt(milliseconds(9500)), 1);
    }
};

QTEST_GUILESS_MAIN(TestScriptDocument)
#include "tst_scriptdocument.moc"
