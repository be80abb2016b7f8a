/*
 * Decodes a programme's picture in a pipeline of its own and pushes it into the output's appsrc
 * with new timestamps. GStreamer's threads link the decoder's pads as they appear, while run() on
 * its own thread pulls frames from the appsink, repeats the last one through each hold and shifts
 * what follows. The mutex guards what those threads and the caller share. A failure is kept as
 * text for failure() to return, and ends the feeding without an end of stream.
 */
#include "render/heldpicture.h"

#include "media/gsthandles.h"
#include "render/decodeonly.h"
#include "render/renderlog.h"
#include "render/streampacer.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <QFile>
#include <QFileInfo>
#include <mutex>
#include <thread>

struct HeldPicture::Private
{
    // Nanoseconds, with `at` on the programme's own time, before any hold has shifted it. run()
    // walks these once from front to back, so they must be in order of `at`.
    struct TimedHold
    {
        GstClockTime at;
        GstClockTime length;
    };
    std::vector<TimedHold> holds;
    GstElement *source = nullptr; // the output's, which outlives this
    const std::atomic<bool> *cancel = nullptr;
    GstPtr<GstElement> pipeline;
    GstPtr<GstElement> sink;
    GstPtr<GstElement> convert;
    mutable std::mutex mutex;
    QString failure;              // under mutex
    bool linked = false;          // under mutex
    std::atomic<bool> stopping{false};
    StreamPacer pacer;            // the sound kept to the picture's pace
    std::thread thread;

    void run();
    void fail(const QString &text)
    {
        // The first failure is kept, as later ones are often only its consequences.
        std::lock_guard lock(mutex);
        if (failure.isEmpty())
            failure = text;
    }
    bool push(GstBuffer *frame, GstClockTime time, GstClockTime duration);
    bool failed();
};

namespace {

// Called on a GStreamer thread for each pad the decoder brings out. The first raw picture goes to
// the converter, anything else to a fakesink. `linked` is set only when the link succeeds.
void OnPadAdded(GstElement *, GstPad *pad, gpointer data)
{
    auto *d = static_cast<HeldPicture::Private *>(data);
    GstCapsPtr caps(gst_pad_get_current_caps(pad));
    // A new pad may not have settled its caps yet; what it could carry then tells the kind.
    if (!caps)
        caps.reset(gst_pad_query_caps(pad, nullptr));
    const GstStructure *structure = gst_caps_get_size(caps.get()) > 0 ? gst_caps_get_structure(caps.get(), 0) : nullptr;
    const bool picture = structure && g_str_has_prefix(gst_structure_get_name(structure), "video/x-raw");
    std::lock_guard lock(d->mutex);
    if (picture && !d->linked) {
        GstPtr<GstPad> input(gst_element_get_static_pad(d->convert.get(), "sink"));
        d->linked = gst_pad_link(pad, input.get()) == GST_PAD_LINK_OK;
        return;
    }
    // Handed to the pacer before it is linked, so before data can flow through it.
    d->pacer.hold(pad);
    GstElement *fake = gst_element_factory_make("fakesink", nullptr);
    g_object_set(fake, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add(GST_BIN(d->pipeline.get()), fake);
    gst_element_sync_state_with_parent(fake);
    GstPtr<GstPad> input(gst_element_get_static_pad(fake, "sink"));
    gst_pad_link(pad, input.get());
}

// The sound stays encoded: it is dropped.
gboolean OnAutoplugContinue(GstElement *, GstPad *, GstCaps *caps, gpointer)
{
    return KeepDecoding(caps, true);
}

// How long one frame lasts: at 24000/1001 frames a second, 41708333 ns. A missing or zero rate, as
// variable rate streams have, counts as 25 a second, which also keeps the interval from being
// zero.
GstClockTime FrameInterval(GstCaps *caps)
{
    gint numerator = 0;
    gint denominator = 1;
    const GstStructure *structure = caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
    if (structure && gst_structure_get_fraction(structure, "framerate", &numerator, &denominator) && numerator > 0)
        return gst_util_uint64_scale(GST_SECOND, guint64(denominator), guint64(numerator));
    return GST_SECOND / 25;
}

} // namespace

bool HeldPicture::Private::push(GstBuffer *frame, GstClockTime time, GstClockTime duration)
{
    // The same frame may be pushed many times with different times, so each push stamps a copy of
    // its own. The appsrc takes ownership of the copy, even when it refuses it.
    GstBuffer *copy = gst_buffer_copy(frame);
    GST_BUFFER_PTS(copy) = time;
    GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(copy) = duration;
    // False once the appsrc no longer takes buffers, as when the output is flushing or stopped;
    // run() then gives up.
    return gst_app_src_push_buffer(GST_APP_SRC(source), copy) == GST_FLOW_OK;
}

bool HeldPicture::Private::failed()
{
    // Takes an error off the bus without waiting, as no main loop watches this pipeline.
    GstPtr<GstBus> bus(gst_element_get_bus(pipeline.get()));
    const GstMessagePtr message{gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR)};
    if (!message)
        return false;
    GError *raw = nullptr;
    gst_message_parse_error(message.get(), &raw, nullptr);
    const GErrorPtr error(raw);
    qCWarning(lcRender) << "picture:" << (error ? error->message : "");
    fail(QStringLiteral("The programme's picture cannot be decoded: %1")
             .arg(error ? QString::fromUtf8(error->message) : QString()));
    return true;
}

