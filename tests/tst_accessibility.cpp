#include "desktop.h"
#include "program.h"
#include "ssipjournal.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// What a blind user hears: the real program under the window manager with
// Orca, Debian's screen reader, running on the accessibility bus and speaking
// through the test's speech-dispatcher, which both share. A journal between
// them and the service notes what each had spoken, and whether it was heard
// to its end.
class TestAccessibility : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<SsipJournal> m_journal;
    QProcess m_orca;
    Program m_program;
    QString m_window;
    qint64 m_started = 0;

    // Orca's texts queued since `since`, without the full stop it ends its
    // sentences with.
    QStringList orcaSaid(qint64 since) const
    {
        QStringList texts;
        for (QString text : m_journal->textsOf(QStringLiteral("orca"), since)) {
            while (text.endsWith(u'.') || text.endsWith(u' '))
                text.chop(1);
            texts << text;
        }
        return texts;
    }

    // Whether Orca said a text that `pattern` matches since `since`.
    bool orcaSaidLike(const QString &pattern, qint64 since) const
    {
        const QRegularExpression expression(pattern);
        const QStringList said = orcaSaid(since);
        return std::any_of(said.begin(), said.end(),
                           [&](const QString &text) { return expression.match(text).hasMatch(); });
    }

    // Waits up to 15 s for Orca to say it.
    bool orcaSays(const QString &pattern, qint64 since) const
    {
        return QTest::qWaitFor([&] { return orcaSaidLike(pattern, since); }, 15000);
    }

    // Whether `expected` are among `texts`, in this order.
    static bool inOrder(const QStringList &expected, const QStringList &texts)
    {
        qsizetype at = 0;
        for (const QString &text : texts)
            if (at < expected.size() && text == expected.at(at))
                ++at;
        return at == expected.size();
    }

    // Starts the accessibility buses of tools/a11y-session.sh and takes
    // their addresses into this process's environment, for Orca and the
    // program.
    void startBuses()
    {
        const QString script = QStringLiteral(CUEVOX_SOURCE_DIR "/tools/a11y-session.sh");
        QCOMPARE(QProcess::execute(script, {"start", m_dir.filePath("buses")}), 0);
        QFile env(m_dir.filePath("buses/env"));
        QVERIFY(env.open(QIODevice::ReadOnly));
        static const QRegularExpression line(QStringLiteral("^export (\\w+)='([^']*)'$"));
        for (const QString &text : QString::fromUtf8(env.readAll()).split(u'\n')) {
            const QRegularExpressionMatch match = line.match(text);
            if (match.hasMatch())
                qputenv(match.captured(1).toUtf8().constData(), match.captured(2).toUtf8());
        }
    }

    // Orca as a new user has it: its own default settings, speech on.
    // Braille is off, as there is no display to drive.
    void startOrca()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("SPEECHD_ADDRESS", m_journal->address());
        environment.insert("HOME", m_dir.filePath("home"));
        QVERIFY(QDir().mkpath(m_dir.filePath("home")));
        m_orca.setProcessEnvironment(environment);
        m_orca.setProcessChannelMode(QProcess::ForwardedChannels);
        m_orca.start("orca", {"--user-prefs", m_dir.filePath("orca"), "--disable", "braille"});
        QVERIFY(m_orca.waitForStarted());
        // Orca ends at once when another Orca of the same user runs.
        QTRY_VERIFY2_WITH_TIMEOUT(orcaSaid(0).contains("Screen reader on"),
                                  m_orca.state() == QProcess::NotRunning ? "Orca has ended" : "Orca is silent",
                                  30000);
    }

    // One key or more, as xdotool names them: "Tab", "shift+F10 Down".
    void press(const QString &keys) { desktop::run("xdotool", QStringList{"key"} + keys.split(u' ')); }

    // The journal, for a failure's message.
    QString journal() const
    {
        QStringList lines;
        for (const SsipJournal::Message &m : m_journal->messages())
            lines << QString("%1 %2 [%3] \"%4\" queued %5 begun %6 ended %7 cancelled %8")
                         .arg(m.id).arg(m.client, m.priority, m.text).arg(m.queued).arg(m.begun).arg(m.ended)
                         .arg(m.cancelled);
        return lines.join('\n');
    }

