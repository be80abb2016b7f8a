#include "media/ducker.h"

#include "media/medialog.h"

#include <gst/audio/gstaudiobasesink.h>
#include <gst/controller/gstdirectcontrolbinding.h>
#include <gst/controller/gstinterpolationcontrolsource.h>

namespace {
// A ramp begins this long after the last buffer the element has processed:
// buffers on their way already must not see a jump.
constexpr GstClockTime RampMargin = 5 * GST_MSECOND;

// The sound output's own buffer: a ramp is heard only once the sound queued
// ahead of it has played, so 200 ms (the default) would hold every ramp
// back that long. 100 ms still rides out a busy moment of the machine.
constexpr gint64 OutputBufferUs = 100000;
// The buffer is refilled in pieces this long: the sound server then wakes
// the player 50 times a second rather than the default 100, which costs
// less CPU; 80 ms of sound are still queued when a piece is asked for.
constexpr gint64 OutputPieceUs = 20000;

void ShortenOutputBuffer(GstElement *element)
{
    if (!GST_IS_AUDIO_BASE_SINK(element))
        return;
    g_object_set(element, "buffer-time", OutputBufferUs, "latency-time", OutputPieceUs, nullptr);
}

void OnElementAdded(GstBin *, GstBin *, GstElement *element, gpointer)
{
    ShortenOutputBuffer(element);
}
} // namespace

Ducker::Ducker()
    : m_volume(TakeGst(gst_element_factory_make("volume", "ducking"))),
      m_ramp(TakeGst(gst_interpolation_control_source_new())),
      m_written(TakeGst(gst_element_factory_make("volume", "written-gain"))),
      m_writtenPoints(TakeGst(gst_interpolation_control_source_new()))
{
    if (!m_volume || !m_ramp || !m_written || !m_writtenPoints)
        return;
    g_object_set(m_ramp.get(), "mode", GST_INTERPOLATION_MODE_LINEAR, nullptr);
    g_object_set(m_writtenPoints.get(), "mode", GST_INTERPOLATION_MODE_LINEAR, nullptr);
    // Absolute: the control points are the volume property's own values.
    gst_object_add_control_binding(GST_OBJECT(m_volume.get()),
                                   gst_direct_control_binding_new_absolute(GST_OBJECT(m_volume.get()), "volume",
                                                                           m_ramp.get()));
    gst_object_add_control_binding(GST_OBJECT(m_written.get()),
                                   gst_direct_control_binding_new_absolute(GST_OBJECT(m_written.get()), "volume",
                                                                           m_writtenPoints.get()));
    setWrittenGain({});
    GstPtr<GstPad> src(gst_element_get_static_pad(m_volume.get(), "src"));
    gst_pad_add_probe(src.get(), GST_PAD_PROBE_TYPE_BUFFER, &Ducker::onBuffer,
                      new std::shared_ptr<std::atomic<gint64>>(m_processed), [](gpointer data) {
                          delete static_cast<std::shared_ptr<std::atomic<gint64>> *>(data);
                      });
    reset();
}

Ducker::~Ducker() = default;

GstPtr<GstElement> Ducker::wrapSink(GstPtr<GstElement> sink)
{
    if (!m_volume || !m_written || !sink)
        return sink;
    GstPtr<GstElement> bin = TakeGst(gst_bin_new("ducked-output"));
    GstElement *output = sink.get();
    // The bin takes references of its own; ours on the volume is kept for
    // the ramps.
    gst_bin_add_many(GST_BIN(bin.get()), GST_ELEMENT(gst_object_ref(m_volume.get())),
                     GST_ELEMENT(gst_object_ref(m_written.get())), GST_ELEMENT(gst_object_ref(output)), nullptr);
    gst_element_link_many(m_volume.get(), m_written.get(), output, nullptr);
    GstPtr<GstPad> input(gst_element_get_static_pad(m_volume.get(), "sink"));
    gst_element_add_pad(bin.get(), gst_ghost_pad_new("sink", input.get()));
    // autoaudiosink picks its output when it starts, inside the bin.
    ShortenOutputBuffer(output);
    g_signal_connect(bin.get(), "deep-element-added", G_CALLBACK(OnElementAdded), nullptr);
    if (GST_IS_BIN(output)) {
        GstIterator *children = gst_bin_iterate_recurse(GST_BIN(output));
        gst_iterator_foreach(
            children, [](const GValue *child, gpointer) { ShortenOutputBuffer(GST_ELEMENT(g_value_get_object(child))); },
            nullptr);
        gst_iterator_free(children);
    }
    return bin;
}

GstPadProbeReturn Ducker::onBuffer(GstPad *pad, GstPadProbeInfo *info, gpointer processed)
{
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstEvent *sticky = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
    if (!sticky || !GST_BUFFER_PTS_IS_VALID(buffer)) {
        if (sticky)
            gst_event_unref(sticky);
        return GST_PAD_PROBE_OK;
    }
    const GstSegment *segment = nullptr;
    gst_event_parse_segment(sticky, &segment);
    const guint64 end = GST_BUFFER_PTS(buffer) + (GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) : 0);
    const guint64 streamTime = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, end);
    gst_event_unref(sticky);
    if (streamTime != GST_CLOCK_TIME_NONE)
        (*static_cast<std::shared_ptr<std::atomic<gint64>> *>(processed))->store(gint64(streamTime));
    return GST_PAD_PROBE_OK;
}

void Ducker::rampTo(double gain, GstClockTime duration)
{
    if (!m_ramp || gain == m_target)
        return;
    auto *points = GST_TIMED_VALUE_CONTROL_SOURCE(m_ramp.get());
    const gint64 processed = m_processed->load();
    const GstClockTime start = (processed < 0 ? 0 : GstClockTime(processed)) + RampMargin;
    // From the gain heard now, wherever an earlier ramp had got to.
    gdouble from = m_target;
    if (!gst_control_source_get_value(m_ramp.get(), start, &from))
        from = m_target;
    gst_timed_value_control_source_unset_all(points);
    gst_timed_value_control_source_set(points, start, from);
    gst_timed_value_control_source_set(points, start + duration, gain);
    qCDebug(lcMedia) << "duck from" << from << "to" << gain << "at" << start / GST_MSECOND << "ms";
    m_target = gain;
}

void Ducker::reset()
{
    if (!m_ramp)
        return;
    auto *points = GST_TIMED_VALUE_CONTROL_SOURCE(m_ramp.get());
    gst_timed_value_control_source_unset_all(points);
    gst_timed_value_control_source_set(points, 0, m_target);
    g_object_set(m_volume.get(), "volume", m_target, nullptr);
    m_processed->store(-1);
}

void Ducker::setWrittenGain(const std::vector<GainPoint> &timeline)
{
    if (!m_writtenPoints)
        return;
    auto *points = GST_TIMED_VALUE_CONTROL_SOURCE(m_writtenPoints.get());
    gst_timed_value_control_source_unset_all(points);
    gst_timed_value_control_source_set(points, 0, 1.0);
    // Without a level written the element passes the sound through untouched,
    // at no cost: a volume element at 1.0 with no active control does.
    gst_object_set_control_binding_disabled(GST_OBJECT(m_written.get()), "volume", timeline.empty());
    if (timeline.empty())
        g_object_set(m_written.get(), "volume", 1.0, nullptr);
    for (const GainPoint &point : timeline)
        gst_timed_value_control_source_set(points, GstClockTime(point.at.count()) * GST_MSECOND, point.gain);
    qCDebug(lcMedia) << "written gain:" << timeline.size() << "points";
}
