#include "speech/speechmonitor.h"

#include <pulse/error.h>

#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

constexpr pa_sample_spec Spec{PA_SAMPLE_S16LE, SpeechMonitor::Rate, 1};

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
    // Small pieces, so that a sound is heard within about 5 ms; the device's
    // own latency is left as it is, and it may still go to sleep.
    pa_buffer_attr attributes{};
    attributes.maxlength = uint32_t(-1);
    attributes.fragsize = uint32_t(pa_usec_to_bytes(5000, &Spec));
    attributes.tlength = attributes.prebuf = attributes.minreq = uint32_t(-1);
    pa_stream_set_state_callback(m_stream.get(), &SpeechMonitor::onState, this);
    pa_stream_set_read_callback(m_stream.get(), &SpeechMonitor::onRead, this);
    // Until a silence has been heard, the stream may be in the middle of a
    // sound.
    m_lastSound = Clock::now();
    if (pa_stream_connect_record(m_stream.get(), nullptr, &attributes,
                                 pa_stream_flags_t(PA_STREAM_DONT_MOVE | PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND))
        < 0) {
        m_stream.reset();
        stop(QStringLiteral("its stream cannot be recorded: %1").arg(pa_strerror(pa_context_errno(context))));
    }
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
    case PA_STREAM_TERMINATED:
        // The service closed its stream (it opens another one, which is
        // followed), or the server would not let it be recorded.
        m.report(false, QStringLiteral("its stream is not recorded: %1")
                            .arg(pa_strerror(pa_context_errno(pa_stream_get_context(stream)))));
        break;
    default:
        break;
    }
}

void SpeechMonitor::onRead(pa_stream *stream, size_t, void *data)
{
    SpeechMonitor &m = *static_cast<SpeechMonitor *>(data);
    // The last sample read has just arrived; those before it came earlier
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
            m.hear(static_cast<const int16_t *>(samples), bytes / sizeof(int16_t), now - later);
        }
        pa_stream_drop(stream);
    }
}

void SpeechMonitor::hear(const int16_t *samples, size_t count, Time last)
{
    for (size_t i = 0; i < count; ++i) {
        if (std::abs(int(samples[i])) <= Audible)
            continue;
        const Time at = last - std::chrono::microseconds((count - 1 - i) * 1000000 / Rate);
        if (at - m_lastSound >= Gap)
            m_reports.onset(at, m_lastSound);
        m_lastSound = at;
    }
}
