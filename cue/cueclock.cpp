#include "cue/cueclock.h"

#include "base/error.h"

#include "cue/cueline.h"
#include "cue/cuelog.h"
#include "cue/cuelist.h"

namespace {

QString MinutesSeconds(qint64 minutes, qint64 seconds)
{
    return QString::number(minutes) + u'.' + QString::number(seconds);
}

// The part of a timed cue that is spoken, cut as a line's text is.
QString SpokenText(const QString &text)
{
    // Three UTF-8 bytes at most for each UTF-16 unit.
    if (text.size() * 3 <= CueTextSpokenLimit)
        return text;
    const QByteArray utf8 = text.toUtf8();
    return QString::fromUtf8(SpokenPart(utf8));
}

// Hands the head over when it is due, else gets the voice ready when it is
// close. False when the voice was not ready.
template <typename Text>
bool SpeakWhenDue(std::chrono::milliseconds due, std::chrono::milliseconds position, Text text,
                  CueSpeaker &voice, CueTick &tick)
{
    if (due > position) {
        tick.untilDue = due - position;
        if (*tick.untilDue <= CuePrepareLead)
            voice.prepare();
        return false;
    }
    const QString spoken = text();
    if (!voice.speak(spoken, SVSFlagsAsync))
        return false;
    // How late the clock came to it: a busy GUI thread shows here, not in
    // the voice's own figures.
    qCInfo(lcCue) << "handed over" << (position - due).count() << "ms after it was due";
    tick.spokenText = spoken;
    return true;
}

// Speaks the head when due and removes it once the voice has taken it.
// The text is made only when the head is due.
template <typename Text>
void SpeakHead(CueList &cues, std::chrono::milliseconds due, std::chrono::milliseconds position,
               Text text, CueSpeaker &voice, CueTick &tick)
{
    try {
        if (!SpeakWhenDue(due, position, text, voice, tick))
            return;
    } catch (const Error &error) {
        tick.failure = error.message();
        return;
    }
    cues.removeHead();
    tick.handedOver = true;
}

CueTick TickTimed(CueList &cues, std::chrono::milliseconds position, CueSpeaker &voice)
{
    CueTick tick;
    const TimedCue &cue = *cues.timedHead();
    const qint64 current = std::chrono::duration_cast<std::chrono::seconds>(position).count();
    const qint64 start = std::chrono::duration_cast<std::chrono::seconds>(cue.start).count();
    tick.currentText = MinutesSeconds(current / 60, current % 60);
    tick.cueText = MinutesSeconds(start / 60, start % 60);
    // An end before the start (WebVTT keeps such a cue) is no end: the cue
    // would be past it the moment it is spoken.
    const std::optional<std::chrono::milliseconds> end =
        cue.end >= cue.start ? std::optional(cue.end) : std::nullopt;
    // A description written not to be spoken (DAPT's tta:speak="none") only
    // passes at its moment.
    if (!cue.spoken) {
        if (cue.start > position)
            tick.untilDue = cue.start - position;
        else
            cues.removeHead();
        return tick;
    }
    if (cue.start > position && cue.start - position <= CuePrepareLead)
        voice.prepareFor(cue);
    SpeakHead(
        cues, cue.start, position,
        [&cue, &voice] {
            voice.useVoiceFor(cue);
            return SpokenText(cue.text);
        },
        voice, tick);
    if (tick.handedOver) {
        tick.spokenEnd = end;
        tick.writtenGain = !cue.programmeGain.empty();
    }
    return tick;
}

CueTick TickLines(CueList &cues, std::chrono::milliseconds position, CueSpeaker &voice)
{
    CueTick tick;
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
    // Compared as totals of whole seconds, so a late cue goes out at once and
    // 0:75 means 1:15.
    const std::chrono::seconds due{qint64(cue.minutes) * 60 + cue.seconds};
    SpeakHead(
        cues, due, position, [&cues] { return QString::fromLocal8Bit(CueText(cues.head())); }, voice, tick);
    return tick;
}

} // namespace

CueTick TickCueClock(CueList &cues, std::chrono::milliseconds position, CueSpeaker &voice)
{
    if (cues.count() == 0)
        return {};
    return cues.timed() ? TickTimed(cues, position, voice) : TickLines(cues, position, voice);
}
