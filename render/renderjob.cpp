#include "render/renderjob.h"

#include "base/error.h"
#include "cue/cuefile.h"
#include "cue/ducking.h"
#include "cue/scriptcheck.h"
#include "media/mediaprobe.h"
#include "media/missingplugins.h"
#include "offlinevoice/espeakscales.h"
#include "render/loudness.h"
#include "render/mixstream.h"
#include "render/mixtrack.h"
#include "render/mp4labels.h"
#include "render/outputformat.h"
#include "render/outputwriter.h"
#include "render/peaklimiter.h"
#include "render/programmedecoder.h"
#include "render/recordingdecoder.h"
#include "render/renderplan.h"
#include "render/speechahead.h"
#include "render/speechstore.h"
#include "tracks/texttrack.h"

#include <gst/gst.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

using std::chrono::milliseconds;

namespace {

constexpr int Rate = 48000;
constexpr std::size_t BlockFrames = 4096;
// How much of the work each stage stands for, for the progress.
constexpr double SpeechShare = 0.1;
constexpr double MeasureShare = 0.35;

// A lossy file's sound as decoded stays under this, in dBTP (-1, with a
// tenth for other decoders and meters); it is written at most so many
// times, each under what the last one needed by a margin that grows with
// every pass: the encoder's overshoot changes with the level it is given
// (full-scale noise in AAC: 3.6-4.9 dB), and a fixed margin could still
// be over after the last pass.
constexpr double LossyCeilingDb = -1.1;
constexpr int LossyPasses = 5;
constexpr double LossyMargin = 0.3;

qint64 Samples(milliseconds time)
{
    return time.count() * Rate / 1000;
}

double Db(double gain)
{
    return 20.0 * std::log10(gain);
}

[[noreturn]] void Cancelled()
{
    throw Error(QStringLiteral("The render was cancelled."));
}

OutputFormat FormatFor(const RenderRequest &request)
{
    const std::optional<OutputFormat> format = OutputFormat::forFile(request.output);
    if (!format)
        throw Error(QStringLiteral("Cuevox cannot write \"%1\": give the output one of the extensions %2.")
                        .arg(QFileInfo(request.output).fileName(), OutputFormat::extensionsText()));
    if (request.narrationOnly && format->container)
        throw Error(QStringLiteral("The narration alone is a sound file: give the output one of the extensions "
                                   ".wav, .flac, .opus, .m4a or .mp3."));
    return *format;
}

void CheckFolder(const QString &output)
{
    const QFileInfo file(output);
    const QFileInfo folder(file.absolutePath());
    const QString shown = QDir::toNativeSeparators(folder.absoluteFilePath());
    if (!folder.exists())
        throw Error(QStringLiteral("The folder \"%1\" does not exist.").arg(shown));
    if (!folder.isDir())
        throw Error(QStringLiteral("\"%1\" is not a folder.").arg(shown));
    if (!folder.isWritable())
        throw Error(QStringLiteral("The folder \"%1\" cannot be written to.").arg(shown));
    if (file.isDir())
        throw Error(QStringLiteral("\"%1\" is a folder.").arg(QDir::toNativeSeparators(file.absoluteFilePath())));
}

// The output under a temporary name beside it, removed unless committed.
class TemporaryOutput
{
public:
    explicit TemporaryOutput(const QString &output)
        : m_file(QFileInfo(output).absolutePath() + QStringLiteral("/.") + QFileInfo(output).fileName()
                 + QStringLiteral(".XXXXXX.part"))
    {
        if (!m_file.open())
            throw Error(QStringLiteral("The folder \"%1\" cannot be written to: %2")
                            .arg(QDir::toNativeSeparators(QFileInfo(output).absolutePath()), m_file.errorString()));
        m_file.close();
        // What a file written by any program gets, not a temporary file's 0600.
        m_file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }

    QString path() const { return m_file.fileName(); }

