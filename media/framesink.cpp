#include "media/framesink.h"

#include "base/error.h"
#include "media/medialog.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <QMetaObject>
#include <QThread>

namespace {

// A mapped video frame that lives as long as the QImage showing it.
struct MappedFrame
{
    GstSamplePtr sample;
    GstVideoFrame frame{};
    bool mapped = false;

    ~MappedFrame()
    {
        if (mapped)
            gst_video_frame_unmap(&frame);
    }
};

void ReleaseFrame(void *info)
{
    delete static_cast<MappedFrame *>(info);
}

// Shows the sample's pixels without copying them.
QImage WrapFrame(GstSamplePtr sample)
{
    GstCaps *caps = gst_sample_get_caps(sample.get());
    GstBuffer *buffer = gst_sample_get_buffer(sample.get());
    GstVideoInfo info;
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps))
        return {};
    auto mapped = std::make_unique<MappedFrame>();
    mapped->sample = std::move(sample);
    mapped->mapped = gst_video_frame_map(&mapped->frame, &info, buffer, GST_MAP_READ);
    if (!mapped->mapped)
        return {};
    GstVideoFrame &frame = mapped->frame;
    QImage image(static_cast<const uchar *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                 GST_VIDEO_FRAME_WIDTH(&frame), GST_VIDEO_FRAME_HEIGHT(&frame),
                 GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), QImage::Format_RGB32, &ReleaseFrame, mapped.get());
    if (!image.isNull())
        mapped.release();
    return image;
}

// A sample of our own holding the same frame: appsink hands out its one
// sample object again and again, and after a seek's flush (GStreamer 1.22)
// changes it without asking whether anyone else still holds it, which they
// do while the frame is shown.
GstSamplePtr OwnSample(GstSamplePtr sample)
{
    if (!sample)
        return sample;
    return GstSamplePtr(gst_sample_new(gst_sample_get_buffer(sample.get()), gst_sample_get_caps(sample.get()),
                                       gst_sample_get_segment(sample.get()), nullptr));
}

} // namespace

// What the appsink's callbacks hold: the sink while it takes frames.
struct FrameSink::Link
{
    std::mutex mutex;
    FrameSink *sink = nullptr;

    static void release(gpointer link) { delete static_cast<std::shared_ptr<Link> *>(link); }
    static Link &from(gpointer link) { return **static_cast<std::shared_ptr<Link> *>(link); }
};

FrameSink::FrameSink(QObject *context, std::function<void(const QImage &)> show)
    : m_context(context), m_show(std::move(show))
{
}

FrameSink::~FrameSink()
{
    reset();
}

std::vector<const char *> FrameSink::factories()
{
    return {"videoconvertscale", "capsfilter", "appsink"};
}

// One element scales and converts in a single pass over the decoder's
// frame: on a 1080p film that pass costs a third less than scaling, then
// converting, and the smaller picture is filtered instead of aliased. Chroma
// is not interpolated before scaling (chroma-mode=none): that was half the
// pass's cost, and the scaler's own filter smooths it.
GstPtr<GstElement> FrameSink::makeBin()
{
    GError *raw = nullptr;
    // The scaler keeps the picture's shape inside the destination and fills
    // the rest with black bars.
    GstElement *bin = gst_parse_bin_from_description(
        "videoconvertscale add-borders=true chroma-mode=none "
        "! capsfilter name=size caps-change-mode=delayed "
        "! appsink name=frames sync=true max-buffers=2 drop=true enable-last-sample=false",
        TRUE, &raw);
    GErrorPtr error(raw);
    if (!bin) {
        qCWarning(lcMedia) << "video sink:" << (error ? error->message : "unknown error");
        throw Error(error ? QString::fromUtf8(error->message) : QString());
    }
    GstPtr<GstElement> sink = TakeGst(bin);

    m_sizeFilter.reset(gst_bin_get_by_name(GST_BIN(bin), "size"));
    GstPtr<GstElement> frames(gst_bin_get_by_name(GST_BIN(bin), "frames"));
    m_appSink.reset(GST_ELEMENT(gst_object_ref(frames.get())));
    m_shown = 0;
    m_replaced = 0;
    if (m_link) {
        const std::lock_guard<std::mutex> lock(m_link->mutex);
        m_link->sink = nullptr;
    }
    m_link = std::make_shared<Link>();
    m_link->sink = this;
    GstAppSinkCallbacks callbacks{};
    callbacks.new_preroll = &FrameSink::onNewPreroll;
    callbacks.new_sample = &FrameSink::onNewSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(frames.get()), &callbacks, new std::shared_ptr<Link>(m_link),
                               &Link::release);
    applySize();
    return sink;
}

