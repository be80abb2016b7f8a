#include "speech/cuelead.h"

#include <QtTest>

using ms = std::chrono::milliseconds;
using Figures = QList<int>;

// What the voice learns, in the order it learns it: a text handed over (to a
// silent voice, or behind a text of ours still to be heard), or a sound begun
// on the speech stream after a silence.
struct Event
{
    enum Kind { HandedOver, HandedOverBehind, Sound } kind;
    int at;
    int silentSince = 0; // Sound only
};
using Events = QList<Event>;

Q_DECLARE_METATYPE(Figures)
Q_DECLARE_METATYPE(Events)

namespace {

HeardDelay::Time at(int milliseconds)
{
    return HeardDelay::Time(ms(milliseconds));
}

// Cues two seconds apart, each heard `delay` ms after its hand-over.
Events cuesHeard(Figures delays, int from = 10000)
{
    Events events;
    for (int delay : delays) {
        events << Event{Event::HandedOver, from} << Event{Event::Sound, from + delay, from - 1500};
        from += 2000;
    }
    return events;
}

// Feeds the events to what hears the voice; the figures it took.
Figures hear(HeardDelay &heard, const Events &events)
{
    Figures figures;
    for (const Event &event : events) {
        if (event.kind == Event::Sound) {
            if (const std::optional<ms> figure = heard.soundBegan(at(event.at), at(event.silentSince)))
                figures << int(figure->count());
        } else {
            heard.handedOver(at(event.at), event.kind == Event::HandedOverBehind);
        }
    }
    return figures;
}

} // namespace

// The lead worked out from figures measured on the test desktop: service
// times from speech-dispatcher's begin events (espeak-ng), the first sounds
// heard on its stream, output latencies from PulseAudio's view of that
// stream.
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

    // Each cue's time from hand-over to its first sound on the speech
    // stream, as measured on the test desktop (espeak-ng, 23-27 ms warm).
    void heardDelay_data()
    {
        QTest::addColumn<Events>("events");
        QTest::addColumn<Figures>("taken");
        QTest::addColumn<int>("expected"); // -1: none

        QTest::newRow("nothing heard") << Events{} << Figures{} << -1;
        QTest::newRow("cues heard") << cuesHeard({23, 27, 25}) << Figures{23, 27, 25} << 25;
        QTest::newRow("median of the last nine")
            << cuesHeard({90, 80, 70, 23, 24, 25, 26, 27, 28, 29, 30, 31})
            << Figures{90, 80, 70, 23, 24, 25, 26, 27, 28, 29, 30, 31} << 27;
        QTest::newRow("one outlier moves nothing") << cuesHeard({24, 25, 210, 23}) << Figures{24, 25, 210, 23} << 24;
        QTest::newRow("beyond the bound: dropped") << cuesHeard({24, 900, 26}) << Figures{24, 26} << 25;
        QTest::newRow("waited behind a text of ours")
            << (Events{{Event::HandedOverBehind, 0}, {Event::Sound, 180, -1000}} + cuesHeard({24}))
            << Figures{24} << 24;
        QTest::newRow("the voice still speaking at hand-over")
            << (Events{{Event::HandedOver, 0}, {Event::Sound, 130, 20}} + cuesHeard({24}))
            << Figures{24} << 24;
        QTest::newRow("sound begun before the hand-over")
            << (Events{{Event::HandedOver, 0}, {Event::Sound, -5, -1000}, {Event::Sound, 200, 100}}
                + cuesHeard({24}))
            << Figures{24} << 24;
        QTest::newRow("a silent cue, then one heard")
            << (Events{{Event::HandedOver, 0}} + cuesHeard({26})) << Figures{26} << 26;
        QTest::newRow("two cues close together: neither")
            << (Events{{Event::HandedOver, 0}, {Event::HandedOver, 100}, {Event::Sound, 125, -1000}}
                + cuesHeard({24}))
            << Figures{24} << 24;
        QTest::newRow("sound with no cue") << Events{{Event::Sound, 50, -1000}} << Figures{} << -1;
    }

    void heardDelay()
    {
        QFETCH(Events, events);
        QFETCH(Figures, taken);
        QFETCH(int, expected);

        HeardDelay heard;
        QCOMPARE(hear(heard, events), taken);
        QCOMPARE(heard.delay().value_or(ms(-1)).count(), expected);
    }

    // The begin events lead until a cue is heard, weigh as one heard figure
    // until three are, and lead again once the stream can no longer be heard.
    void heardSoundTakesOver_data()
    {
        QTest::addColumn<Figures>("heard");
        QTest::addColumn<int>("expectedLead");

        // Begin events: 7 + 3; output 2.
        QTest::newRow("one heard: with the begin events' twice") << Figures{25} << 7 + 3 + 2;
        QTest::newRow("two heard: their median with the begin events'") << Figures{25, 27} << 25 + 2;
        QTest::newRow("a first sound held up by load moves nothing") << Figures{82, 11} << 11 + 2;
        QTest::newRow("three heard: theirs alone") << Figures{25, 27, 4} << 25 + 2;
        QTest::newRow("begin events too late: heard wins") << Figures{2, 3} << 3 + 2;
    }

    void heardSoundTakesOver()
    {
        QFETCH(Figures, heard);
        QFETCH(int, expectedLead);

        CueLead lead;
        lead.setOutputLatency(ms(2));
        lead.addServiceTime(ms(3));
        QCOMPARE(lead.source(), CueLead::Source::BeginEvents);
        QCOMPARE(lead.lead(), ms(7 + 3 + 2));
        QCOMPARE(hear(lead.heard(), cuesHeard(heard)), heard);
        QCOMPARE(lead.source(), CueLead::Source::Heard);
        QCOMPARE(lead.lead(), ms(expectedLead));
        lead.heard().clear();
        QCOMPARE(lead.source(), CueLead::Source::BeginEvents);
        QCOMPARE(lead.lead(), ms(7 + 3 + 2));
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
