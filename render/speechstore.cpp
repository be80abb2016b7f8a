#include "render/speechstore.h"

#include "base/error.h"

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

void SpeechStore::add(const SpeechSound &sound)
{
    const qint64 bytes = qint64(sound.samples.size() * sizeof(std::int16_t));
    if (!m_file.seek(m_end)
        || m_file.write(reinterpret_cast<const char *>(sound.samples.data()), bytes) != bytes)
        Failed(m_file);
    m_entries.push_back({m_end, sound.samples.size(), sound.sampleRate});
    m_end += bytes;
}

SpeechSound SpeechStore::sound(std::size_t index)
{
    const Entry &entry = m_entries.at(index);
    SpeechSound sound;
    sound.sampleRate = entry.sampleRate;
    sound.samples.resize(entry.samples);
    const qint64 bytes = qint64(entry.samples * sizeof(std::int16_t));
    if (!m_file.flush() || !m_file.seek(entry.offset)
        || m_file.read(reinterpret_cast<char *>(sound.samples.data()), bytes) != bytes)
        Failed(m_file);
    return sound;
}