void FrameSink::setSize(const QSize &size)
{
    m_size = size;
    applySize();
}

void FrameSink::applySize()
{
    if (!m_sizeFilter)
        return;
    GstCapsPtr caps(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "pixel-aspect-ratio",
                                        GST_TYPE_FRACTION, 1, 1, nullptr));
    if (m_size.isValid())
        gst_caps_set_simple(caps.get(), "width", G_TYPE_INT, m_size.width(), "height", G_TYPE_INT,
                            m_size.height(), nullptr);
    g_object_set(m_sizeFilter.get(), "caps", caps.get(), nullptr);
}

void FrameSink::reset()
{
    Q_ASSERT(QThread::currentThread() == m_context->thread());
    if (m_link) {
        // Waits for a callback under way, if any.
        const std::lock_guard<std::mutex> lock(m_link->mutex);
        m_link->sink = nullptr;
    }
    m_link.reset();
    m_sizeFilter.reset();
    m_appSink.reset();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending.reset();
}

void FrameSink::offer(GstSample *sample)
{
    GstSamplePtr frame(sample);
    if (!frame)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::swap(m_pending, frame);
    }
    // Only the first frame into an empty slot asks the GUI thread to come.
    if (frame)
        ++m_replaced;
    else
        QMetaObject::invokeMethod(m_context, [this] { deliver(); }, Qt::QueuedConnection);
}

GstFlowReturn FrameSink::onNewPreroll(GstAppSink *sink, gpointer link)
{
    GstSamplePtr sample = OwnSample(GstSamplePtr(gst_app_sink_pull_preroll(sink)));
    Link &to = Link::from(link);
    const std::lock_guard<std::mutex> lock(to.mutex);
    if (to.sink)
        to.sink->offer(sample.release());
    return GST_FLOW_OK;
}

GstFlowReturn FrameSink::onNewSample(GstAppSink *sink, gpointer link)
{
    GstSamplePtr sample = OwnSample(GstSamplePtr(gst_app_sink_pull_sample(sink)));
    Link &to = Link::from(link);
    const std::lock_guard<std::mutex> lock(to.mutex);
    if (to.sink)
        to.sink->offer(sample.release());
    return GST_FLOW_OK;
}

void FrameSink::deliver()
{
    Q_ASSERT(QThread::currentThread() == m_context->thread());
    GstSamplePtr sample;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        sample = std::move(m_pending);
    }
    if (!sample)
        return;
    const QImage frame = WrapFrame(std::move(sample));
    // A frame made before the last change of destination is out of date.
    if (frame.isNull() || (m_size.isValid() && frame.size() != m_size))
        return;
    ++m_shown;
    m_show(frame);
}

QString FrameSink::counts() const
{
    guint64 late = 0;
    if (m_appSink) {
        GstStructure *raw = nullptr;
        g_object_get(m_appSink.get(), "stats", &raw, nullptr);
        if (raw) {
            gst_structure_get_uint64(raw, "dropped", &late);
            gst_structure_free(raw);
        }
    }
    return QStringLiteral("frames shown %1, dropped late %2, replaced before shown %3")
        .arg(m_shown)
        .arg(late)
        .arg(m_replaced.load());
}
