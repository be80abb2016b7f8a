/*
 * Builds the menu items for described viewing and keeps the current settings that they edit. A
 * triggered item changes m_settings first and then passes through emitChange, which sends the
 * whole settings together with the words that describe the change. Settings and voices that come
 * from outside go the other way, through setSettings and setVoices, and only refresh what the menu
 * shows.
 */
#include "app/describeactions.h"

#include <QAction>
#include <QActionGroup>
#include <QKeySequence>
#include <QMenu>
#include <QWidget>

#include <algorithm>

TDescribeActions::TDescribeActions(QMenu *menu, QWidget *window, const TViewSettings &settings)
    : QObject(window), m_window(window), m_settings(settings)
{
    menu->addSeparator();
    m_extended = add(menu, tr("Extended description"), QKeySequence(Qt::CTRL | Qt::Key_E));
    m_extended->setCheckable(true);
    m_extended->setChecked(m_settings.extendedDescription);
    // Connected to triggered, not toggled: setChecked in setSettings doesn't emit triggered, so
    // showing settings from outside isn't reported as a user's change.
    connect(m_extended, &QAction::triggered, this, [this](bool on) {
        m_settings.extendedDescription = on;
        emitChange(on ? tr("Extended description on") : tr("Extended description off"));
    });
    m_captions = add(menu, tr("Description as text"), QKeySequence(Qt::Key_F2));
    m_captions->setCheckable(true);
    m_captions->setChecked(m_settings.captions);
    connect(m_captions, &QAction::triggered, this, [this](bool on) {
        m_settings.captions = on;
        emitChange(on ? tr("Description as text on") : tr("Description as text off"));
    });

    // Function keys: the same on every keyboard layout, and free of the
    // screen reader's own combinations.
    addDuckStep(menu, tr("Less ducking"), QKeySequence(Qt::Key_F3), 2);
    // Steps are in decibels at or below 0, so a negative step ducks more: -6 becomes -8 here and
    // -4 with the item above.
    addDuckStep(menu, tr("More ducking"), QKeySequence(Qt::Key_F4), -2);
    QMenu *voice = m_voice = menu->addMenu(tr("Voice"));
    addStep(voice, tr("Slower"), QKeySequence(Qt::Key_F5), &TViewSettings::rate, -10, -100, 100, tr("Rate"));
    addStep(voice, tr("Faster"), QKeySequence(Qt::Key_F6), &TViewSettings::rate, 10, -100, 100, tr("Rate"));
    addStep(voice, tr("Lower"), QKeySequence(Qt::Key_F7), &TViewSettings::pitch, -10, -100, 100, tr("Pitch"));
    addStep(voice, tr("Higher"), QKeySequence(Qt::Key_F8), &TViewSettings::pitch, 10, -100, 100, tr("Pitch"));
    addStep(voice, tr("Softer"), QKeySequence(Qt::Key_F9), &TViewSettings::voiceVolume, -10, -100, 100,
            tr("Voice volume"));
    addStep(voice, tr("Louder"), QKeySequence(Qt::Key_F10), &TViewSettings::voiceVolume, 10, -100, 100,
            tr("Voice volume"));
    m_voiceMenu = voice->addMenu(tr("Choose a voice"));
    connect(m_voiceMenu, &QMenu::aboutToShow, this, &TDescribeActions::voicesWanted);
    m_voiceGroup = new QActionGroup(this);
    // Needs m_voiceMenu and m_voiceGroup to exist already. It puts the default voice in the
    // submenu until a list of voices arrives.
    setVoices({});

    menu->addSeparator();
    connect(add(menu, tr("Keys…"), QKeySequence(Qt::Key_F1)), &QAction::triggered, this,
            &TDescribeActions::keysRequested);
}

QAction *TDescribeActions::add(QMenu *menu, const QString &text, const QKeySequence &key)
{
    QAction *action = menu->addAction(text);
    action->setShortcut(key);
    action->setShortcutVisibleInContextMenu(true);
    // The window holds the action too, so its key works while the menu is closed.
    m_window->addAction(action);
    return action;
}

void TDescribeActions::addStep(QMenu *menu, const QString &text, const QKeySequence &key,
                               int TViewSettings::*field, int step, int min, int max, const QString &name)
{
    // The captured member pointer picks the setting, so one handler serves rate, pitch and volume.
    // The value is read at each press, and the sum is clamped: 95 with a step of 10 gives 100.
    connect(add(menu, text, key), &QAction::triggered, this, [=] {
        int &value = m_settings.*field;
        value = std::clamp(value + step, min, max);
        emitChange(QStringLiteral("%1 %2").arg(name).arg(value));
    });
}

// Ducking steps from what is heard: in the default run that is none until
// the listener chooses.
void TDescribeActions::addDuckStep(QMenu *menu, const QString &text, const QKeySequence &key, int step)
{
    connect(add(menu, text, key), &QAction::triggered, this, [=] {
        const int value = std::clamp(m_settings.duckDbFor(m_defaultRun) + step, TViewSettings::DuckDbMin, 0);
        // From here on the setting holds an explicit choice, even when the clamped value equals
        // the one in force before.
        m_settings.duckDb = value;
        emitChange(tr("Ducking %1").arg(value));
    });
}

void TDescribeActions::setSettings(const TViewSettings &settings)
{
    m_settings = settings;
    m_extended->setChecked(settings.extendedDescription);
    m_captions->setChecked(settings.captions);
    // Rebuilds the voice items from the stored list, so that the check mark moves to the voice in
    // the new settings.
    setVoices(m_voices);
}

void TDescribeActions::setVoices(const QStringList &voices)
{
    m_voices = voices;
    // Clearing the menu deletes the items it owns, which also leave the action group; the list is
    // then built anew without duplicates.
    m_voiceMenu->clear();
    const auto addVoice = [this](const QString &text, const QString &name) {
        QAction *action = m_voiceMenu->addAction(text);
        action->setCheckable(true);
        // A chosen voice that isn't in the list leaves no item checked, while m_settings.voice
        // keeps its name.
        action->setChecked(name == m_settings.voice);
        m_voiceGroup->addAction(action);
        connect(action, &QAction::triggered, this, [this, name, text] {
            m_settings.voice = name;
            emitChange(text);
        });
    };
    addVoice(tr("Default voice"), QString());
    for (const QString &voice : voices)
        addVoice(voice, voice);
}

void TDescribeActions::emitChange(const QString &what)
{
    emit changed(m_settings, what);
}
