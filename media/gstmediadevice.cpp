#include "media/gstmediadevice.h"

#include "base/error.h"
#include "media/framesink.h"
#include "media/gstpipeline.h"
#include "media/gsthandles.h"
#include "media/medialog.h"
#include "media/stallwatch.h"

#include <gst/audio/streamvolume.h>

#include <QMetaObject>
#include <QSize>
#include <QThread>

#include <algorithm>
#include <atomic>

namespace {

using std::chrono::milliseconds;

constexpr GstClockTime SeekTimeout = 5 * GST_SECOND;

quint16 NextDeviceId()
{
    static quint16 last = 0;
    last = last == 0xFFFF ? 1 : last + 1;
    return last;
}

} // namespace

// Every member runs on the GUI thread unless it says otherwise.
struct TGstMediaDevice::Impl
{
    explicit Impl(TGstMediaDevice *owner)
        : q(owner),
          frames(owner, [owner](const QImage &frame) { emit owner->frameReady(frame); }),
          stallWatch([this] { return mode == Mode::Playing && !atEnd; }, owner)
    {
    }

    TGstMediaDevice *const q;

    GstPtr<GstElement> pipeline;
    GstPtr<GstBus> bus;
    FrameSink frames;
    StallWatch stallWatch;

    Mode mode = Mode::NotOpen;
    quint16 id = 0;
    bool atEnd = false;
    int volume = 1000;

    // Counts opens, so that news from a pipeline already closed is ignored.
    std::atomic<quint64> session{0};

    void assertGuiThread() const { Q_ASSERT(QThread::currentThread() == q->thread()); }

    void requireOpen() const
    {
        if (!pipeline)
            throw Error(QStringLiteral("No MCI device open"));
    }

    double wantedGain() const;
    void applyVolume();
    void attachBus();
    void teardown();
    void seekTo(gint64 nanoseconds, bool wait);
    bool pastEnd() const;

    // Streaming threads.
    void handleBusMessage(GstMessage *message);
    static GstBusSyncReply onBusMessage(GstBus *bus, GstMessage *message, gpointer self);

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
    if (pipeline)
        g_object_set(pipeline.get(), "volume", wantedGain(), nullptr);
}

// From here on the bus is read as messages arrive; what came before is read now.
void TGstMediaDevice::Impl::attachBus()
{
    gst_bus_set_sync_handler(bus.get(), &Impl::onBusMessage, this, nullptr);
    while (GstMessagePtr message{gst_bus_pop(bus.get())})
        handleBusMessage(message.get());
}

void TGstMediaDevice::Impl::teardown()
{
    assertGuiThread();
    stallWatch.stop();
    if (pipeline) {
        // Stops the streaming threads, so no callback runs past this point.
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    }
    if (bus)
        gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
    bus.reset();
    pipeline.reset();
    frames.reset();
    mode = Mode::NotOpen;
    id = 0;
    atEnd = false;
}

void TGstMediaDevice::Impl::seekTo(gint64 nanoseconds, bool wait)
{
    assertGuiThread();
    gst_element_seek_simple(pipeline.get(), GST_FORMAT_TIME,
                            static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), nanoseconds);
    if (wait) {
        // The new position is prerolled once the pipeline has settled again.
        gst_element_get_state(pipeline.get(), nullptr, nullptr, SeekTimeout);
    }
    atEnd = false;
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
GstBusSyncReply TGstMediaDevice::Impl::onBusMessage(GstBus *, GstMessage *message, gpointer self)
{
    static_cast<Impl *>(self)->handleBusMessage(message);
    return GST_BUS_DROP;
}

void TGstMediaDevice::Impl::onEndOfStream(quint64 from)
{
    assertGuiThread();
    if (from != session.load() || !pipeline)
        return;
    // Holds the clock so the position stays at the end.
    gst_element_set_state(pipeline.get(), GST_STATE_PAUSED);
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
    GError *raw = nullptr;
    if (!gst_init_check(nullptr, nullptr, &raw)) {
        GErrorPtr error(raw);
        const QString text = error ? QString::fromUtf8(error->message) : QString();
        qCWarning(lcMedia) << "GStreamer did not start:" << text;
        throw Error(text);
    }
}

TGstMediaDevice::~TGstMediaDevice()
{
    close();
}

void TGstMediaDevice::open(const QString &fileName)
{
    d->assertGuiThread();
    close();
    try {
        GstPtr<GstElement> videoSink = d->frames.makeBin();
        GstPtr<GstElement> audioSink = MakeAudioSink();
        d->pipeline = MakePlaybin(fileName, videoSink.get(), audioSink.get());
        d->applyVolume();
        d->bus.reset(gst_element_get_bus(d->pipeline.get()));
        WaitUntilReady(d->pipeline.get(), d->bus.get());
    } catch (...) {
        d->teardown();
        throw;
    }

    d->session.fetch_add(1);
    d->mode = Mode::Stopped;
    d->id = NextDeviceId();
    d->stallWatch.start(d->pipeline.get());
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
    gint64 nanoseconds = 0;
    if (!d->pipeline || !gst_element_query_position(d->pipeline.get(), GST_FORMAT_TIME, &nanoseconds))
        return milliseconds::zero();
    return GstToMilliseconds(nanoseconds);
}

std::chrono::milliseconds TGstMediaDevice::length() const
{
    gint64 nanoseconds = 0;
    if (!d->pipeline || !gst_element_query_duration(d->pipeline.get(), GST_FORMAT_TIME, &nanoseconds))
        return milliseconds::zero();
    return GstToMilliseconds(nanoseconds);
}

void TGstMediaDevice::play()
{
    d->requireOpen();
    if (d->atEnd || d->pastEnd())
        d->seekTo(0, true);
    gst_element_set_state(d->pipeline.get(), GST_STATE_PLAYING);
    d->mode = Mode::Playing;
}

void TGstMediaDevice::pause()
{
    d->requireOpen();
    if (d->mode != Mode::Playing)
        return;
    gst_element_set_state(d->pipeline.get(), GST_STATE_PAUSED);
    d->mode = Mode::Paused;
}

void TGstMediaDevice::resume()
{
    d->requireOpen();
    if (d->mode == Mode::Paused
        && gst_element_set_state(d->pipeline.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
        d->mode = Mode::Playing;
        return;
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

void TGstMediaDevice::setVolume(int volume)
{
    d->volume = std::clamp(volume, 0, 1000);
    d->applyVolume();
}

double TGstMediaDevice::linearVolume() const
{
    if (d->pipeline) {
        gdouble applied = 0;
        g_object_get(d->pipeline.get(), "volume", &applied, nullptr);
        return applied;
    }
    return d->wantedGain();
}

std::unique_ptr<TMediaDevice> CreateMediaDevice()
{
    return std::make_unique<TGstMediaDevice>();
}
