/*
 * Builds the main window, connects its parts and runs the clock that turns the video's position
 * into spoken cues. While the clock runs, Timer1Timer reads the player's position, lets
 * TickCueClock take due cues from ListBox1 and passes them to the narrator, which is built on
 * SpVoice1. Play starts this clock and Pause stops it, both in MediaPlayer1Click. The opener, the
 * editor and the track chooser can each replace the cues, and all three lead to scriptReplaced,
 * which informs the parts that depend on them. The components must exist before
 * createCapabilities, and the capabilities before FormCreate.
 */
#include "app/form1.h"

#include "app/charactervoices.h"
#include "app/describer.h"
#include "app/errorbox.h"
#include "app/exportdescribed.h"
#include "app/fileopener.h"
#include "app/fullscreenswitch.h"
#include "app/keysdialog.h"
#include "app/listbox.h"
#include "app/panel.h"
#include "app/panelmenu.h"
#include "app/playbackactions.h"
#include "app/seeker.h"
#include "app/trackchooser.h"
#include "app/volumeaccessible.h"
#include "base/error.h"
#include "editor/scripteditor.h"
#include "cue/cueclock.h"
#include "cue/scriptdocument.h"
#include "narration/narrator.h"
#include "speech/spvoice.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QSlider>
#include <QTimer>
#include <cmath>

TForm1 *Form1 = nullptr;

namespace {
constexpr int DesignTextHeight = 13;
} // namespace

TForm1::TForm1(const QString &dataFolder, std::unique_ptr<TMediaDevice> device, QWidget *parent)
    : TForm1(TStartFiles::beside(dataFolder), std::move(device), parent)
{
}

TForm1::TForm1(const TStartFiles &files, std::unique_ptr<TMediaDevice> device, QWidget *parent)
    : QWidget(parent)
{
    QFont font = QApplication::font();
    font.setPointSize(8);
    setFont(font);
    // Needed before the first call of scaled(). A font 16 pixels high gives 16 / 13, about 1.23,
    // and the design width of 522 becomes 642.
    m_scale = double(QFontMetrics(font).height()) / DesignTextHeight;

    setWindowTitle(QStringLiteral("Cuevox"));
    setWindowIcon(QIcon(QStringLiteral(":/cuevox.xpm")));
    // CustomizeWindowHint drops the default decorations, leaving the title, the system menu and
    // the close button: no minimize or maximize. The size is fixed because the children are placed
    // by coordinates, without a layout.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setFixedSize(scaled(522), scaled(435));
    move(194, 128);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Dark));
    setPalette(pal);
    setAutoFillBackground(true);

    createLabels();
    createMediaPlayer(std::move(device));
    createPanel();
    createListBox();
    createTrackBar();
    createTimerAndVoice();
    createCapabilities(files);
    setTabOrder(MediaPlayer1->button(btPlay), MediaPlayer1->button(btPause));
    setTabOrder(MediaPlayer1->button(btPause), TrackBar1);
    MediaPlayer1->setFocus();

    // Comes last, since it uses the opener and the components, and its volume setting relies on
    // the slider's connections.
    RunGuarded([this] { FormCreate(); });
}

TForm1::~TForm1()
{
    // Components go in this order: the video leaves the panel before the
    // device closes, and the voice is released before the timer.
    Timer1->stop();
    // This timer is not deleted below but goes later with the window's remaining children, so it
    // is stopped here: its slot uses the components. The capabilities other than m_fullScreen also
    // go in the base class's destructor, when the components are already gone.
    m_cueMoment->stop();
    delete m_fullScreen;
    delete TrackBar1;
    delete ListBox1;
    delete Panel1;
    delete MediaPlayer1;
    delete Label1;
    delete Label2;
    delete Label3;
    delete Label4;
    delete SpVoice1;
    delete Timer1;
    if (Form1 == this)
        Form1 = nullptr;
}

int TForm1::scaled(int designPixels) const
{
    return int(std::lround(designPixels * m_scale));
}

QRect TForm1::scaled(int left, int top, int width, int height) const
{
    // Each value is rounded by itself, so an edge can differ by a pixel from the scaled sum: at 16
    // / 13, left 488 and width 25 give 601 + 31 = 632, while 513 alone gives 631.
    return QRect(scaled(left), scaled(top), scaled(width), scaled(height));
}

