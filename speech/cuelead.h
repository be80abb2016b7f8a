#pragma once

#include <chrono>
#include <deque>
#include <optional>

// How far ahead of its moment a cue is handed over so that it is heard on
// it: the time the player's position trails its own sound, plus the speech
// service's time from taking a text to its first sound, plus the latency of
// the output the speech plays through. The two speech figures are measured
// while the program runs; with neither, the lead tuned by hand on one
// machine stands in.
class CueLead
{
public:
    using ms = std::chrono::milliseconds;

    // The lead before anything is measured.
    static constexpr ms Fallback{20};
    // GStreamer's position trails the sound heard by this much.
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

    // False when the figure is out of bounds and was dropped.
    bool addServiceTime(ms measured);
    // Nothing: the output cannot be measured (any longer).
    bool setOutputLatency(std::optional<ms> measured);

    std::optional<ms> serviceTime() const;
    std::optional<ms> outputLatency() const { return m_output; }
    ms lead() const;

private:
    std::deque<ms> m_service;
    std::optional<ms> m_output;
};
