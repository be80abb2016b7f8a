#include "app/accessibility.h"

#include "app/mediaplayer.h"
#include "app/panel.h"
#include "app/volumeaccessible.h"

#include <QAccessibleWidget>
#include <QAction>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>

namespace {

QList<QPointer<QWidget>> &PlayerWindows()
{
    static QList<QPointer<QWidget>> windows;
    return windows;
}

// The player's window: a frame, which screen readers announce as a window
// and whose activation they follow; Qt makes a plain top-level widget a
// filler. Hidden children are left out: they show nothing to anyone.
class PlayerWindowAccessible : public QAccessibleWidget
{
public:
    explicit PlayerWindowAccessible(QWidget *window) : QAccessibleWidget(window, QAccessible::Window) {}

    int childCount() const override { return shownChildren().size(); }

    QAccessibleInterface *child(int index) const override
    {
        const QList<QWidget *> children = shownChildren();
        if (index < 0 || index >= children.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(children.at(index));
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child || !child->object() || !child->object()->isWidgetType())
            return -1;
        return shownChildren().indexOf(static_cast<QWidget *>(child->object()));
    }

private:
    QList<QWidget *> shownChildren() const
    {
        QList<QWidget *> shown;
        for (QObject *object : widget()->children()) {
            auto *child = qobject_cast<QWidget *>(object);
            if (child && !child->isWindow() && !child->isHidden())
                shown << child;
        }
        return shown;
    }
};

// A transport button: unavailable while greyed. The widget itself stays
// enabled so that the keyboard reaches it, which Qt would report as usable.
class TransportButtonAccessible : public QAccessibleWidget
{
public:
    explicit TransportButtonAccessible(TMPButton *button) : QAccessibleWidget(button, QAccessible::Button) {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.disabled = state.disabled || !button()->usable();
        state.pressed = button()->isDown();
        return state;
    }

    QString text(QAccessible::Text kind) const override
    {
        // Qt falls back on the tooltip, which only repeats the name.
        if (kind == QAccessible::Description)
            return widget()->accessibleDescription();
        return QAccessibleWidget::text(kind);
    }

    QStringList actionNames() const override
    {
        return QStringList(pressAction()) + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &name) override
    {
        // As Space does; the click comes after the call has returned, so an
        // error box it opens cannot hold the screen reader's call.
        if (name == pressAction())
            button()->animateClick();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    TMPButton *button() const { return static_cast<TMPButton *>(widget()); }
};

// The bar around the buttons: a tool bar. Qt would report it focused while a
// button has the focus, as the bar's focus proxy.
class TransportBarAccessible : public QAccessibleWidget
{
public:
    explicit TransportBarAccessible(TMediaPlayer *bar) : QAccessibleWidget(bar, QAccessible::ToolBar) {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.focused = false;
        return state;
    }
};

// The video panel: a panel named by the video open in it, by its own
// accessible name while none is. (Qt makes a QFrame a second "frame".)
class VideoPanelAccessible : public QAccessibleWidget
{
public:
    explicit VideoPanelAccessible(TPanel *panel) : QAccessibleWidget(panel, QAccessible::Pane) {}

    QString text(QAccessible::Text kind) const override
    {
        const QString video = static_cast<TPanel *>(widget())->videoName();
        if (kind == QAccessible::Name && !video.isEmpty())
            return video;
        return QAccessibleWidget::text(kind);
    }
};

// An item of a menu, as Qt's own interface tells it, but for its key
// binding: AT-SPI's is "<mnemonic>;<full path>;<accelerator>", which Orca
// reads, where Qt gives the shortcut alone, which Orca takes for a path and
// does not say.
class MenuItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    MenuItemAccessible(QMenu *menu, QAction *action) : m_menu(menu), m_action(action) {}

    bool isValid() const override { return m_menu && m_action; }
    QObject *object() const override { return m_action; }
    QWindow *window() const override { return m_menu ? m_menu->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_menu); }
    int childCount() const override { return m_action->menu() ? 1 : 0; }

    QAccessibleInterface *child(int index) const override
    {
        return index == 0 && m_action->menu() ? QAccessible::queryAccessibleInterface(m_action->menu()) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && m_action->menu() && child->object() == m_action->menu() ? 0 : -1;
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        QAccessibleInterface *submenu = child(0);
        return submenu && submenu->rect().contains(x, y) ? submenu : nullptr;
    }

    QString text(QAccessible::Text kind) const override
    {
        // "&Open" is "Open", "A && B" is "A & B".
        static const QRegularExpression mnemonic(QStringLiteral("&(?!&)"));
        if (kind == QAccessible::Name)
            return QString(m_action->text()).remove(mnemonic);
        if (kind == QAccessible::Accelerator)
            return m_action->shortcut().toString(QKeySequence::NativeText);
        return QString();
    }

    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        return m_menu->actionGeometry(m_action).translated(m_menu->mapToGlobal(QPoint(0, 0)));
    }

    QAccessible::Role role() const override
    {
        return m_action->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.invisible = !m_menu->isVisible() || !m_action->isVisible();
        state.focused = m_menu->activeAction() == m_action;
        state.disabled = m_action->isSeparator() || !m_action->isEnabled();
        state.checkable = m_action->isCheckable();
        state.checked = m_action->isChecked();
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        if (m_action->isSeparator())
            return {};
        return {m_action->menu() ? showMenuAction() : pressAction()};
    }

    void doAction(const QString &name) override
    {
        if (!m_action->isEnabled())
            return;
        if (name == pressAction())
            m_action->trigger();
        else if (name == showMenuAction())
            m_menu->setActiveAction(m_action);
    }

    QStringList keyBindingsForAction(const QString &name) const override
    {
        const QString shortcut = m_action->shortcut().toString(QKeySequence::NativeText);
        if (!actionNames().contains(name) || shortcut.isEmpty())
            return {};
        return {QString(), QString(), shortcut};
    }

private:
    QPointer<QMenu> m_menu;
    QPointer<QAction> m_action;
};

QAccessibleInterface *CreateAccessible(const QString &, QObject *object)
{
    if (auto *action = qobject_cast<QAction *>(object)) {
        for (QObject *owner : action->associatedObjects())
            if (auto *menu = qobject_cast<QMenu *>(owner))
                return new MenuItemAccessible(menu, action);
        return nullptr;
    }
    if (auto *button = qobject_cast<TMPButton *>(object))
        return new TransportButtonAccessible(button);
    if (auto *bar = qobject_cast<TMediaPlayer *>(object))
        return new TransportBarAccessible(bar);
    if (auto *panel = qobject_cast<TPanel *>(object))
        return new VideoPanelAccessible(panel);
    auto *widget = qobject_cast<QWidget *>(object);
    if (widget && PlayerWindows().contains(widget))
        return new PlayerWindowAccessible(widget);
    return nullptr;
}

} // namespace

void InstallAccessibility(QWidget *window)
{
    static bool installed = false;
    if (!installed) {
        QAccessible::installFactory(&CreateAccessible);
        TVolumeAccessible::install();
        installed = true;
    }
    if (!window || PlayerWindows().contains(window))
        return;
    PlayerWindows().removeAll(nullptr);
    PlayerWindows() << window;
    QAccessibleInterface *made = QAccessible::queryAccessibleInterface(window);
    if (made && made->role() != QAccessible::Window)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}
