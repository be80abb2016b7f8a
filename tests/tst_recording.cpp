// How the desktop tests and the benchmarks read a recording of the sink's
// monitor: where speech begins beside the video's 3 kHz beeps.
#include "desktop.h"

#include <QTest>
#include <cmath>

namespace {

constexpr int Rate = desktop::Recorder::Rate;

int Samples(int ms)
{
    return ms * Rate / 1000;
}

// A beep of the beep movies: 3 kHz at the level they are recorded at.
void AddBeep(QVector<qint16> &samples, int fromMs, int lengthMs)
{
    for (int i = Samples(fromMs); i < Samples(fromMs + lengthMs); ++i)
        samples[i] = qint16(3300 * std::sin(2 * M_PI * 3000 * i / Rate));
}

// A word's stand-in: broadband sound with no 3 kHz tone in it.
void AddWord(QVector<qint16> &samples, int fromMs, int lengthMs)
{
    quint32 state = 12345;
    for (int i = Samples(fromMs); i < Samples(fromMs + lengthMs); ++i) {
        state = state * 1664525u + 1013904223u;
        samples[i] = qint16(int(state >> 20) - 2048);
    }
}

} // namespace

class TestRecording : public QObject
{
    Q_OBJECT

private slots:
    void speechOnsets_data()
    {
        QTest::addColumn<int>("beepMs");
        QTest::addColumn<int>("beepLengthMs");
        QTest::addColumn<int>("wordMs");
        QTest::addColumn<QVector<int>>("onsets");

        // A beep ending 2 ms into a 10 ms window leaves that window loud but
        // with a tone share of about 0.2; a word within the joining gap after
        // it once took the beep's end as its onset, so an early cue was
        // counted as the one before it.
        QTest::newRow("word 275 ms after a beep's end") << 1000 << 52 << 1330 << QVector<int>{1330};
        QTest::newRow("word 20 ms after a beep's end") << 1000 << 52 << 1080 << QVector<int>{1080};
        QTest::newRow("word 400 ms after a beep") << 1000 << 60 << 1460 << QVector<int>{1460};
        QTest::newRow("word before a beep") << 1500 << 52 << 1000 << QVector<int>{1000};
        QTest::newRow("beep alone") << 1000 << 52 << -1 << QVector<int>{};
    }

    void speechOnsets()
    {
        QFETCH(int, beepMs);
        QFETCH(int, beepLengthMs);
        QFETCH(int, wordMs);
        QFETCH(QVector<int>, onsets);

        QVector<qint16> samples(Samples(3000));
        AddBeep(samples, beepMs, beepLengthMs);
        if (wordMs >= 0)
            AddWord(samples, wordMs, 200);
        QCOMPARE(desktop::speechOnsets(samples), onsets);
        QCOMPARE(desktop::beepOnsets(samples), QVector<int>{beepMs});
    }
};

QTEST_GUILESS_MAIN(TestRecording)
#include "tst_recording.moc"
