#pragma once

#include "media/mediadevice.h"
#include "app/mediaplayer.h"
#include "app/startfiles.h"
#include "app/viewsettings.h"

#include <QRect>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QSlider;
class QTimer;
class TListBox;
class TPanel;
class TPanelMenu;
class TDescribeActions;
class TSpVoice;

// The main window: the video panel, the transport bar, the volume slider, the
// hidden cue list and the cue clock. Its components are public, as the window's
// parts that every handler refers to.
class TForm1 : public QWidget
{
    Q_OBJECT
public:
    // Creates the components and runs the start-up sequence with movie.wmv
    // and dub.txt in dataFolder (the executable's folder in the program).
    explicit TForm1(const QString &dataFolder, std::unique_ptr<TMediaDevice> device = CreateMediaDevice(),
                    QWidget *parent = nullptr);
    // The same with the files given; a video given is played at once.
    explicit TForm1(const TStartFiles &files, std::unique_ptr<TMediaDevice> device = CreateMediaDevice(),
                    QWidget *parent = nullptr);
    ~TForm1() override;

    QLabel *Label1;
    QLabel *Label2;
    QLabel *Label3;
    QLabel *Label4;
    TMediaPlayer *MediaPlayer1;
    TPanel *Panel1;
    TListBox *ListBox1;
    QSlider *TrackBar1;
    QTimer *Timer1;
    TSpVoice *SpVoice1;

    void FormCreate();
    void MediaPlayer1Click(QObject *Sender, TMPBtnType Button, bool &DoDefault);
    void Timer1Timer();
    void TrackBar1Change();

    // Stops what plays and starts over with this video and its script (found
    // beside it when none is given), playing at once.
    void openVideo(const QString &video, const QString &script = QString());
    // Replaces the pending cues with this script's, from the position on.
    void openScript(const QString &script);
    const TStartFiles &files() const { return m_files; }

    // Moves the video and the script together. The speech in progress is
    // cancelled; cues from the target on are pending, those before it not.
    void seekTo(std::chrono::milliseconds target);
    void seekBy(std::chrono::milliseconds delta);
    // To the previous cue's moment, or the next one's.
    void seekToCue(bool next);
    // Speaks the position and the length.
    void sayTime();
    // The listener's choices for this run (voice, ducking, extended
    // description, the description as text); saved only when changed in
    // the window.
    void setViewSettings(const TViewSettings &settings);
    const TViewSettings &viewSettings() const { return m_settings; }
    // The picture alone on the whole screen, or back in the window.
    void setFullScreen(bool on);
    bool isFullScreenView() const { return m_fullScreenView != nullptr; }
    TPanelMenu *panelMenu() const { return m_panelMenu; }

    // Layout pixels (designed at a text height of 13) to this screen's pixels.
    int scaled(int designPixels) const;
    QRect scaled(int left, int top, int width, int height) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void createLabels();
    void createPanelMenu();
    void createPlaybackActions();
    void createDescribeActions();
    void connectVoiceEvents();
    void applyViewSettings(const TViewSettings &settings);
    void speakingChanged(bool speaking);
    void unduck();
    void cueHandedOver(const QString &text, std::optional<std::chrono::milliseconds> end);
    bool holdForDescription(std::chrono::milliseconds position);
    void pressForDescription(TMPBtnType button);
    void setCaptionText(const QString &text);
    void showKeys();
    void openGivenFiles();
    void loadScript(const QString &path);
    void openMovie(const QString &path);
    void stopAll();
    void cancelSpeech();
    void updateTitle();
    void chooseVideo();
    void chooseScript();
    void createMediaPlayer(std::unique_ptr<TMediaDevice> device);
    void createPanel();
    void createListBox();
    void createTrackBar();
    void createTimerAndVoice();
    QLabel *createLabel(const QString &caption, const QRect &bounds, bool visible);

    TStartFiles m_files;
    TPanelMenu *m_panelMenu = nullptr;
    class TFullScreenView *m_fullScreenView = nullptr;

    TViewSettings m_settings;
    TDescribeActions *m_describe = nullptr;
    QTimer *m_unduck = nullptr;
    // This program's speech is being heard.
    bool m_speaking = false;
    // The end of the timed cue being spoken.
    std::optional<std::chrono::milliseconds> m_spokenEnd;
    // The video waits for a description (extended description).
    bool m_describePaused = false;
    bool m_pressingForDescription = false;
    double m_scale = 1.0;
    bool m_inTick = false;
    // Fires once at the moment the head cue falls due, between two ticks.
    QTimer *m_cueMoment = nullptr;
};

extern TForm1 *Form1;

// Sets the volume of the player's open device, 0 (silent) to 1000 (full);
// any failure, also with no device open, is ignored.
void SetMediaVolume(TMediaPlayer *player, int value);
