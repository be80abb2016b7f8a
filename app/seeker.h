#pragma once

#include <QObject>
#include <chrono>

class TListBox;
class TMediaPlayer;
class TPlaybackActions;
class TSpVoice;
class QMenu;
class QWidget;

// Moves the video and the script together, from the keys and the panel's
// menu, and says the time.
class TSeeker : public QObject
{
    Q_OBJECT
public:
    TSeeker(TMediaPlayer *player, TListBox *cues, TSpVoice *voice, QMenu *menu, QWidget *window);

    TPlaybackActions *actions() const { return m_actions; }

    // The speech in progress is cancelled; cues from the target on are
    // pending, those before it not.
    void seekTo(std::chrono::milliseconds target);
    void seekBy(std::chrono::milliseconds delta);
    // To the previous cue's moment, or the next one's.
    void seekToCue(bool next);
    // Speaks the position and the length.
    void sayTime();

signals:
    // Before the video moves: a cue timed for the old position must not fire.
    void seeking();

private:
    TMediaPlayer *m_player;
    TListBox *m_cues;
    TSpVoice *m_voice;
    TPlaybackActions *m_actions;
};
