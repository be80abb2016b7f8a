#pragma once

#include "offlinevoice/offlinevoice.h"

#include <QString>
#include <cstddef>
#include <future>
#include <map>
#include <vector>

// One description's text and how it asks to be spoken.
struct SpeechRequest
{
    QString text;
    SpeechProsody prosody;
    VoiceChoice voice;
};

// The descriptions' speech in their order, a few ahead of the one asked for:
// espeak-ng works on the next ones while this one is mixed, and a film's
// speech is never all held at once, however long the film.
class SpeechAhead
{
public:
    static constexpr std::size_t Ahead = 4;

    SpeechAhead(OfflineVoice &voice, std::vector<SpeechRequest> requests);

    // Description `index`'s sound. Indexes only go forward: the ones before
    // it are dropped, spoken or not. Throws the voice's Error.
    SpeechSound take(std::size_t index);

private:
    OfflineVoice &m_voice;
    std::vector<SpeechRequest> m_requests;
    std::map<std::size_t, std::future<SpeechSound>> m_queued;
    std::size_t m_next = 0; // the first text not yet queued
};
