/*
 * Picks a voice for a cue from the user's table, fills that table from text, and lists a script's
 * characters; the functions share no state.
 */
#include "cue/cuevoice.h"

CueVoice ChooseCueVoice(const TimedCue &cue, const VoicesFor &voicesFor)
{
    CueVoice voice{cue.language, QString()};
    const QString primary = cue.language.section(u'-', 0, 0);
    for (const QString &key : {cue.agent, cue.language, primary}) {
        if (!key.isEmpty() && voicesFor.contains(key)) {
            voice.name = voicesFor.value(key);
            break;
        }
    }
    return voice;
}

bool ParseVoiceFor(const QString &text, VoicesFor &voicesFor)
{
    const qsizetype equals = text.indexOf(u'=');
    if (equals <= 0 || equals == text.size() - 1)
        return false;
    // Splits at the first '=', so the voice may hold another; a name given twice keeps the later
    // voice.
    voicesFor.insert(text.first(equals).trimmed(), text.sliced(equals + 1).trimmed());
    return true;
}

QStringList CharactersOf(const std::vector<TimedCue> &cues)
{
    QStringList characters;
    for (const TimedCue &cue : cues) {
        if (!cue.agent.isEmpty() && !characters.contains(cue.agent))
            characters << cue.agent;
    }
    return characters;
}
