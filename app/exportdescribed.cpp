/*
 * Exports the described video in the background while the window stays usable. start asks for an
 * output name and startTo builds the request and the progress dialog, then runs a RenderJob on a
 * thread of its own. The thread posts percentages to showProgress and its result to done, both of
 * which run on the GUI thread. done frees the thread and enables the menu item again, so one
 * export runs at a time.
 */
#include "app/exportdescribed.h"

#include "app/errorbox.h"
#include "app/rendercommand.h"
#include "base/error.h"
#include "render/renderjob.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QThread>
#include <QWidget>
#include <atomic>

TExportDescribed::TExportDescribed(QMenu *menu, QWidget *window) : QObject(window), m_window(window)
{
    m_action = menu->addAction(tr("Export described version…"));
    m_action->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    m_action->setShortcutVisibleInContextMenu(true);
    window->addAction(m_action);
    connect(m_action, &QAction::triggered, this, &TExportDescribed::requested);
}

TExportDescribed::~TExportDescribed()
{
    // Cancel comes before the wait, so that closing the window doesn't have to sit through the
    // rest of the render. The thread must have ended before it is deleted.
    if (m_job)
        m_job->cancel();
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

void TExportDescribed::start(const QString &video, const QString &script, const TViewSettings &settings,
                             int textTrack)
{
    if (running() || video.isEmpty())
        return;
    const QFileInfo info(video);
    // Only the last extension is dropped: "film.part1.mp4" suggests "film.part1 (described).mkv".
    const QString suggested = info.absolutePath() + u'/' + info.completeBaseName() + QStringLiteral(" (described).mkv");
    const QString output = QFileDialog::getSaveFileName(
        m_window, tr("Export described version"), suggested,
        tr("Films (*.mkv *.mp4 *.webm);;Sound (*.wav *.flac *.opus *.m4a *.mp3)"));
    if (!output.isEmpty())
        startTo(output, video, script, settings, textTrack);
}

void TExportDescribed::startTo(const QString &output, const QString &video, const QString &script,
                               const TViewSettings &settings, int textTrack)
{
    // Tested again because the file dialog runs its own event loop, during which another export
    // could have begun.
    if (running())
        return;
    m_action->setEnabled(false);
    m_dialog = new QProgressDialog(tr("Exporting %1").arg(QFileInfo(output).fileName()), tr("Cancel"), 0, 100, m_window);
    m_dialog->setWindowTitle(tr("Export described version"));
    // The window stays usable while it renders.
    m_dialog->setWindowModality(Qt::NonModal);
    // Without these two settings the dialog would reset and hide itself on reaching 100, before
    // done has the result.
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    // Shows the dialog without the usual delay.
    m_dialog->setMinimumDuration(0);
    m_bar = new QProgressBar(m_dialog);
    m_bar->setAccessibleName(tr("Export progress"));
    m_bar->setRange(0, 100);
    m_dialog->setBar(m_bar);
    m_dialog->setValue(0);
    m_dialog->show();

    RenderRequest request = RenderRequestFor(output, video, script, settings);
    request.voicesFor = m_voicesFor;
    // The text track counts only when no script is given.
    if (script.isEmpty())
        request.textTrack = textTrack;
    m_job = std::make_shared<RenderJob>(request);
    // The handler holds its own reference to the job, so it stays valid after done resets m_job.
    connect(m_dialog, &QProgressDialog::canceled, this, [job = m_job] { job->cancel(); });
    m_elapsed.start();
    std::shared_ptr<RenderJob> job = m_job;
    QPointer<TExportDescribed> self(this);
    // Starts at -1 so that 0 percent is reported too.
    auto lastPercent = std::make_shared<std::atomic<int>>(-1);
    m_thread = QThread::create([job, self, output, lastPercent] {
        bool written = false;
        QString message;
        try {
            // The worker only posts what happened; the window's objects are
            // touched on the GUI thread.
            const RenderSummary summary = job->run([self, lastPercent](double fraction) {
                const int percent = int(fraction * 100);
                // Fractions of 0.251 and 0.258 both give 25, and the second is dropped, which
                // keeps the GUI's event queue short.
                if (lastPercent->exchange(percent) == percent || !self)
                    return;
                QMetaObject::invokeMethod(self, [self, percent] {
                    if (self)
                        self->showProgress(percent);
                }, Qt::QueuedConnection);
            });
            written = true;
            message = RenderSummaryText(output, summary);
        } catch (const Error &error) {
            message = error.message();
        }
        // Posted after the progress calls to the same object, so done runs once those have been
        // handled.
        if (self)
            QMetaObject::invokeMethod(self, [self, written, message] {
                if (self)
                    self->done(written, message);
            }, Qt::QueuedConnection);
    });
    m_thread->start();
}

void TExportDescribed::showProgress(int percent)
{
    if (!m_dialog)
        return;
    m_dialog->setValue(percent);
    QString text = tr("Exporting: %1%").arg(percent);
    // Very early progress gives no useful estimate, and 0 would divide by zero.
    if (percent > 2) {
        // Assumes the pace so far holds: 30,000 ms at 25 percent gives 30,000 * 75 / 25 / 1000 =
        // 90 seconds, shown as 1:30.
        const qint64 left = m_elapsed.elapsed() * (100 - percent) / percent / 1000;
        text += tr(", %1:%2 left").arg(left / 60).arg(left % 60, 2, 10, QLatin1Char('0'));
    }
    m_dialog->setLabelText(text);
    m_bar->setFormat(text);
}

void TExportDescribed::done(bool written, const QString &message)
{
    if (m_thread) {
        // Posting the result is the worker's last step, so this wait is short.
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }
    m_job.reset();
    if (m_dialog)
        m_dialog->deleteLater();
    m_action->setEnabled(true);
    // A cancelled render is recognised by how its message begins, so that wording must stay in
    // step with the text tested here. It gets no box, but finished is still emitted.
    if (written || !message.startsWith(QLatin1String("The render was cancelled"))) {
        auto *box = new QMessageBox(written ? QMessageBox::Information : QMessageBox::Critical,
                                    QStringLiteral("Cuevox"), written ? message : ErrorBoxText(message),
                                    QMessageBox::Ok, m_window);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // open() returns at once, so finished is emitted while the box may still be showing; the
        // box deletes itself when closed.
        box->open();
    }
    emit finished(written, message);
}
