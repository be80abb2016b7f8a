#include "speech/hearddelay.h"

#include <algorithm>
#include <utility>

void HeardDelay::handedOver(Time at, bool behindOurs)
{
    // A cue still waiting for its sound: the next sound may be either's
    // (the first may be silent), so neither is timed. One never heard within
    // the bound (silent, or spoken before the stream was monitored) holds up
    // nothing.
    if (m_pending && at - m_pending->at <= MaxDelay) {
        m_pending->timed = false;
        return;
    }
    m_pending = Pending{at, !behindOurs};
}

std::optional<HeardDelay::ms> HeardDelay::soundBegan(Time at, Time silentSince)
{
    const std::optional<Pending> pending = std::exchange(m_pending, std::nullopt);
    // Sound that began before the hand-over, or went on past it: the voice
    // was speaking then, and the cue waited behind it.
    if (!pending || at < pending->at || silentSince > pending->at)
        return std::nullopt;
    const ms delay = std::chrono::duration_cast<ms>(at - pending->at);
    if (!pending->timed || delay > MaxDelay)
        return std::nullopt;
    m_figures.push_back(delay);
    if (m_figures.size() > size_t(Window))
        m_figures.pop_front();
    return delay;
}

void HeardDelay::clear()
{
    m_pending.reset();
    m_figures.clear();
}

std::optional<std::chrono::milliseconds> MedianOf(std::vector<std::chrono::milliseconds> figures)
{
    if (figures.empty())
        return std::nullopt;
    std::sort(figures.begin(), figures.end());
    const size_t middle = figures.size() / 2;
    if (figures.size() % 2 == 1)
        return figures[middle];
    return (figures[middle - 1] + figures[middle]) / 2;
}

std::optional<HeardDelay::ms> HeardDelay::delay() const
{
    return MedianOf({m_figures.begin(), m_figures.end()});
}
