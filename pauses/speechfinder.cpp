/*
 * Decodes the sound of one file through a GStreamer pipeline, feeds it to a SpeechDetector and
 * returns the stretches found as a SpeechMap. FindSpeech checks the path, builds the pipeline,
 * then pulls samples on the calling thread while GStreamer's own threads decode. A raised stop
 * flag gives nullopt, a file without sound gives an empty map, and failures met here leave as an
 * Error through ThrowUnreadable.
 */
#include "pauses/speechfinder.h"

#include "base/error.h"
#include "media/gsthandles.h"
#include "media/gstpipeline.h"
#include "media/streamtime.h"
#include "pauses/pauseslog.h"
#include "pauses/speechdetector.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <gst/app/gstappsink.h>
#include <gst/pbutils/missing-plugins.h>

using namespace std::chrono;

namespace {

// Waiting this long for a sample and then looking at the flag keeps a stop
// prompt.
constexpr GstClockTime PullWait = 100 * GST_MSECOND;
// A decoder that gives nothing for this long is stuck.
constexpr qint64 StallLimit = 30'000;
constexpr qint64 ProgressEvery = 250;
// A tenth of a second at 16 kHz. Longer gaps are fed in pieces of it: 4000 missing frames go in as
// 1600, 1600 and 800.
constexpr std::array<qint16, 1600> Silence{};

QString FullPath(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

[[noreturn]] void ThrowUnreadable(const QString &path, const QString &reason)
{
    qCInfo(lcPauses) << "no speech map for" << path << ":" << reason;
    throw Error(QStringLiteral("Cannot read the sound of \"%1\". %2").arg(FullPath(path), reason));
}

GstPtr<GstElement> Make(const char *factory, const QString &path)
{
    GstPtr<GstElement> element = TakeGst(gst_element_factory_make(factory, nullptr));
    if (!element)
        ThrowUnreadable(path, QStringLiteral("The GStreamer element %1 is missing.").arg(QLatin1String(factory)));
    return element;
}

// The first sound stream goes to the converter; any other is left out.
void LinkSound(GstElement *, GstPad *pad, gpointer converter)
{
    // Runs on a GStreamer thread, beside FindSpeech's loop. The converter's input takes one peer,
    // so being linked is itself the record that a sound stream was found, and HasSound reads it
    // back.
    const GstPtr<GstPad> sink(gst_element_get_static_pad(static_cast<GstElement *>(converter), "sink"));
    if (!gst_pad_is_linked(sink.get()))
        gst_pad_link(pad, sink.get());
}

// The pipeline stops before it is released, whichever way the analysis ends.
struct Stopper
{
    GstElement *pipeline;
    ~Stopper() { gst_element_set_state(pipeline, GST_STATE_NULL); }
};

// Only the pipeline is owned here; converter and sink are borrowed from it and are valid no longer
// than it is.
struct Decoder
{
    GstPtr<GstElement> pipeline;
    GstElement *converter = nullptr;
    GstElement *sink = nullptr;
};

// uridecodebin decodes only the sound (the caps stop it there, and streams
// of other kinds are not exposed), then 16 kHz mono as fast as it comes.
Decoder MakeDecoder(const QString &path)
{
    GError *raw = nullptr;
    const GCharPtr uri(gst_filename_to_uri(QFile::encodeName(FullPath(path)).constData(), &raw));
    if (!uri) {
        const GErrorPtr error(raw);
        ThrowUnreadable(path, error ? QString::fromUtf8(error->message) : QString());
    }
    Decoder decoder{TakeGst(gst_pipeline_new("pauses")), nullptr, nullptr};
    GstPtr<GstElement> source = Make("uridecodebin", path);
    GstPtr<GstElement> convert = Make("audioconvert", path);
    GstPtr<GstElement> resample = Make("audioresample", path);
    GstPtr<GstElement> sink = Make("appsink", path);
    const GstCapsPtr sound(gst_caps_new_empty_simple("audio/x-raw"));
    g_object_set(source.get(), "uri", uri.get(), "caps", sound.get(), "expose-all-streams", FALSE, nullptr);
    const GstCapsPtr wanted(gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT,
                                                SpeechDetector::SampleRate, "channels", G_TYPE_INT, 1, "layout",
                                                G_TYPE_STRING, "interleaved", nullptr));
    // Without sync the sink doesn't hold samples back to playing speed. At 64 waiting buffers it
    // blocks the decoder, which bounds memory without dropping sound.
    g_object_set(sink.get(), "caps", wanted.get(), "sync", FALSE, "max-buffers", 64, "enable-last-sample", FALSE,
                 nullptr);
    GstBin *bin = GST_BIN(decoder.pipeline.get());
    for (const GstPtr<GstElement> *element : {&source, &convert, &resample, &sink})
        gst_bin_add(bin, GST_ELEMENT(gst_object_ref(element->get())));
    // The source is left out of this link because it has no pads until it has looked into the
    // file; LinkSound joins it then. The signal must therefore be connected before the pipeline
    // starts.
    if (!gst_element_link_many(convert.get(), resample.get(), sink.get(), nullptr))
        ThrowUnreadable(path, QStringLiteral("The sound cannot be converted."));
    g_signal_connect(source.get(), "pad-added", G_CALLBACK(LinkSound), convert.get());
    decoder.converter = convert.get();
    decoder.sink = sink.get();
    return decoder;
}

// The debug detail goes to the log alone. The text gets a full stop because it ends the sentence
// shown to the user; an empty text stays empty.
QString ErrorText(GstMessage *message)
{
    GError *raw = nullptr;
    gchar *debug = nullptr;
    gst_message_parse_error(message, &raw, &debug);
    const GErrorPtr error(raw);
    const GCharPtr detail(debug);
    qCInfo(lcPauses) << "error from" << GST_OBJECT_NAME(GST_MESSAGE_SRC(message)) << ":"
                     << (detail ? detail.get() : "");
    QString text = error ? QString::fromUtf8(error->message) : QString();
    if (!text.isEmpty() && !text.endsWith(u'.'))
        text += u'.';
    return text;
}

bool HasSound(const Decoder &decoder)
{
    const GstPtr<GstPad> input(gst_element_get_static_pad(decoder.converter, "sink"));
    return gst_pad_is_linked(input.get());
}

// Compares the error's domain and code, as its wording changes with the language.
bool IsMissingPlugin(GstMessage *message)
{
    GError *raw = nullptr;
    gst_message_parse_error(message, &raw, nullptr);
    const GErrorPtr error(raw);
    return error && g_error_matches(error.get(), GST_CORE_ERROR, GST_CORE_ERROR_MISSING_PLUGIN);
}

} // namespace

