/*
 * Checks how seeking moves a CueList and what the clock then speaks. Run plays a list of steps
 * against a ListeningVoice, calling TickCueClock for a tick and CueList::seek for a seek, and
 * returns what was spoken or failed, in order. The shared rules run on both forms a list can hold,
 * timed cues read from WebVTT and plain cue lines, which must behave alike. The second test asks
 * for the nearest cue moments around a position without running the clock.
 */
#include "cue/cueclock.h"
#include "cue/cuelist.h"
#include "cue/webvtt.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

// speak accepts every text and returns a new number each time, so an "error" in a trace does not
// come from the voice.
class ListeningVoice : public CueSpeaker
{
public:
    QStringList heard;
    void prepare() override {}
    std::optional<int> speak(const QString &text, int) override
    {
        heard << text;
        return int(heard.size());
    }
};

// Steps such as "t1000" (a tick at 1 s) and "s500" (a seek to 0.5 s); the
// trace has what the voice was given and the failures reported.
QStringList Run(CueList &cues, const QStringList &steps)
{
    ListeningVoice voice;
    QStringList trace;
    for (const QString &step : steps) {
        const std::chrono::milliseconds at{step.mid(1).toLongLong()};
        // A seek adds nothing to the trace; what it changed shows at the next tick.
        if (step.startsWith('s')) {
            cues.seek(at);
            continue;
        }
        const CueTick tick = TickCueClock(cues, at, voice);
        if (tick.handedOver)
            trace << voice.heard.last();
        if (tick.failure)
            trace << "error";
    }
    return trace;
}

} // namespace

class TestCueSeek : public QObject
{
    Q_OBJECT

private slots:
    void seekRules_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("heard");

        // Both scripts have a, b and c at 1, 3 and 5 seconds, so the same steps must give the same
        // trace.
        const QByteArray vtt = "WEBVTT\n\n00:01.000 --> 00:02.000\na\n\n00:03.000 --> 00:04.000\nb\n\n"
                               "00:05.000 --> 00:06.000\nc\n";
        const QByteArray lines = "[00:00.01]a\n[00:00.03]b\n[00:00.05]c\n";
        for (const auto &[format, script] : {std::pair{"timed", vtt}, std::pair{"lines", lines}}) {
            const QString name = QString::fromLatin1(format) + ": ";
            QTest::newRow(qPrintable(name + "a cue jumped over is not spoken"))
                << script << QStringList{"t0", "s4000", "t4000", "t5000", "t6000"} << QStringList{"c"};
            QTest::newRow(qPrintable(name + "after a seek back, cues are spoken again"))
                << script << QStringList{"t1000", "t3000", "s500", "t500", "t1000", "t3000"}
                << QStringList{"a", "b", "a", "b"};
            QTest::newRow(qPrintable(name + "the cue at the target is spoken"))
                << script << QStringList{"s3000", "t3000"} << QStringList{"b"};
            // b lasts until 4 s in the timed script, yet a seek to 3001 ms leaves it out: only a
            // cue's start counts.
            QTest::newRow(qPrintable(name + "just past a cue, it is behind"))
                << script << QStringList{"s3001", "t3001", "t5000"} << QStringList{"c"};
            // One tick hands over one cue, so three ticks at 9 s are needed for three cues. The
            // seek to 0 brings cues back even when the list was used up.
            QTest::newRow(qPrintable(name + "to the start, all again"))
                << script << QStringList{"t9000", "t9000", "t9000", "s0", "t1000", "t3000"}
                << QStringList{"a", "b", "c", "a", "b"};
            QTest::newRow(qPrintable(name + "past the last cue, nothing"))
                << script << QStringList{"s8000", "t8000", "t9000"} << QStringList{};
        }
        // The seek drops "gone" at 1 s. At 3 s nothing is spoken, although "early" is due, because
        // "late" is ahead of it; the two ticks at 9 s then speak one each.
        QTest::newRow("lines: file order kept after a seek")
            << QByteArray("[00:00.09]late\n[00:00.03]early\n[00:00.01]gone\n") << QStringList{"s2000", "t3000", "t9000", "t9000"}
            << QStringList{"late", "early"};
        QTest::newRow("lines: an unreadable line stays and is reported in its turn")
            << QByteArray("[00:00.01]a\n[00:00.xx]bad\n[00:00.05]c\n") << QStringList{"s4000", "t4000", "t5000"}
            << QStringList{"error", "c"};
    }
    void seekRules()
    {
        QFETCH(QByteArray, script);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, heard);
        CueList cues;
        if (script.startsWith("WEBVTT"))
            cues.setTimedCues(ReadWebVtt(script).cues);
        else
            cues.addText(script);
        QCOMPARE(Run(cues, steps), heard);
    }

    // The moments a "previous cue" and "next cue" key go to.
    void neighbouringMoments_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("before");
        QTest::addColumn<qint64>("after");
        const QByteArray vtt = "WEBVTT\n\n00:01.500 --> 00:02.000\na\n\n00:03.250 --> 00:04.000\nb\n";
        QTest::newRow("timed, between") << vtt << qint64(2000) << qint64(1500) << qint64(3250);
        // Both searches leave out the position itself; -1 means there is no such moment.
        QTest::newRow("timed, on a cue") << vtt << qint64(3250) << qint64(1500) << qint64(-1);
        QTest::newRow("timed, before all") << vtt << qint64(0) << qint64(-1) << qint64(1500);
        // From 5 s the answers are 3 s, from the last line, and 9 s, from the first.
        QTest::newRow("lines, any order, bad ones skipped")
            << QByteArray("[00:00.09]x\n[00:00.xx]bad\n[00:00.03]y\n") << qint64(5000) << qint64(3000)
            << qint64(9000);
    }
    void neighbouringMoments()
    {
        QFETCH(QByteArray, script);
        QFETCH(qint64, position);
        QFETCH(qint64, before);
        QFETCH(qint64, after);
        CueList cues;
        if (script.startsWith("WEBVTT"))
            cues.setTimedCues(ReadWebVtt(script).cues);
        else
            cues.addText(script);
        const std::chrono::milliseconds at{position};
        QCOMPARE(cues.momentBefore(at).value_or(-1ms).count(), before);
        QCOMPARE(cues.momentAfter(at).value_or(-1ms).count(), after);
    }
};

QTEST_APPLESS_MAIN(TestCueSeek)
#include "tst_cueseek.moc"