    // Takes OUTPUT's name in one step: readers see the old file or the new.
    void commit(const QString &output)
    {
        if (std::rename(QFile::encodeName(path()).constData(), QFile::encodeName(output).constData()) != 0)
            throw Error(QStringLiteral("\"%1\" cannot be replaced: %2")
                            .arg(QDir::toNativeSeparators(output), QString::fromLocal8Bit(std::strerror(errno))));
        m_file.setAutoRemove(false);
    }

private:
    QTemporaryFile m_file;
};

ScriptCheck ReadCues(const RenderRequest &request, milliseconds length, const std::atomic<bool> &cancel)
{
    if (!request.script.isEmpty())
        return CheckScript(ReadCueFile(request.script), request.script, length);
    if (request.textTrack >= 0)
        return CheckTimedScript(ReadTextTrack(request.programme, request.textTrack, cancel).cues, ScriptFormat::WebVtt,
                                length);
    return {};
}

// A description's rate and pitch as playback hands them to the speech
// service: SSML's rates for a script's own words, its pitch as written.
SpeechProsody ProsodyOf(const TimedCue &cue)
{
    return {QString::fromLatin1(SsmlRate(cue.rate)), cue.pitch};
}

// A description's recorded narration in place of its speech, decoded as
// playback decodes it, at the voice's volume, as floats: a gain above 1 is
// not clipped here.
std::vector<float> ClipSound(const TimedCue &cue, int voiceVolume)
{
    // The voice's volume as espeak-ng's amplitude takes it for speech,
    // relative to the default, at which a recording is as recorded.
    const double gain = double(EspeakScales::Volume(voiceVolume)) / EspeakScales::Volume(100);
    std::vector<float> sound = DecodeRecording(cue);
    for (float &sample : sound)
        sample = float(sample * gain);
    return sound;
}

// The programme's level as the script writes it, at the render's rate.
std::vector<PlanGainPoint> WrittenGain(const std::vector<TimedCue> &cues)
{
    std::vector<PlanGainPoint> points;
    for (const GainPoint &point : Ducking::WrittenGain(cues))
        points.push_back({Samples(point.at), point.gain});
    return points;
}

} // namespace

void RenderJob::check() const
{
    const OutputFormat format = FormatFor(m_request);
    CheckFolder(m_request.output);
    gst_init(nullptr, nullptr);
    std::vector<QByteArray> names;
    for (const QString &element : format.elements())
        names.push_back(element.toUtf8());
    names.push_back("uridecodebin");
    names.push_back("audioresample");
    std::vector<const char *> factories;
    for (const QByteArray &name : names)
        factories.push_back(name.constData());
    if (const std::optional<QString> missing = MissingElements(factories))
        throw Error(*missing);
}

