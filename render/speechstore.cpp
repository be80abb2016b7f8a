/*
 * Appends each sound to one temporary file and notes its offset, sample count, rate and format in
 * an entry. sound() seeks back to an entry, reads its raw samples and, for speech, resamples them;
 * length() works out the same count from the entry alone.
 */
#include "render/speechstore.h"

#include "base/error.h"
#include "render/resampler.h"

#include <QDir>

namespace {

[[noreturn]] void Failed(const QFile &file)
{
    throw Error(QStringLiteral("The speech cannot be kept in the temporary folder \"%1\": %2")
                    .arg(QDir::toNativeSeparators(QDir::tempPath()), file.errorString()));
}

} // namespace

SpeechStore::SpeechStore() : m_file(QDir::tempPath() + QStringLiteral("/cuevox-speech-XXXXXX.raw"))
{
    if (!m_file.open())
        Failed(m_file);
}

void SpeechStore::write(const char *data, qint64 bytes, Entry entry)
{
    // sound() moves this file's position too, so a write seeks to the end first.
    if (!m_file.seek(m_end) || m_file.write(data, bytes) != bytes)
        Failed(m_file);
    // Entry and end change only after the whole write, so a failed one leaves the earlier sounds
    // in their places.
    entry.offset = m_end;
    m_entries.push_back(entry);
    m_end += bytes;
}

void SpeechStore::add(const SpeechSound &sound)
{
    write(reinterpret_cast<const char *>(sound.samples.data()), qint64(sound.samples.size() * sizeof(std::int16_t)),
          {0, sound.samples.size(), sound.sampleRate, false});
}

void SpeechStore::add(const std::vector<float> &recording)
{
    write(reinterpret_cast<const char *>(recording.data()), qint64(recording.size() * sizeof(float)),
          {0, recording.size(), 0, true});
}

std::vector<float> SpeechStore::sound(std::size_t index, int rate)
{
    const Entry &entry = m_entries.at(index);
    // QFile may still hold written bytes in its buffer; flushing brings a failed disk write out as
    // an error here.
    if (!m_file.flush() || !m_file.seek(entry.offset))
        Failed(m_file);
    if (entry.recording) {
        // Decoded at the mix's rate already.
        std::vector<float> samples(entry.samples);
        const qint64 bytes = qint64(entry.samples * sizeof(float));
        if (m_file.read(reinterpret_cast<char *>(samples.data()), bytes) != bytes)
            Failed(m_file);
        return samples;
    }
    std::vector<std::int16_t> samples(entry.samples);
    const qint64 bytes = qint64(entry.samples * sizeof(std::int16_t));
    if (m_file.read(reinterpret_cast<char *>(samples.data()), bytes) != bytes)
        Failed(m_file);
    return Resample(samples, entry.sampleRate, rate);
}

qint64 SpeechStore::length(std::size_t index, int rate) const
{
    const Entry &entry = m_entries.at(index);
    // A recording's entry has rate 0, which ResampledLength() would divide by; its count is at the
    // mix's rate already.
    return entry.recording ? qint64(entry.samples) : ResampledLength(entry.samples, entry.sampleRate, rate);
}