QLabel *TForm1::createLabel(const QString &caption, const QRect &bounds, bool visible)
{
    auto *label = new QLabel(caption, this);
    label->setGeometry(bounds);
    label->setAutoFillBackground(true);
    // Replaces the width and height from bounds with the size the caption needs; only the top left
    // corner stays.
    label->adjustSize();
    label->setVisible(visible);
    return label;
}

void TForm1::createLabels()
{
    // The two hidden labels receive the current text and the cue's text from Timer1Timer; the
    // visible two mark the ends of the volume slider.
    Label1 = createLabel(QStringLiteral("Label1"), scaled(56, 352, 32, 13), false);
    Label2 = createLabel(QStringLiteral("Label2"), scaled(56, 368, 32, 13), false);
    Label3 = createLabel(QStringLiteral("Max:"), scaled(490, 0, 23, 13), true);
    Label4 = createLabel(QStringLiteral("Min"), scaled(490, 376, 17, 13), true);
}

void TForm1::createMediaPlayer(std::unique_ptr<TMediaDevice> device)
{
    MediaPlayer1 = new TMediaPlayer(std::move(device), this);
    MediaPlayer1->setGeometry(scaled(240, 392, 57, 30));
    connect(MediaPlayer1, &TMediaPlayer::click, this, &TForm1::MediaPlayer1Click);
}

void TForm1::createPanel()
{
    Panel1 = new TPanel(QStringLiteral("Panel1"), this);
    Panel1->setGeometry(scaled(8, 8, 481, 377));
    // Stands until the opener's updateTitle puts the video's file name in its place.
    Panel1->setAccessibleName(tr("Video"));
}

void TForm1::createListBox()
{
    ListBox1 = new TListBox(this);
    ListBox1->setGeometry(scaled(96, 176, 345, 97));
    ListBox1->hide();
}

void TForm1::createTrackBar()
{
    TVolumeAccessible::install();
    TrackBar1 = new QSlider(Qt::Vertical, this);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    TrackBar1->setGeometry(scaled(488, 16, 25, 361));
    TrackBar1->setRange(0, 1000);
    TrackBar1->setSingleStep(1);
    TrackBar1->setPageStep(2);
    TrackBar1->setTickPosition(QSlider::NoTicks);
    // Position 0 at the top, next to "Max:"; Up moves towards it.
    TrackBar1->setInvertedAppearance(true);
    TrackBar1->setInvertedControls(true);
    TrackBar1->setAccessibleName(tr("Volume"));
    TrackBar1->setAccessibleDescription(tr("Loudest at the top, silent at the bottom"));
    connect(TrackBar1, &QSlider::valueChanged, this, &TForm1::TrackBar1Change);
    connect(TrackBar1, &QSlider::sliderReleased, this, &TForm1::TrackBar1Change);
    // A user action that leaves the position where it was (Up at the top) is
    // still reported, as every scroll notification is.
    connect(TrackBar1, &QAbstractSlider::actionTriggered, this, [this] {
        // During this signal sliderPosition() is already the new place and value() still the old
        // one. A page step from 0 shows 2 against 0 and is left to valueChanged; Up at the top
        // shows 0 against 0, so no valueChanged would follow.
        if (TrackBar1->sliderPosition() == TrackBar1->value())
            TrackBar1Change();
    });
}

void TForm1::createTimerAndVoice()
{
    // Neither timer starts here. Timer1 repeats every 10 ms from a Play click on, m_cueMoment
    // fires once between two of its ticks, and both call Timer1Timer.
    Timer1 = new QTimer(this);
    Timer1->setTimerType(Qt::PreciseTimer);
    Timer1->setInterval(10);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    m_cueMoment = new QTimer(this);
    m_cueMoment->setTimerType(Qt::PreciseTimer);
    m_cueMoment->setSingleShot(true);
    connect(m_cueMoment, &QTimer::timeout, this, &TForm1::Timer1Timer);
    SpVoice1 = new TSpVoice(this);
}

