#include "cue/cueclock.h"

#include "base/error.h"

#include "cue/cueline.h"
#include "cue/cuelist.h"

namespace {

QString MinutesSeconds(qint64 minutes, qint64 seconds)
{
    return QString::number(minutes) + u'.' + QString::number(seconds);
}

} // namespace

CueTick TickCueClock(CueList &cues, std::chrono::milliseconds position, CueSpeaker &voice)
{
    CueTick tick;
    if (cues.count() == 0)
        return tick;

    // Whole seconds in 64 bits: a long film must not wrap round.
    const qint64 current = std::chrono::duration_cast<std::chrono::seconds>(position).count();
    CueTime cue;
    try {
        cue = ReadCueTime(cues.head());
    } catch (const Error &error) {
        // Dropped before reporting, so a bad line is reported once and the
        // lines after it still go out.
        cues.removeHead();
        tick.failure = error.message();
        return tick;
    }
    tick.currentText = MinutesSeconds(current / 60, current % 60);
    tick.cueText = MinutesSeconds(cue.minutes, cue.seconds);

    // Compared as totals, so a late cue goes out at once and 0:75 means 1:15.
    const qint64 due = qint64(cue.minutes) * 60 + cue.seconds;
    try {
        if (due > current) {
            tick.untilDue = std::chrono::seconds(due) - position;
            if (due - current <= CuePrepareLead.count())
                voice.prepare();
            return tick;
        }
        if (!voice.speak(QString::fromLocal8Bit(CueText(cues.head())), SVSFlagsAsync))
            return tick;
    } catch (const Error &error) {
        tick.failure = error.message();
        return tick;
    }
    cues.removeHead();
    tick.handedOver = true;
    return tick;
}
