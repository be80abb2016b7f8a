#pragma once

#include "pauses/speechstretch.h"

#include <chrono>
#include <optional>
#include <vector>

// Where a programme speaks and where it pauses, over its whole length: the
// pauses are what lies between the stretches of speech, and before the
// first and after the last.
class SpeechMap
{
public:
    // A describer's least room for a description.
    static constexpr std::chrono::milliseconds DefaultPause{2000};

    SpeechMap() = default;
    // speech: sorted, not overlapping, within [0, length).
    SpeechMap(std::vector<SpeechStretch> speech, std::chrono::milliseconds length);

    const std::vector<SpeechStretch> &speech() const { return m_speech; }
    // How long the sound analysed plays.
    std::chrono::milliseconds length() const { return m_length; }

    // The first pause of at least `least` that starts after t.
    std::optional<SpeechStretch> nextPause(std::chrono::milliseconds t,
                                           std::chrono::milliseconds least = DefaultPause) const;
    // The last pause of at least `least` that starts before t.
    std::optional<SpeechStretch> previousPause(std::chrono::milliseconds t,
                                               std::chrono::milliseconds least = DefaultPause) const;
    // The pause that t lies in, if it lies in one, whatever its length.
    std::optional<SpeechStretch> pauseAt(std::chrono::milliseconds t) const;
    // How much of [from, to) is speech.
    std::chrono::milliseconds speechWithin(std::chrono::milliseconds from, std::chrono::milliseconds to) const;

private:
    // The pause before m_speech[index], or after the last when index is its size.
    std::optional<SpeechStretch> pauseBefore(std::size_t index) const;

    std::vector<SpeechStretch> m_speech;
    std::chrono::milliseconds m_length{0};
};
