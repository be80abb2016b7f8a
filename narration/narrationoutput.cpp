/*
 * Mixes mono recordings into an endless stereo stream, fed to an appsrc in chunks. play() just
 * queues a recording under the mutex; the stream's thread later fixes its first sample in place(),
 * adds it into each chunk it overlaps and drops it after its last sample. News for the GUI thread
 * travels as queued calls through the shared owner pointer, which the destructor clears before it
 * takes the pipeline down.
 */
#include "narration/narrationoutput.h"

#include "media/gsthandles.h"
#include "media/gstpipeline.h"
#include "media/medialog.h"
#include "media/pipelinethread.h"

#include <gst/app/gstappsrc.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <utility>

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

namespace {

// Samples laid on the stream at a time: 10 ms.
constexpr qint64 Chunk = NarrationOutput::Rate / 100;

qint64 ToSamples(nanoseconds time)
{
    // Multiplied before dividing, so that fractions of a second survive: 10 ms is 10,000,000 *
    // 48000 / 1,000,000,000 = 480 samples. The product fits 64 bits up to about 53 hours.
    return time.count() * NarrationOutput::Rate / 1'000'000'000;
}

nanoseconds FromSamples(qint64 samples)
{
    return nanoseconds(samples * 1'000'000'000 / NarrationOutput::Rate);
}

} // namespace

// What the GUI thread and the stream's thread share, under the mutex.
struct NarrationOutput::Shared
{
    struct Recording
    {
        quint64 number = 0;
        std::shared_ptr<const std::vector<float>> samples;
        std::pair<float, float> gains;
        TimePoint at;
        qint64 start = -1; // its first sample's place on the stream, once laid
    };

    std::mutex mutex;
    // Cleared under the mutex by the destructor, so a thread that holds the lock and finds it set
    // can still post to it.
    NarrationOutput *owner = nullptr;
    std::vector<Recording> recordings;
    qint64 produced = 0; // samples laid so far; the stream's thread alone

