/*
 * Drives TickCueClock with chosen positions instead of a running clock, and checks what each tick
 * returns and what it asks of the voice. A CueList supplies the cues and a RecordingSpeaker takes
 * the place of the voice, so the tests neither wait nor make a sound. List and speaker live on
 * from tick to tick within a test, so the order of the positions matters: a cue taken by one tick
 * is gone at the next. tick() compares whole traces, while the later tests look at single fields
 * of the result.
 */
#include "base/error.h"
#include "cue/cueclock.h"
#include "cue/cuelist.h"

#include <QTest>

using Lines = QList<QByteArray>;
using Positions = QList<qint64>;

namespace {

// Records what the clock asks of the voice; its first speak calls can be set
// to find the voice not ready or failing.
class RecordingSpeaker : public CueSpeaker
{
public:
    enum class Failure { None, NotReady, Throws };

    // How a call fails; it has no effect while failures is 0.
    Failure failure = Failure::None;
    int failures = 0;
    int prepares = 0;
    QStringList spoken;
    // Filled before the failure check, so it also holds the flags of calls that failed, while
    // spoken holds only texts that were taken.
    QList<int> flags;

    void prepare() override { ++prepares; }

    std::optional<int> speak(const QString &text, int flag) override
    {
        flags << flag;
        if (failures > 0) {
            // Counted down before the throw, so that a later call can find the voice working
            // again.
            --failures;
            if (failure == Failure::Throws)
                throw Error("voice failed");
            return std::nullopt;
        }
        spoken << text;
        return int(spoken.size());
    }
};

} // namespace

class TestCueClock : public QObject
{
    Q_OBJECT
private slots:
    void tick_data();
    void tick();
    void untilDue_data();
    void untilDue();
    void timedEnd_data();
    void timedEnd();
    void unspokenCuePassesSilently();
};

