/*
 * Makes buffers of the dropped streams wait in a pad probe until the read stream is no more than
 * two seconds behind. The probe blocks its streaming thread on a condition variable; reached(),
 * starved() and end() change the shared state under the mutex and wake it to test again.
 */
#include "render/streampacer.h"

#include <algorithm>
#include <memory>

namespace {
// How far a dropped stream may run ahead of the one read.
constexpr GstClockTime Lead = 2 * GST_SECOND;
} // namespace

void StreamPacer::hold(GstPad *pad)
{
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, onBuffer, this, nullptr);
}

void StreamPacer::reached(GstClockTime running)
{
    if (!GST_CLOCK_TIME_IS_VALID(running))
        return;
    {
        std::lock_guard lock(m_mutex);
        m_reached = std::max(m_reached, running);
    }
    m_moved.notify_all();
}

void StreamPacer::starved()
{
    {
        std::lock_guard lock(m_mutex);
        // The gate stays open while m_reached equals this mark, and closes by itself once
        // reached() moves past it.
        m_starvedAt = m_reached;
    }
    m_moved.notify_all();
}

void StreamPacer::end()
{
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
    }
    m_moved.notify_all();
}

GstPadProbeReturn StreamPacer::onBuffer(GstPad *pad, GstPadProbeInfo *info, gpointer data)
{
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const std::unique_ptr<GstEvent, decltype(&gst_event_unref)> event(gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0),
                                                                      &gst_event_unref);
    const GstSegment *segment = nullptr;
    if (event)
        gst_event_parse_segment(event.get(), &segment);
    const GstClockTime at = GST_BUFFER_DTS_OR_PTS(buffer);
    if (!segment || segment->format != GST_FORMAT_TIME || !GST_CLOCK_TIME_IS_VALID(at))
        return GST_PAD_PROBE_OK;
    const GstClockTime running = gst_segment_to_running_time(segment, GST_FORMAT_TIME, at);
    if (!GST_CLOCK_TIME_IS_VALID(running))
        return GST_PAD_PROBE_OK;
    auto *pacer = static_cast<StreamPacer *>(data);
    std::unique_lock lock(pacer->m_mutex);
    pacer->m_moved.wait(lock, [pacer, running] {
        // With 10 s reached, a buffer at 12 s passes and one at 12.5 s waits until 10.5 s is
        // reached.
        return pacer->m_ended || running <= pacer->m_reached + Lead || pacer->m_reached == pacer->m_starvedAt;
    });
    return GST_PAD_PROBE_OK;
}
