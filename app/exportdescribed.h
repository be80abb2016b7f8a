#pragma once

#include "app/viewsettings.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <memory>

class QAction;
class QMenu;
class QProgressBar;
class QThread;
class QWidget;
class RenderJob;

// "Export described version…": the open video and script rendered into a
// file chosen in a save dialog, as cuevox --render writes it, with the
// listener's choices. The render runs on a worker thread; a progress dialog
// that does not block the window shows the percentage and the time left
// (its bar has an accessible name and value) and cancels at any moment.
class TExportDescribed : public QObject
{
    Q_OBJECT
public:
    // Adds the item (Ctrl+Shift+E) to the menu; its key works without it.
    TExportDescribed(QMenu *menu, QWidget *window);
    ~TExportDescribed() override;

    // Asks where to write, then renders.
    // With no script, `textTrack` is the video's text track being spoken
    // (its place among the file's text tracks), or -1.
    void start(const QString &video, const QString &script, const TViewSettings &settings, int textTrack = -1);
    // Renders into output without asking.
    void startTo(const QString &output, const QString &video, const QString &script, const TViewSettings &settings,
                 int textTrack = -1);
    bool running() const { return m_thread != nullptr; }
    // The voices of characters and languages playback uses, for the next render.
    void setVoicesFor(const VoicesFor &voicesFor) { m_voicesFor = voicesFor; }
    QProgressDialog *progressDialog() const { return m_dialog; }

signals:
    // The item or its key: the window answers with start().
    void requested();
    // The render ended: written, or why not ("The render was cancelled.").
    // A box says so too, without blocking the window, unless cancelled.
    void finished(bool written, const QString &message);

private:
    void showProgress(int percent);
    void done(bool written, const QString &message);

    QWidget *m_window;
    QAction *m_action;
    QPointer<QProgressDialog> m_dialog;
    QProgressBar *m_bar = nullptr;
    QThread *m_thread = nullptr;
    std::shared_ptr<RenderJob> m_job;
    QElapsedTimer m_elapsed;
    VoicesFor m_voicesFor;
};
