/*
 * Turns requests to open something (the files given at start-up, the menu's dialogs, a drop on the
 * window) into changes of the player, the cue list and the window's title. A new video passes
 * through openVideo, which stops and empties everything and then shares openGiven with start-up; a
 * script alone goes through openScript and leaves the video as it is. Script and video load in
 * separate guarded steps, so a faulty script does not keep the video from opening. m_files holds
 * the current pair, and setFiles announces a change of it to the rest of the window.
 */
#include "app/fileopener.h"

#include "app/checkdialog.h"
#include "app/errorbox.h"
#include "app/listbox.h"
#include "app/mediaplayer.h"
#include "app/panel.h"
#include "app/panelmenu.h"
#include "app/videoscript.h"
#include "base/error.h"
#include "cue/scriptloader.h"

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
    // Trailing dots and spaces are cut from the system's text, so the message ends the same way
    // whatever strerror returns.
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

// Keeps the order of the drop and skips URLs that are not local files; an empty result makes the
// drag be left unaccepted.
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
const QString ScriptFilter = QStringLiteral("Scripts (*.vtt *.srt *.txt *.ttml *.dapt *.xml);;All files (*)");

} // namespace

TFileOpener::TFileOpener(const TStartFiles &files, TMediaPlayer *player, TPanel *panel, TListBox *cues,
                         TPanelMenu *menu, QWidget *window)
    : QObject(window), m_files(files), m_player(player), m_panel(panel), m_cues(cues), m_window(window)
{
    connect(menu, &TPanelMenu::openVideoRequested, this, &TFileOpener::chooseVideo);
    connect(menu, &TPanelMenu::openScriptRequested, this, &TFileOpener::chooseScript);
    // Both hooks are looked up at the click, so they may be set after construction; an unset one
    // counts as nothing edited or nothing found.
    connect(menu, &TPanelMenu::checkScriptRequested, this, [this] {
        ShowCheckDialog(m_window, m_files.script, m_files.video, m_edited ? m_edited() : std::nullopt,
                        m_found ? m_found() : std::nullopt);
    });
    m_window->setAcceptDrops(true);
    m_window->installEventFilter(this);
}

void TFileOpener::openGiven()
{
    updateTitle();
    if (!m_files.script.isEmpty())
        RunGuarded([this] { loadScript(m_files.script); });
    RunGuarded([this] { openMovie(m_files.video); });
    if (m_player->mode() != TMediaDevice::Mode::Stopped)
        return;
    // The number ties a delayed start to its film: if film 1 is still waiting when film 2 opens,
    // the counter reads 2 and the start holding 1 does nothing. The mode test likewise drops a
    // start when the film is already playing.
    const quint64 opened = ++m_opened;
    const auto start = [this, opened] {
        if (opened == m_opened && m_player->mode() == TMediaDevice::Mode::Stopped)
            m_player->press(btPlay);
    };
    // After the window is up, so the first frames are not lost to its mapping.
    QTimer::singleShot(0, this, [this, start] {
        if (m_ready)
            m_ready(start);
        else
            start();
    });
}

void TFileOpener::openVideo(const QString &video, const QString &script)
{
    // Listeners stop the clock and the voice before the list is emptied under them. The list is
    // cleared here because openGiven leaves it alone when there is no script.
    emit stopping();
    m_cues->clear();
    emit cuesChanged();
    m_player->close();
    setFiles(TStartFiles::given(video, script));
    openGiven();
}

void TFileOpener::openScript(const QString &script)
{
    const QString path = TStartFiles::given(m_files.video, script).script;
    RunGuarded([this, &path] {
        // A film chosen as the script: said plainly, rather than its bytes
        // read as lines and reported line by line.
        if (IsMediaFile(path)) {
            throw Error(tr("\"%1\" is a video or sound file, not a script. A text track of the video is spoken from "
                           "the menu's \"Speak a text track of the video\".")
                            .arg(QFileInfo(path).fileName()));
        }
        // loadScript throws on any problem, and the steps after it are then skipped, so m_files
        // changes only after a load without problems.
        loadScript(path);
        TStartFiles files = m_files;
        files.script = path;
        setFiles(files);
        // The new list has to be moved to where the video is now, or it would begin with its first
        // cue.
        m_cues->cues().seek(m_player->position());
    });
    updateTitle();
}

