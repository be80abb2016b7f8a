/*
 * Keeps the video's sound and playback in step with the descriptions being spoken. The voice and
 * the recorded narration each report to their own slot, and both lead into speakingChanged, which
 * lowers the sound when speech starts and brings it back, at once or by timer, when it ends. With
 * extended description, holdForDescription pauses the video and speakingChanged resumes it, with
 * m_describePaused linking the two. Changes from the menu go through apply, as do settings set
 * from outside, but only the menu's are saved and spoken.
 */
#include "app/describer.h"

#include "app/describeactions.h"
#include "app/errorbox.h"
#include "app/listbox.h"
#include "cue/ducking.h"
#include "speech/spvoice.h"

#include <QTimer>

using std::chrono::milliseconds;

TDescriber::TDescriber(TMediaPlayer *player, TListBox *cues, TSpVoice *voice, QMenu *menu, QWidget *window)
    : QObject(window), m_player(player), m_cues(cues), m_voice(voice), m_actions(new TDescribeActions(menu, window, m_settings)), m_unduck(new QTimer(this))
{
    connect(m_actions, &TDescribeActions::changed, this, [this](const TViewSettings &settings, const QString &what) {
        // Applied before speaking, so the voice already has its new settings when it says what
        // changed.
        apply(settings);
        // Only a choice made here is remembered; a run that changes nothing
        // writes no file.
        m_settings.save();
        // Said with the new voice, so the listener hears the change.
        RunGuarded([this, &what] { m_voice->speak(what, SVSFlagsAsync); });
    });
    connect(m_actions, &TDescribeActions::keysRequested, this, &TDescriber::keysRequested);
    m_unduck->setSingleShot(true);
    connect(m_unduck, &QTimer::timeout, this, &TDescriber::unduck);
    connect(m_voice, &TSpVoice::speakingChanged, this, &TDescriber::voiceSpeakingChanged);
    connect(m_voice, &TSpVoice::voicesFound, m_actions, &TDescribeActions::setVoices);
    connect(m_actions, &TDescribeActions::voicesWanted, m_voice, &TSpVoice::requestVoices);
    m_voice->setVoiceSettings(m_settings.rate, m_settings.pitch, m_settings.voiceVolume, m_settings.voice);
}

QMenu *TDescriber::voiceMenu() const
{
    return m_actions->voiceMenu();
}

void TDescriber::setSettings(const TViewSettings &settings)
{
    m_actions->setSettings(settings);
    apply(settings);
}

void TDescriber::setDefaultRun(bool defaultRun)
{
    m_defaultRun = defaultRun;
    m_actions->setDefaultRun(defaultRun);
    if (m_speaking)
        m_player->device().setDuck(duckGain());
}

void TDescriber::apply(const TViewSettings &settings)
{
    m_settings = settings;
    m_voice->setVoiceSettings(settings.rate, settings.pitch, settings.voiceVolume, settings.voice);
    emit voiceVolumeChanged(settings.voiceVolume);
    if (m_speaking)
        m_player->device().setDuck(duckGain());
    // Clears a caption that may still be on show when captions are switched off.
    if (!settings.captions)
        emit captionChanged(QString());
}

void TDescriber::voiceSpeakingChanged(bool speaking)
{
    m_voiceSpeaking = speaking;
    // Either source counts as speaking: if the voice stops while narration still plays, the sound
    // stays lowered.
    speakingChanged(m_voiceSpeaking || m_narrationPlaying);
}

void TDescriber::narrationPlayingChanged(bool playing)
{
    m_narrationPlaying = playing;
    speakingChanged(m_voiceSpeaking || m_narrationPlaying);
}

void TDescriber::speakingChanged(bool speaking)
{
    m_speaking = speaking;
    if (speaking) {
        // Cancels a restore left pending by the previous cue, which would otherwise raise the
        // sound in the middle of this one.
        m_unduck->stop();
        // Reads m_writtenGain, so cueHandedOver has to run before the cue's speech starts. A gain
        // of 1.0 leaves the level to the script.
        m_player->device().setDuck(m_writtenGain ? 1.0 : duckGain());
        return;
    }
    m_spokenEnd.reset();
    // Extended description: the video waited for the voice; it plays on,
    // unless the user paused it meanwhile.
    if (m_describePaused) {
        m_describePaused = false;
        if (m_player->mode() == TMediaDevice::Mode::Paused)
            pressForDescription(btPause);
    }
    // The sound comes back at once, unless the next cue is about to be
    // spoken; should it not be (a seek meanwhile), it comes back after all.
    if (m_player->mode() == TMediaDevice::Mode::Playing) {
        // Examined after the resume above, with the mode read afresh. If the position is 10,000 ms
        // and the restore is due at 10,400 ms, the timer runs for 400 ms.
        const milliseconds position = m_player->position();
        const milliseconds at = Ducking::UnduckAt(position, m_cues->cues().momentAfter(position));
        if (at > position) {
            m_unduck->start(at - position);
            return;
        }
    }
    unduck();
}

void TDescriber::scriptChanged()
{
    m_player->device().setWrittenGain(Ducking::WrittenGain(m_cues->cues().timedCues()));
}

void TDescriber::unduck()
{
    m_unduck->stop();
    m_player->device().setDuck(1.0);
    emit captionChanged(QString());
}

void TDescriber::cueHandedOver(const QString &text, std::optional<milliseconds> end, bool writtenGain)
{
    // Without an end time, only the next cue falling due can make holdForDescription pause the
    // video.
    m_spokenEnd = end;
    m_writtenGain = writtenGain;
    if (m_settings.captions)
        emit captionChanged(text);
}

bool TDescriber::holdForDescription(milliseconds position)
{
    if (!m_settings.extendedDescription || !m_speaking || m_player->mode() != TMediaDevice::Mode::Playing)
        return false;
    // If the cue ends at 12,000 ms and is still being spoken at 12,000 ms or later, the video
    // pauses.
    const bool pastEnd = m_spokenEnd && position >= *m_spokenEnd;
    if (!pastEnd && !m_cues->cues().headDueBy(position))
        return false;
    // Set before the press; the pressing flag keeps buttonClicked from clearing it if the press
    // reports back there.
    m_describePaused = true;
    pressForDescription(btPause);
    return true;
}

void TDescriber::buttonClicked()
{
    if (!m_pressingForDescription)
        m_describePaused = false;
}

// A press of the program's own, told apart from the user's.
void TDescriber::pressForDescription(TMPBtnType button)
{
    m_pressingForDescription = true;
    m_player->press(button);
    m_pressingForDescription = false;
}
