#pragma once

#include "cue/ducking.h"
#include "cue/cuevoice.h"

#include <QString>
#include <optional>

// The listener's choices for described viewing. They persist between runs in
// the desktop's per-user settings file (~/.config/cuevox/cuevox.conf), which
// is written only when the user changes one of them from the window.
struct TViewSettings
{
    // How far the video's sound is lowered under the voice: 0 (off) to -20;
    // none when the listener never chose, and the run's default applies.
    std::optional<int> duckDb;
    // The video pauses while a description runs into the next cue.
    bool extendedDescription = false;
    // The voice, on speech-dispatcher's scales: rate and pitch -100..100,
    // volume -100..100; the voice's name, or empty for the default.
    int rate = 0;
    int pitch = 0;
    int voiceVolume = 100;
    QString voice;
    // The description shown as text over the picture.
    bool captions = false;
    // A video's audio description track plays by default when no script is
    // spoken over it.
    bool preferDescribedAudio = false;

    static constexpr int DuckDbMin = Ducking::MinDb;
    // Ducking unless chosen otherwise, for a video the listener named. The
    // default run plays movie.wmv at the slider's level alone.
    static constexpr int DuckDbDefault = -8;

    // What was saved, or the defaults. Reading writes nothing.
    static TViewSettings load();
    void save() const;

    // The ducking in dB, in the default run or another.
    int duckDbFor(bool defaultRun) const { return duckDb.value_or(defaultRun ? 0 : DuckDbDefault); }
    // The gain the video's sound takes while the voice speaks.
    double duckGain(bool defaultRun) const { return Ducking::Gain(duckDbFor(defaultRun)); }
};

// The voices chosen in the window for characters, by name; remembered as the
// other choices are.
VoicesFor LoadCharacterVoices();
// An empty voice forgets the character's.
void SaveCharacterVoice(const QString &character, const QString &voice);
