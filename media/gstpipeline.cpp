#include "media/gstpipeline.h"

#include "base/error.h"
#include "media/medialog.h"

#include <QFile>
#include <QFileInfo>

namespace {
constexpr GstClockTime OpenTimeout = 15 * GST_SECOND;

QString Utf8(const gchar *text)
{
    return text ? QString::fromUtf8(text) : QString();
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

// Without any output that opens, a clock-synced fakesink takes the sound's
// place so the picture still plays at the right speed, silently.
GstPtr<GstElement> MakeAudioSink()
{
    GstPtr<GstElement> sink = TakeGst(gst_element_factory_make("autoaudiosink", nullptr));
    if (sink) {
        const bool opens = gst_element_set_state(sink.get(), GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
        gst_element_set_state(sink.get(), GST_STATE_NULL);
        if (opens)
            return sink;
    }
    qCInfo(lcMedia) << "no sound output opens: playing silently";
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
    qCDebug(lcMedia) << "playbin for" << uri.get();
    return pipeline;
}

void WaitUntilReady(GstElement *pipeline, GstBus *bus)
{
    GstMessagePtr outcome;
    switch (gst_element_set_state(pipeline, GST_STATE_PAUSED)) {
    case GST_STATE_CHANGE_FAILURE:
        outcome.reset(gst_bus_timed_pop_filtered(bus, GST_SECOND, GST_MESSAGE_ERROR));
        if (!outcome)
            throw Error(QStringLiteral("The media could not be opened."));
        break;
    case GST_STATE_CHANGE_ASYNC:
        outcome.reset(gst_bus_timed_pop_filtered(
            bus, OpenTimeout, static_cast<GstMessageType>(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR)));
        if (!outcome)
            throw Error(QStringLiteral("The media did not become ready in time."));
        break;
    default:
        break;
    }
    if (outcome && GST_MESSAGE_TYPE(outcome.get()) == GST_MESSAGE_ERROR)
        throw Error(GstErrorText(outcome.get()));
}