std::optional<SpeechMap> FindSpeech(const QString &path, const std::atomic<bool> &stop,
                                    const SpeechProgress &progress)
{
    RequireRegularFile(path);
    if (!QFileInfo::exists(path))
        ThrowUnreadable(path, QStringLiteral("No such file."));
    GError *raw = nullptr;
    // Costs nothing once GStreamer is initialised, so each analysis can call it.
    if (!gst_init_check(nullptr, nullptr, &raw)) {
        const GErrorPtr error(raw);
        ThrowUnreadable(path, error ? QString::fromUtf8(error->message) : QString());
    }
    const Decoder decoder = MakeDecoder(path);
    GstElement *pipeline = decoder.pipeline.get();
    // Must be declared after decoder: locals are destroyed in reverse order, so the pipeline is
    // stopped while it still exists.
    const Stopper stopper{pipeline};
    const GstPtr<GstBus> bus(gst_element_get_bus(pipeline));
    QElapsedTimer clock;
    clock.start();
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        const GstMessagePtr message(gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR));
        ThrowUnreadable(path, message ? ErrorText(message.get()) : QStringLiteral("It cannot be played."));
    }
    SpeechDetector detector;
    // Kept across rounds, since the message about a missing plug-in and the error it leads to may
    // be read in different ones.
    bool missingDecoder = false;
    milliseconds length{0};
    qint64 lastSample = 0;
    qint64 position = 0; // frames laid on the time line
    // Lets the first sample report at once: 0 - (-250) already reaches the interval.
    qint64 lastProgress = -ProgressEvery;
    GstAppSink *sink = GST_APP_SINK(decoder.sink);
    while (!stop) {
        // Null means either that the wait ran out or that the sound has ended; the checks after
        // the sample branch tell which.
        const GstSamplePtr sample(gst_app_sink_try_pull_sample(sink, PullWait));
        if (sample) {
            GstMapInfo map;
            GstBuffer *buffer = gst_sample_get_buffer(sample.get());
            if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                // Stretches in the programme's time, as playback's position.
                const std::size_t count = map.size / sizeof(qint16);
                Placement placement;
                if (const std::optional<qint64> at = StreamFrame(sample.get(), SpeechDetector::SampleRate))
                    placement = PlaceAt(*at, position);
                for (qint64 left = placement.silence; left > 0; left -= qint64(Silence.size())) {
                    detector.feed(Silence.data(), std::size_t(std::min<qint64>(left, qint64(Silence.size()))));
                }
                // A skip longer than the buffer drops all of it. With 1024 frames and a skip of
                // 300, 724 are fed and position grows by 724, so it keeps step with what the
                // detector has heard.
                const std::size_t skip = std::size_t(std::min<qint64>(placement.skip, qint64(count)));
                detector.feed(reinterpret_cast<const qint16 *>(map.data) + skip, count - skip);
                position += placement.silence + qint64(count - skip);
                gst_buffer_unmap(buffer, &map);
            }
            lastSample = clock.elapsed();
            if (progress && lastSample - lastProgress >= ProgressEvery) {
                gint64 duration = 0;
                // The duration may not be known early on, so it is asked for again until an answer
                // other than zero comes.
                if (length == 0ms && gst_element_query_duration(pipeline, GST_FORMAT_TIME, &duration))
                    length = GstToMilliseconds(duration);
                progress(detector.heard(), length);
                lastProgress = lastSample;
            }
            continue;
        }
        // True only once the queued samples are used up. It comes before the bus is read, so sound
        // that reached its end gives a map whatever messages are waiting.
        if (gst_app_sink_is_eos(sink)) {
            qCInfo(lcPauses) << "decoded" << detector.heard().count() << "ms of" << path << "in" << clock.elapsed()
                             << "ms";
            const milliseconds heard = detector.heard();
            return SpeechMap(detector.finish(), heard);
        }
        while (const GstMessagePtr message{
                   gst_bus_pop_filtered(bus.get(), GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_ELEMENT))}) {
            // A plug-in reported missing may be the decoder of the file's sound. The error that
            // follows is then thrown, not taken for a file without sound.
            if (gst_is_missing_plugin_message(message.get()))
                missingDecoder = true;
            if (GST_MESSAGE_TYPE(message.get()) != GST_MESSAGE_ERROR)
                continue;
            // With no stream to expose, decodebin says a plug-in is missing
            // without naming one: the file has no sound, so no speech.
            if (!missingDecoder && !HasSound(decoder) && IsMissingPlugin(message.get())) {
                qCInfo(lcPauses) << "no sound in" << path;
                return SpeechMap();
            }
            ThrowUnreadable(path, ErrorText(message.get()));
        }
        // lastSample starts at zero, so the limit also covers opening the file. An error on the
        // bus is reported first, as it says more.
        if (clock.elapsed() - lastSample > StallLimit)
            ThrowUnreadable(path, QStringLiteral("Its decoding stopped."));
    }
    // Reached only through the stop flag; what was heard so far is dropped.
    return std::nullopt;
}
