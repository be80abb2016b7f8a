// The device's commands, the bus and the pipeline's thread share one open
// pipeline's state and its rules of which thread may touch what; the parts
// that stand alone (building, frames, stall watch, ducking) are files of
// their own.

#include "media/gstmediadevice.h"

#include "base/error.h"
#include "cue/ducking.h"
#include "media/ducker.h"
#include "media/framesink.h"
#include "media/gstpipeline.h"
#include "media/gsthandles.h"
#include "media/medialog.h"
#include "media/pipelinequeries.h"
#include "media/pipelinethread.h"
#include "media/stallwatch.h"
#include "media/unavailablemediadevice.h"

#include <gst/audio/streamvolume.h>

#include <QMetaObject>
#include <QSize>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

namespace {

using std::chrono::milliseconds;

// How long the GUI thread waits for a state change on the pipeline's thread:
// far more than any sound server that answers needs, and short enough that
// the window still answers at once when one does not.
constexpr milliseconds ChangeWait{250};
// How long the GUI thread waits for the position or length: a pipeline that
// answers does so in microseconds; one that does not leaves the last answer
// standing, and is not asked again until it has answered.
constexpr milliseconds QueryWait{100};
// How long the position runs on with the steady clock between answers while
// the pipeline plays at its own pace: asked on every 10 ms tick, playbin's
// answer cost the program a tenth of its CPU on a small film, and runs on the
// same clock. A pipeline that falls behind is caught at the next answer.
constexpr milliseconds PositionRefresh{50};
// How far two answers may stray from the steady clock and still count as
// playing at its pace.
constexpr std::chrono::nanoseconds SteadyTolerance = std::chrono::milliseconds(5);
// A seek that waits also prerolls the picture at the new position.
constexpr milliseconds SeekWait{1000};
// How long the pipeline's thread waits for that picture.
constexpr GstClockTime PrerollTimeout = 5 * GST_SECOND;

quint16 NextDeviceId()
{
    static quint16 last = 0;
    last = last == 0xFFFF ? 1 : last + 1;
    return last;
}

// Empty when GStreamer starts, otherwise why it did not.
std::optional<QString> StartGStreamer()
{
    GError *raw = nullptr;
    if (gst_init_check(nullptr, nullptr, &raw))
        return std::nullopt;
    GErrorPtr error(raw);
    const QString reason = error ? QString::fromUtf8(error->message).trimmed() : QString();
    qCWarning(lcMedia) << "GStreamer did not start:" << reason;
    return reason.isEmpty() ? QStringLiteral("The media system GStreamer did not start")
                            : QStringLiteral("The media system GStreamer did not start: %1").arg(reason);
}

} // namespace

// Every member runs on the GUI thread unless it says otherwise.
struct TGstMediaDevice::Impl
{
    // What the bus's sync handler holds: the device while it takes messages.
    // A pipeline left to stop on its own after the device has gone still
    // posts messages; they find no device.
    struct BusLink
    {
        std::mutex mutex;
        Impl *impl = nullptr;

        static void release(gpointer link) { delete static_cast<std::shared_ptr<BusLink> *>(link); }
        static BusLink &from(gpointer link) { return **static_cast<std::shared_ptr<BusLink> *>(link); }
    };

    explicit Impl(TGstMediaDevice *owner)
        : q(owner),
          frames(owner, [owner](const QImage &frame) { emit owner->frameReady(frame); }),
          stallWatch([this] { return mode == Mode::Playing && !atEnd; }, [this] { return positionOrNothing(); },
                     [this] { restartOffThread(); }, owner)
    {
    }

    TGstMediaDevice *const q;

    // The open pipeline, on the thread that changes its state.
    std::unique_ptr<PipelineThread> pipeline;
    // Its position and length, asked on a thread of their own.
    std::unique_ptr<PipelineQueries> queries;
    milliseconds lastPosition{0};
    milliseconds lastLength{0};
    // The newest position answered, and whether it and the one before moved
    // with the steady clock; forgotten at every change of state or place.
    struct Reading
    {
        gint64 nanoseconds = 0;
        std::chrono::steady_clock::time_point at;
    };
    std::optional<Reading> lastReading;
    bool steady = false;
    GstPtr<GstBus> bus;
    std::shared_ptr<BusLink> busLink;
    FrameSink frames;
    StallWatch stallWatch;
    // One for each pipeline: its element lives in it.
    std::unique_ptr<Ducker> ducker;
    double duckGain = 1.0;
    std::vector<GainPoint> writtenGain;

