#pragma once

#include "offlinevoice/offlinevoice.h"

#include <QTemporaryFile>
#include <cstddef>
#include <vector>

// The descriptions' sound, kept in a temporary file rather than in memory,
// and read back one description at a time as the mix reaches it: a film's
// speech grows with its length, and espeak-ng does not speak a text twice
// alike (its lengths differ by a few milliseconds), so it is made once.
// Speech is kept as espeak-ng makes it (16-bit, at its rate); a recording
// as floats at the render's rate, so that a gain above 1 or a loud clip
// reaches the mix whole and the limiter, not a clamp, keeps it in range.
class SpeechStore
{
public:
    // Throws Error if the temporary folder cannot be written.
    SpeechStore();

    // Throws Error when the file cannot take it.
    void add(const SpeechSound &sound);
    // A recording, mono, at the rate the mix asks for it at.
    void add(const std::vector<float> &recording);
    std::size_t size() const { return m_entries.size(); }
    // Description `index`'s sound, mono floats at `rate` (full scale 1.0).
    // Throws Error.
    std::vector<float> sound(std::size_t index, int rate);
    // Its length in samples at `rate`.
    qint64 length(std::size_t index, int rate) const;

private:
    struct Entry
    {
        qint64 offset = 0;
        std::size_t samples = 0;
        int sampleRate = 0;
        bool recording = false; // floats, else 16-bit
    };

    void write(const char *data, qint64 bytes, Entry entry);

    QTemporaryFile m_file;
    std::vector<Entry> m_entries;
    qint64 m_end = 0;
};