    // The stream's thread: the next 10 ms of the stream.
    static void feed(GstAppSrc *source, guint, gpointer data);
    // Called by feed() with the mutex held. Leaves start at -1 while the source has no clock or
    // does not play yet, and the next chunk tries again.
    void place(GstElement *source, Recording &recording);
};

void NarrationOutput::Shared::place(GstElement *source, Recording &recording)
{
    // This element's own base time: the pipeline's may be chosen anew while
    // it starts to play, and the samples are timed by this one.
    GstPtr<GstClock> clock(gst_element_get_clock(source));
    // An element's state may change on another thread; its object lock guards the read.
    GST_OBJECT_LOCK(source);
    const bool playing = GST_STATE(source) == GST_STATE_PLAYING;
    GST_OBJECT_UNLOCK(source);
    if (!clock || !playing)
        return;
    // The output's clock reads the moment of the sample being heard, and a
    // sample is heard at the base time plus its timestamp.
    const nanoseconds heardNow(gint64(gst_clock_get_time(clock.get()) - gst_element_get_base_time(source)));
    // Read right after the stream's clock, so that the two readings stand for the same moment and
    // times can be carried from one clock to the other.
    const TimePoint steadyNow = std::chrono::steady_clock::now();
    // With 2.0 s heard now and the recording due in 500 ms, it starts at sample 120000. If 144000
    // samples are already laid, it starts there instead, and begin comes out 1 s from now rather
    // than 0.5 s.
    recording.start = std::max(ToSamples(heardNow + (recording.at - steadyNow)), produced);
    const TimePoint begin = steadyNow + (FromSamples(recording.start) - heardNow);
    const TimePoint end = begin + FromSamples(qint64(recording.samples->size()));
    if (owner)
        QMetaObject::invokeMethod(
            owner, [owner = owner, number = recording.number, begin, end] { emit owner->placed(number, begin, end); },
            Qt::QueuedConnection);
}

void NarrationOutput::Shared::feed(GstAppSrc *source, guint, gpointer data)
{
    // The callback's data is a heap copy of the shared_ptr, so Shared outlives the NarrationOutput
    // for as long as the source can call in here.
    Shared &shared = **static_cast<std::shared_ptr<Shared> *>(data);
    GstBuffer *buffer = gst_buffer_new_allocate(nullptr, Chunk * 2 * sizeof(float), nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    auto *out = reinterpret_cast<float *>(map.data);
    // Recordings are added on top with +=, so the chunk has to start at zero. A chunk with no
    // recording goes out as silence and keeps the stream running.
    std::fill(out, out + Chunk * 2, 0.0f);
    qint64 from = 0;
    {
        const std::lock_guard<std::mutex> lock(shared.mutex);
        from = shared.produced;
        for (Recording &recording : shared.recordings) {
            if (recording.start < 0)
                shared.place(GST_ELEMENT(source), recording);
            // Still not placed: it stays in the list for a later chunk.
            if (recording.start < 0)
                continue;
            const std::vector<float> &samples = *recording.samples;
            // The part of the recording inside this chunk. One of 500 samples starting at 1000
            // fills 1000 to 1439 of the chunk from 960, then 1440 to 1499 of the next; without an
            // overlap, first is not below last and the loop does nothing.
            const qint64 first = std::max(recording.start, from);
            const qint64 last = std::min(recording.start + qint64(samples.size()), from + Chunk);
            for (qint64 i = first; i < last; ++i) {
                const float sample = samples[std::size_t(i - recording.start)];
                out[2 * (i - from)] += sample * recording.gains.first;
                out[2 * (i - from) + 1] += sample * recording.gains.second;
            }
        }
        // Drops what ended within this chunk. Recordings not placed yet have a negative start and
        // must stay.
        shared.recordings.erase(std::remove_if(shared.recordings.begin(), shared.recordings.end(),
                                               [end = from + Chunk](const Recording &recording) {
                                                   return recording.start >= 0
                                                       && recording.start + qint64(recording.samples->size()) <= end;
                                               }),
                                shared.recordings.end());
        shared.produced = from + Chunk;
    }
    gst_buffer_unmap(buffer, &map);
    // Timed by the count of samples laid, not by a clock, so that chunks follow each other without
    // gaps: sample 480 is stamped 10 ms.
    GST_BUFFER_PTS(buffer) = GstClockTime(FromSamples(from).count());
    GST_BUFFER_DURATION(buffer) = GstClockTime(FromSamples(Chunk).count());
    // Takes ownership of the buffer, so there is no unref here. The mutex is already released, and
    // play() and stopAll() need not wait for the push.
    gst_app_src_push_buffer(source, buffer);
}

struct NarrationOutput::Pipeline
{
    std::unique_ptr<PipelineThread> thread;
};

namespace {

// The bin owns the element from here on. Gives null when the factory is not installed, which the
// constructor checks for all four elements together.
GstElement *Add(GstElement *bin, const char *factory)
{
    GstElement *element = gst_element_factory_make(factory, nullptr);
    if (element)
        gst_bin_add(GST_BIN(bin), element);
    return element;
}

GstBusSyncReply OnMessage(GstBus *, GstMessage *message, gpointer data)
{
    (*static_cast<std::function<void(GstMessage *)> *>(data))(message);
    return GST_BUS_DROP;
}

} // namespace

NarrationOutput::NarrationOutput(QObject *parent)
    : QObject(parent), m_shared(std::make_shared<Shared>()), m_pipeline(std::make_unique<Pipeline>())
{
    m_shared->owner = this;
    GstPtr<GstElement> pipeline = TakeGst(gst_pipeline_new("narration"));
    GstElement *source = Add(pipeline.get(), "appsrc");
    GstElement *convert = Add(pipeline.get(), "audioconvert");
    GstElement *resample = Add(pipeline.get(), "audioresample");
    GstElement *sink = Add(pipeline.get(), "autoaudiosink");
    if (!source || !convert || !resample || !sink || !gst_element_link_many(source, convert, resample, sink, nullptr)) {
        // Queued, because nobody can have connected to failed() while the constructor still runs.
        QMetaObject::invokeMethod(
            this, [this] { emit failed(QStringLiteral("The narration's sound output cannot be built.")); },
            Qt::QueuedConnection);
        return;
    }
    // Must match what feed() writes: left and right floats in turn, at Rate.
    GstCapsPtr caps(gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "F32LE", "layout", G_TYPE_STRING,
                                        "interleaved", "rate", G_TYPE_INT, Rate, "channels", G_TYPE_INT, 2,
                                        "channel-mask", GST_TYPE_BITMASK, guint64(0x3), nullptr));
    // One chunk of 3840 bytes is the limit of the source's own queue. A larger one would lay more
    // silence ahead, and a recording handed over late would start later still. The time format
    // goes with the timestamps feed() sets.
    g_object_set(source, "caps", caps.get(), "format", GST_FORMAT_TIME, "is-live", FALSE, "max-bytes",
                 guint64(Chunk * 2 * sizeof(float)), nullptr);
    GstAppSrcCallbacks callbacks{};
    callbacks.need_data = &Shared::feed;
    gst_app_src_set_callbacks(GST_APP_SRC(source), &callbacks, new std::shared_ptr<Shared>(m_shared),
                              [](gpointer data) { delete static_cast<std::shared_ptr<Shared> *>(data); });
    GstPtr<GstBus> bus(gst_element_get_bus(pipeline.get()));
    std::weak_ptr<Shared> weak = m_shared;
    // The stream's thread: an error, and the pipeline's coming to play.
    const auto tell = [weak](auto &&telling) {
        const std::shared_ptr<Shared> shared = weak.lock();
        if (!shared)
            return;
        // Held while posting, so that the destructor cannot clear the owner and go on between the
        // check and the call.
        const std::lock_guard<std::mutex> lock(shared->mutex);
        if (NarrationOutput *owner = shared->owner)
            QMetaObject::invokeMethod(owner, [owner, telling] { telling(*owner); }, Qt::QueuedConnection);
    };
    gst_bus_set_sync_handler(
        bus.get(), &OnMessage,
        new std::function<void(GstMessage *)>([tell, pipeline = pipeline.get()](GstMessage *message) {
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
                tell([text = GstErrorText(message)](NarrationOutput &owner) { emit owner.failed(text); });
            } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_STATE_CHANGED
                       && GST_MESSAGE_SRC(message) == GST_OBJECT(pipeline)) {
                // Each element in the pipeline reports its own state changes; just those of the
                // pipeline itself get this far.
                GstState state = GST_STATE_NULL;
                gst_message_parse_state_changed(message, nullptr, &state, nullptr);
                if (state == GST_STATE_PLAYING)
                    tell([](NarrationOutput &owner) {
                        // The pipeline can reach PLAYING more than once, but running() is emitted
                        // the first time only.
                        if (!std::exchange(owner.m_running, true))
                            emit owner.running();
                    });
            }
        }),
        [](gpointer data) { delete static_cast<std::function<void(GstMessage *)> *>(data); });
    // The callbacks and the bus handler are in place by now, so the first request for data and the
    // first state change are not missed.
    m_pipeline->thread = std::make_unique<PipelineThread>(std::move(pipeline));
    m_pipeline->thread->run([](GstElement *element) { gst_element_set_state(element, GST_STATE_PLAYING); },
                            milliseconds::zero());
}

NarrationOutput::~NarrationOutput()
{
    {
        // Waits for a feed() or message in progress; later ones find no owner and post nothing.
        // This has to come before the pipeline goes, as its thread runs until then.
        const std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->owner = nullptr;
    }
    m_pipeline.reset();
}

quint64 NarrationOutput::play(std::shared_ptr<const std::vector<float>> samples, std::pair<float, float> gains,
                              TimePoint at)
{
    const std::lock_guard<std::mutex> lock(m_shared->mutex);
    Shared::Recording recording;
    // Numbers start at 1 and come back in placed().
    recording.number = ++m_next;
    recording.samples = std::move(samples);
    recording.gains = gains;
    recording.at = at;
    m_shared->recordings.push_back(std::move(recording));
    return m_next;
}

void NarrationOutput::stopAll()
{
    const std::lock_guard<std::mutex> lock(m_shared->mutex);
    // Cuts a recording off at the next chunk, even halfway through. The count of samples laid goes
    // on, as the stream itself does not stop.
    m_shared->recordings.clear();
}
