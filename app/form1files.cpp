// TForm1's opening of videos and scripts other than the files beside the
// executable: from the command line, the panel's menu and drag and drop.
// Kept apart from the window's construction and clock, which it does not touch.

#include "app/form1.h"

#include "app/checkdialog.h"
#include "app/errorbox.h"
#include "app/listbox.h"
#include "app/panel.h"
#include "app/panelmenu.h"
#include "base/error.h"
#include "cue/scriptloader.h"
#include "speech/spvoice.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The same text the script reader gives for a file it cannot open.
[[noreturn]] void ThrowCannotOpen(const QString &path, int error)
{
    QString reason = QString::fromLocal8Bit(std::strerror(error));
    while (reason.endsWith(u' ') || reason.endsWith(u'.'))
        reason.chop(1);
    throw Error(QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason));
}

// A video named by the user must exist and be readable; playbin's own text
// for a missing file would not name it. Non-blocking, so a FIFO cannot hold
// the window.
void RequireReadable(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        ThrowCannotOpen(path, errno);
    ::close(fd);
}

QStringList LocalFiles(const QMimeData *data)
{
    QStringList files;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            files << url.toLocalFile();
    }
    return files;
}

const QString VideoFilter = QStringLiteral(
    "Videos and sound (*.mp4 *.m4v *.webm *.mkv *.ogv *.ogg *.avi *.wmv *.asf *.mov *.mpg *.mpeg *.ts "
    "*.mp3 *.opus *.oga *.wav *.flac *.m4a);;All files (*)");
const QString ScriptFilter = QStringLiteral("Scripts (*.vtt *.srt *.txt);;All files (*)");

} // namespace

void TForm1::createPanelMenu()
{
    m_panelMenu = new TPanelMenu(Panel1, this);
    connect(m_panelMenu, &TPanelMenu::openVideoRequested, this, &TForm1::chooseVideo);
    connect(m_panelMenu, &TPanelMenu::openScriptRequested, this, &TForm1::chooseScript);
    connect(m_panelMenu, &TPanelMenu::checkScriptRequested, this,
            [this] { ShowCheckDialog(this, m_files.script, m_files.video); });
}

void TForm1::openGivenFiles()
{
    updateTitle();
    if (!m_files.script.isEmpty())
        RunGuarded([this] { loadScript(m_files.script); });
    RunGuarded([this] { openMovie(m_files.video); });
    if (MediaPlayer1->mode() == TMediaDevice::Mode::Stopped)
        // After the window is up, so the first frames are not lost to its mapping.
        QTimer::singleShot(0, this, [this] { MediaPlayer1->press(btPlay); });
}

void TForm1::openVideo(const QString &video, const QString &script)
{
    stopAll();
    m_files = TStartFiles::given(video, script);
    openGivenFiles();
}

void TForm1::openScript(const QString &script)
{
    const QString path = TStartFiles::given(m_files.video, script).script;
    RunGuarded([this, &path] {
        loadScript(path);
        m_files.script = path;
        ListBox1->cues().seek(MediaPlayer1->position());
    });
    updateTitle();
}

void TForm1::loadScript(const QString &path)
{
    const std::vector<ScriptProblem> problems = LoadScript(ListBox1->cues(), path);
    if (!problems.empty())
        throw Error(ProblemsText(path, problems));
}

void TForm1::openMovie(const QString &path)
{
    MediaPlayer1->close();
    RequireReadable(path);
    MediaPlayer1->setDisplay(Panel1);
    MediaPlayer1->setFileName(path);
    MediaPlayer1->open();
    MediaPlayer1->setDisplayRect(QRect(1, 1, Panel1->width() - 1, Panel1->height() - 1));
    MediaPlayer1->setTimeFormatMilliseconds();
    TrackBar1Change();
}

// What plays stops, the pending cues go and the voice falls silent.
void TForm1::stopAll()
{
    Timer1->stop();
    m_cueMoment->stop();
    ListBox1->clear();
    MediaPlayer1->close();
    cancelSpeech();
}

void TForm1::cancelSpeech()
{
    SpVoice1->cancel();
}

void TForm1::updateTitle()
{
    QString title = QFileInfo(m_files.video).fileName();
    if (m_files.script.isEmpty())
        title += tr(" (no script)");
    setWindowTitle(title + QStringLiteral(" - Cuevox"));
    Panel1->setAccessibleName(QFileInfo(m_files.video).fileName());
}

void TForm1::chooseVideo()
{
    const QString video = QFileDialog::getOpenFileName(this, tr("Open video"), QFileInfo(m_files.video).path(),
                                                       VideoFilter);
    if (!video.isEmpty())
        openVideo(video);
}

void TForm1::chooseScript()
{
    const QString script = QFileDialog::getOpenFileName(this, tr("Open script"),
                                                        QFileInfo(m_files.video).path(), ScriptFilter);
    if (!script.isEmpty())
        openScript(script);
}

void TForm1::dragEnterEvent(QDragEnterEvent *event)
{
    if (!LocalFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

// A video, a script, or both at once.
void TForm1::dropEvent(QDropEvent *event)
{
    QString video;
    QString script;
    for (const QString &file : LocalFiles(event->mimeData()))
        (IsScriptFile(file) ? script : video) = file;
    event->acceptProposedAction();
    if (!video.isEmpty())
        openVideo(video, script);
    else if (!script.isEmpty())
        openScript(script);
}
