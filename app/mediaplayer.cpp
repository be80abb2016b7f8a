/*
 * Draws and drives a two-button transport bar over a media device it owns. A click goes through
 * press(), where a listener may cancel it, to runAction(), which calls the device; updateButtons()
 * then reads the device's mode back, so the buttons keep no play state of their own. Frames go
 * straight from the device to the display panel once open() has connected them, so setDisplay()
 * has to come before open(), and close() cuts that connection again.
 */
#include "app/mediaplayer.h"

#include "app/accessibility.h"
#include "app/errorbox.h"
#include "app/panel.h"

#include <QAccessible>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

TMPButton::TMPButton(TMPBtnType kind, const QString &name, QWidget *parent)
    : QAbstractButton(parent), m_kind(kind)
{
    // Before anything asks for this button's accessible interface.
    InstallAccessibility();
    setAccessibleName(name);
    setToolTip(name);
    setFocusPolicy(Qt::StrongFocus);
}

void TMPButton::setUsable(bool usable)
{
    // Refreshes come often with nothing changed; returning here spares screen readers a false
    // announcement.
    if (m_usable == usable)
        return;
    m_usable = usable;
    // Screen readers hear a greyed button as unavailable.
    QAccessible::State changed;
    // The event says which state changed, not its new value, so disabled is set both when the
    // button greys and when it comes back.
    changed.disabled = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
    update();
}

void TMPButton::mousePressEvent(QMouseEvent *event)
{
    // The base class never sees this press, so the button does not go down and no click follows;
    // ignore() lets the event go on to the parent.
    if (!m_usable) {
        event->ignore();
        return;
    }
    QAbstractButton::mousePressEvent(event);
}

void TMPButton::keyPressEvent(QKeyEvent *event)
{
    // Left and Right move between the buttons of the bar, as on any button bar.
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        // Kinds compare by their enum order: Right on Play (0) finds Pause (1). The first match
        // wins, which with two buttons is also the nearest.
        for (auto *sibling : parentWidget()->findChildren<TMPButton *>(Qt::FindDirectChildrenOnly)) {
            const bool wanted = event->key() == Qt::Key_Left ? sibling->kind() < m_kind
                                                             : sibling->kind() > m_kind;
            if (wanted) {
                sibling->setFocus(Qt::TabFocusReason);
                return;
            }
        }
        // Right on Pause finds no match and ends here, without wrapping round. The base class
        // would move the focus by its own rules for arrow keys.
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void TMPButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPalette &pal = palette();
    const QRect r = rect();
    const bool sunken = isDown();
    painter.fillRect(r, pal.color(QPalette::Button));
    painter.setPen(sunken ? pal.color(QPalette::Shadow) : pal.color(QPalette::Light));
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(sunken ? pal.color(QPalette::Light) : pal.color(QPalette::Shadow));
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());

    // The glyph takes the middle third each way: a 30 by 30 button leaves a 10 by 10 glyph at 10,
    // 10. It shifts one pixel down and right while pressed.
    const QRect glyph = r.adjusted(r.width() / 3, r.height() / 3, -r.width() / 3, -r.height() / 3)
                            .translated(sunken ? 1 : 0, sunken ? 1 : 0);
    if (m_usable) {
        paintGlyph(painter, glyph, m_kind == btPlay ? QColor(0, 128, 0) : pal.color(QPalette::ButtonText));
    } else {
        // The light copy goes first, one pixel off, so that the dark one on top leaves only its
        // edge showing and looks engraved.
        paintGlyph(painter, glyph.translated(1, 1), pal.color(QPalette::Light));
        paintGlyph(painter, glyph, pal.color(QPalette::Dark));
    }
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = r.adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void TMPButton::paintGlyph(QPainter &painter, const QRect &area, const QColor &color) const
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    if (m_kind == btPlay) {
        // QRect::right() is the last pixel inside, so 1 is added to reach the true edge: left 10
        // and width 10 give 19, and the tip lies at 20.
        const QPointF triangle[] = {area.topLeft(), area.bottomLeft(),
                                    QPointF(area.right() + 1, area.center().y() + 0.5)};
        painter.drawPolygon(triangle, 3);
    } else {
        // For a glyph 10 wide at left 10, each bar is 3 wide, and the second starts at 19 + 1 - 3
        // = 17. A tiny glyph still gets bars of 2.
        const int bar = qMax(2, area.width() / 3);
        painter.drawRect(QRect(area.left(), area.top(), bar, area.height()));
        painter.drawRect(QRect(area.right() + 1 - bar, area.top(), bar, area.height()));
    }
}

