/*
 * Moves the picture between the window's panel and a separate full-screen view that exists only
 * while full screen is on, so the view pointer doubles as the state. Going in creates the view,
 * connects the device's frames and the view's requests, then asks the device for frames at the
 * screen's size; going out restores the panel's size and deletes the view. The panel keeps the
 * caption text at all times, so a new view can take it from there.
 */
#include "app/fullscreenswitch.h"

#include "app/fullscreenview.h"
#include "app/mediaplayer.h"
#include "app/panel.h"

#include <QEvent>
#include <QScreen>

TFullScreenSwitch::TFullScreenSwitch(TMediaPlayer *player, TPanel *panel, QWidget *window)
    : QObject(window), m_player(player), m_panel(panel), m_window(window)
{
    m_panel->installEventFilter(this);
}

TFullScreenSwitch::~TFullScreenSwitch()
{
    // The view is made without a Qt parent, so the window does not delete it.
    delete m_view;
}

void TFullScreenSwitch::setFullScreen(bool on)
{
    // Without this a second request to enter would overwrite the pointer and leak the first view.
    if (on == isFullScreen())
        return;
    TMediaDevice &device = m_player->device();
    if (on) {
        m_view = new TFullScreenView(m_window);
        m_view->setCaption(m_panel->description());
        connect(&device, &TMediaDevice::frameReady, m_view, &TFullScreenView::showFrame);
        connect(m_view, &TFullScreenView::leaveRequested, this, [this] { setFullScreen(false); });
        connect(m_view, &TFullScreenView::playPauseRequested, this, [this] {
            m_player->press(m_player->mode() == TMediaDevice::Mode::Stopped ? btPlay : btPause);
        });
        QScreen *screen = m_window->screen();
        m_view->setScreen(screen);
        m_view->showFullScreen();
        // Frames made at the screen's size: sharp, and scaled in one pass.
        device.setDestination(QRect(QPoint(), screen->geometry().size() * screen->devicePixelRatio()));
        m_view->activateWindow();
        m_view->setFocus();
        return;
    }
    device.setDestination(QRect(1, 1, m_panel->width() - 1, m_panel->height() - 1));
    delete m_view;
    m_view = nullptr;
    m_window->activateWindow();
}

void TFullScreenSwitch::setCaption(const QString &text)
{
    m_panel->setDescription(text);
    if (m_view)
        m_view->setCaption(text);
}

// A double-click on the picture goes to full screen, as in every player.
bool TFullScreenSwitch::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_panel && event->type() == QEvent::MouseButtonDblClick) {
        setFullScreen(true);
        return true;
    }
    return QObject::eventFilter(watched, event);
}
