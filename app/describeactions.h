#pragma once

#include "app/viewsettings.h"

#include <QObject>
#include <QStringList>

class QAction;
class QActionGroup;
class QKeySequence;
class QMenu;
class QWidget;

// The listener's choices as items of the panel's menu, with keys that work
// anywhere in the window: ducking, extended description, the voice, the
// caption band and the list of keys. Emits each change the user makes.
class TDescribeActions : public QObject
{
    Q_OBJECT
public:
    TDescribeActions(QMenu *menu, QWidget *window, const TViewSettings &settings);

    const TViewSettings &settings() const { return m_settings; }
    // Shows these settings, without announcing a change.
    void setSettings(const TViewSettings &settings);
    // Whether the default run plays: its ducking is off until chosen.
    void setDefaultRun(bool defaultRun) { m_defaultRun = defaultRun; }
    // The voices the speech service offers, for the voice submenu.
    void setVoices(const QStringList &voices);
    // The "Voice" submenu, for what else chooses voices.
    QMenu *voiceMenu() const { return m_voice; }

signals:
    // The new settings, and a few words saying what changed.
    void changed(const TViewSettings &settings, const QString &what);
    void keysRequested();
    // The voice menu opens: the voices are wanted.
    void voicesWanted();

private:
    QAction *add(QMenu *menu, const QString &text, const QKeySequence &key);
    void addStep(QMenu *menu, const QString &text, const QKeySequence &key, int TViewSettings::*field, int step,
                 int min, int max, const QString &name);
    void addDuckStep(QMenu *menu, const QString &text, const QKeySequence &key, int step);
    void emitChange(const QString &what);

    QWidget *m_window;
    TViewSettings m_settings;
    bool m_defaultRun = false;
    QAction *m_extended;
    QAction *m_captions;
    QStringList m_voices;
    QMenu *m_voice;
    QMenu *m_voiceMenu;
    QActionGroup *m_voiceGroup;
};
