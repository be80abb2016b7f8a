#pragma once

#include <QString>
#include <cstdint>
#include <future>
#include <vector>

// The voice's choices, on speech-dispatcher's scales as playback takes them.
struct OfflineVoiceSettings
{
    int rate = 0;       // -100..100
    int pitch = 0;      // -100..100
    int volume = 100;   // -100..100
    QString voice;      // an espeak-ng voice name or language ("en-gb"); empty: the default
};

// How one text asks to be spoken, in SSML's prosody forms ("fast", "slow",
// "+10%", "-2st", "120hz"), as playback hands them to the speech service;
// empty: the voice's own.
struct SpeechProsody
{
    QString rate;
    QString pitch;
    bool isEmpty() const { return rate.isEmpty() && pitch.isEmpty(); }
};

// The voice one text asks for, over the render's own: a voice by name
// ("French (France)", "gmw/de", "name+variant") or, failing that, a voice of
// a language (BCP 47, "fr-CA"); both empty: the settings' voice.
struct VoiceChoice
{
    QString name;
    QString language;
};

// Speech as espeak-ng makes it: mono, signed 16-bit, at its own rate.
struct SpeechSound
{
    std::vector<std::int16_t> samples;
    int sampleRate = 0;
};

// Speaks text into memory with libespeak-ng. espeak-ng keeps its state in
// globals and cannot be called from two threads, so one worker thread owns
// it for the whole process and every request of every OfflineVoice is
// queued to it; no other thread, the GUI's included, calls espeak-ng.
class OfflineVoice
{
public:
    // Starts espeak-ng on the worker if need be and checks the voice. Throws
    // Error("espeak-ng has no voice or language \"<name>\"…") for a voice it
    // lacks, or its own start-up failure.
    explicit OfflineVoice(const OfflineVoiceSettings &settings);
    ~OfflineVoice();
    OfflineVoice(const OfflineVoice &) = delete;
    OfflineVoice &operator=(const OfflineVoice &) = delete;

    // Queues the text; the future holds its sound, with the silence before
    // the first word and after the last one cut, or the failure. A prosody
    // goes to espeak-ng as SSML around the text, as speech-dispatcher's
    // espeak-ng module takes it in playback.
    // A choice picks the voice for this text alone (see chosenVoice()); one
    // espeak-ng lacks is the future's Error naming it.
    std::future<SpeechSound> synthesise(const QString &text, const SpeechProsody &prosody = {},
                                        const VoiceChoice &choice = {});
    // The same, waiting for it.
    SpeechSound speak(const QString &text, const SpeechProsody &prosody = {}, const VoiceChoice &choice = {})
    {
        return synthesise(text, prosody, choice).get();
    }

    // The espeak-ng voice file a choice speaks with ("roa/fr"): the named
    // voice; else the settings' voice when it speaks the language (its
    // primary subtag), else the best voice of the language, else of its
    // primary language; else the settings' voice. Throws Error naming a
    // voice or language espeak-ng lacks.
    QString chosenVoice(const VoiceChoice &choice) const;

private:
    OfflineVoiceSettings m_settings;
};
