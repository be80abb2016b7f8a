#include "speech/cuelead.h"

#include <QtTest>

using ms = std::chrono::milliseconds;
using Figures = QList<int>;

Q_DECLARE_METATYPE(Figures)

// The lead worked out from figures measured on the test desktop: service
// times from speech-dispatcher's begin events (espeak-ng), output latencies
// from PulseAudio's view of the speech stream.
class TestLeadCalibration : public QObject
{
    Q_OBJECT

private slots:
    void lead_data()
    {
        QTest::addColumn<Figures>("serviceTimes");
        QTest::addColumn<int>("outputLatency"); // -1: not measured
        QTest::addColumn<int>("expectedService"); // -1: none
        QTest::addColumn<int>("expectedLead");

        QTest::newRow("nothing measured") << Figures{} << -1 << -1 << 20;
        QTest::newRow("first cue only") << Figures{3} << -1 << 3 << 7 + 3;
        QTest::newRow("output only") << Figures{} << 27 << -1 << 7 + 13 + 27;
        QTest::newRow("warm null sink") << Figures{15, 11, 9, 12} << 27 << 11 << 7 + 11 + 27;
        QTest::newRow("median of the last five") << Figures{15, 11, 9, 12, 10, 14} << 27 << 11 << 45;
        QTest::newRow("one slow figure moves nothing") << Figures{10, 11, 12, 250, 11} << 27 << 11 << 45;
        QTest::newRow("queued behind speech: dropped") << Figures{10, 12, 1800} << 27 << 11 << 45;
        QTest::newRow("negative: dropped") << Figures{-3, 10} << 27 << 10 << 44;
        QTest::newRow("200 ms output") << Figures{39, 12, 10, 11} << 224 << 11 << 7 + 11 + 224;
        QTest::newRow("latency out of bounds") << Figures{11} << 5000 << 11 << 7 + 11;
    }

    void lead()
    {
        QFETCH(Figures, serviceTimes);
        QFETCH(int, outputLatency);
        QFETCH(int, expectedService);
        QFETCH(int, expectedLead);

        CueLead lead;
        for (int figure : serviceTimes)
            QCOMPARE(lead.addServiceTime(ms(figure)), figure >= 0 && figure <= 300);
        if (outputLatency >= 0)
            QCOMPARE(lead.setOutputLatency(ms(outputLatency)), outputLatency <= 1000);
        QCOMPARE(lead.serviceTime().value_or(ms(-1)).count(), expectedService);
        QCOMPARE(lead.lead().count(), expectedLead);
    }

    // A new output is measured afresh; one that can no longer be measured
    // leaves the service time alone.
    void outputChanges()
    {
        CueLead lead;
        lead.addServiceTime(ms(11));
        lead.setOutputLatency(ms(27));
        QCOMPARE(lead.lead(), ms(45));
        lead.setOutputLatency(ms(224));
        QCOMPARE(lead.lead(), ms(242));
        lead.setOutputLatency(std::nullopt);
        QCOMPARE(lead.lead(), ms(18));
    }
};

QTEST_GUILESS_MAIN(TestLeadCalibration)
#include "tst_leadcalibration.moc"