private slots:
    void initTestCase()
    {
        const QString why = desktop::unavailable();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        if (QStandardPaths::findExecutable("orca").isEmpty())
            QSKIP("needs Debian's orca package");
        QVERIFY(m_dir.isValid());
        startBuses();
        if (QTest::currentTestFailed())
            return;
        m_journal = std::make_unique<SsipJournal>(
            m_dir.filePath("ssip"), qEnvironmentVariable("XDG_RUNTIME_DIR") + "/speech-dispatcher/speechd.sock");
        QVERIFY(m_journal->isListening());
        startOrca();
        if (QTest::currentTestFailed())
            return;

        // A cue long enough to be still spoken when the next key is pressed.
        QVERIFY(m_program.install(
            "silent.wmv", "[00:00.01]The describer reads this whole sentence to its end, key or no key.\n"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("SPEECHD_ADDRESS", m_journal->address());
        // The script pane's recovery files, kept in the test's folder.
        environment.insert("XDG_DATA_HOME", m_dir.filePath("data"));
        m_started = m_journal->now();
        QVERIFY(m_program.start(environment));
        const QStringList windows = desktop::waitForWindows("Cuevox", 1);
        QCOMPARE(windows.size(), 1);
        m_window = windows.first();
    }

    void cleanupTestCase()
    {
        if (!m_window.isEmpty())
            m_program.closeAndExpectExitZero(m_window);
        m_program.kill();
        if (m_orca.state() != QProcess::NotRunning) {
            m_orca.terminate();
            if (!m_orca.waitForFinished(10000)) {
                m_orca.kill();
                m_orca.waitForFinished();
            }
        }
        QProcess::execute(QStringLiteral(CUEVOX_SOURCE_DIR "/tools/a11y-session.sh"),
                          {"stop", m_dir.filePath("buses")});
    }

    // Keys pressed one after the other before playing, as a user finds their
    // way round the window, and what Orca says for each (besides its echo of
    // the key). No key: the window has just appeared.
    void keys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("heard");
        QTest::newRow("the window appears with the focus on Play")
            << QString() << QStringList{"Cuevox frame", "Transport tool bar", "Play push button"};
        QTest::newRow("Tab: Pause, greyed while nothing plays") << "Tab" << QStringList{"Pause push button grayed"};
        QTest::newRow("Tab: the volume")
            << "Tab" << QStringList{"Volume slider 500", "Loudest at the top, silent at the bottom"};
        QTest::newRow("Up: louder") << "Up" << QStringList{"501"};
        QTest::newRow("Down: quieter") << "Down" << QStringList{"500"};
        QTest::newRow("Tab: back to Play") << "Tab" << QStringList{"Transport tool bar", "Play push button"};
        QTest::newRow("F1: the keys, a row a line")
            << "F1" << QStringList{"Keys dialog", "Tab", "move between Play, Pause and the volume"};
        QTest::newRow("Down: the next row") << "Down" << QStringList{"Left, Right", "move between Play and Pause"};
        QTest::newRow("Escape: back to Play") << "Escape" << QStringList{"Play push button"};
        QTest::newRow("Shift+F10: the video menu's first item and its keys")
            << "shift+F10" << QStringList{"Open video… Ctrl+O"};
        QTest::newRow("Down: the next item") << "Down" << QStringList{"Open script… Ctrl+Shift+O"};
        QTest::newRow("Escape: back to Play") << "Escape" << QStringList{"Play push button"};
    }
    void keys()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, heard);
        const qint64 since = key.isEmpty() ? m_started : m_journal->now();
        if (!key.isEmpty())
            press(key);
        QTRY_VERIFY2_WITH_TIMEOUT(inOrder(heard, orcaSaid(since)),
                                  qPrintable("Orca said: " + orcaSaid(since).join(" | ")), 15000);
    }

    // Space plays; while the cue is spoken, Tab moves to Pause. The cue is
    // heard to its end, Orca's "Pause" after it and in full too; and once
    // the cue is over Orca is heard straight away again.
    void cueAndScreenReaderShareTheVoice()
    {
        const qint64 played = m_journal->now();
        press("space");
        // The program's first message but the silent word that warms its
        // connection to the service.
        auto cue = [this, played] {
            for (const SsipJournal::Message &message : m_journal->messagesOf("cuevox", played))
                if (message.priority != "notification")
                    return message;
            return SsipJournal::Message();
        };
        QTRY_VERIFY2_WITH_TIMEOUT(cue().begun >= 0, qPrintable(journal()), 10000);
        QCOMPARE(cue().text, QStringLiteral("The describer reads this whole sentence to its end, key or no key."));

        const qint64 tabbed = m_journal->now();
        press("Tab");
        auto pause = [this, tabbed] {
            for (const SsipJournal::Message &message : m_journal->messagesOf("orca", tabbed))
                if (message.text.startsWith("Pause push button"))
                    return message;
            return SsipJournal::Message();
        };
        QTRY_VERIFY_WITH_TIMEOUT(pause().ended >= 0 || pause().cancelled >= 0, 20000);
        qInfo() << "cue spoken from" << cue().begun << "to" << cue().ended << "ms; Orca's" << pause().text
                << "queued at" << pause().queued << "spoken from" << pause().begun << "to" << pause().ended;
        QVERIFY2(cue().cancelled < 0, "the cue was cut off");
        QVERIFY(cue().ended >= 0);
        QVERIFY2(pause().queued < cue().ended, "the key was pressed after the cue had ended");
        QCOMPARE(pause().text, QStringLiteral("Pause push button."));
        QVERIFY2(pause().cancelled < 0, "Orca's speech was lost");
        QVERIFY(pause().begun >= cue().ended);

        const qint64 after = m_journal->now();
        press("Tab");
        auto volume = [this, after] {
            for (const SsipJournal::Message &message : m_journal->messagesOf("orca", after))
                if (message.text.startsWith("Volume slider"))
                    return message;
            return SsipJournal::Message();
        };
        // Only Orca's own echo of the key comes before it.
        QTRY_VERIFY_WITH_TIMEOUT(volume().begun >= 0, 10000);
        QVERIFY2(volume().begun - volume().queued < 2000, "Orca waited though no cue was spoken");
    }

    // The script pane by keyboard: Ctrl+L, the cue's row read as one
    // sentence; Ctrl+D, the focus on the new description's line; Enter keeps
    // it and the focus is back on its row; the window closed, the question
    // about the change not saved, and Discard lets the program end.
    void scriptPane()
    {
        const auto failed = qScopeGuard([this] {
            if (QTest::currentTestFailed())
                qInfo().noquote() << "journal:\n" << journal();
        });
        const auto said = [this](qint64 since) { return ("Orca said: " + orcaSaid(since).join(" | ")).toUtf8(); };
        qint64 since = m_journal->now();
        press("ctrl+l");
        const QString row = "^0:01\\.0 to 0:\\d\\d\\.\\d, The describer reads this whole sentence to its end, key or no key$";
        if (!orcaSays(row, since))
            QFAIL(said(since).constData());
        // Once, not once for each column (those would follow at once).
        QTest::qWait(500);
        QCOMPARE(orcaSaid(since).filter(QRegularExpression(row)).size(), 1);

        since = m_journal->now();
        press("ctrl+d");
        if (!orcaSays("^New description at \\d:\\d\\d\\.\\d dialog", since))
            QFAIL(said(since).constData());
        if (!orcaSays("^Description text$", since))
            QFAIL(said(since).constData());
        desktop::run("xdotool", {"type", "--delay", "20", "a door"});
        since = m_journal->now();
        press("Return");
        // Back in the list, on the new description's row.
        const QString newRow = "^\\d:\\d\\d\\.\\d to \\d:\\d\\d\\.\\d, a door$";
        if (!orcaSays(newRow, since)) {
            // An Orca held up on the bus (its key events answered late, as
            // under the sanitizers) can miss the focus coming back; moving
            // away and back shows the row is there and read.
            qWarning().noquote() << "the row was not read after Enter;" << said(since);
            since = m_journal->now();
            press("Up");
            QTest::qWait(500);
            press("Down");
            if (!orcaSays(newRow, since))
                QFAIL(said(since).constData());
        }

        since = m_journal->now();
        desktop::close(m_window);
        if (!orcaSays("^The script \"dub.txt\" has changes that are not saved$", since))
            QFAIL(said(since).constData());
        // Tab to Discard, as Orca reads each answer, and take it.
        const QString discard = QStringLiteral("^(Discard|Close without Saving) push button");
        for (int tab = 0; tab < 4 && !orcaSaidLike(discard, since); ++tab) {
            press("Tab");
            QTest::qWait(1500);
        }
        if (!orcaSaidLike(discard, since))
            QFAIL(said(since).constData());
        press("space");
        QVERIFY(m_program.process().waitForFinished(15000));
        QCOMPARE(m_program.process().exitCode(), 0);
        m_window.clear();
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
