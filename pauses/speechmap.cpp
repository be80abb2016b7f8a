/*
 * Finds the pauses of a programme from its sorted stretches of speech. Pauses aren't stored: pause
 * i is worked out as the gap before stretch i, and one more index stands for the gap up to the
 * end. Each lookup bisects on the stretches' ends, which works only because they are sorted and
 * don't overlap.
 */
#include "pauses/speechmap.h"

#include <algorithm>

using namespace std::chrono;

SpeechMap::SpeechMap(std::vector<SpeechStretch> speech, milliseconds length)
    : m_speech(std::move(speech)), m_length(length)
{
}

// With speech at 1000-3000 of 5000 ms, index 0 gives 0-1000 and index 1 gives 3000-5000. Touching
// stretches leave no gap, so nullopt.
std::optional<SpeechStretch> SpeechMap::pauseBefore(std::size_t index) const
{
    const milliseconds start = index == 0 ? milliseconds(0) : m_speech[index - 1].end;
    const milliseconds end = index < m_speech.size() ? m_speech[index].start : m_length;
    if (end <= start)
        return std::nullopt;
    return SpeechStretch{start, end};
}

std::optional<SpeechStretch> SpeechMap::nextPause(milliseconds t, milliseconds least) const
{
    // The pause before stretch i starts at stretch i - 1's end.
    const auto after = std::upper_bound(m_speech.begin(), m_speech.end(), t,
                                        [](milliseconds time, const SpeechStretch &s) { return time < s.end; });
    std::size_t index = std::size_t(after - m_speech.begin());
    // The pause before the stretch found starts at or before t, so the search begins one further
    // on. Only a negative t lies before the pause that starts at 0.
    if (t < 0ms)
        index = 0;
    else
        ++index;
    for (; index <= m_speech.size(); ++index) {
        const std::optional<SpeechStretch> pause = pauseBefore(index);
        if (pause && pause->start > t && pause->length() >= least)
            return pause;
    }
    return std::nullopt;
}

std::optional<SpeechStretch> SpeechMap::previousPause(milliseconds t, milliseconds least) const
{
    const auto after = std::lower_bound(m_speech.begin(), m_speech.end(), t,
                                        [](const SpeechStretch &s, milliseconds time) { return s.end < time; });
    // The one added is taken off again by the loop's test, so the first pause tried is the one
    // before the stretch found, and index 0 is still tried.
    for (std::size_t index = std::size_t(after - m_speech.begin()) + 1; index-- > 0;) {
        const std::optional<SpeechStretch> pause = pauseBefore(index);
        if (pause && pause->start < t && pause->length() >= least)
            return pause;
    }
    return std::nullopt;
}

std::optional<SpeechStretch> SpeechMap::pauseAt(milliseconds t) const
{
    if (t < 0ms || t >= m_length)
        return std::nullopt;
    const auto after = std::upper_bound(m_speech.begin(), m_speech.end(), t,
                                        [](milliseconds time, const SpeechStretch &s) { return time < s.end; });
    // The stretch found is the first to end after t: either it has begun and t is in speech, or t
    // is in the gap before it.
    if (after != m_speech.end() && after->start <= t)
        return std::nullopt;
    return pauseBefore(std::size_t(after - m_speech.begin()));
}

milliseconds SpeechMap::speechWithin(milliseconds from, milliseconds to) const
{
    milliseconds total{0};
    auto it = std::upper_bound(m_speech.begin(), m_speech.end(), from,
                               [](milliseconds time, const SpeechStretch &s) { return time < s.end; });
    // Stretches are clipped at both ends: 1000-3000 asked for 2000-2500 adds 500.
    for (; it != m_speech.end() && it->start < to; ++it)
        total += std::min(to, it->end) - std::max(from, it->start);
    return total;
}
