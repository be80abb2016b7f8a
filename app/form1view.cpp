// TForm1's ways of showing the video other than the panel: full screen.
// Kept apart from the window's construction and its cue clock.

#include "app/form1.h"

#include "app/fullscreenview.h"
#include "app/panel.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

void TForm1::setFullScreen(bool on)
{
    if (on == isFullScreenView())
        return;
    TMediaDevice &device = MediaPlayer1->device();
    if (on) {
        m_fullScreenView = new TFullScreenView(this);
        m_fullScreenView->setCaption(Panel1->description());
        connect(&device, &TMediaDevice::frameReady, m_fullScreenView, &TFullScreenView::showFrame);
        connect(m_fullScreenView, &TFullScreenView::leaveRequested, this, [this] { setFullScreen(false); });
        connect(m_fullScreenView, &TFullScreenView::playPauseRequested, this, [this] {
            MediaPlayer1->press(MediaPlayer1->mode() == TMediaDevice::Mode::Stopped ? btPlay : btPause);
        });
        m_fullScreenView->setScreen(screen());
        m_fullScreenView->showFullScreen();
        // Frames made at the screen's size: sharp, and scaled in one pass.
        device.setDestination(QRect(QPoint(), screen()->geometry().size() * screen()->devicePixelRatio()));
        m_fullScreenView->activateWindow();
        m_fullScreenView->setFocus();
        return;
    }
    device.setDestination(QRect(1, 1, Panel1->width() - 1, Panel1->height() - 1));
    delete m_fullScreenView;
    m_fullScreenView = nullptr;
    activateWindow();
}

// A double-click on the picture goes to full screen, as in every player.
bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Panel1 && event->type() == QEvent::MouseButtonDblClick) {
        setFullScreen(true);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
