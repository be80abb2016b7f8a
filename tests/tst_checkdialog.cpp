#include "app/checkcommand.h"
#include "app/checkdialog.h"
#include "app/panelmenu.h"
#include "scriptfolder.h"
#include "stallfs.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>

static const bool s_offscreen = qputenv("QT_QPA_PLATFORM", "offscreen");

// The check from the window: "Check script…" in the panel's menu, and the
// report in a dialog a screen reader reads line by line.
class TestCheckDialog : public QObject
{
    Q_OBJECT

private:
    ScriptFolder m_scripts;

private slots:
    void menuAsksForTheCheck()
    {
        QWidget window;
        auto *panel = new QWidget(&window);
        TPanelMenu menu(panel, &window);
        QAction *check = nullptr;
        for (QAction *action : menu.menu()->actions())
            if (action->text() == QStringLiteral("Check script…"))
                check = action;
        QVERIFY(check);
        QSignalSpy asked(&menu, &TPanelMenu::checkScriptRequested);
        check->trigger();
        QCOMPARE(asked.count(), 1);
    }

    // The report is the command's, for the script and the video given;
    // problems name the script by its file name.
    void reportOfTheCheck_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("video");

        QTest::newRow("script alone") << QByteArray("[00:00.01]one\n[00:00.0x]\n") << QString();
        QTest::newRow("with its video") << QByteArray("[00:00.01]one\n[00:00.05]five\n")
                                        << QStringLiteral(CUEVOX_FIXTURES "/short.wmv");
        QTest::newRow("video unreadable") << QByteArray("[00:00.01]one\n")
                                          << QStringLiteral(CUEVOX_FIXTURES "/notmedia.wmv");
    }

    void reportOfTheCheck()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, video);

        const QString path = m_scripts.write(script);
        const CheckOutcome outcome = CheckFiles(path, video, "dub.txt");
        TCheckDialog dialog(path, video);
        QSignalSpy checked(&dialog, &TCheckDialog::checked);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QCOMPARE(QApplication::focusWidget(), dialog.report());
        QTRY_COMPARE_WITH_TIMEOUT(checked.count(), 1, 30000);
        const QString text = dialog.report()->toPlainText();
        QVERIFY2(text.endsWith(outcome.report), qPrintable(text));
        QVERIFY2(text.startsWith(outcome.failure), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("dub.txt:2: ")) || !outcome.failure.isEmpty());
    }

    // Read-only, named, the caret moved by keys; Tab reaches Close, which
    // closes the dialog.
    void readableByKeyboard()
    {
        TCheckDialog dialog(m_scripts.write("[00:00.01]one\n[00:00.02]two\n"), QString());
        QSignalSpy checked(&dialog, &TCheckDialog::checked);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QTRY_COMPARE_WITH_TIMEOUT(checked.count(), 1, 30000);
        QPlainTextEdit *report = dialog.report();
        QVERIFY(report->isReadOnly());
        QCOMPARE(report->accessibleName(), QStringLiteral("Check report"));
        QVERIFY(report->textInteractionFlags() & Qt::TextSelectableByKeyboard);
        QCOMPARE(report->textCursor().blockNumber(), 0);
        QTest::keyClick(report, Qt::Key_Down);
        QCOMPARE(report->textCursor().block().text(), QStringLiteral("2.000\t\ttwo"));

        QTest::keyClick(report, Qt::Key_Tab);
        auto *close = qobject_cast<QPushButton *>(QApplication::focusWidget());
        QVERIFY(close);
        QCOMPARE(close->text().remove(u'&'), QStringLiteral("Close"));
        QTest::keyClick(close, Qt::Key_Space);
        QVERIFY(!dialog.isVisible());
    }

    // A video on a share that stops answering: its length never comes.
    // Escape closes the dialog at once all the same.
    void closesWhileTheVideoDoesNotAnswer()
    {
        if (const QString why = StallFs::unavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        StallFs share;
        QVERIFY(share.addCopy(CUEVOX_FIXTURES "/short.wmv"));
        QVERIFY(share.mount(0));
        auto *dialog = new TCheckDialog(m_scripts.write("[00:00.01]one\n"), share.filePath("short.wmv"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        const QPointer<TCheckDialog> open(dialog);
        QSignalSpy checked(dialog, &TCheckDialog::checked);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        QTest::qWait(500);
        QCOMPARE(checked.count(), 0);

        QElapsedTimer clock;
        clock.start();
        QTest::keyClick(dialog->report(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(open.isNull(), 15000);
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString("closing took %1 ms").arg(clock.elapsed())));
    }

    // A script with changes not saved is checked as it stands in the
    // editor, not as the file on the disk has it.
    void checksTheEditedScript()
    {
        const QString path = m_scripts.write("[00:00.01]as saved\n");
        const QByteArray edited = "WEBVTT\n\n00:00:05.200 --> 00:00:08.000\nas edited\n\n"
                                  "00:00:07.000 --> 00:00:09.000\nover it\n";
        TCheckDialog dialog(path, QString(), nullptr, EditedScript{path, edited});
        QSignalSpy checked(&dialog, &TCheckDialog::checked);
        QTRY_COMPARE_WITH_TIMEOUT(checked.count(), 1, 30000);
        const QString text = dialog.report()->toPlainText();
        QCOMPARE(text, CheckFiles(path, QString(), "dub.txt", false, nullptr, &edited).report);
        QVERIFY2(text.contains("as edited") && !text.contains("as saved"), qPrintable(text));
    }

    // Once the script pane has found the video's sound, the dialog reports
    // cues over its dialogue, as --check does, and counts to where the sound
    // ends when that is past the length the file states.
    void checksAgainstTheFoundSound()
    {
        using namespace std::chrono_literals;
        const QString path = m_scripts.write("WEBVTT\n\n00:01.000 --> 00:02.000\na dog barks at last\n\n"
                                             "00:03.500 --> 00:03.900\nend\n");
        const FoundSound sound{{{1000ms, 2500ms}}, 4000ms};
        TCheckDialog dialog(path, CUEVOX_FIXTURES "/short.wmv", nullptr, std::nullopt, sound);
        QSignalSpy checked(&dialog, &TCheckDialog::checked);
        QTRY_COMPARE_WITH_TIMEOUT(checked.count(), 1, 30000);
        const QString text = dialog.report()->toPlainText();
        QVERIFY2(text.contains(":3: This cue is spoken over 1.") && !text.contains("after the video ends"),
                 qPrintable(text));
    }

    void noScript()
    {
        const TCheckDialog dialog{QString(), QString()};
        QCOMPARE(dialog.report()->toPlainText(), QStringLiteral("No script is open."));
    }
};

QTEST_MAIN(TestCheckDialog)
#include "tst_checkdialog.moc"
