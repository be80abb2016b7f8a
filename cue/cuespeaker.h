#pragma once

#include "cue/timedcue.h"

#include <QString>
#include <QtGlobal>
#include <chrono>
#include <optional>

// What the cue clock needs of a voice.
class CueSpeaker
{
public:
    virtual ~CueSpeaker() = default;
    // Starts getting ready to speak (connecting to the speech service) without
    // waiting. Throws a new connection failure that has not been reported yet.
    virtual void prepare() = 0;
    // Hands text over without waiting for the speech to end and returns its
    // stream number, or nothing when the voice is not ready yet (the caller
    // keeps the text and tries again later). Throws a new failure.
    virtual std::optional<int> speak(const QString &text, int flags) = 0;
    // Called right before a timed cue's text is spoken: a voice that can
    // speak a language or take a voice per character picks it up here. A
    // voice that cannot leaves it.
    virtual void useVoiceFor(const TimedCue &cue) { Q_UNUSED(cue); }
    // Called on every tick while a timed cue is close to its moment (within
    // CuePrepareLead): a voice that plays recorded narration readies the
    // recording here. Throws nothing.
    virtual void prepareFor(const TimedCue &cue) { Q_UNUSED(cue); }
};

// Flags value asking for asynchronous speech.
constexpr int SVSFlagsAsync = 1;

// How long before a cue is due the voice starts getting ready.
constexpr std::chrono::seconds CuePrepareLead{2};