    Mode mode = Mode::NotOpen;
    quint16 id = 0;
    // The sound stream chosen while not playing, switched to once playing.
    std::optional<int> pendingAudio;
    bool atEnd = false;
    int volume = 1000;

    // The newest gain for the pipeline's thread. Setting playbin's volume
    // asks the sound server (pulsesink reads its stream's volume back), so
    // it is set there; slider moves made while it waits for the server are
    // folded into one.
    struct Gain
    {
        std::atomic<double> value{1.0};
        std::atomic<bool> queued{false};
    };
    std::shared_ptr<Gain> gain;

    // Counts opens, so that news from a pipeline already closed is ignored.
    std::atomic<quint64> session{0};

    void assertGuiThread() const { Q_ASSERT(QThread::currentThread() == q->thread()); }
    GstElement *element() const { return pipeline ? pipeline->pipeline() : nullptr; }

    void requireOpen() const
    {
        if (!pipeline)
            throw Error(QStringLiteral("No MCI device open"));
    }

    double wantedGain() const;
    void applyVolume();
    void attachBus();
    void teardown();
    // True when the change has been made within `wait`; otherwise it is made
    // when the pipeline lets it, after the ones asked for before.
    bool setState(GstState state, milliseconds wait);
    void seekTo(gint64 nanoseconds, bool wait);
    void restartOffThread();
    void switchAudio();
    bool pastEnd() const;
    // The pipeline's answer, or the last one when it has none in time.
    milliseconds ask(PipelineQueries::Kind kind, milliseconds &last);
    milliseconds position();
    void forgetReadings()
    {
        lastReading.reset();
        steady = false;
    }
    std::optional<gint64> positionOrNothing();

    // Streaming threads.
    void handleBusMessage(GstMessage *message);
    static GstBusSyncReply onBusMessage(GstBus *bus, GstMessage *message, gpointer link);

    // GUI thread, queued from the bus.
    void onEndOfStream(quint64 from);
    void onError(quint64 from, const QString &message);
};

// Heard loudness follows the cube of the setting, as on a mixer, so 0 is
// silence and 1000 the file's own level.
double TGstMediaDevice::Impl::wantedGain() const
{
    return gst_stream_volume_convert_volume(GST_STREAM_VOLUME_FORMAT_CUBIC, GST_STREAM_VOLUME_FORMAT_LINEAR,
                                            volume / 1000.0);
}

void TGstMediaDevice::Impl::applyVolume()
{
    if (!pipeline)
        return;
    gain->value = wantedGain();
    if (gain->queued.exchange(true))
        return;
    pipeline->run(
        [gain = gain](GstElement *element) {
            gain->queued = false;
            g_object_set(element, "volume", gain->value.load(), nullptr);
        },
        ChangeWait);
}

// From here on the bus is read as messages arrive; what came before is read now.
void TGstMediaDevice::Impl::attachBus()
{
    busLink = std::make_shared<BusLink>();
    busLink->impl = this;
    gst_bus_set_sync_handler(bus.get(), &Impl::onBusMessage, new std::shared_ptr<BusLink>(busLink),
                             &BusLink::release);
    while (GstMessagePtr message{gst_bus_pop(bus.get())})
        handleBusMessage(message.get());
}

// playbin switches streams above the sound's queues, and goes on with up to
// a second of the stream left: a flushing seek to where it stands empties
// them. Made while paused before it first plays, such a seek left the
// pipeline stuck at the start, so the switch waits until it plays.
void TGstMediaDevice::Impl::switchAudio()
{
    if (!pendingAudio)
        return;
    const int index = *pendingAudio;
    pendingAudio.reset();
    qCInfo(lcMedia) << "audio stream" << index;
    forgetReadings();
    pipeline->run(
        [index](GstElement *element) {
            // A flushing seek while the pipeline still changes state (the
            // picture prerolled again at its size, the start of playing)
            // leaves it stuck: the change ends first.
            gst_element_get_state(element, nullptr, nullptr, PrerollTimeout);
            g_object_set(element, "current-audio", gint(index), nullptr);
            gint64 position = 0;
            if (gst_element_query_position(element, GST_FORMAT_TIME, &position))
                gst_element_seek_simple(element, GST_FORMAT_TIME,
                                        static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                        position);
        },
        ChangeWait);
}

