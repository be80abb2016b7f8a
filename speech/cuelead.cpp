#include "speech/cuelead.h"

#include <algorithm>
#include <utility>
#include <vector>

bool CueLead::addServiceTime(ms measured)
{
    if (measured < ms::zero() || measured > MaxServiceTime)
        return false;
    m_service.push_back(measured);
    if (m_service.size() > size_t(Window))
        m_service.pop_front();
    return true;
}

bool CueLead::setOutputLatency(std::optional<ms> measured)
{
    if (measured && (*measured < ms::zero() || *measured > MaxOutputLatency))
        return false;
    m_output = measured;
    return true;
}

std::optional<CueLead::ms> CueLead::serviceTime() const
{
    return MedianOf({m_service.begin(), m_service.end()});
}

CueLead::Source CueLead::source() const
{
    if (m_heard.delay())
        return Source::Heard;
    return serviceTime() ? Source::BeginEvents : Source::Fallback;
}

CueLead::ms CueLead::beginEventsDelay() const
{
    return PositionTrail + serviceTime().value_or(AssumedServiceTime);
}

CueLead::ms CueLead::lead() const
{
    // Heard on the stream, the delay is whole: on the test desktop a cue led
    // by it and the output's latency alone was heard 2 ms after its moment
    // (median of 16), where the 7 ms more made it early.
    if (!m_heard.figures().empty()) {
        // Until a few are heard, the begin events' figure makes up their
        // number: one first sound held up by a loaded machine (82 ms against
        // 4-13 ms after it, under a build) set the next cue's lead alone and
        // made it 71 ms early.
        std::vector<ms> figures(m_heard.figures().begin(), m_heard.figures().end());
        figures.resize(std::max(figures.size(), size_t(HeardToTrust)), beginEventsDelay());
        return *MedianOf(std::move(figures)) + m_output.value_or(ms::zero());
    }
    if (m_service.empty() && !m_output)
        return Fallback;
    return beginEventsDelay() + m_output.value_or(ms::zero());
}