TMediaPlayer::TMediaPlayer(std::unique_ptr<TMediaDevice> device, QWidget *parent)
    : QWidget(parent),
      m_device(std::move(device)),
      m_play(new TMPButton(btPlay, tr("Play"), this)),
      m_pause(new TMPButton(btPause, tr("Pause"), this))
{
    setFocusProxy(m_play);
    setAccessibleName(tr("Transport"));
    // The window the bar is placed in is the player's window.
    if (parent)
        InstallAccessibility(window());
    for (auto *button : {m_play, m_pause})
        connect(button, &QAbstractButton::clicked, this, [this, button] { press(button->kind()); });
    connect(m_device.get(), &TMediaDevice::endOfMedia, this, &TMediaPlayer::updateButtons);
    connect(m_device.get(), &TMediaDevice::failed, this, &ShowErrorBox);
    updateButtons();
}

TMediaPlayer::~TMediaPlayer()
{
    // Runs while the buttons and the device still exist, as close() uses both.
    close();
}

TMPButton *TMediaPlayer::button(TMPBtnType kind) const
{
    return kind == btPlay ? m_play : kind == btPause ? m_pause : nullptr;
}

void TMediaPlayer::resizeEvent(QResizeEvent *)
{
    // Two buttons sharing one pixel column: 29 + 29 - 1 = 57.
    const int width = (this->width() + 1) / 2;
    m_play->setGeometry(0, 0, width, height());
    m_pause->setGeometry(width - 1, 0, width, height());
}

void TMediaPlayer::setDisplay(TPanel *display)
{
    m_display = display;
}

void TMediaPlayer::open()
{
    // Connected before the device opens, so a frame sent while opening is not missed. Opening
    // another file comes through here again, and the unique connection keeps each frame from being
    // shown twice.
    if (m_display)
        connect(m_device.get(), &TMediaDevice::frameReady, m_display.data(), &TPanel::showFrame,
                Qt::UniqueConnection);
    m_device->open(m_fileName);
    if (m_display)
        m_display->setVideoName(QFileInfo(m_fileName).fileName());
    updateButtons();
}

void TMediaPlayer::close()
{
    m_device->close();
    if (m_display) {
        // Cut off before the frame is cleared, so that a frame sent later does not bring the
        // picture back.
        disconnect(m_device.get(), nullptr, m_display.data(), nullptr);
        m_display->clearFrame();
        m_display->setVideoName(QString());
    }
    updateButtons();
}

void TMediaPlayer::setDisplayRect(const QRect &rect)
{
    m_device->setDestination(rect);
    if (m_display)
        m_display->setDestination(rect);
}

void TMediaPlayer::press(TMPBtnType kind)
{
    RunGuarded([this, kind] {
        bool doDefault = true;
        // doDefault goes out by reference, so a listener has to run before emit returns, as a
        // direct connection does, for its change to count.
        emit click(this, kind, doDefault);
        if (doDefault)
            runAction(kind);
    });
}

// A greyed button can still get here by Space or through press(), so the device may be called in
// any mode. Kinds other than Play and Pause only refresh the buttons.
void TMediaPlayer::runAction(TMPBtnType kind)
{
    if (kind == btPlay) {
        m_device->play();
    } else if (kind == btPause) {
        if (m_device->mode() == TMediaDevice::Mode::Paused)
            m_device->resume();
        else
            m_device->pause();
    }
    updateButtons();
}

void TMediaPlayer::updateButtons()
{
    const auto mode = m_device->mode();
    // Paused enables both buttons: Play, and Pause as the way to resume. In modes other than these
    // three both are greyed.
    m_play->setUsable(mode == TMediaDevice::Mode::Stopped || mode == TMediaDevice::Mode::Paused);
    m_pause->setUsable(mode == TMediaDevice::Mode::Playing || mode == TMediaDevice::Mode::Paused);
}
