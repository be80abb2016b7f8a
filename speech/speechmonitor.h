#pragma once

#include <pulse/context.h>
#include <pulse/stream.h>

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

// Hears the speech service's own sound stream, and nothing else: a record
// stream attached to that one sink input (a monitor stream) that carries only
// the peak of each millisecond, reporting when a sound begins after a
// silence. The server sends it every few milliseconds whether there is sound
// or not, so it is heard only from a hand-over until the sound that follows
// (half a second at most), and paused otherwise: measured, 0.15 % of a core
// at most against 1.8 % heard all along. Nothing is kept but the time of the
// last sound. Lives on PulseAudio's loop thread: every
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
        // Listened to the end: the sound heard last, once QuietFor has
        // passed without another.
        std::function<void(Time lastSound)> quiet;
    };

    // Louder than this is sound: -45 dBFS.
    static constexpr float Audible = 0.0056f;
    // Quiet this long before a sound makes it a new one (gaps between
    // words are shorter).
    static constexpr std::chrono::milliseconds Gap{100};
    // Peaks a second.
    static constexpr uint32_t Rate = 1000;

    explicit SpeechMonitor(Reports reports);
    ~SpeechMonitor();
    SpeechMonitor(const SpeechMonitor &) = delete;
    SpeechMonitor &operator=(const SpeechMonitor &) = delete;

    // Hears the sink input `index` of `context`, unless it is heard already.
    void follow(pa_context *context, uint32_t index);
    // Hears nothing any more, and says why.
    void stop(const QString &why);
    // A text is about to be handed over: hears the stream until its sound
    // begins, or ListenFor. The voice counts as silent until then unless
    // the first sound heard is already loud. `toTheEnd`: on past its first
    // sound until QuietFor passes without one, for a service that never
    // says when its speech begins and ends.
    void listen(bool toTheEnd = false);

    static constexpr std::chrono::milliseconds ListenFor{500};
    // Longer than the pause between two sentences (about 310 ms at the
    // default rate) and shorter than the service's own end (the closing
    // silence and the output's draining).
    static constexpr std::chrono::milliseconds QuietFor{450};

private:
    struct StreamFree
    {
        void operator()(pa_stream *stream) const;
    };

    static void onState(pa_stream *stream, void *data);
    static void onRead(pa_stream *stream, size_t bytes, void *data);
    static void onResumed(pa_stream *stream, int success, void *data);
    void hear(const float *peaks, size_t count, Time last);
    void report(bool hearing, const QString &what);
    void pause();

    Reports m_reports;
    std::unique_ptr<pa_stream, StreamFree> m_stream;
    uint32_t m_index = UINT32_MAX;
    bool m_hearing = false;
    QString m_reported;
    Time m_lastSound;
    Time m_listenUntil;
    // Listening anew: the first peak tells whether the voice is silent.
    bool m_fresh = false;
    // The first peaks after a pause may still be of the sound before it
    // (measured: one, loud when paused within a word).
    static constexpr int StalePeaks = 3;
    int m_stale = 0;
    bool m_paused = true;
    bool m_resuming = false;
    bool m_toTheEnd = false;
    bool m_soundHeard = false;
};