// Every capability sits beside the components: the window owns it and wires
// it to them and to the others.
void TForm1::createCapabilities(const TStartFiles &files)
{
    // The order below matters: the menu comes first because the others add to it, the narrator
    // precedes the opener and the seeker that connect to it, and the describer precedes the
    // character voices that live in its voice menu.
    m_panelMenu = new TPanelMenu(Panel1, this);
    QMenu *menu = m_panelMenu->menu();

    m_narrator = new TNarrator(*SpVoice1, [this] { return MediaPlayer1->position(); }, this);
    m_opener = new TFileOpener(files, MediaPlayer1, Panel1, ListBox1, m_panelMenu, this);
    connect(m_opener, &TFileOpener::stopping, this, [this] {
        // The clock stops before the voice, so that no tick hands over another cue after the
        // cancel. A one-shot left from the old film would otherwise tick during the new one.
        Timer1->stop();
        m_cueMoment->stop();
        SpVoice1->cancel();
        m_narrator->stop();
    });
    // The volume is set on the open device, so the slider's position is applied again for each
    // video opened.
    connect(m_opener, &TFileOpener::videoOpened, this, &TForm1::TrackBar1Change);
    m_opener->setReadyToPlay([this](std::function<void()> start) { m_narrator->whenReadyToPlay(std::move(start)); });

    m_seeker = new TSeeker(MediaPlayer1, ListBox1, SpVoice1, menu, this);
    // The pending one-shot was timed from the position before the jump; the regular ticks work out
    // a new one.
    connect(m_seeker, &TSeeker::seeking, m_cueMoment, &QTimer::stop);
    connect(m_seeker, &TSeeker::seeking, m_narrator, &TNarrator::stop);

    m_describer = new TDescriber(MediaPlayer1, ListBox1, SpVoice1, menu, this);
    // Set directly for the first files, because filesChanged reports only later ones.
    m_describer->setDefaultRun(files.besideExecutable);
    connect(m_opener, &TFileOpener::filesChanged, m_describer,
            [this](const TStartFiles &now) { m_describer->setDefaultRun(now.besideExecutable); });
    connect(m_opener, &TFileOpener::cuesChanged, this, &TForm1::scriptReplaced);
    connect(m_describer, &TDescriber::keysRequested, this, [this] { TKeysDialog(this).exec(); });
    connect(m_narrator, &TNarrator::playingChanged, m_describer, &TDescriber::narrationPlayingChanged);
    connect(m_describer, &TDescriber::voiceVolumeChanged, m_narrator, &TNarrator::setVoiceVolume);

    m_characterVoices = new TCharacterVoices(m_describer->voiceMenu(), this);
    connect(m_characterVoices, &TCharacterVoices::voicesForChanged, SpVoice1, &TSpVoice::setVoicesFor);
    // The list of voices makes a round trip by signals: voicesWanted asks the voice, and its
    // voicesFound brings the answer back to setVoices.
    connect(m_characterVoices, &TCharacterVoices::voicesWanted, SpVoice1, &TSpVoice::requestVoices);
    connect(SpVoice1, &TSpVoice::voicesFound, m_characterVoices, &TCharacterVoices::setVoices);
    connect(m_characterVoices, &TCharacterVoices::chosen, this,
            [this](const QString &what) { RunGuarded([this, &what] { SpVoice1->speak(what, SVSFlagsAsync); }); });

    // Both methods connect to the opener, and between them to the seeker and the describer, so
    // those must exist by now.
    createEditor();
    createTrackChooser();

    // A described version as the listener hears it now: the ducking of this
    // run, the voice and extended description as chosen.
    auto *exporter = new TExportDescribed(menu, this);
    exporter->setVoicesFor(m_characterVoices->voicesFor());
    connect(m_characterVoices, &TCharacterVoices::voicesForChanged, exporter, &TExportDescribed::setVoicesFor);
    connect(exporter, &TExportDescribed::requested, this, [this, exporter] {
        const TStartFiles &files = m_opener->files();
        TViewSettings settings = m_describer->settings();
        // Changes a local copy only: the export gets the ducking in force for this kind of run,
        // and the describer keeps its own settings. Files, settings and track are read when the
        // export is requested, not when it is wired.
        settings.duckDb = settings.duckDbFor(files.besideExecutable);
        exporter->start(files.video, files.script, settings, m_tracks->spokenTextTrack());
    });

    m_fullScreen = new TFullScreenSwitch(MediaPlayer1, Panel1, this);
    connect(m_describer, &TDescriber::captionChanged, m_fullScreen, &TFullScreenSwitch::setCaption);
    connect(m_seeker->actions(), &TPlaybackActions::fullScreenRequested, m_fullScreen, &TFullScreenSwitch::toggle);
}

