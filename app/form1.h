#pragma once

#include "media/mediadevice.h"
#include "app/mediaplayer.h"
#include "app/startfiles.h"

#include <QRect>
#include <QString>
#include <QWidget>
#include <memory>

class QLabel;
class QSlider;
class QTimer;
class TListBox;
class TPanel;
class TPanelMenu;
class TSpVoice;
class TFileOpener;
class TSeeker;
class TDescriber;
class TNarrator;
class TCharacterVoices;
class TFullScreenSwitch;
class TScriptEditor;
class TTrackChooser;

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

    // The capabilities beyond the components, owned and wired by the window.
    TFileOpener &opener() const { return *m_opener; }
    TSeeker &seeker() const { return *m_seeker; }
    TDescriber &describer() const { return *m_describer; }
    TCharacterVoices &characterVoices() const { return *m_characterVoices; }
    TFullScreenSwitch &fullScreen() const { return *m_fullScreen; }
    TScriptEditor &editor() const { return *m_editor; }
    TTrackChooser &tracks() const { return *m_tracks; }
    TPanelMenu *panelMenu() const { return m_panelMenu; }

    // Layout pixels (designed at a text height of 13) to this screen's pixels.
    int scaled(int designPixels) const;
    QRect scaled(int left, int top, int width, int height) const;

private:
    void createLabels();
    void createMediaPlayer(std::unique_ptr<TMediaDevice> device);
    void createPanel();
    void createListBox();
    void createTrackBar();
    void createTimerAndVoice();
    void createCapabilities(const TStartFiles &files);
    void createEditor();
    void scriptReplaced();
    void createTrackChooser();
    QLabel *createLabel(const QString &caption, const QRect &bounds, bool visible);

    TPanelMenu *m_panelMenu = nullptr;
    TFileOpener *m_opener = nullptr;
    TSeeker *m_seeker = nullptr;
    TDescriber *m_describer = nullptr;
    // Plays a script's recorded narration in place of speech.
    TNarrator *m_narrator = nullptr;
    TCharacterVoices *m_characterVoices = nullptr;
    TFullScreenSwitch *m_fullScreen = nullptr;
    TScriptEditor *m_editor = nullptr;
    TTrackChooser *m_tracks = nullptr;
    double m_scale = 1.0;
    bool m_inTick = false;
    // Fires once at the moment the head cue falls due, between two ticks.
    QTimer *m_cueMoment = nullptr;
};

extern TForm1 *Form1;

// Sets the volume of the player's open device, 0 (silent) to 1000 (full);
// any failure, also with no device open, is ignored.
void SetMediaVolume(TMediaPlayer *player, int value);
