/*
 * Paints the current video frame, or the caption while there is none, and the description band
 * after it. The setters store what they are given, and paintEvent() draws from that stored state.
 * A valid destination rectangle places the picture; otherwise it fills the contents.
 */
#include "app/panel.h"

#include "app/accessibility.h"
#include "app/captionband.h"

#include <QAccessible>
#include <QPainter>

TPanel::TPanel(const QString &caption, QWidget *parent) : QFrame(parent), m_caption(caption)
{
    InstallAccessibility();
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
}

void TPanel::setCaption(const QString &caption)
{
    m_caption = caption;
    update();
}

void TPanel::setVideoName(const QString &name)
{
    if (m_videoName == name)
        return;
    m_videoName = name;
    // The video name is not painted, so only screen readers are told and no repaint is asked for.
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void TPanel::setDescription(const QString &text)
{
    if (m_description == text)
        return;
    m_description = text;
    setAccessibleDescription(text);
    update();
}

void TPanel::setDestination(const QRect &rect)
{
    m_destination = rect;
    update();
}

void TPanel::showFrame(const QImage &frame)
{
    m_frame = frame;
    // This has to be the same rectangle paintEvent() picks, or part of the old picture would stay
    // on screen.
    update(m_destination.isValid() ? m_destination : contentsRect());
}

void TPanel::clearFrame()
{
    m_frame = QImage();
    update();
}

void TPanel::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    if (m_frame.isNull()) {
        painter.drawText(contentsRect(), Qt::AlignCenter, m_caption);
        PaintCaptionBand(painter, contentsRect(), m_description);
        return;
    }
    const QRect target = m_destination.isValid() ? m_destination : contentsRect();
    // Frames normally arrive at the destination size already; scale only
    // the odd one that was made before the destination changed.
    if (m_frame.size() == target.size())
        painter.drawImage(target.topLeft(), m_frame);
    else
        painter.drawImage(target, m_frame);
    // Painted last, so that the picture does not cover it, and given the picture's rectangle
    // rather than the whole panel.
    PaintCaptionBand(painter, target, m_description);
}
