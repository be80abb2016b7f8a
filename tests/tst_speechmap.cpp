/*
 * Puts questions to a small SpeechMap whose answers can be worked out by hand: the next or
 * previous pause, the pause at a moment, and the amount of speech in a span. Programme() builds
 * the same map for both tables, and the rows probe its boundaries to the millisecond. Maps with no
 * speech, and one made with no arguments, are tried apart from the tables.
 */
#include "pauses/speechmap.h"

#include <QTest>

using namespace std::chrono;

// Lets QtTest keep the optional in a column and hand it back through QFETCH.
Q_DECLARE_METATYPE(std::optional<SpeechStretch>)

namespace {

// Speech at 1-3 s, 4-5 s and 8-12 s of a 15 s programme: pauses 0-1 (1 s),
// 3-4 (1 s), 5-8 (3 s) and 12-15 (3 s).
SpeechMap Programme()
{
    return SpeechMap({{1s, 3s}, {4s, 5s}, {8s, 12s}}, 15s);
}

// Returns the optional, not the bare stretch, so that rows with a pause and rows with none stream
// the same type.
std::optional<SpeechStretch> Pause(milliseconds start, milliseconds end)
{
    return SpeechStretch{start, end};
}

} // namespace

// The questions a describer asks of the programme's speech.
class TestSpeechMap : public QObject
{
    Q_OBJECT

private slots:
    void pauses_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("at");
        QTest::addColumn<int>("least");
        QTest::addColumn<std::optional<SpeechStretch>>("pause");

        const std::optional<SpeechStretch> none;
        // The pause at 3-4 s lasts 1 s, under the 2000 ms asked for, so it is passed over.
        QTest::newRow("next from the start") << "next" << 0 << 2000 << Pause(5s, 8s);
        // A next pause must start after the given moment, so from 0 the opening pause, which
        // starts at 0, is not the answer.
        QTest::newRow("next of any length") << "next" << 0 << 0 << Pause(3s, 4s);
        QTest::newRow("next from within a pause") << "next" << 6000 << 2000 << Pause(12s, 15s);
        QTest::newRow("next from a pause's start") << "next" << 5000 << 2000 << Pause(12s, 15s);
        // One millisecond earlier than the row above, and the pause at 5 s lies ahead again.
        QTest::newRow("next from just before it") << "next" << 4999 << 2000 << Pause(5s, 8s);
        // The longest pauses last 3 s, short of the 4000 ms asked for.
        QTest::newRow("next: none long enough") << "next" << 0 << 4000 << none;
        QTest::newRow("next: none after the last") << "next" << 13000 << 0 << none;
        QTest::newRow("next from before the start") << "next" << -500 << 0 << Pause(0s, 1s);
        QTest::newRow("previous from the end") << "previous" << 15000 << 2000 << Pause(12s, 15s);
        // The search back goes by a pause's start, so the pause around 13000, begun at 12000,
        // counts as previous.
        QTest::newRow("previous from within the last") << "previous" << 13000 << 2000 << Pause(12s, 15s);
        // A start equal to the moment does not count, which lets repeated steps back move on and
        // not stay in one place.
        QTest::newRow("previous from a pause's start") << "previous" << 12000 << 2000 << Pause(5s, 8s);
        QTest::newRow("previous of any length") << "previous" << 4500 << 0 << Pause(3s, 4s);
        QTest::newRow("previous: the first") << "previous" << 2000 << 0 << Pause(0s, 1s);
        QTest::newRow("previous: none before the start") << "previous" << 0 << 0 << none;
        QTest::newRow("at: in a pause") << "at" << 6500 << 0 << Pause(5s, 8s);
        QTest::newRow("at: a pause's first moment") << "at" << 5000 << 0 << Pause(5s, 8s);
        // Stretches include their start and not their end: 4000 is speech already, while 5000,
        // where that speech ends, is pause.
        QTest::newRow("at: speech's first moment") << "at" << 4000 << 0 << none;
        QTest::newRow("at: in speech") << "at" << 10000 << 0 << none;
        QTest::newRow("at: the opening pause") << "at" << 0 << 0 << Pause(0s, 1s);
        QTest::newRow("at: the closing pause") << "at" << 14999 << 0 << Pause(12s, 15s);
        // The programme's end is outside it, so the closing pause holds 14999 but not 15000.
        QTest::newRow("at: after the end") << "at" << 15000 << 0 << none;
    }

    void pauses()
    {
        QFETCH(QString, query);
        QFETCH(int, at);
        QFETCH(int, least);
        QFETCH(std::optional<SpeechStretch>, pause);

        const SpeechMap map = Programme();
        const milliseconds t(at);
        // A query other than the two named falls to pauseAt(), which takes no least length, so
        // that column is unused in the "at" rows.
        const std::optional<SpeechStretch> found = query == "next"   ? map.nextPause(t, milliseconds(least))
                                                   : query == "previous" ? map.previousPause(t, milliseconds(least))
                                                                         : map.pauseAt(t);
        // Once both agree on having a value, testing the expected one is enough to read the found
        // one.
        QCOMPARE(found.has_value(), pause.has_value());
        if (pause) {
            QCOMPARE(found->start.count(), pause->start.count());
            QCOMPARE(found->end.count(), pause->end.count());
        }
    }

    void noSpeechIsOnePause()
    {
        const SpeechMap map({}, 10s);
        // Asked from -1 ms because a pause starting at 0 is not "next" from 0.
        QCOMPARE(map.nextPause(-1ms).value(), (SpeechStretch{0s, 10s}));
        QCOMPARE(map.pauseAt(5s).value(), (SpeechStretch{0s, 10s}));
        QCOMPARE(map.speechWithin(0s, 10s), 0ms);
        // A map made with no arguments has no pause even at 0, unlike one with a length and no
        // speech.
        QVERIFY(!SpeechMap().pauseAt(0s));
        // The least length is 0 here, so it cannot be what rules a pause out.
        QVERIFY(!SpeechMap().nextPause(-1ms, 0ms));
    }

    void speechWithin_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("speech");

        QTest::newRow("in a pause") << 5500 << 7500 << 0;
        QTest::newRow("inside one stretch") << 9000 << 10500 << 1500;
        QTest::newRow("over a stretch's start") << 7000 << 9000 << 1000;
        QTest::newRow("over a stretch's end") << 2500 << 3500 << 500;
        // One second from each stretch: 2-3, 4-5 and 8-9 s.
        QTest::newRow("over several") << 2000 << 9000 << 3000;
        // 2 + 1 + 4 s, the three stretches in full.
        QTest::newRow("the whole programme") << 0 << 15000 << 7000;
        QTest::newRow("empty") << 2000 << 2000 << 0;
        // The span touches speech at both ends and shares no time with it, so the sum is 0.
        QTest::newRow("ending where speech starts") << 3000 << 4000 << 0;
    }

    void speechWithin()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, speech);
        QCOMPARE(Programme().speechWithin(milliseconds(from), milliseconds(to)).count(), speech);
    }
};

QTEST_GUILESS_MAIN(TestSpeechMap)
#include "tst_speechmap.moc"
