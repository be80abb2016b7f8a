#include "speech/speechmonitor.h"

#include <pulse/error.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// The server sends the peak of each millisecond, not the sound: little to
// resample and to read.
constexpr pa_sample_spec Spec{PA_SAMPLE_FLOAT32NE, SpeechMonitor::Rate, 1};

// The operation's result comes to its callback, if any; nothing waits for it.
void Forget(pa_operation *operation)
{
    if (operation)
        pa_operation_unref(operation);
}

} // namespace

void SpeechMonitor::StreamFree::operator()(pa_stream *stream) const
{
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
}

SpeechMonitor::SpeechMonitor(Reports reports) : m_reports(std::move(reports)) {}

SpeechMonitor::~SpeechMonitor() = default;

void SpeechMonitor::follow(pa_context *context, uint32_t index)
{
    if (m_stream && m_index == index) {
        const pa_stream_state_t state = pa_stream_get_state(m_stream.get());
        if (state == PA_STREAM_CREATING || state == PA_STREAM_READY)
            return;
    }
    m_stream.reset(pa_stream_new(context, "cuevox speech onsets", &Spec, nullptr));
    m_index = index;
    if (!m_stream || pa_stream_set_monitor_stream(m_stream.get(), index) < 0) {
        m_stream.reset();
        stop(QStringLiteral("its stream cannot be recorded: %1").arg(pa_strerror(pa_context_errno(context))));
        return;
    }
    // Pieces of 20 ms at most: each peak's time follows from its place in
    // them, and fewer wake-ups cost less. The speech stream keeps its device
    // at a lower latency already; the device may still go to sleep.
    pa_buffer_attr attributes{};
    attributes.maxlength = uint32_t(-1);
    attributes.fragsize = uint32_t(pa_usec_to_bytes(20000, &Spec));
    attributes.tlength = attributes.prebuf = attributes.minreq = uint32_t(-1);
    pa_stream_set_state_callback(m_stream.get(), &SpeechMonitor::onState, this);
    pa_stream_set_read_callback(m_stream.get(), &SpeechMonitor::onRead, this);
    m_paused = true;
    m_resuming = false;
    if (pa_stream_connect_record(m_stream.get(), nullptr, &attributes,
                                 pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_PEAK_DETECT
                                                   | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE
                                                   | PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND))
        < 0) {
        m_stream.reset();
        stop(QStringLiteral("its stream cannot be recorded: %1").arg(pa_strerror(pa_context_errno(context))));
    }
}

void SpeechMonitor::listen(bool toTheEnd)
{
    m_listenUntil = std::max(m_listenUntil, Clock::now() + ListenFor);
    m_toTheEnd = m_toTheEnd || toTheEnd;
    if (!m_stream || pa_stream_get_state(m_stream.get()) != PA_STREAM_READY || !m_paused || m_resuming)
        return;
    // What the server still holds of the stream from before the pause is
    // dropped; what it sent meanwhile arrives before its answer, while the
    // stream still counts as paused.
    m_resuming = true;
    Forget(pa_stream_flush(m_stream.get(), nullptr, nullptr));
    Forget(pa_stream_cork(m_stream.get(), 0, &SpeechMonitor::onResumed, this));
}

void SpeechMonitor::onResumed(pa_stream *, int success, void *data)
{
    SpeechMonitor &m = *static_cast<SpeechMonitor *>(data);
    m.m_resuming = false;
    if (!success)
        return;
    m.m_paused = false;
    m.m_fresh = true;
    m.m_stale = StalePeaks;
    m.m_lastSound = Clock::now();
}

void SpeechMonitor::pause()
{
    m_paused = true;
    m_toTheEnd = false;
    Forget(pa_stream_cork(m_stream.get(), 1, nullptr, nullptr));
}

void SpeechMonitor::stop(const QString &why)
{
    m_stream.reset();
    m_index = UINT32_MAX;
    report(false, why);
}

void SpeechMonitor::report(bool hearing, const QString &what)
{
    // Once for each change: the output is measured again on many events.
    if (m_hearing == hearing && m_reported == what)
        return;
    m_hearing = hearing;
    m_reported = what;
    m_reports.hearing(hearing, what);
}

void SpeechMonitor::onState(pa_stream *stream, void *data)
{
    SpeechMonitor &m = *static_cast<SpeechMonitor *>(data);
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        m.report(true, QStringLiteral("the speech stream (sink input %1)").arg(m.m_index));
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED: {
        // The service closed its stream: it opens another one, which is
        // followed, and what was heard holds meanwhile.
        const int error = pa_context_errno(pa_stream_get_context(stream));
        m.m_paused = true;
        if (error != PA_ERR_KILLED)
            m.report(false, QStringLiteral("its stream is not recorded: %1").arg(pa_strerror(error)));
        break;
    }
    default:
        break;
    }
}

void SpeechMonitor::onRead(pa_stream *stream, size_t, void *data)
{
    SpeechMonitor &m = *static_cast<SpeechMonitor *>(data);
    // The last peak read has just arrived; those before it came earlier
    // by their place.
    const Time now = Clock::now();
    size_t left = pa_stream_readable_size(stream);
    const void *samples = nullptr;
    size_t bytes = 0;
    while (left > 0 && pa_stream_peek(stream, &samples, &bytes) == 0 && bytes > 0) {
        left = bytes < left ? left - bytes : 0;
        // No data with a size: a hole, nothing to hear.
        if (samples) {
            const auto later = std::chrono::microseconds(pa_bytes_to_usec(left, &Spec));
            m.hear(static_cast<const float *>(samples), bytes / sizeof(float), now - later);
        }
        pa_stream_drop(stream);
    }
    if (!m.m_paused && now > m.m_listenUntil) {
        if (std::exchange(m.m_soundHeard, false) && m.m_reports.quiet)
            m.m_reports.quiet(m.m_lastSound);
        m.pause();
    }
}

void SpeechMonitor::hear(const float *peaks, size_t count, Time last)
{
    if (m_paused)
        return;
    for (size_t i = 0; i < count; ++i) {
        if (m_stale > 0) {
            --m_stale;
            continue;
        }
        const bool loud = std::abs(peaks[i]) > Audible;
        const Time at = last - std::chrono::microseconds((count - 1 - i) * 1000000 / Rate);
        if (std::exchange(m_fresh, false) && !loud) {
            // Silent when listening began: a sound from now on is a new one.
            m_lastSound = std::min(m_lastSound, at) - Gap;
            continue;
        }
        if (!loud)
            continue;
        if (at - m_lastSound >= Gap) {
            m_reports.onset(at, m_lastSound);
            m_lastSound = at;
            if (!m_toTheEnd) {
                // Heard: nothing more to listen for until the next text.
                pause();
                return;
            }
        }
        m_lastSound = at;
        if (m_toTheEnd) {
            m_soundHeard = true;
            m_listenUntil = std::max(m_listenUntil, at + QuietFor);
        }
    }
}