void TGstMediaDevice::Impl::teardown()
{
    assertGuiThread();
    stallWatch.stop();
    if (busLink) {
        // Waits for a message under way, if any.
        const std::lock_guard<std::mutex> lock(busLink->mutex);
        busLink->impl = nullptr;
    }
    busLink.reset();
    frames.reset();
    ducker.reset();
    bus.reset();
    queries.reset();
    // Stops the pipeline, waiting a bounded time for it.
    pipeline.reset();
    lastPosition = lastLength = milliseconds::zero();
    forgetReadings();
    mode = Mode::NotOpen;
    id = 0;
    atEnd = false;
    pendingAudio.reset();
}

bool TGstMediaDevice::Impl::setState(GstState state, milliseconds wait)
{
    forgetReadings();
    return pipeline->run([state](GstElement *element) { gst_element_set_state(element, state); }, wait);
}

void TGstMediaDevice::Impl::seekTo(gint64 nanoseconds, bool wait)
{
    assertGuiThread();
    forgetReadings();
    pipeline->run(
        [nanoseconds, wait](GstElement *element) {
            gst_element_seek_simple(element, GST_FORMAT_TIME,
                                    static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                    nanoseconds);
            // The new position is prerolled once the pipeline has settled again.
            if (wait)
                gst_element_get_state(element, nullptr, nullptr, PrerollTimeout);
        },
        wait ? SeekWait : milliseconds::zero());
    atEnd = false;
    // The ramps were laid on the stream's old times.
    if (ducker)
        ducker->reset();
}

// A new clock takes effect at the next change to PLAYING.
void TGstMediaDevice::Impl::restartOffThread()
{
    if (!pipeline)
        return;
    forgetReadings();
    pipeline->run(
        [](GstElement *element) {
            gst_element_set_state(element, GST_STATE_PAUSED);
            gst_element_set_state(element, GST_STATE_PLAYING);
        },
        milliseconds::zero());
}

milliseconds TGstMediaDevice::Impl::ask(PipelineQueries::Kind kind, milliseconds &last)
{
    assertGuiThread();
    if (!queries)
        return milliseconds::zero();
    const PipelineQueries::Answer answer = queries->ask(kind, QueryWait);
    if (answer.inTime)
        last = answer.known ? GstToMilliseconds(answer.nanoseconds) : milliseconds::zero();
    return last;
}

milliseconds TGstMediaDevice::Impl::position()
{
    assertGuiThread();
    if (!queries)
        return milliseconds::zero();
    using Clock = std::chrono::steady_clock;
    const bool running = mode == Mode::Playing && !atEnd;
    if (running && steady && lastReading && Clock::now() - lastReading->at < PositionRefresh) {
        const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - lastReading->at);
        return GstToMilliseconds(lastReading->nanoseconds + since.count());
    }
    const PipelineQueries::Answer answer = queries->ask(PipelineQueries::Kind::Position, QueryWait);
    if (!answer.inTime || !answer.known) {
        forgetReadings();
        if (answer.inTime)
            lastPosition = milliseconds::zero();
        return lastPosition;
    }
    const Reading reading{answer.nanoseconds, Clock::now()};
    const auto moved = std::chrono::nanoseconds(reading.nanoseconds - (lastReading ? lastReading->nanoseconds : 0));
    steady = running && lastReading
             && std::chrono::abs(moved - (reading.at - lastReading->at)) <= SteadyTolerance;
    lastReading = reading;
    lastPosition = GstToMilliseconds(answer.nanoseconds);
    return lastPosition;
}

// Nothing when the pipeline does not know its position, or does not say.
std::optional<gint64> TGstMediaDevice::Impl::positionOrNothing()
{
    if (!queries)
        return std::nullopt;
    const PipelineQueries::Answer answer = queries->ask(PipelineQueries::Kind::Position, QueryWait);
    if (!answer.inTime || !answer.known)
        return std::nullopt;
    return answer.nanoseconds;
}

bool TGstMediaDevice::Impl::pastEnd() const
{
    const milliseconds length = q->length();
    return length > milliseconds::zero() && q->position() >= length;
}