void HeldPicture::Private::run()
{
    // Tells the pacer on every way out of run() that no more pictures will be pulled.
    struct EndPacing
    {
        StreamPacer &pacer;
        ~EndPacing() { pacer.end(); }
    } endPacing{pacer};
    std::size_t next = 0;
    GstClockTime offset = 0;
    GstClockTime interval = GST_SECOND / 25;
    GstSamplePtr last;
    bool capsSet = false;
    // The frame on screen, repeated through each hold that falls before `time`.
    const auto holdUntil = [&](GstClockTime time) {
        // A hold at exactly the frame's time comes before that frame, so the previous one is
        // repeated. With holds of 2 s at 10 s and 1 s at 20 s, the second starts at 22 s in the
        // output, and frames after it come 3 s late.
        for (; next < holds.size() && holds[next].at <= time; ++next) {
            if (last) {
                GstBuffer *frame = gst_sample_get_buffer(last.get());
                // The last repeat is cut to fit: a 100 ms hold at 40 ms a frame gives 40, 40 and
                // 20.
                for (GstClockTime t = 0; t < holds[next].length; t += interval) {
                    if (!push(frame, holds[next].at + offset + t, std::min(interval, holds[next].length - t)))
                        return false;
                }
            }
            // Counted even with no frame to repeat yet, so the picture stays in step with the
            // sound.
            offset += holds[next].length;
        }
        return true;
    };
    while (!stopping && !*cancel) {
        // Waits a tenth of a second at most, so that stopping and cancelling are noticed while the
        // decoder is slow.
        GstSamplePtr sample(gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), GST_SECOND / 10));
        if (!sample) {
            pacer.starved();
            if (failed())
                return;
            if (!gst_app_sink_is_eos(GST_APP_SINK(sink.get())))
                continue;
            // The greatest valid time, so that holds at or beyond the last frame are still filled
            // before the stream ends.
            if (holdUntil(GST_CLOCK_TIME_NONE - 1))
                gst_app_src_end_of_stream(GST_APP_SRC(source));
            return;
        }
        // The appsrc needs its caps before the first buffer, and the frame interval is known from
        // them too.
        if (!capsSet) {
            gst_app_src_set_caps(GST_APP_SRC(source), gst_sample_get_caps(sample.get()));
            interval = FrameInterval(gst_sample_get_caps(sample.get()));
            capsSet = true;
        }
        GstBuffer *buffer = gst_sample_get_buffer(sample.get());
        const GstSegment *segment = gst_sample_get_segment(sample.get());
        if (!buffer || !GST_BUFFER_PTS_IS_VALID(buffer))
            continue;
        // The pacer goes by running time, the holds by stream time, which is the position in the
        // programme. The two can differ, as when a file's timestamps don't start at zero.
        if (segment)
            pacer.reached(gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer)));
        const GstClockTime time = segment ? gst_segment_to_stream_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer))
                                          : GST_BUFFER_PTS(buffer);
        // The frame lies outside the segment, so it has no place in the programme.
        if (time == GST_CLOCK_TIME_NONE)
            continue;
        if (!holdUntil(time))
            return;
        if (!push(buffer, time + offset, GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) : interval))
            return;
        // Kept only after the push, since `buffer` belongs to the sample. This is the frame the
        // next hold repeats.
        last = std::move(sample);
    }
}

