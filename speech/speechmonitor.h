#pragma once

#include <pulse/context.h>
#include <pulse/stream.h>

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

// Hears the speech service's own sound stream, and nothing else: a record
// stream attached to that one sink input (a monitor stream), read at 8 kHz in
// 5 ms pieces, reporting when a sound begins after a silence. Nothing is kept
// but the time of the last sound. Lives on PulseAudio's loop thread: every
// call, and its destruction, on that thread or under the loop's lock.
class SpeechMonitor
{
public:
    using Time = std::chrono::steady_clock::time_point;
    struct Reports
    {
        // The first audible sample after a silence, and when that silence
        // began (the sound before it ended).
        std::function<void(Time sound, Time silentSince)> onset;
        // Whether the stream is heard now, and what it is or why not.
        std::function<void(bool hearing, const QString &what)> hearing;
    };

    // Louder than this is sound: about -45 dBFS.
    static constexpr int Audible = 184;
    // Quiet this long before a sound makes it a new one (gaps between
    // words are shorter).
    static constexpr std::chrono::milliseconds Gap{100};
    static constexpr uint32_t Rate = 8000;

    explicit SpeechMonitor(Reports reports);
    ~SpeechMonitor();
    SpeechMonitor(const SpeechMonitor &) = delete;
    SpeechMonitor &operator=(const SpeechMonitor &) = delete;

    // Hears the sink input `index` of `context`, unless it is heard already.
    void follow(pa_context *context, uint32_t index);
    // Hears nothing any more, and says why.
    void stop(const QString &why);

private:
    struct StreamFree
    {
        void operator()(pa_stream *stream) const;
    };

    static void onState(pa_stream *stream, void *data);
    static void onRead(pa_stream *stream, size_t bytes, void *data);
    void hear(const int16_t *samples, size_t count, Time last);
    void report(bool hearing, const QString &what);

    Reports m_reports;
    std::unique_ptr<pa_stream, StreamFree> m_stream;
    uint32_t m_index = UINT32_MAX;
    bool m_hearing = false;
    QString m_reported;
    Time m_lastSound;
};
