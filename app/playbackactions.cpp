/*
 * Fills the given menu with playback items and turns each trigger into a signal, leaving the
 * seeking and speaking to whoever is connected. The constructor adds the items in the order they
 * appear, through one helper that also gives them to the window. The object is the window's child
 * and is deleted with it.
 */
#include "app/playbackactions.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QWidget>

using namespace std::chrono_literals;

TPlaybackActions::TPlaybackActions(QMenu *menu, QWidget *window) : QObject(window), m_menu(menu), m_window(window)
{
    menu->addSeparator();
    // Ctrl with the arrows and Home: the plain keys keep their meaning on
    // the buttons and the slider.
    const struct
    {
        // Marked by QT_TR_NOOP in the table so the translation tools collect it; the loop's tr()
        // looks it up.
        const char *text;
        QKeySequence key;
        std::chrono::milliseconds delta;
    } steps[] = {
        {QT_TR_NOOP("Back 5 seconds"), QKeySequence(Qt::CTRL | Qt::Key_Left), -5s},
        {QT_TR_NOOP("Forward 5 seconds"), QKeySequence(Qt::CTRL | Qt::Key_Right), 5s},
        {QT_TR_NOOP("Back 30 seconds"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Left), -30s},
        {QT_TR_NOOP("Forward 30 seconds"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Right), 30s},
    };
    for (const auto &step : steps) {
        // Copied into the lambda by value, because the table is gone once the constructor returns.
        // -5s is held as -5000 ms.
        const std::chrono::milliseconds delta = step.delta;
        connect(add(tr(step.text), step.key), &QAction::triggered, this, [this, delta] { emit seekByRequested(delta); });
    }
    connect(add(tr("To the start"), QKeySequence(Qt::CTRL | Qt::Key_Home)), &QAction::triggered, this,
            &TPlaybackActions::seekToStartRequested);
    connect(add(tr("Previous cue"), QKeySequence(Qt::CTRL | Qt::Key_Up)), &QAction::triggered, this,
            [this] { emit cueRequested(false); });
    connect(add(tr("Next cue"), QKeySequence(Qt::CTRL | Qt::Key_Down)), &QAction::triggered, this,
            [this] { emit cueRequested(true); });
    connect(add(tr("Say the time"), QKeySequence(Qt::CTRL | Qt::Key_T)), &QAction::triggered, this,
            &TPlaybackActions::timeRequested);
    m_menu->addSeparator();
    connect(add(tr("Full screen"), QKeySequence(Qt::Key_F11)), &QAction::triggered, this,
            &TPlaybackActions::fullScreenRequested);
}

QAction *TPlaybackActions::add(const QString &text, const QKeySequence &key)
{
    QAction *action = m_menu->addAction(text);
    action->setShortcut(key);
    action->setShortcutVisibleInContextMenu(true);
    // The window holds the action too, or its key would not work while the menu is closed.
    m_window->addAction(action);
    return action;
}
