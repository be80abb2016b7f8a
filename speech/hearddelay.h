#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <vector>

// The middle figure (the mean of the middle two of an even count), which no
// single odd figure can move; nothing of none.
std::optional<std::chrono::milliseconds> MedianOf(std::vector<std::chrono::milliseconds> figures);

// The time from handing a text to the speech service to its first sound
// reaching the sound server, heard on the service's own stream: each cue's
// hand-over paired with the first sound that follows it. Only a cue handed
// over to a silent voice is timed: one that waited behind speech (ours or
// anyone's) would time the speech before it, and a silent one is never paired
// with a later cue's sound. A median of the recent figures, which an odd one
// cannot move.
class HeardDelay
{
public:
    using Time = std::chrono::steady_clock::time_point;
    using ms = std::chrono::milliseconds;

    // Longer than this is not the time to first sound: a silent text, a
    // stalled service, or a stream opened afresh.
    static constexpr ms MaxDelay{300};
    // Figures kept for the median.
    static constexpr int Window = 9;

    // A text handed over at `at`; `behindOurs` when a text of ours handed
    // over before it is still to be heard, so it waits its turn.
    void handedOver(Time at, bool behindOurs);
    // The first sound after a silence that began at `silentSince` (the end
    // of the sound before it). Returns the figure taken, if any.
    std::optional<ms> soundBegan(Time at, Time silentSince);
    // Forgets every figure: the stream can no longer be heard.
    void clear();

    std::optional<ms> delay() const;
    const std::deque<ms> &figures() const { return m_figures; }

private:
    struct Pending
    {
        Time at;
        bool timed;
    };
    std::optional<Pending> m_pending;
    std::deque<ms> m_figures;
};