void TForm1::createEditor()
{
    TScriptEditor::Player player;
    player.position = [this] { return MediaPlayer1->position(); };
    player.playing = [this] { return MediaPlayer1->mode() == TMediaDevice::Mode::Playing; };
    player.length = [this]() -> std::optional<std::chrono::milliseconds> {
        const std::chrono::milliseconds length = MediaPlayer1->device().length();
        // A length of zero or less is passed on as unknown rather than as a film without duration.
        return length > std::chrono::milliseconds::zero() ? std::optional(length) : std::nullopt;
    };
    m_editor = new TScriptEditor(std::move(player), m_panelMenu->menu(), this);
    const auto speak = [this](const QString &text) { RunGuarded([this, &text] { SpVoice1->speak(text, SVSFlagsAsync); }); };
    connect(m_editor, &TScriptEditor::say, this, speak);
    connect(m_editor, &TScriptEditor::preview, this, speak);
    connect(m_editor, &TScriptEditor::seekRequested, m_seeker, &TSeeker::seekTo);
    connect(m_editor, &TScriptEditor::pauseRequested, this, [this] { MediaPlayer1->press(btPause); });
    connect(m_editor, &TScriptEditor::playRequested, this, [this] {
        // A paused video is resumed with the Pause button, the case MediaPlayer1Click recognizes
        // as resuming; in any other mode Play is pressed.
        MediaPlayer1->press(MediaPlayer1->mode() == TMediaDevice::Mode::Paused ? btPause : btPlay);
    });
    // Playback speaks the script as it is being written.
    connect(m_editor, &TScriptEditor::cuesChanged, this, [this](const std::vector<TimedCue> &cues) {
        // The list is filled and moved to the present position before scriptReplaced, which reads
        // the cues back from it.
        ListBox1->cues().setTimedCues(cues);
        ListBox1->cues().seek(MediaPlayer1->position());
        scriptReplaced();
    });
    connect(m_editor, &TScriptEditor::scriptSaved, m_opener, &TFileOpener::setScriptName);
    m_opener->setEditedScript([this]() -> std::optional<EditedScript> {
        // Without edited text the opener receives nullopt, and the check then falls back to the
        // script file.
        if (const std::optional<QByteArray> text = m_editor->editedText())
            return EditedScript{m_editor->document().path(), *text};
        return std::nullopt;
    });
    m_opener->setFoundSound([this] { return m_editor->foundSound(); });
    connect(m_opener, &TFileOpener::filesChanged, m_editor,
            [this](const TStartFiles &files) { m_editor->setFiles(files.video, files.script); });
    // Once the window is up: a recovery is offered over it.
    QTimer::singleShot(0, m_editor, [this] {
        // The files are read when the timer fires, not when it is set, so a change made in between
        // is included.
        m_editor->setFiles(m_opener->files().video, m_opener->files().script);
    });
}

// The video's own sound and text tracks: a text track spoken as the script
// stands in for a script file, as the editor's script does.
// The cues were read, written or taken from the video anew: what follows
// the script follows them.
void TForm1::scriptReplaced()
{
    // A reference into the list itself, so nothing called here may replace the cues while it is in
    // use. After openVideo clears the list it is empty, and that is passed on as well, so
    // characters and narration of the old script do not linger.
    const std::vector<TimedCue> &cues = ListBox1->cues().timedCues();
    m_describer->scriptChanged();
    m_characterVoices->setCharacters(CharactersOf(cues));
    m_narrator->scriptChanged(cues);
}

void TForm1::createTrackChooser()
{
    m_tracks = new TTrackChooser(MediaPlayer1, m_panelMenu->menu(), this);
    // The first files are handed over directly, as no filesChanged announces them.
    m_tracks->setFiles(m_opener->files());
    connect(m_opener, &TFileOpener::filesChanged, m_tracks, &TTrackChooser::setFiles);
    connect(m_opener, &TFileOpener::videoOpened, m_tracks, &TTrackChooser::videoOpened);
    connect(m_tracks, &TTrackChooser::scriptRead, this, [this](const std::vector<TimedCue> &cues, const QString &label) {
        m_opener->setTrackScript(label);
        ListBox1->cues().setTimedCues(cues);
        ListBox1->cues().seek(MediaPlayer1->position());
        scriptReplaced();
    });
    connect(m_tracks, &TTrackChooser::preferDescribedAudioChosen, m_describer, [this](bool prefer) {
        // Reads the whole settings, changes one field and writes them back, so the other choices
        // survive both in the describer and in the saved settings.
        TViewSettings settings = m_describer->settings();
        settings.preferDescribedAudio = prefer;
        m_describer->setSettings(settings);
        settings.save();
    });
}