RenderSummary RenderJob::run(const std::function<void(double)> &progress)
{
    check();
    const OutputFormat format = FormatFor(m_request);
    const milliseconds length = ProbeMediaLength(m_request.programme);
    const ScriptCheck script = ReadCues(m_request, length, m_cancel);
    if (m_cancel)
        Cancelled();
    const std::vector<CheckedCue> &cues = script.cues;
    // A timed script's cue beside each; none for the line format.
    const auto timed = [&script](std::size_t i) { return i < script.timed.size() ? &script.timed[i] : nullptr; };

    // Started first: the programme's end in its own time decides which
    // descriptions playback reaches and where the plan ends. Where that time
    // starts past nought (an MPEG-TS recording's), its length alone would
    // cut off the end of its sound. The first pass reads from this decoder;
    // what it holds (language, streams) is known once it has started, and
    // is the same in every pass.
    std::unique_ptr<ProgrammeDecoder> started;
    qint64 startTime = 0;
    QString language;
    int streams = 0;
    int pictures = 0;
    if (!m_request.narrationOnly) {
        started = std::make_unique<ProgrammeDecoder>(m_request.programme);
        started->start();
        startTime = started->startTime();
        language = started->language();
        streams = started->streams();
        pictures = started->pictures();
    }
    // Playback never reaches a description due after the programme's end.
    const qint64 end = Samples(length) + startTime;
    const auto reached = [&cues, end](std::size_t i) { return Samples(cues[i].start) <= end; };

    // Made once, a few descriptions ahead of the one kept, and kept on
    // disk: a long film's speech held whole would grow with its length.
    // A description written not to be spoken is not synthesised at all, nor
    // one with a recording, which is played instead.
    OfflineVoice voice(m_request.voice);
    std::vector<SpeechRequest> texts;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        if (!reached(i))
            continue;
        if (!timed(i))
            texts.push_back({cues[i].text, {}, {}});
        else if (timed(i)->spoken && !timed(i)->clip.present()) {
            const CueVoice chosen = ChooseCueVoice(*timed(i), m_request.voicesFor);
            texts.push_back({cues[i].text, ProsodyOf(*timed(i)), {chosen.name, chosen.language}});
        }
    }
    SpeechStore store;
    std::vector<PlanCue> planCues;
    int unreached = 0;
    {
        SpeechAhead speech(voice, std::move(texts));
        std::size_t spoken = 0;
        for (std::size_t i = 0; i < cues.size(); ++i) {
            if (!reached(i)) {
                ++unreached;
                continue;
            }
            PlanCue planCue{Samples(cues[i].start),
                            cues[i].end ? std::optional<qint64>(Samples(*cues[i].end)) : std::nullopt, 0};
            if (const TimedCue *cue = timed(i)) {
                planCue.spoken = cue->spoken;
                planCue.writtenGain = !cue->programmeGain.empty();
                planCue.pan = cue->pan;
            }
            if (planCue.spoken) {
                const TimedCue *cue = timed(i);
                if (cue && cue->clip.present())
                    store.add(ClipSound(*cue, m_request.voice.volume));
                else
                    store.add(speech.take(spoken++));
                planCue.length = store.length(store.size() - 1, Rate);
            }
            planCues.push_back(planCue);
            if (m_cancel)
                Cancelled();
            progress(SpeechShare * double(i + 1) / double(cues.size()));
        }
    }
    PlanSettings settings{Rate, m_request.narrationOnly ? 1.0 : m_request.duckGain, m_request.extendedDescription, {}};
    if (!m_request.narrationOnly)
        settings.writtenGain = WrittenGain(script.timed);
    const RenderPlan plan(planCues, end, settings);
    // Read back and resampled as the mix reaches each description.
    const MixStream::Voices voices = [&store](std::size_t index) { return store.sound(index, Rate); };
    const double total = double(std::max<qint64>(plan.length(), 1));
    std::vector<float> block(BlockFrames * MixStream::Channels);
    // The true-peak ceiling of a normalised mix, and of one that would clip.
    double ceilingDb = format.ceilingDb();
    RenderSummary summary;
    if (m_request.script.isEmpty() && m_request.textTrack < 0)
        summary.warnings << QStringLiteral("No script was found beside the video, nor a text track of descriptions "
                                           "in it: nothing is described.");
    if (unreached > 0) {
        summary.warnings << QStringLiteral("%1 description(s) due after the programme ends, at %2, left out: "
                                           "playback never reaches them.")
                                .arg(unreached)
                                .arg(QString::number(double(end) / Rate, 'f', 3));
    }
    double gain = 1.0;
    double loudness = -HUGE_VAL;
    double truePeak = 0;
    // The share of the progress the measuring pass stands for.
    double measureShare = 0;

    if (m_request.loudness) {
        // A loudness target: a first pass measures the mix, so that all of
        // it is brought to the target alike.
        measureShare = MeasureShare;
        LoudnessMeter meter(MixStream::Channels, Rate);
        std::unique_ptr<ProgrammeDecoder> decoder = std::move(started);
        MixStream mix(plan, voices, decoder.get());
        while (const std::size_t frames = mix.read(block.data(), BlockFrames)) {
            meter.add(block.data(), frames);
            if (m_cancel)
                Cancelled();
            progress(SpeechShare + MeasureShare * double(mix.position()) / total);
        }
        loudness = meter.integrated();
        truePeak = meter.truePeak();
    }

    // A pass written again keeps the progress where it was.
    double shown = 0;
    const auto report = [&progress, &shown](double done) {
        shown = std::max(shown, done);
        progress(shown);
    };
    TemporaryOutput temporary(m_request.output);
    for (int pass = 1;; ++pass) {
        const double ceiling = std::pow(10.0, ceilingDb / 20.0);
        gain = 1.0;
        summary.loudnessLimited = false;
        if (m_request.loudness && std::isfinite(loudness)) {
            gain = std::pow(10.0, (*m_request.loudness - loudness) / 20.0);
            if (truePeak * gain > ceiling) {
                gain = ceiling / truePeak;
                summary.loudnessLimited = true;
            }
        }
        // The mix into the file: at the measured gain, or as it comes with
        // its peaks limited on the way, in one pass.
        std::unique_ptr<ProgrammeDecoder> decoder = std::move(started);
        if (!m_request.narrationOnly && !decoder)
            decoder = std::make_unique<ProgrammeDecoder>(m_request.programme);
        // Where the programme is held, none of its streams is copied: a
        // picture is held on screen, and sound alone leaves the mix alone.
        const bool held = !plan.holds().empty();
        OutputWriter writer(format, temporary.path(), m_request.programme, held ? 0 : streams, language,
                            pictures > 0 ? plan.holds() : std::vector<Hold>{}, m_cancel);
        MixStream mix(plan, voices, decoder.get(), gain);
        if (m_cancel)
            Cancelled();
        std::optional<LoudnessMeter> meter;
        std::optional<PeakLimiter> limiter;
        if (!m_request.loudness) {
            meter.emplace(MixStream::Channels, Rate, false);
            limiter.emplace(ceiling, Rate, [&writer, &meter](const float *frames, std::size_t count) {
                meter->add(frames, count);
                writer.push(frames, count);
            });
        }
        const double done = SpeechShare + measureShare;
        while (const std::size_t frames = mix.read(block.data(), BlockFrames)) {
            if (limiter)
                limiter->push(block.data(), frames);
            else
                writer.push(block.data(), frames);
            if (m_cancel)
                Cancelled();
            report(done + (1.0 - done) * double(mix.position()) / total);
        }
        if (limiter) {
            limiter->finish();
            loudness = meter->integrated();
            truePeak = limiter->truePeak();
        }
        writer.finish();
        if (m_cancel)
            Cancelled();
        summary.ceiling = ceilingDb;
        summary.truePeak = truePeak > 0 ? Db(truePeak * gain) : -HUGE_VAL;
        if (!format.lossy())
            break;
        // A lossy encoder raises peaks as it encodes, dense noise at full
        // scale by more than the room it was given: what it wrote was
        // decoded as a player decodes it, and if that passes the ceiling the
        // mix is written again under one lowered by as much.
        summary.truePeak = writer.decodedTruePeak() > 0 ? Db(writer.decodedTruePeak()) : -HUGE_VAL;
        if (summary.truePeak <= LossyCeilingDb || pass == LossyPasses)
            break;
        ceilingDb -= summary.truePeak - LossyCeilingDb + LossyMargin * pass;
    }
    if (format.muxer == QLatin1String("matroskamux") || format.muxer == QLatin1String("webmmux")) {
        const QString warning = NameMixTrack(temporary.path(), format.muxer == QLatin1String("matroskamux"), language);
        if (!warning.isEmpty())
            summary.warnings << warning;
    } else if (format.muxer == QLatin1String("mp4mux") && format.container) {
        NameMp4MixTrack(temporary.path(), language);
    }
    temporary.commit(m_request.output);

    summary.duration = milliseconds(plan.length() * 1000 / Rate);
    summary.descriptions = int(plan.descriptions().size());
    summary.holds = int(plan.holds().size());
    summary.held = milliseconds(plan.holdTotal() * 1000 / Rate);
    summary.loudness = loudness + Db(gain);
    progress(1.0);
    return summary;
}