// Each tick is traced as "<current label> <cue label> <what happened>", where
// what happened is "said:<text>", "prepared", "error:<message>" or "-".
void TestCueClock::tick_data()
{
    QTest::addColumn<Lines>("cues");
    QTest::addColumn<QString>("voice");
    // In milliseconds, one tick for each, so trace needs as many entries.
    QTest::addColumn<Positions>("positions");
    QTest::addColumn<QStringList>("trace");

    QTest::newRow("empty list keeps labels")
        << Lines{} << "ready" << Positions{0, 5000} << QStringList{"? ? -", "? ? -"};
    QTest::newRow("cue at 0:00 on the first tick")
        << Lines{"[00:00.00]hello"} << "ready" << Positions{0} << QStringList{"0.0 0.0 said:hello"};
    QTest::newRow("late cue goes out at once")
        << Lines{"[00:00.43] late"} << "ready" << Positions{70000}
        << QStringList{"1.10 0.43 said: late"};
    QTest::newRow("seconds past 59 are more seconds")
        << Lines{"[00:00.75]x"} << "ready" << Positions{74999, 75000}
        << QStringList{"1.14 0.75 prepared", "1.15 0.75 said:x"};
    // The second cue is due at 60 + 2 = 62 s: at 59000 it is 3 s off and nothing happens, at 60000
    // it is 2 s off and the voice is prepared.
    QTest::newRow("across a minute")
        << Lines{"[00:00.55]a", "[00:01.02]b"} << "ready" << Positions{55000, 59000, 60000, 62000}
        << QStringList{"0.55 0.55 said:a", "0.59 1.2 -", "1.0 1.2 prepared", "1.2 1.2 said:b"};
    // At 7999 the cue is 2001 ms away, at 8000 exactly 2000. From there prepare is called on each
    // tick until the cue is spoken.
    QTest::newRow("prepared within 2 s only")
        << Lines{"[00:00.10]a"} << "ready" << Positions{7000, 7999, 8000, 9999, 10000}
        << QStringList{"0.7 0.10 -", "0.7 0.10 -", "0.8 0.10 prepared", "0.9 0.10 prepared",
                       "0.10 0.10 said:a"};
    // 61999 counts as 61 s; rounding it to 62 would speak the cue early.
    QTest::newRow("whole seconds truncated")
        << Lines{"[00:01.02]a"} << "ready" << Positions{61999, 62000}
        << QStringList{"1.1 1.2 prepared", "1.2 1.2 said:a"};
    // Both cues are overdue at 5000, yet the second waits for the next tick. The third finds the
    // list empty and the labels keep their texts.
    QTest::newRow("one cue per tick")
        << Lines{"[00:00.01]a", "[00:00.01]b"} << "ready" << Positions{5000, 5000, 5000}
        << QStringList{"0.5 0.1 said:a", "0.5 0.1 said:b", "0.5 0.1 -"};
    QTest::newRow("hours ignored")
        << Lines{"[05:00.03]a"} << "ready" << Positions{3000} << QStringList{"0.3 0.3 said:a"};
    // Only the head is looked at: at 3000 the cue for second 3 is due, but it stands behind the
    // one for second 9.
    QTest::newRow("file order kept")
        << Lines{"[00:00.09]late", "[00:00.03]early"} << "ready" << Positions{3000, 9000, 9010}
        << QStringList{"0.3 0.9 -", "0.9 0.9 said:late", "0.9 0.3 said:early"};
    // The bad line is dropped with its report, or the second tick would fail on it again. It gives
    // no labels, so they stay at "?".
    QTest::newRow("bad head reported once, next line said")
        << Lines{"", "[00:00.00]next"} << "ready" << Positions{0, 0}
        << QStringList{"? ? error:'' is not a valid integer value", "0.0 0.0 said:next"};
    // A refused head stays in the list and is offered again 10 ms later. Not being ready is no
    // error, hence the "-".
    QTest::newRow("voice not ready keeps the head")
        << Lines{"[00:00.00]a"} << "not ready once" << Positions{0, 10}
        << QStringList{"0.0 0.0 -", "0.0 0.0 said:a"};
    QTest::newRow("failing voice keeps the head")
        << Lines{"[00:00.00]a"} << "throws once" << Positions{0, 10}
        << QStringList{"0.0 0.0 error:voice failed", "0.0 0.0 said:a"};
    // 1100 minutes are 66000 s, and 3000000000 ms do not fit in 32 bits, signed. The text starts
    // at the eleventh character however wide the fields are, hence "0]a".
    QTest::newRow("past 65535 s")
        << Lines{"[00:1100.00]a", "[00:50000.00]b"} << "ready"
        << Positions{65999000, 66000000, 3000000000}
        << QStringList{"1099.59 1100.0 prepared", "1100.0 1100.0 said:0]a", "50000.0 50000.0 said:00]b"};
    // Minute -1 lies 60 s before the start, so that cue is overdue at 0. The second cue's huge
    // minutes and seconds must not wrap round to a moment already past.
    QTest::newRow("extreme fields")
        << Lines{"[00:-1.00]a", "[00:2147483647.$7FFFFFFF]b"} << "ready" << Positions{0, 0}
        << QStringList{"0.0 -1.0 said:a", "0.0 2147483647.2147483647 -"};
    // An empty text is still handed over. "[0:0.0]abc" is ten characters long, so nothing is left
    // from the eleventh on.
    QTest::newRow("text as it stands")
        << Lines{"[00:00.00]  two blanks ", "[00:00.00]", "[0:0.0]abc"} << "ready"
        << Positions{0, 0, 0} << QStringList{"0.0 0.0 said:  two blanks ", "0.0 0.0 said:", "0.0 0.0 said:"};
}

void TestCueClock::tick()
{
    QFETCH(Lines, cues);
    QFETCH(QString, voice);
    QFETCH(Positions, positions);
    QFETCH(QStringList, trace);

    CueList list;
    // The line end turns an empty cue into a blank line, which the bad head row needs.
    for (const QByteArray &cue : cues)
        list.addText(cue + '\n');
    RecordingSpeaker speaker;
    if (voice != "ready") {
        speaker.failure = voice.startsWith("throws") ? RecordingSpeaker::Failure::Throws
                                                     : RecordingSpeaker::Failure::NotReady;
        speaker.failures = 1;
    }
    // What the window's two labels would show.
    QString current = "?";
    QString cue = "?";

    QStringList actual;
    for (const qint64 position : positions) {
        const int prepares = speaker.prepares;
        const qsizetype spoken = speaker.spoken.size();
        QString outcome = "-";
        const CueTick tick = TickCueClock(list, std::chrono::milliseconds(position), speaker);
        // True only if the voice took the text, so a refused or failed call must leave it false.
        QCOMPARE(tick.handedOver, speaker.spoken.size() > spoken);
        // An empty currentText means that the tick leaves both labels alone.
        if (!tick.currentText.isEmpty()) {
            current = tick.currentText;
            cue = tick.cueText;
        }
        if (tick.failure)
            outcome = "error:" + *tick.failure;
        else if (tick.handedOver)
            outcome = "said:" + speaker.spoken.last();
        else if (speaker.prepares > prepares)
            outcome = "prepared";
        actual << current + ' ' + cue + ' ' + outcome;
    }
    QCOMPARE(actual, trace);
    for (const int flag : speaker.flags)
        QCOMPARE(flag, SVSFlagsAsync);
}