void TFileOpener::setScriptName(const QString &script)
{
    // Set without filesChanged: the same video and script go on, and the signal would make the
    // window hand the files back to the editor that has just saved.
    m_files.script = script;
    updateTitle();
}

void TFileOpener::setTrackScript(const QString &label)
{
    m_trackScript = label;
    updateTitle();
}

void TFileOpener::setFiles(const TStartFiles &files)
{
    m_files = files;
    // Cleared before the signal, so a label set by a slot answering it is not wiped.
    m_trackScript.clear();
    emit filesChanged(m_files);
}

void TFileOpener::loadScript(const QString &path)
{
    const std::vector<ScriptProblem> problems = LoadScript(m_cues->cues(), path);
    // Sent before the problems are thrown, so whatever follows the cues is up to date even when an
    // error is reported.
    emit cuesChanged();
    if (!problems.empty())
        throw Error(ProblemsText(path, problems));
}

void TFileOpener::openMovie(const QString &path)
{
    // The old video is closed before the new path is tested: if the test throws, nothing is open
    // and videoOpened is not sent.
    m_player->close();
    RequireReadable(path);
    m_player->setDisplay(m_panel);
    m_player->setFileName(path);
    m_player->open();
    // Leaves one pixel free at the left and top: a panel of 481 by 377 gives a picture of 480 by
    // 376 starting at (1, 1).
    m_player->setDisplayRect(QRect(1, 1, m_panel->width() - 1, m_panel->height() - 1));
    m_player->setTimeFormatMilliseconds();
    emit videoOpened();
}

void TFileOpener::updateTitle()
{
    QString title = QFileInfo(m_files.video).fileName();
    // The track's label counts only without a script file: "film.mp4 (no script) - Cuevox", but
    // plain "film.mp4 - Cuevox" with one.
    if (m_files.script.isEmpty())
        title += m_trackScript.isEmpty() ? tr(" (no script)") : tr(" (%1 track)").arg(m_trackScript);
    m_window->setWindowTitle(title + QStringLiteral(" - Cuevox"));
    m_panel->setAccessibleName(QFileInfo(m_files.video).fileName());
}

void TFileOpener::chooseVideo()
{
    const QString video = QFileDialog::getOpenFileName(m_window, tr("Open video"),
                                                       QFileInfo(m_files.video).path(), VideoFilter);
    if (!video.isEmpty())
        openVideo(video);
}

void TFileOpener::chooseScript()
{
    // Starts in the video's folder, where its script is likely to be; a cancelled dialog returns
    // an empty name and changes nothing.
    const QString script = QFileDialog::getOpenFileName(m_window, tr("Open script"),
                                                        QFileInfo(m_files.video).path(), ScriptFilter);
    if (!script.isEmpty())
        openScript(script);
}

// A video, a script, or both at once, dropped on the window.
bool TFileOpener::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::DragEnter) {
        auto *enter = static_cast<QDragEnterEvent *>(event);
        if (!LocalFiles(enter->mimeData()).isEmpty())
            enter->acceptProposedAction();
        return true;
    }
    if (event->type() == QEvent::Drop) {
        auto *drop = static_cast<QDropEvent *>(event);
        QString video;
        QString script;
        // The last file of each kind wins, and whatever is not a script counts as the video:
        // a.mp4, b.vtt and c.mp4 open c.mp4 with b.vtt.
        for (const QString &file : LocalFiles(drop->mimeData()))
            (IsScriptFile(file) ? script : video) = file;
        drop->acceptProposedAction();
        if (!video.isEmpty())
            openVideo(video, script);
        else if (!script.isEmpty())
            openScript(script);
        return true;
    }
    return QObject::eventFilter(watched, event);
}
