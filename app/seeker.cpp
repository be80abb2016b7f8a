/*
 * Turns the menu's requests into moves of the video and the cue list together, and speaks the
 * time. The relative, cue and start moves all end in seekTo(), which keeps the target in range and
 * holds the one order of steps for a seek. The same voice speaks the time and is cancelled by a
 * seek, so moving on cuts the announcement short.
 */
#include "app/seeker.h"

#include "app/errorbox.h"
#include "app/listbox.h"
#include "app/mediaplayer.h"
#include "app/playbackactions.h"
#include "speech/spvoice.h"

using std::chrono::milliseconds;

namespace {

// "1 hour 2 minutes 5 seconds", as a voice reads it best.
QString TimeWords(milliseconds time)
{
    // Part seconds are dropped: 3725900 ms is 3725 s, read as 1 hour, 2 minutes and 5 seconds.
    const qint64 total = std::chrono::duration_cast<std::chrono::seconds>(time).count();
    const qint64 hours = total / 3600;
    const qint64 minutes = total / 60 % 60;
    const qint64 seconds = total % 60;
    QStringList words;
    if (hours > 0)
        words << QObject::tr("%n hour(s)", nullptr, int(hours));
    if (minutes > 0)
        words << QObject::tr("%n minute(s)", nullptr, int(minutes));
    // Zero parts are left out, except that a time under one second still says its seconds, so the
    // text is never empty.
    if (seconds > 0 || words.isEmpty())
        words << QObject::tr("%n second(s)", nullptr, int(seconds));
    return words.join(u' ');
}

// A previous-cue key pressed just after a cue went out goes to the one
// before it, as a player's "previous track" does.
constexpr milliseconds PreviousCueGrace{1500};

} // namespace

TSeeker::TSeeker(TMediaPlayer *player, TListBox *cues, TSpVoice *voice, QMenu *menu, QWidget *window)
    : QObject(window), m_player(player), m_cues(cues), m_voice(voice),
      m_actions(new TPlaybackActions(menu, window))
{
    connect(m_actions, &TPlaybackActions::seekByRequested, this, &TSeeker::seekBy);
    connect(m_actions, &TPlaybackActions::seekToStartRequested, this, [this] { seekTo(milliseconds::zero()); });
    connect(m_actions, &TPlaybackActions::cueRequested, this, &TSeeker::seekToCue);
    connect(m_actions, &TPlaybackActions::timeRequested, this, &TSeeker::sayTime);
}

void TSeeker::seekTo(milliseconds target)
{
    if (m_player->mode() == TMediaDevice::Mode::NotOpen)
        return;
    RunGuarded([this, target] {
        const milliseconds length = m_player->device().length();
        milliseconds to = std::max(target, milliseconds::zero());
        // A length of zero sets no upper limit; otherwise every target would be pulled back to the
        // start.
        if (length > milliseconds::zero())
            to = std::min(to, length);
        // The signal and the cancel come before the move, and the cue list follows the device. If
        // a step throws, those after it do not run, so a failed device seek leaves the cue list
        // where it was.
        emit seeking();
        m_voice->cancel();
        m_player->device().seek(to);
        m_cues->cues().seek(to);
    });
}

void TSeeker::seekBy(milliseconds delta)
{
    // May fall outside the video: 5 s back from 3 s asks for -2 s, which seekTo() raises to zero.
    seekTo(m_player->position() + delta);
}

void TSeeker::seekToCue(bool next)
{
    const milliseconds now = m_player->position();
    // With a cue at 10 s, a press at 11 s searches before 9.5 s and passes it over; a press at 12
    // s searches before 10.5 s and finds it. With nothing earlier the video goes to its start,
    // while a missing next cue leaves it in place.
    const auto moment = next ? m_cues->cues().momentAfter(now)
                             : m_cues->cues().momentBefore(now - PreviousCueGrace);
    if (moment)
        seekTo(*moment);
    else if (!next)
        seekTo(milliseconds::zero());
}

void TSeeker::sayTime()
{
    if (m_player->mode() == TMediaDevice::Mode::NotOpen)
        return;
    const QString text = tr("%1 of %2").arg(TimeWords(m_player->position()),
                                            TimeWords(m_player->device().length()));
    RunGuarded([this, &text] { m_voice->speak(text, SVSFlagsAsync); });
}
