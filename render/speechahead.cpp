/*
 * Keeps a sliding window of speech futures: take() drops those before its index, queues up to four
 * past it, then waits for its own.
 */
#include "render/speechahead.h"

#include <algorithm>

SpeechAhead::SpeechAhead(OfflineVoice &voice, std::vector<SpeechRequest> requests)
    : m_voice(voice), m_requests(std::move(requests))
{
}

SpeechSound SpeechAhead::take(std::size_t index)
{
    m_queued.erase(m_queued.begin(), m_queued.lower_bound(index));
    m_next = std::max(m_next, index);
    for (const std::size_t end = std::min(m_requests.size(), index + 1 + Ahead); m_next < end; ++m_next)
        m_queued.emplace(m_next, m_voice.synthesise(m_requests[m_next].text, m_requests[m_next].prosody, m_requests[m_next].voice));
    // Nothing is found for an index past the last request or one already taken.
    const auto found = m_queued.find(index);
    if (found == m_queued.end())
        return {};
    SpeechSound sound = found->second.get();
    m_queued.erase(found);
    return sound;
}
