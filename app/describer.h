#pragma once

#include "app/mediaplayer.h"
#include "app/viewsettings.h"

#include <QObject>
#include <chrono>
#include <optional>

class TDescribeActions;
class TListBox;
class TSpVoice;
class QMenu;
class QTimer;
class QWidget;

// Described viewing: the listener's choices (from the panel's menu and keys),
// the video's sound ducked under the voice, extended description (the video
// waits for a description) and the description as text.
class TDescriber : public QObject
{
    Q_OBJECT
public:
    TDescriber(TMediaPlayer *player, TListBox *cues, TSpVoice *voice, QMenu *menu, QWidget *window);

    // The listener's choices for this run; saved only when changed in the
    // window.
    void setSettings(const TViewSettings &settings);
    const TViewSettings &settings() const { return m_settings; }
    // The "Voice" submenu of the panel's menu.
    QMenu *voiceMenu() const;
    // The default run plays at the slider's level alone unless the listener
    // chose ducking; any other video is ducked by default.
    void setDefaultRun(bool defaultRun);

    // The clock's tick, before cues are handed over: with extended
    // description, the video waits while a description is still spoken when
    // the next cue falls due or at the description's own end.
    bool holdForDescription(std::chrono::milliseconds position);
    // writtenGain: the cue sets the programme's level itself, so the
    // program's own ducking leaves it alone.
    void cueHandedOver(const QString &text, std::optional<std::chrono::milliseconds> end, bool writtenGain);
    // The script's cues changed: the programme's level as they write it.
    void scriptChanged();
    // A press of Play or Pause: the user's own wins over a pause for a
    // description.
    void buttonClicked();
    // Recorded narration started or stopped being heard: it is ducked
    // under and waited for as speech is.
    void narrationPlayingChanged(bool playing);

signals:
    // The description to show as text; empty for none.
    void captionChanged(const QString &text);
    // The voice's volume, -100..100, for what speaks besides the voice.
    void voiceVolumeChanged(int volume);
    void keysRequested();

private:
    void apply(const TViewSettings &settings);
    void voiceSpeakingChanged(bool speaking);
    void speakingChanged(bool speaking);
    void unduck();
    void pressForDescription(TMPBtnType button);
    double duckGain() const { return m_settings.duckGain(m_defaultRun); }

    TMediaPlayer *m_player;
    TListBox *m_cues;
    TSpVoice *m_voice;
    // Before the actions, which start from them.
    TViewSettings m_settings;
    bool m_defaultRun = false;
    TDescribeActions *m_actions;
    QTimer *m_unduck;
    // This program's speech, or its recorded narration, is being heard.
    bool m_speaking = false;
    bool m_voiceSpeaking = false;
    bool m_narrationPlaying = false;
    // The cue being spoken sets the programme's level itself.
    bool m_writtenGain = false;
    // The end of the timed cue being spoken.
    std::optional<std::chrono::milliseconds> m_spokenEnd;
    // The video waits for a description (extended description).
    bool m_describePaused = false;
    bool m_pressingForDescription = false;
};
