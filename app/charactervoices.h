#pragma once

#include "cue/cuevoice.h"

#include <QObject>
#include <QStringList>

class QMenu;

// A voice for each character of the script (DAPT's ttm:agent, WebVTT's
// <v Name>), chosen in the voice menu: "Voices of the characters", one
// submenu per character listing the speech service's voices. Choices made
// here are remembered; --voice-for names win over them for that run.
class TCharacterVoices : public QObject
{
    Q_OBJECT
public:
    TCharacterVoices(QMenu *voiceMenu, QObject *parent);

    // The voices given on the command line, joined to the remembered ones.
    void setGiven(const VoicesFor &given);
    // The script's characters, in the order they first speak.
    void setCharacters(const QStringList &characters);
    // The voices the speech service offers.
    void setVoices(const QStringList &voices);
    const VoicesFor &voicesFor() const { return m_voicesFor; }

signals:
    // The voices for characters and languages now in force.
    void voicesForChanged(const VoicesFor &voicesFor);
    // A choice was made: a few words to say.
    void chosen(const QString &what);
    // The menu opens: the service's voices are wanted.
    void voicesWanted();

private:
    void rebuild();

    QMenu *m_menu;
    VoicesFor m_voicesFor;
    QStringList m_characters;
    QStringList m_voices;
};
