#pragma once

#include "cue/timedcue.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

// Voices given by the user for a character ("NARRATOR") or a language
// ("fr", "de-CH"), by the voice's name in the speech service.
using VoicesFor = QHash<QString, QString>;

// The voice a cue asks for: a language for the service to find a voice of,
// and a voice by name where the user gave one. Both empty: the voice as
// chosen for the whole script.
struct CueVoice
{
    QString language;
    QString name;
    bool operator==(const CueVoice &other) const { return language == other.language && name == other.name; }
    bool operator!=(const CueVoice &other) const { return !(*this == other); }
};

// The character's voice first, then the voice for the cue's language, then
// for its primary language ("fr" for "fr-CA"); the language goes with it
// in any case.
CueVoice ChooseCueVoice(const TimedCue &cue, const VoicesFor &voicesFor);

// Reads "NAME=VOICE"; false when there is no '=' or either side is empty.
bool ParseVoiceFor(const QString &text, VoicesFor &voicesFor);

// The characters a script names (DAPT's ttm:agent, WebVTT's <v Name>), each
// once, in the order they first speak.
QStringList CharactersOf(const std::vector<TimedCue> &cues);
