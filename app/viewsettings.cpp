/*
 * Keeps the listener's choices in per-user settings, through a QSettings object opened for each
 * use and dropped after it. Ranges are enforced on loading, not on saving, so an edited file
 * cannot bring in a value out of bounds. Character voices share one key holding a list, and a
 * change to one rewrites the whole list.
 */
#include "app/viewsettings.h"

#include <QSettings>
#include <algorithm>

namespace {
QSettings Store()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("cuevox"),
                     QStringLiteral("cuevox"));
}
} // namespace

TViewSettings TViewSettings::load()
{
    TViewSettings settings;
    const QSettings store = Store();
    // Left empty when the key is absent, so duckDbFor() can tell "never chosen" from a chosen 0; a
    // stored 6 becomes 0.
    if (store.contains("duckDb"))
        settings.duckDb = std::clamp(store.value("duckDb").toInt(), DuckDbMin, 0);
    settings.extendedDescription = store.value("extendedDescription", false).toBool();
    settings.rate = std::clamp(store.value("voice/rate", 0).toInt(), -100, 100);
    settings.pitch = std::clamp(store.value("voice/pitch", 0).toInt(), -100, 100);
    // A missing volume gives 100, but one that is not a number gives 0, as toInt() does on
    // failure; 250 is cut to 100.
    settings.voiceVolume = std::clamp(store.value("voice/volume", 100).toInt(), -100, 100);
    settings.voice = store.value("voice/name").toString();
    settings.captions = store.value("captions", false).toBool();
    settings.preferDescribedAudio = store.value("preferDescribedAudio", false).toBool();
    return settings;
}

void TViewSettings::save() const
{
    QSettings store = Store();
    // Ducking is saved only once chosen, so the run's own default holds
    // until then.
    if (duckDb)
        store.setValue("duckDb", *duckDb);
    store.setValue("extendedDescription", extendedDescription);
    store.setValue("voice/rate", rate);
    store.setValue("voice/pitch", pitch);
    store.setValue("voice/volume", voiceVolume);
    store.setValue("voice/name", voice);
    store.setValue("captions", captions);
    store.setValue("preferDescribedAudio", preferDescribedAudio);
}

// Kept as "NAME=VOICE" entries, as --voice-for takes them: a character's
// name may hold what a settings key may not.
VoicesFor LoadCharacterVoices()
{
    VoicesFor voices;
    for (const QString &entry : Store().value("characterVoices").toStringList())
        ParseVoiceFor(entry, voices);
    return voices;
}

void SaveCharacterVoice(const QString &character, const QString &voice)
{
    VoicesFor voices = LoadCharacterVoices();
    if (voice.isEmpty())
        voices.remove(character);
    else
        voices.insert(character, voice);
    QStringList entries;
    for (auto it = voices.cbegin(); it != voices.cend(); ++it)
        entries << it.key() + u'=' + it.value();
    // Sorted so the saved order does not depend on how the map is walked.
    entries.sort();
    Store().setValue("characterVoices", entries);
}