void TForm1::FormCreate()
{
    const TStartFiles &files = m_opener->files();
    // Files given go to the opener, which also starts playing; those beside the executable are
    // only loaded below and wait for Play.
    if (!files.besideExecutable) {
        m_opener->openGiven();
        return;
    }
    // Installed and started from the menu: nothing to open yet.
    if (!QFileInfo::exists(files.video) && !QFileInfo::exists(files.script)) {
        Panel1->setCaption(tr("Open a video with Ctrl+O"));
        return;
    }
    ListBox1->clear();
    ListBox1->loadFromFile(files.script);
    MediaPlayer1->setDisplay(Panel1);
    MediaPlayer1->setFileName(files.video);
    MediaPlayer1->open();
    MediaPlayer1->setDisplayRect(QRect(1, 1, Panel1->width() - 1, Panel1->height() - 1));
    MediaPlayer1->setTimeFormatMilliseconds();
    // Moves the slider from 0, so valueChanged sets the volume to 1000 - 500 = 500; the device has
    // to be open by then. Files given return earlier and keep the slider at 0, which is full
    // volume.
    TrackBar1->setValue(500);
}

void TForm1::MediaPlayer1Click(QObject *, TMPBtnType Button, bool &)
{
    m_describer->buttonClicked();
    // The Pause click that resumes a paused video resumes the cue clock with it.
    const bool resuming = Button == btPause && MediaPlayer1->mode() == TMediaDevice::Mode::Paused;
    // The resuming test relies on the mode still being the one before the press: Pause on a paused
    // video starts the clock, and any other Pause stops it. The remaining buttons leave it as it
    // is.
    if (Button == btPlay || resuming) {
        // A speech service that has to be started takes seconds on a busy
        // machine: it starts now rather than just before the first cue.
        if (ListBox1->cues().count() > 0)
            SpVoice1->connectAhead();
        // Starting a running QTimer would restart its period.
        if (!Timer1->isActive())
            Timer1->start();
    } else if (Button == btPause) {
        // Both timers stop, since a one-shot already set would otherwise tick once during the
        // pause.
        Timer1->stop();
        m_cueMoment->stop();
    }
}

void TForm1::Timer1Timer()
{
    // No tick runs while another is inside the voice or has its error box open.
    if (m_inTick)
        return;
    m_inTick = true;
    // Declared outside the lambda because untilDue is read after it. With a 10 ms period, 4 ms
    // left sets m_cueMoment to 4 ms, while 25 ms is left to a later tick. Timer1 is asked again
    // there, as it may have been stopped during the tick.
    CueTick tick;
    RunGuarded([this, &tick] {
        // A cue's moment is when the viewer hears that point of the video:
        // cues are handed over as far ahead as the voice measures speech
        // to take to be heard.
        const std::chrono::milliseconds position =
            MediaPlayer1->position() + m_narrator->handOverLead(ListBox1->cues(), SpVoice1->cueLead());
        // The position already includes the lead: with the player at 10.0 s and a lead of 300 ms,
        // cues are compared with 10.3 s. While the describer holds the video, no cue is taken and
        // tick stays empty.
        if (m_describer->holdForDescription(position))
            return;
        tick = TickCueClock(ListBox1->cues(), position, *m_narrator);
        if (tick.handedOver)
            m_describer->cueHandedOver(tick.spokenText, tick.spokenEnd, tick.writtenGain);
        if (!tick.currentText.isEmpty()) {
            Label1->setText(tick.currentText);
            Label2->setText(tick.cueText);
        }
        // Thrown last, so the describer and the labels have already taken in what this tick did
        // before the failure is reported.
        if (tick.failure)
            throw Error(*tick.failure);
    });
    m_inTick = false;
    // Ticks alone would hand a cue over up to a whole period after its moment.
    if (Timer1->isActive() && tick.untilDue && *tick.untilDue > std::chrono::milliseconds::zero()
        && *tick.untilDue <= Timer1->intervalAsDuration())
        m_cueMoment->start(*tick.untilDue);
}

void TForm1::TrackBar1Change()
{
    // The slider counts down from the top: position 0 gives 1000, the loudest, and position 1000
    // gives 0, silence.
    SetMediaVolume(MediaPlayer1, 1000 - TrackBar1->sliderPosition());
}

void SetMediaVolume(TMediaPlayer *player, int value)
{
    // The value is not clamped here; the slider's range of 0 to 1000 keeps the call from
    // TrackBar1Change within bounds.
    player->device().setVolume(value);
}