HeldPicture::HeldPicture(const QString &programme, const std::vector<Hold> &holds, int rate, GstElement *source,
                         const std::atomic<bool> &cancel)
    : d(std::make_unique<Private>())
{
    // From samples to nanoseconds: 96000 at a rate of 48000 becomes 2 s. The scaling function
    // avoids the overflow a plain 64-bit product could run into.
    for (const Hold &hold : holds)
        d->holds.push_back({gst_util_uint64_scale(guint64(hold.at), GST_SECOND, guint64(rate)),
                            gst_util_uint64_scale(guint64(hold.length), GST_SECOND, guint64(rate))});
    d->source = source;
    d->cancel = &cancel;
    d->pipeline = TakeGst(gst_pipeline_new("picture"));
    GstElement *decode = gst_element_factory_make("uridecodebin", nullptr);
    GstElement *convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement *sink = gst_element_factory_make("appsink", nullptr);
    if (!decode || !convert || !sink) {
        d->fail(QStringLiteral("GStreamer's uridecodebin, videoconvert or appsink element is missing (gstreamer1.0-plugins-base)."));
        return;
    }
    // References of our own, taken beside those the pipeline will hold, for the pad callback and
    // run() to use.
    d->convert.reset(GST_ELEMENT(gst_object_ref(convert)));
    d->sink.reset(GST_ELEMENT(gst_object_ref(sink)));
    const GCharPtr uri(gst_filename_to_uri(QFile::encodeName(QFileInfo(programme).absoluteFilePath()).constData(), nullptr));
    g_object_set(decode, "uri", uri.get(), nullptr);
    // A few frames ahead at most: raw pictures are large.
    g_object_set(sink, "sync", FALSE, "max-buffers", 4u, nullptr);
    gst_bin_add_many(GST_BIN(d->pipeline.get()), decode, convert, sink, nullptr);
    gst_element_link(convert, sink);
    // Connected before the pipeline starts, or the first pads could be missed.
    g_signal_connect(decode, "pad-added", G_CALLBACK(OnPadAdded), d.get());
    g_signal_connect(decode, "autoplug-continue", G_CALLBACK(OnAutoplugContinue), nullptr);
    if (gst_element_set_state(d->pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        d->fail(QStringLiteral("The programme's picture cannot be decoded."));
        return;
    }
    d->thread = std::thread([this] { d->run(); });
}

HeldPicture::~HeldPicture()
{
    // The thread must have ended before the pipeline is shut down, as it still pulls from the
    // sink. It is not joinable when the constructor failed early.
    d->stopping = true;
    d->pacer.end();
    if (d->thread.joinable())
        d->thread.join();
    if (d->pipeline)
        gst_element_set_state(d->pipeline.get(), GST_STATE_NULL);
}

QString HeldPicture::failure() const
{
    std::lock_guard lock(d->mutex);
    return d->failure;
}
