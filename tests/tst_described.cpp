#include "desktop.h"
#include "program.h"

#include <QtTest>

// Described viewing on the real executable: moving about with the script in
// step, heard on the recorded speakers.
class TestDescribed : public QObject
{
    Q_OBJECT

private:
    Program m_program;
    int m_codecDelay = 0;

    // Each speech onset against its cue's moment, half a second after the
    // beep of beeps.wmv before it (0.5, 2.5 ... 10.5 s).
    void expectOnTime(const QVector<qint16> &samples, int cues) const
    {
        const auto beeps = desktop::beepOnsets(samples);
        const auto speech = desktop::speechOnsets(samples);
        qInfo() << "beeps at" << beeps << "speech at" << speech;
        QCOMPARE(speech.size(), cues);
        for (int cue = 0; cue < speech.size(); ++cue) {
            auto beep = std::lower_bound(beeps.begin(), beeps.end(), speech[cue]);
            QVERIFY2(beep != beeps.begin(), "speech before any beep");
            const int late = speech[cue] - (*(beep - 1) - m_codecDelay + 500);
            qInfo("cue %d: %d ms after its moment", cue + 1, late);
            QVERIFY2(late >= -50 && late <= 400, qPrintable(QString("cue %1 %2 ms late").arg(cue + 1).arg(late)));
        }
    }

    static void press(const QString &window, const QString &keys)
    {
        desktop::run("xdotool", {"windowactivate", "--sync", window});
        desktop::run("xdotool", {"key", keys});
    }

private slots:
    void initTestCase()
    {
        m_codecDelay = desktop::codecDelay(CUEVOX_FIXTURES "/beeps.wmv", 500);
        QVERIFY(m_codecDelay >= 0 && m_codecDelay < 200);
    }

    void init()
    {
        const QString why = desktop::unavailable();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
    }

    void cleanup()
    {
        m_program.kill();
    }

    // Forward over a cue: it is not heard. Back to the start: the cues are
    // heard again, each on its moment. "Eight" starts with a vowel, so its
    // first sound is its onset.
    void seekKeepsTheScriptInStep()
    {
        QVERIFY(m_program.install("", QByteArray()));
        QVERIFY(m_program.addFixture("beeps.wmv", "film.wmv"));
        QVERIFY(m_program.writeFile("film.vtt", "WEBVTT\n\n00:01.000 --> 00:01.500\neight\n\n"
                                                "00:05.000 --> 00:05.500\neight\n\n00:09.000 --> 00:09.500\neight\n"));
        desktop::Recorder recorder(m_program.filePath("monitor.raw"));
        QVERIFY(m_program.startWith({m_program.filePath("film.wmv")}));
        const QStringList windows = desktop::waitForWindows("film\\.wmv - Cuevox", 1);
        QCOMPARE(windows.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(desktop::speechOnsets(recorder.samples()).size(), 1, 10000);
        QTest::qWait(300);
        press(windows.first(), "ctrl+Right"); // about 1.8 s to 6.8 s: the cue at 5 s is jumped over
        QTRY_COMPARE_WITH_TIMEOUT(desktop::speechOnsets(recorder.samples()).size(), 2, 10000);
        QTest::qWait(300);
        press(windows.first(), "ctrl+Home"); // back to the start: 1 s and 5 s again
        QTest::qWait(6500);
        m_program.closeAndExpectExitZero(windows.first());
        expectOnTime(recorder.stop(), 4);
    }
};

QTEST_GUILESS_MAIN(TestDescribed)
#include "tst_described.moc"
