// TForm1's moving about the video with the script in step, kept apart from
// the window's construction and its cue clock.

#include "app/form1.h"

#include "app/errorbox.h"
#include "app/listbox.h"
#include "app/panel.h"
#include "app/panelmenu.h"
#include "app/playbackactions.h"
#include "speech/spvoice.h"

#include <QTimer>

using std::chrono::milliseconds;

namespace {

// "1 hour 2 minutes 5 seconds", as a voice reads it best.
QString TimeWords(milliseconds time)
{
    // Whole seconds only, the rest is cut off: 3725900 ms gives 3725, which becomes 1 hour, 2
    // minutes (62 % 60) and 5 seconds.
    const qint64 total = std::chrono::duration_cast<std::chrono::seconds>(time).count();
    const qint64 hours = total / 3600;
    const qint64 minutes = total / 60 % 60;
    const qint64 seconds = total % 60;
    QStringList words;
    if (hours > 0)
        words << QObject::tr("%n hour(s)", nullptr, int(hours));
    if (minutes > 0)
        words << QObject::tr("%n minute(s)", nullptr, int(minutes));
    // Zero parts are left out, so 3600 seconds is just the hour; a time under one second still
    // gives "0 seconds" rather than an empty text.
    if (seconds > 0 || words.isEmpty())
        words << QObject::tr("%n second(s)", nullptr, int(seconds));
    return words.join(u' ');
}

// A previous-cue key pressed just after a cue went out goes to the one
// before it, as a player's "previous track" does.
constexpr milliseconds PreviousCueGrace{1500};

} // namespace

void TForm1::createPlaybackActions()
{
    auto *actions = new TPlaybackActions(m_panelMenu->menu(), this);
    connect(actions, &TPlaybackActions::seekByRequested, this, &TForm1::seekBy);
    connect(actions, &TPlaybackActions::seekToStartRequested, this, [this] { seekTo(milliseconds::zero()); });
    connect(actions, &TPlaybackActions::cueRequested, this, &TForm1::seekToCue);
    connect(actions, &TPlaybackActions::timeRequested, this, &TForm1::sayTime);
    connect(actions, &TPlaybackActions::fullScreenRequested, this, [this] { setFullScreen(!isFullScreenView()); });
    Panel1->installEventFilter(this);
}

void TForm1::seekTo(milliseconds target)
{
    if (MediaPlayer1->mode() == TMediaDevice::Mode::NotOpen)
        return;
    RunGuarded([this, target] {
        const milliseconds length = MediaPlayer1->device().length();
        milliseconds to = std::max(target, milliseconds::zero());
        // A length of zero means it is not known, so the target is then limited only at the start.
        if (length > milliseconds::zero())
            to = std::min(to, length);
        // Stopped before the jump, so that no cue or speech from the old place runs on at the new
        // one.
        m_cueMoment->stop();
        cancelSpeech();
        MediaPlayer1->device().seek(to);
        // The cue list gets the same limited time as the device, or script and picture would part.
        ListBox1->cues().seek(to);
    });
}

void TForm1::seekBy(milliseconds delta)
{
    // The sum may fall below zero or past the end; seekTo limits it.
    seekTo(MediaPlayer1->position() + delta);
}

void TForm1::seekToCue(bool next)
{
    const milliseconds now = MediaPlayer1->position();
    // With cues at 10 s and 20 s, a press at 20.8 s looks before 19.3 s and goes to 10 s; at 25 s
    // it looks before 23.5 s and goes to 20 s.
    const auto moment = next ? ListBox1->cues().momentAfter(now)
                             : ListBox1->cues().momentBefore(now - PreviousCueGrace);
    // With no later cue nothing moves; with no earlier one the video goes back to its start.
    if (moment)
        seekTo(*moment);
    else if (!next)
        seekTo(milliseconds::zero());
}

void TForm1::sayTime()
{
    if (MediaPlayer1->mode() == TMediaDevice::Mode::NotOpen)
        return;
    const QString text = tr("%1 of %2").arg(TimeWords(MediaPlayer1->position()),
                                            TimeWords(MediaPlayer1->device().length()));
    RunGuarded([this, &text] { SpVoice1->speak(text, SVSFlagsAsync); });
}