void TGstMediaDevice::Impl::handleBusMessage(GstMessage *message)
{
    const quint64 from = session.load();
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
        QMetaObject::invokeMethod(q, [this, from] { onEndOfStream(from); }, Qt::QueuedConnection);
        break;
    case GST_MESSAGE_ERROR:
        QMetaObject::invokeMethod(
            q, [this, from, text = GstErrorText(message)] { onError(from, text); }, Qt::QueuedConnection);
        break;
    default:
        break;
    }
}

// Nothing runs a GLib main loop here, so the bus is read as messages are
// posted, and nothing is left queued on it.
GstBusSyncReply TGstMediaDevice::Impl::onBusMessage(GstBus *, GstMessage *message, gpointer link)
{
    BusLink &to = BusLink::from(link);
    const std::lock_guard<std::mutex> lock(to.mutex);
    if (to.impl)
        to.impl->handleBusMessage(message);
    return GST_BUS_DROP;
}

void TGstMediaDevice::Impl::onEndOfStream(quint64 from)
{
    assertGuiThread();
    if (from != session.load() || !pipeline)
        return;
    // Holds the clock so the position stays at the end.
    setState(GST_STATE_PAUSED, milliseconds::zero());
    qCInfo(lcMedia).noquote() << "at the end:" << frames.counts();
    atEnd = true;
    mode = Mode::Stopped;
    emit q->endOfMedia();
}

void TGstMediaDevice::Impl::onError(quint64 from, const QString &message)
{
    assertGuiThread();
    if (from != session.load() || !pipeline)
        return;
    emit q->failed(message);
}

TGstMediaDevice::TGstMediaDevice() : d(std::make_unique<Impl>(this))
{
    if (const std::optional<QString> failure = StartGStreamer())
        throw Error(*failure);
}

TGstMediaDevice::~TGstMediaDevice()
{
    close();
}

void TGstMediaDevice::open(const QString &fileName)
{
    d->assertGuiThread();
    close();
    RequireRegularFile(fileName);
    RequirePipelineElements();
    try {
        GstPtr<GstElement> videoSink = d->frames.makeBin();
        d->ducker = std::make_unique<Ducker>();
        d->ducker->jumpTo(d->duckGain);
        d->ducker->setWrittenGain(d->writtenGain);
        GstPtr<GstElement> audioSink = d->ducker->wrapSink(MakeAudioSink());
        GstPtr<GstElement> playbin = MakePlaybin(fileName, videoSink.get(), audioSink.get());
        d->bus.reset(gst_element_get_bus(playbin.get()));
        d->pipeline = std::make_unique<PipelineThread>(std::move(playbin));
        d->queries = std::make_unique<PipelineQueries>(d->element());
        d->gain = std::make_shared<Impl::Gain>();
        d->applyVolume();
        WaitUntilReady(*d->pipeline, d->bus.get());
    } catch (...) {
        d->teardown();
        throw;
    }

    d->session.fetch_add(1);
    d->mode = Mode::Stopped;
    d->id = NextDeviceId();
    d->stallWatch.start(d->element());
    d->attachBus();
    qCInfo(lcMedia) << "opened" << fileName << "length" << length().count() << "ms";
}

void TGstMediaDevice::close()
{
    d->teardown();
}

TMediaDevice::Mode TGstMediaDevice::mode() const
{
    return d->mode;
}

quint16 TGstMediaDevice::deviceId() const
{
    return d->id;
}

void TGstMediaDevice::setDestination(const QRect &rect)
{
    const QSize size = rect.size().isEmpty() ? QSize() : rect.size();
    if (size == d->frames.size())
        return;
    d->frames.setSize(size);
    if (!d->pipeline)
        return;
    // A paused pipeline makes no new frame by itself: preroll the current
    // one again at the new size. At the end there is nothing to preroll; the
    // next play() rewinds and shows the new size.
    if (d->mode != Mode::Playing && !d->atEnd)
        d->seekTo(GstFromMilliseconds(position()), false);
}

std::chrono::milliseconds TGstMediaDevice::position() const
{
    return d->position();
}

std::chrono::milliseconds TGstMediaDevice::length() const
{
    return d->ask(PipelineQueries::Kind::Duration, d->lastLength);
}

