#pragma once

#include "offlinevoice/offlinevoice.h"

#include <QTemporaryFile>
#include <cstddef>
#include <vector>

// The descriptions' speech, kept in a temporary file rather than in memory,
// and read back one description at a time as the mix reaches it: a film's
// speech grows with its length, and espeak-ng does not speak a text twice
// alike (its lengths differ by a few milliseconds), so it is made once.
class SpeechStore
{
public:
    // Throws Error if the temporary folder cannot be written.
    SpeechStore();

    // Throws Error when the file cannot take it.
    void add(const SpeechSound &sound);
    std::size_t size() const { return m_entries.size(); }
    // Description `index`'s sound as it was added. Throws Error.
    SpeechSound sound(std::size_t index);

private:
    struct Entry
    {
        qint64 offset = 0;
        std::size_t samples = 0;
        int sampleRate = 0;
    };

    QTemporaryFile m_file;
    std::vector<Entry> m_entries;
    qint64 m_end = 0;
};
