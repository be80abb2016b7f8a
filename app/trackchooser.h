#pragma once

#include "app/startfiles.h"
#include "cue/timedcue.h"
#include "tracks/mediatrack.h"

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

class QAction;
class QActionGroup;
class QMenu;
class QWidget;
class TMediaPlayer;

// The tracks inside the video: its sound tracks and its text tracks, read
// from the file in the background once it opens, offered in the panel's
// menu. A text track marked as description is spoken when no script was
// found beside the video; a described sound track is never played by itself
// while a script is spoken, and is played when the listener prefers it and
// none is. The default run (movie.wmv and dub.txt) is left as it is.
class TTrackChooser : public QObject
{
    Q_OBJECT
public:
    TTrackChooser(TMediaPlayer *player, QMenu *menu, QWidget *window);
    // Waits only for the workers to notice.
    ~TTrackChooser() override;

    // The files the window plays now; a script among them is spoken.
    void setFiles(const TStartFiles &files);
    // The video is open in the player: its tracks are read.
    void videoOpened();
    void setPreferDescribedAudio(bool prefer);

    // What was found, for the menu and for tests.
    const std::vector<MediaTrack> &audioTracks() const { return m_audio; }
    const std::vector<MediaTrack> &textTracks() const { return m_texts; }
    // The text track spoken as the script, by its place; -1 for none.
    int spokenTextTrack() const { return m_spokenText; }

signals:
    // A text track's cues, to be spoken in place of the script's, and what
    // the track is called.
    void scriptRead(const std::vector<TimedCue> &cues, const QString &label);
    // The listener chose in the menu; to be remembered.
    void preferDescribedAudioChosen(bool prefer);

private:
    struct Job;

    // Runs work on a thread of its own and what it returns back here, unless
    // another file opens first; waits up to `wait` for it to run it at once.
    void inBackground(std::function<std::function<void()>(const Job &job)> work,
                      std::chrono::milliseconds wait = {});
    void tracksRead(const std::vector<MediaTrack> &tracks);
    void speakTextTrack(int index);
    void playAudioTrack(int index);
    void chooseAudio();
    void fillMenus();
    bool scriptSpoken() const { return !m_files.script.isEmpty() || m_spokenText >= 0; }

    TMediaPlayer *m_player;
    QMenu *m_audioMenu;
    QMenu *m_textMenu;
    QAction *m_preferDescribed;
    QActionGroup *m_audioGroup;
    QActionGroup *m_textGroup;
    TStartFiles m_files;
    std::vector<MediaTrack> m_audio;
    std::vector<MediaTrack> m_texts;
    int m_spokenText = -1;
    std::shared_ptr<Job> m_job;
    std::vector<std::pair<std::shared_ptr<Job>, std::thread>> m_workers;
};