void TGstMediaDevice::play()
{
    d->requireOpen();
    if (d->atEnd || d->pastEnd())
        d->seekTo(0, true);
    d->setState(GST_STATE_PLAYING, ChangeWait);
    d->mode = Mode::Playing;
    d->switchAudio();
}

void TGstMediaDevice::pause()
{
    d->requireOpen();
    if (d->mode != Mode::Playing)
        return;
    d->setState(GST_STATE_PAUSED, ChangeWait);
    d->mode = Mode::Paused;
}

void TGstMediaDevice::resume()
{
    d->requireOpen();
    if (d->mode == Mode::Paused) {
        auto change = std::make_shared<std::atomic<int>>(GST_STATE_CHANGE_ASYNC);
        d->forgetReadings();
        const bool made = d->pipeline->run(
            [change](GstElement *element) { *change = gst_element_set_state(element, GST_STATE_PLAYING); },
            ChangeWait);
        if (!made || *change != GST_STATE_CHANGE_FAILURE) {
            d->mode = Mode::Playing;
            d->switchAudio();
            return;
        }
    }
    play();
}

void TGstMediaDevice::seek(std::chrono::milliseconds position)
{
    d->requireOpen();
    milliseconds target = std::max(position, milliseconds::zero());
    const milliseconds end = length();
    if (end > milliseconds::zero())
        target = std::min(target, end);
    d->seekTo(GstFromMilliseconds(target), true);
}

void TGstMediaDevice::setDuck(double gain)
{
    d->assertGuiThread();
    d->duckGain = gain;
    if (d->ducker)
        d->ducker->rampTo(gain, GstClockTime(GstFromMilliseconds(Ducking::Ramp)));
}

void TGstMediaDevice::setWrittenGain(const std::vector<GainPoint> &timeline)
{
    d->assertGuiThread();
    d->writtenGain = timeline;
    if (d->ducker)
        d->ducker->setWrittenGain(timeline);
}

void TGstMediaDevice::setVolume(int volume)
{
    d->volume = std::clamp(volume, 0, 1000);
    d->applyVolume();
}

// playbin answers from its own state; neither waits on the pipeline.
std::vector<TMediaDevice::AudioStream> TGstMediaDevice::audioStreams() const
{
    std::vector<AudioStream> streams;
    if (!d->pipeline)
        return streams;
    gint count = 0;
    g_object_get(d->element(), "n-audio", &count, nullptr);
    for (gint i = 0; i < count; ++i) {
        AudioStream stream;
        GstTagList *tags = nullptr;
        g_signal_emit_by_name(d->element(), "get-audio-tags", i, &tags);
        if (tags) {
            gchar *text = nullptr;
            if (gst_tag_list_get_string(tags, GST_TAG_LANGUAGE_CODE, &text))
                stream.language = QString::fromUtf8(GCharPtr(text).get());
            if (gst_tag_list_get_string(tags, GST_TAG_TITLE, &text))
                stream.title = QString::fromUtf8(GCharPtr(text).get());
            gst_tag_list_unref(tags);
        }
        streams.push_back(stream);
    }
    return streams;
}

int TGstMediaDevice::currentAudioStream() const
{
    if (!d->pipeline)
        return -1;
    if (d->pendingAudio)
        return *d->pendingAudio;
    gint current = -1;
    g_object_get(d->element(), "current-audio", &current, nullptr);
    return current;
}

// Switching flushes the pipeline, which may wait on the sound server: on the
// pipeline's thread, as a state change.
void TGstMediaDevice::selectAudioStream(int index)
{
    d->assertGuiThread();
    if (!d->pipeline || index < 0 || index >= int(audioStreams().size()))
        return;
    d->pendingAudio = index;
    if (d->mode == Mode::Playing)
        d->switchAudio();
}

double TGstMediaDevice::linearVolume() const
{
    if (d->pipeline) {
        gdouble applied = 0;
        g_object_get(d->element(), "volume", &applied, nullptr);
        return applied;
    }
    return d->wantedGain();
}

std::unique_ptr<TMediaDevice> CreateMediaDevice()
{
    // Created before the window's start-up runs in its error guard: a media
    // system that does not start is reported when the file is opened.
    if (const std::optional<QString> failure = StartGStreamer())
        return std::make_unique<TUnavailableMediaDevice>(*failure);
    return std::make_unique<TGstMediaDevice>();
}
