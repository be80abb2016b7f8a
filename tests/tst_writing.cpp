/*
 * Runs the installed program on a real desktop: xdotool sends keys to its windows, and a recorder
 * takes down the sound it makes. One test adds a description to a playing film, saves, closes,
 * plays the film again and measures in the recording whether the speech comes at the saved time.
 * The other kills the program with unsaved work, starts it again and accepts the offer to recover.
 * The film's beeps serve as the clock, corrected by the codec delay measured once at the start.
 */
#include "desktop.h"
#include "program.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>

// Writing a description in the real program by keyboard alone: a cue added
// while the film plays, saved, and heard on its moment when the saved script
// is played; and changes not saved brought back after a crash.
class TestWriting : public QObject
{
    Q_OBJECT

    Program m_program;
    // Outlives each run of the program, so what a killed run left here is found by the next one.
    QTemporaryDir m_data;
    int m_codecDelay = 0;

    // Sends the program's data to m_data, away from the user's own data folder.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_HOME", m_data.path());
        return environment;
    }

    static void keys(const QString &window, const QStringList &keys)
    {
        // Waits until the window is active; the keys below name no window and go to the one in
        // focus.
        desktop::run("xdotool", {"windowactivate", "--sync", window});
        desktop::run("xdotool", QStringList{"key", "--delay", "50"} + keys);
    }

    // Types into whatever has the focus, so the dialog must already be up.
    static void type(const QString &text)
    {
        desktop::run("xdotool", {"type", "--delay", "20", text});
    }

    // Adds a description with the text at the film's moment, in the
    // program started with --new; returns the pane's window.
    QString addDescription(const QString &text)
    {
        const QStringList panes = desktop::waitForWindows("Script - Cuevox", 1);
        // Failures are told by an empty result: QVERIFY returns without a value and cannot be used
        // in a function that returns one.
        if (panes.size() != 1)
            return {};
        keys(panes.first(), {"ctrl+d"});
        if (desktop::waitForWindows("New description at .*", 1).size() != 1)
            return {};
        type(text);
        desktop::run("xdotool", {"key", "Return"});
        // Gives the program time to take in the description before the caller sends more keys.
        QTest::qWait(500);
        return panes.first();
    }

    // A file that is not there yet reads as empty, which lets callers poll until it is saved.
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        m_codecDelay = desktop::codecDelay(CUEVOX_FIXTURES "/beeps.wmv", 500);
        // A failure here makes Qt Test run none of the tests, as the timing below depends on this
        // value.
        QVERIFY(m_codecDelay >= 0 && m_codecDelay < 200);
    }

    void init()
    {
        const QString why = desktop::unavailable();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
    }

    // Also runs after a failed or skipped test, so no program is left over for the next.
    void cleanup()
    {
        m_program.kill();
    }

    void writtenSavedAndHeardOnTime()
    {
        QVERIFY(m_program.install("", QByteArray()));
        QVERIFY(m_program.addFixture("beeps.wmv", "film.wmv"));
        QVERIFY(m_program.startWith({"--new", m_program.filePath("film.wmv")}, environment()));
        const QStringList windows = desktop::waitForWindows("film\\.wmv \\(no script\\) - Cuevox", 1);
        QCOMPARE(windows.size(), 1);
        // Lets the film play on, so that the description lands well after its start.
        QTest::qWait(1500);
        const QString pane = addDescription("eight");
        QVERIFY(!pane.isEmpty());
        keys(pane, {"ctrl+s"});
        const QString script = m_program.filePath("film.vtt");
        QTRY_VERIFY_WITH_TIMEOUT(read(script).contains("eight"), 5000);
        m_program.closeAndExpectExitZero(windows.first());

        // "00:00:01.800 --> ...": where the description was placed.
        const QByteArray saved = read(script);
        qInfo("saved:\n%s", saved.constData());
        const QRegularExpression timing(QStringLiteral("(\\d+):(\\d+):(\\d+)\\.(\\d+) -->"));
        const QRegularExpressionMatch match = timing.match(QString::fromUtf8(saved));
        QVERIFY(match.hasMatch());
        // 00:00:01.800 gives ((0 * 60 + 0) * 60 + 1) * 1000 + 800 = 1800 ms.
        const int start = ((match.captured(1).toInt() * 60 + match.captured(2).toInt()) * 60
                           + match.captured(3).toInt()) * 1000 + match.captured(4).toInt();
        QVERIFY2(start > 500 && start < 8000, "the description was not placed while the film played");

        // Started before the program, so that the first beep is in the recording.
        desktop::Recorder recorder(m_program.filePath("monitor.raw"));
        QVERIFY(m_program.startWith({m_program.filePath("film.wmv")}, environment()));
        const QStringList again = desktop::waitForWindows("film\\.wmv - Cuevox", 1);
        QCOMPARE(again.size(), 1);
        // Long enough to play past the description and hear it: with a start of 1800 the wait is
        // 4300 ms.
        QTest::qWait(start + 2500);
        m_program.closeAndExpectExitZero(again.first());
        const QVector<qint16> samples = recorder.stop();
        // The film's beeps come every 2 s; a tone heard alone (the services
        // just started) is none of them.
        QVector<int> beeps;
        const auto tones = desktop::beepOnsets(samples);
        for (int i = 0; i < tones.size(); ++i) {
            // Compares with a neighbouring tone, allowing 60 ms either way; an index outside the
            // list counts as no neighbour. With tones at 300, 1500 and 3500 the first is dropped,
            // being 1200 from the next, and the other two are kept.
            const auto twoSecondsFrom = [&](int j) {
                return j >= 0 && j < tones.size() && std::abs(std::abs(tones[j] - tones[i]) - 2000) <= 60;
            };
            if (twoSecondsFrom(i - 1) || twoSecondsFrom(i + 1))
                beeps << tones[i];
        }
        QVERIFY2(!beeps.isEmpty(), qPrintable(QStringLiteral("no train of beeps in %1").arg(tones.size())));
        // The film's start as heard: anything before it is not this run's.
        const int filmStart = beeps.first() - m_codecDelay - 500;
        QVector<int> speech;
        for (const int onset : desktop::speechOnsets(samples)) {
            if (onset > filmStart)
                speech << onset;
        }
        qInfo() << "beeps at" << beeps << "speech at" << speech << "codec delay" << m_codecDelay;
        QCOMPARE(speech.size(), 1);
        // With the first beep at 1450 and a codec delay of 50, the film started at 1450 - 50 - 500
        // = 900. A description at 1800 is then due at 2700, and speech from 2600 to 2800 passes.
        const int moment = filmStart + start;
        qInfo("described at %d ms, heard %d ms after its moment", start, speech.first() - moment);
        QVERIFY2(std::abs(speech.first() - moment) <= 100, "the saved description was not heard on its moment");
    }

    void recoveredAfterACrash()
    {
        QVERIFY(m_program.install("", QByteArray()));
        QVERIFY(m_program.addFixture("beeps.wmv", "crash.wmv"));
        QVERIFY(m_program.startWith({"--new", m_program.filePath("crash.wmv")}, environment()));
        QCOMPARE(desktop::waitForWindows("crash\\.wmv \\(no script\\) - Cuevox", 1).size(), 1);
        QTest::qWait(1000);
        QVERIFY(!addDescription("a red door").isEmpty());
        // Kept for a crash before it comes.
        QTRY_VERIFY(!QDir(m_data.filePath("cuevox/recovery")).isEmpty(QDir::Files));
        // Ends the process at once on Unix, with no chance to save on the way out; only what was
        // already on disk can come back.
        m_program.process().kill();
        QVERIFY(m_program.process().waitForFinished());

        // Started without --new. The title still says there is no script, since the first run
        // never saved one.
        QVERIFY(m_program.startWith({m_program.filePath("crash.wmv")}, environment()));
        const QStringList windows = desktop::waitForWindows("crash\\.wmv \\(no script\\) - Cuevox", 1);
        QCOMPARE(windows.size(), 1);
        // The offer, with Yes as its default.
        const QStringList offer = desktop::waitForWindows("Cuevox", 1);
        QCOMPARE(offer.size(), 1);
        keys(offer.first(), {"Return"});
        const QStringList panes = desktop::waitForWindows("Script - Cuevox", 1);
        QCOMPARE(panes.size(), 1);
        // Saving writes the recovered text to crash.vtt, where the check below can find it.
        keys(panes.first(), {"ctrl+s"});
        QTRY_VERIFY_WITH_TIMEOUT(read(m_program.filePath("crash.vtt")).contains("a red door"), 5000);
        m_program.closeAndExpectExitZero(windows.first());
    }
};

QTEST_GUILESS_MAIN(TestWriting)
#include "tst_writing.moc"
