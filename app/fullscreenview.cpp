/*
 * Draws the newest frame it was given, fitted and centred on black, with the caption on top. New
 * frames and captions are only stored and a repaint asked for; the drawing happens in paintEvent.
 * Escape, Space, a double-click and a close request become signals, and the view leaves the screen
 * only when their receiver acts.
 */
#include "app/fullscreenview.h"

#include "app/captionband.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>

TFullScreenView::TFullScreenView(QWidget *window) : QWidget(nullptr)
{
    setWindowTitle(window->windowTitle());
    setAccessibleName(tr("Full screen video"));
    // Qt no longer clears the background, so paintEvent must cover the whole area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    addActions(window->actions());
}

void TFullScreenView::showFrame(const QImage &frame)
{
    m_frame = frame;
    update();
}

void TFullScreenView::setCaption(const QString &text)
{
    if (m_caption == text)
        return;
    m_caption = text;
    update();
}

void TFullScreenView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!m_frame.isNull()) {
        // Frames come at the screen's size with their bars; any other is
        // fitted at its own shape.
        const QSize fitted = m_frame.size().scaled(size(), Qt::KeepAspectRatio);
        // A 640x480 frame on a 1920x1080 view becomes 1440x1080, with 240 black pixels on either
        // side.
        QRect target(QPoint(), fitted);
        target.moveCenter(rect().center());
        painter.drawImage(target, m_frame);
    }
    PaintCaptionBand(painter, rect(), m_caption);
}

void TFullScreenView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        emit leaveRequested();
    else if (event->key() == Qt::Key_Space)
        emit playPauseRequested();
    else
        QWidget::keyPressEvent(event);
}

void TFullScreenView::mouseDoubleClickEvent(QMouseEvent *)
{
    emit leaveRequested();
}

// Closed by the window manager: back to the window, which stays.
void TFullScreenView::closeEvent(QCloseEvent *event)
{
    event->ignore();
    emit leaveRequested();
}
