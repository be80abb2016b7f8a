#include "app/panelmenu.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QWidget>

TPanelMenu::TPanelMenu(QWidget *panel, QWidget *window)
    : QObject(window), m_panel(panel), m_window(window), m_menu(new QMenu(window))
{
    m_menu->setAccessibleName(tr("Video menu"));
    connect(addAction(tr("Open video…"), QKeySequence(Qt::CTRL | Qt::Key_O)), &QAction::triggered, this,
            &TPanelMenu::openVideoRequested);
    connect(addAction(tr("Open script…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)), &QAction::triggered,
            this, &TPanelMenu::openScriptRequested);
    connect(addAction(tr("Check script…"), QKeySequence()), &QAction::triggered, this,
            &TPanelMenu::checkScriptRequested);

    panel->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(panel, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { m_menu->popup(m_panel->mapToGlobal(at)); });
    // The focus is on the buttons or the slider, never on the panel, so the
    // keyboard's menu keys are the window's.
    for (const QKeySequence &key : {QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10)}) {
        auto *opener = new QAction(window);
        opener->setShortcut(key);
        connect(opener, &QAction::triggered, this, &TPanelMenu::popupAtPanel);
        window->addAction(opener);
    }
}

QAction *TPanelMenu::addAction(const QString &text, const QKeySequence &key)
{
    QAction *action = m_menu->addAction(text);
    action->setShortcut(key);
    // Shown beside the item and read out with it by screen readers.
    action->setShortcutVisibleInContextMenu(true);
    m_window->addAction(action);
    return action;
}

void TPanelMenu::popupAtPanel()
{
    m_menu->popup(m_panel->mapToGlobal(m_panel->rect().center()));
    // Opened from the keyboard: the first item is active at once, so a
    // screen reader says where the user is.
    m_menu->setActiveAction(m_menu->actions().value(0));
}
