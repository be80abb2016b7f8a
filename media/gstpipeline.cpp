#include "media/gstpipeline.h"

#include "base/error.h"
#include "media/framesink.h"
#include "media/medialog.h"
#include "media/missingplugins.h"
#include "media/pipelinethread.h"

#include <gst/video/gstvideodecoder.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {
constexpr GstClockTime OpenTimeout = 15 * GST_SECOND;
constexpr std::chrono::milliseconds AudioProbeWait{3000};

QString Utf8(const gchar *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

enum class Opens { Yes, No, NoAnswer };

// Opens the sink's output and closes it again, on a thread of its own: a sound
// server that accepts the connection and never answers would hold it for good.
Opens OutputOpens(GstPtr<GstElement> sink)
{
    struct Probe
    {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<bool> opens;
    };
    auto probe = std::make_shared<Probe>();
    std::thread([probe, element = std::move(sink)] {
        const bool opens = gst_element_set_state(element.get(), GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
        gst_element_set_state(element.get(), GST_STATE_NULL);
        const std::lock_guard<std::mutex> lock(probe->mutex);
        probe->opens = opens;
        probe->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(probe->mutex);
    if (!probe->done.wait_for(lock, AudioProbeWait, [&] { return probe->opens.has_value(); }))
        return Opens::NoAnswer;
    return *probe->opens ? Opens::Yes : Opens::No;
}

// Whether the PulseAudio server answers, asked on a connection of its own:
// pulsesink shares one connection per client name, and one made before the
// server stopped answering would say yes without asking it.
Opens PulseAudioAnswers()
{
    static std::atomic<int> count{0};
    GstPtr<GstElement> sink = TakeGst(gst_element_factory_make("pulsesink", nullptr));
    if (!sink)
        return Opens::No;
    const QByteArray name = "cuevox-output-check-" + QByteArray::number(++count);
    g_object_set(sink.get(), "client-name", name.constData(), nullptr);
    return OutputOpens(std::move(sink));
}
// Frame threads each hold pictures of their own: for a 1080p film about
// 20 MiB more than one thread needs, which decodes such a film here in a fifth
// of its length. Films of more pixels a second than 1080p at 30 frames get the
// decoder's own choice of threads, as they may need more than one core.
constexpr double OneThreadPixelRate = 1920.0 * 1088.0 * 30.0;

GstPadProbeReturn OnDecoderCaps(GstPad *pad, GstPadProbeInfo *info, gpointer)
{
    GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event || GST_EVENT_TYPE(event) != GST_EVENT_CAPS)
        return GST_PAD_PROBE_OK;
    GstCaps *caps = nullptr;
    gst_event_parse_caps(event, &caps);
    const GstStructure *format = caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
    int width = 0, height = 0, rateNumerator = 0, rateDenominator = 1;
    if (!format || !gst_structure_get_int(format, "width", &width) || !gst_structure_get_int(format, "height", &height))
        return GST_PAD_PROBE_OK;
    // An unknown or variable rate is taken as 30 frames a second.
    double rate = 30.0;
    if (gst_structure_get_fraction(format, "framerate", &rateNumerator, &rateDenominator) && rateNumerator > 0
        && rateDenominator > 0)
        rate = double(rateNumerator) / rateDenominator;
    const bool oneThread = double(width) * height * rate <= OneThreadPixelRate;
    // Read by the decoder when it opens for these caps, which it does next.
    GstPtr<GstObject> decoder(gst_pad_get_parent(pad));
    if (decoder)
        g_object_set(decoder.get(), "max-threads", oneThread ? 1 : 0, nullptr);
    qCDebug(lcMedia) << "decoding" << width << "x" << height << "at" << rate << "fps with"
                     << (oneThread ? "one thread" : "the decoder's threads");
    return GST_PAD_PROBE_OK;
}

void OnElementSetup(GstElement *, GstElement *element, gpointer)
{
    if (!GST_IS_VIDEO_DECODER(element) || !g_object_class_find_property(G_OBJECT_GET_CLASS(element), "max-threads"))
        return;
    GstPtr<GstPad> sink(gst_element_get_static_pad(element, "sink"));
    if (sink)
        gst_pad_add_probe(sink.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &OnDecoderCaps, nullptr, nullptr);
}

} // namespace

QString GstErrorText(GstMessage *message)
{
    GError *raw = nullptr;
    gchar *rawDebug = nullptr;
    gst_message_parse_error(message, &raw, &rawDebug);
    GErrorPtr error(raw);
    GCharPtr debug(rawDebug);
    qCWarning(lcMedia).noquote() << "error from" << Utf8(GST_MESSAGE_SRC_NAME(message)) << ":"
                                 << (error ? Utf8(error->message) : QString()) << "|" << Utf8(debug.get());
    return error ? Utf8(error->message) : QString();
}

void RequireRegularFile(const QString &fileName)
{
    struct stat info{};
    // stat, not open: opening a pipe waits for a writer, and opening some
    // devices does something.
    if (::stat(QFile::encodeName(fileName).constData(), &info) != 0 || S_ISREG(info.st_mode))
        return;
    const QString reason = S_ISDIR(info.st_mode) ? QString::fromLocal8Bit(std::strerror(EISDIR))
                                                 : QStringLiteral("Not a regular file");
    const QString fullPath = QDir::cleanPath(QFileInfo(fileName).absoluteFilePath());
    throw Error(QStringLiteral("Cannot open file \"%1\". %2").arg(fullPath, reason));
}

void RequirePipelineElements()
{
    std::vector<const char *> factories = FrameSink::factories();
    factories.insert(factories.begin(), "playbin");
    if (const std::optional<QString> missing = MissingElements(factories))
        throw Error(*missing);
}

// Without any output that opens, a clock-synced fakesink takes the sound's
// place so the picture still plays at the right speed, silently.
GstPtr<GstElement> MakeAudioSink()
{
    const Opens pulse = PulseAudioAnswers();
    if (pulse != Opens::NoAnswer) {
        GstPtr<GstElement> sink = TakeGst(gst_element_factory_make("autoaudiosink", nullptr));
        if (sink && (pulse == Opens::Yes || OutputOpens(GstPtr<GstElement>(GST_ELEMENT(gst_object_ref(sink.get()))))
                                                == Opens::Yes))
            return sink;
    }
    qCInfo(lcMedia) << (pulse == Opens::NoAnswer ? "the sound server does not answer: playing silently"
                                                 : "no sound output opens: playing silently");
    GstPtr<GstElement> silent = TakeGst(gst_element_factory_make("fakesink", nullptr));
    if (silent)
        g_object_set(silent.get(), "sync", TRUE, nullptr);
    return silent;
}

GstPtr<GstElement> MakePlaybin(const QString &fileName, GstElement *videoSink, GstElement *audioSink)
{
    GError *raw = nullptr;
    GCharPtr uri(gst_filename_to_uri(QFile::encodeName(QFileInfo(fileName).absoluteFilePath()).constData(), &raw));
    GErrorPtr uriError(raw);
    if (!uri)
        throw Error(uriError ? Utf8(uriError->message) : QString());

    GstPtr<GstElement> pipeline = TakeGst(gst_element_factory_make("playbin", nullptr));
    if (!pipeline)
        throw Error(QStringLiteral("GStreamer's playbin element is not installed."));
    g_object_set(pipeline.get(), "uri", uri.get(), "video-sink", videoSink, nullptr);
    if (audioSink)
        g_object_set(pipeline.get(), "audio-sink", audioSink, nullptr);
    // No subtitles or visualisation; the video sink converts for itself.
    gst_util_set_object_arg(G_OBJECT(pipeline.get()), "flags", "video+audio+soft-volume+native-video");
    g_signal_connect(pipeline.get(), "element-setup", G_CALLBACK(&OnElementSetup), nullptr);
    qCDebug(lcMedia) << "playbin for" << uri.get();
    return pipeline;
}

void WaitUntilReady(PipelineThread &pipeline, GstBus *bus)
{
    using Clock = std::chrono::steady_clock;
    const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(OpenTimeout));
    const Clock::time_point started = Clock::now();
    // The change to PAUSED opens the file and the sound output, either of
    // which can block; it runs on the pipeline's thread.
    auto change = std::make_shared<std::atomic<int>>(GST_STATE_CHANGE_FAILURE);
    if (!pipeline.run([change](GstElement *element) { *change = gst_element_set_state(element, GST_STATE_PAUSED); },
                      timeout))
        throw Error(QStringLiteral("The media did not become ready in time."));

    Clock::time_point deadline;
    GstMessageType wanted = static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_ELEMENT);
    switch (change->load()) {
    case GST_STATE_CHANGE_FAILURE:
        deadline = Clock::now() + std::chrono::seconds(1);
        break;
    case GST_STATE_CHANGE_ASYNC:
        deadline = started + timeout;
        wanted = static_cast<GstMessageType>(wanted | GST_MESSAGE_ASYNC_DONE);
        break;
    default:
        return;
    }
    // Each decoder that is missing says so before the error that follows.
    MissingPlugins missing;
    for (;;) {
        const auto left = std::max(std::chrono::nanoseconds(deadline - Clock::now()), std::chrono::nanoseconds(0));
        GstMessagePtr message(gst_bus_timed_pop_filtered(bus, GstClockTime(left.count()), wanted));
        if (!message) {
            if (change->load() == GST_STATE_CHANGE_FAILURE)
                throw Error(missing.empty() ? QStringLiteral("The media could not be opened.") : missing.text());
            throw Error(QStringLiteral("The media did not become ready in time."));
        }
        switch (GST_MESSAGE_TYPE(message.get())) {
        case GST_MESSAGE_ASYNC_DONE:
            return;
        case GST_MESSAGE_ERROR: {
            const QString text = GstErrorText(message.get());
            throw Error(missing.empty() ? text : missing.text());
        }
        default:
            missing.note(message.get());
            break;
        }
    }
}