// The time left to a head that is not due yet, so the caller can come back at
// its moment; -1 where nothing is waiting (left untouched).
void TestCueClock::untilDue_data()
{
    QTest::addColumn<QByteArray>("cue");
    QTest::addColumn<qint64>("position");
    QTest::addColumn<qint64>("untilDue");

    // 5000 - 4990 = 10: the time left is exact to the millisecond, although the labels show whole
    // seconds.
    QTest::newRow("10 ms before") << QByteArray("[00:00.05]a") << qint64(4990) << qint64(10);
    QTest::newRow("1 ms before, across a minute") << QByteArray("[00:01.02]a") << qint64(61999) << qint64(1);
    QTest::newRow("far ahead") << QByteArray("[00:00.30]a") << qint64(0) << qint64(30000);
    QTest::newRow("due now") << QByteArray("[00:00.05]a") << qint64(5000) << qint64(-1);
    QTest::newRow("late") << QByteArray("[00:00.05]a") << qint64(9000) << qint64(-1);
    QTest::newRow("bad head") << QByteArray("[00:00.x]a") << qint64(0) << qint64(-1);
    QTest::newRow("no cue") << QByteArray() << qint64(0) << qint64(-1);
}

void TestCueClock::untilDue()
{
    QFETCH(QByteArray, cue);
    QFETCH(qint64, position);
    QFETCH(qint64, untilDue);

    CueList list;
    // A default-constructed QByteArray is null and leaves the list empty, as the last row wants.
    if (!cue.isNull())
        list.addText(cue + '\n');
    RecordingSpeaker speaker;
    const CueTick tick = TickCueClock(list, std::chrono::milliseconds(position), speaker);
    QCOMPARE(tick.untilDue.value_or(std::chrono::milliseconds(-1)).count(), untilDue);
}

// The end handed over with a timed cue; -1 for none. An end before the start
// (WebVTT keeps such a cue) would lie in the past the moment the cue is spoken.
void TestCueClock::timedEnd_data()
{
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<qint64>("spokenEnd");

    // The end is a position like the start, not a length: 2500, not 1500.
    QTest::newRow("after the start") << qint64(1000) << qint64(2500) << qint64(2500);
    QTest::newRow("at the start") << qint64(1000) << qint64(1000) << qint64(1000);
    QTest::newRow("before the start: none") << qint64(2000) << qint64(1999) << qint64(-1);
}

void TestCueClock::timedEnd()
{
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    QFETCH(qint64, spokenEnd);

    using std::chrono::milliseconds;
    CueList list;
    list.setTimedCues({TimedCue{milliseconds(start), milliseconds(end), QStringLiteral("a"), 3}});
    RecordingSpeaker speaker;
    const CueTick tick = TickCueClock(list, milliseconds(start), speaker);
    // Holds for an end before the start too: only the end is left out, the cue is still spoken.
    QVERIFY(tick.handedOver);
    QCOMPARE(tick.spokenEnd ? tick.spokenEnd->count() : qint64(-1), spokenEnd);
}


// A description written not to be spoken passes at its moment and the next
// one is spoken on time after it.
void TestCueClock::unspokenCuePassesSilently()
{
    using std::chrono::milliseconds;
    TimedCue silent(milliseconds(1000), milliseconds(2000), QStringLiteral("shown only"), 3);
    silent.spoken = false;
    CueList list;
    // The second cue starts at 1500, before the silent one ends at 2000, so waiting for that end
    // would make it late.
    list.setTimedCues({silent, TimedCue{milliseconds(1500), milliseconds(2500), QStringLiteral("b"), 7}});
    RecordingSpeaker speaker;
    CueTick tick = TickCueClock(list, milliseconds(900), speaker);
    QCOMPARE(tick.untilDue.value_or(milliseconds(-1)), milliseconds(100));
    // The silent cue has to leave the list on this tick; as the head it would keep "b" from being
    // spoken at 1500.
    tick = TickCueClock(list, milliseconds(1000), speaker);
    QVERIFY(!tick.handedOver);
    tick = TickCueClock(list, milliseconds(1500), speaker);
    QVERIFY(tick.handedOver);
    QCOMPARE(speaker.spoken, QStringList{"b"});
}

QTEST_GUILESS_MAIN(TestCueClock)
#include "tst_cueclock.moc"
