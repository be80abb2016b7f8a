#pragma once

#include <chrono>

// A stretch of a programme's sound, from start up to (not including) end.
struct SpeechStretch
{
    std::chrono::milliseconds start{0};
    std::chrono::milliseconds end{0};

    std::chrono::milliseconds length() const { return end - start; }
    bool operator==(const SpeechStretch &other) const { return start == other.start && end == other.end; }
};
