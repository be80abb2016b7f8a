#include "speech/cuelead.h"

#include <algorithm>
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
    if (m_service.empty())
        return std::nullopt;
    std::vector<ms> sorted(m_service.begin(), m_service.end());
    std::sort(sorted.begin(), sorted.end());
    const size_t middle = sorted.size() / 2;
    if (sorted.size() % 2 == 1)
        return sorted[middle];
    return (sorted[middle - 1] + sorted[middle]) / 2;
}

CueLead::Source CueLead::source() const
{
    if (m_heard.delay())
        return Source::Heard;
    return serviceTime() ? Source::BeginEvents : Source::Fallback;
}

CueLead::ms CueLead::lead() const
{
    // Heard on the stream, the delay is whole: on the test desktop a cue led
    // by it and the output's latency alone was heard 2 ms after its moment
    // (median of 16), where the 7 ms more made it early.
    if (const std::optional<ms> heard = m_heard.delay())
        return *heard + m_output.value_or(ms::zero());
    const std::optional<ms> service = serviceTime();
    if (!service && !m_output)
        return Fallback;
    return PositionTrail + service.value_or(AssumedServiceTime) + m_output.value_or(ms::zero());
}
