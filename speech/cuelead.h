#pragma once

#include "speech/hearddelay.h"

#include <chrono>
#include <deque>
#include <optional>

// How far ahead of its moment a cue is handed over so that it is heard on
// it: the time from handing a text over to its first sound, plus the latency
// of the output the speech plays through. The time to first sound is heard on the speech
// service's own stream once a cue has been heard there (with the begin
// events' figure making up the number until three are); until then (and where
// that stream cannot be recorded) the service's begin events stand in, which
// come before the module has made and handed over its first sound. The
// figures are measured while the program runs; with none, the lead tuned by
// hand on one machine stands in.
class CueLead
{
public:
    using ms = std::chrono::milliseconds;

    // The lead before anything is measured.
    static constexpr ms Fallback{20};
    // Added to the begin events' figure: with it their lead was found right
    // on the machine it was tuned on (said to be GStreamer's position
    // trailing the sound heard; it made up for part of what those events
    // miss).
    static constexpr ms PositionTrail{7};
    // The service time assumed while only the output is measured.
    static constexpr ms AssumedServiceTime{13};
    // Service times beyond this are a cue queued behind speech, or a
    // stalled service: not the time to first sound.
    static constexpr ms MaxServiceTime{300};
    // An output latency beyond this is a misreading, not a device.
    static constexpr ms MaxOutputLatency{1000};
    // Service times kept for the median, which one odd figure cannot move.
    static constexpr int Window = 5;
    // Heard figures the median needs before it stands alone.
    static constexpr int HeardToTrust = 3;

    // False when the figure is out of bounds and was dropped.
    bool addServiceTime(ms measured);
    // Nothing: the output cannot be measured (any longer).
    bool setOutputLatency(std::optional<ms> measured);

    // Hand-overs and the sounds heard after them.
    HeardDelay &heard() { return m_heard; }
    const HeardDelay &heard() const { return m_heard; }

    enum class Source { Fallback, BeginEvents, Heard };
    // What the time to first sound comes from.
    Source source() const;

    std::optional<ms> serviceTime() const;
    std::optional<ms> outputLatency() const { return m_output; }
    ms lead() const;

private:
    // The time to first sound as the begin events tell it.
    ms beginEventsDelay() const;

    HeardDelay m_heard;
    std::deque<ms> m_service;
    std::optional<ms> m_output;
};
