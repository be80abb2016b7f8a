// The test desktop's helpers (tests/desktop.h) for the benchmark scripts, so
// that bench/ and tests/ share one recorder, one decoding of a movie's own
// sound, one set of button positions and one onset analysis:
//
//   bench_desktop click WINDOW play|pause
//   bench_desktop record RAW                       (until SIGTERM or SIGINT)
//   bench_desktop record-apart RAW                 (the same)
//   bench_desktop first-beep MOVIE
//   bench_desktop cues RAW FIRST_BEEP CUE_SECONDS...
//   bench_desktop cues-after RAW FROM_MS FIRST_BEEP CUE_SECONDS...
//   bench_desktop level RAW FIRST_BEEP HZ RAMP_MIDDLE_SECONDS...
//   bench_desktop wait-speech RAW COUNT TIMEOUT_S
//   bench_desktop duck RAW
//   bench_desktop extended RAW CUE_END_S
//
// click presses a transport button of the window (an X window id).
// record writes the null sink's monitor to RAW as tests/desktop.h records it;
// record-apart the same in two channels, for a speech service that plays into
// the left one only (run.sh's described runs).
// first-beep prints where the first beep of a beep movie
// (tools/make-beep-movie.sh) lies in the player's timeline, in seconds: the
// sound codec delays it (WMA2 by 2048 samples).
// cues reads a recording of Cuevox playing a beep movie with its script and
// prints one line per cue,
//
//   cue SECONDS onsets N error MS      (error: first onset - the cue's moment)
//
// then "summary cues N once N missing N doubled N extra N beeps N". A cue's
// moment on the recording is the nearest earlier beep heard plus the
// difference in video time, so delays of start-up, clicks and recording do
// not count.
// cues-after reads only what starts FROM_MS into the recording or later: a
// move to the start (Ctrl+Home) at FROM_MS, the first beep heard after it
// being the movie's first. It adds "before N", the speech onsets before.
// level reads a recording of a beep movie with a steady tone of HZ under
// the beeps, whose script ramps the programme's level, and prints for each
// ramp "ramp SECONDS from A to A error MS": the tone's amplitude before and
// after it and when it was heard crossing half-way, minus the ramp's
// written middle.
// wait-speech waits until a recording being made holds COUNT speech onsets
// and prints how many ms it then held; exits 1 after TIMEOUT_S without.
// duck reads a recording made apart (the video's sound on the right, the
// voice added on the left) of hum.wav (80 Hz) with one long description over
// it and prints
//
//   duck before A during A after A down DB first MS last MS ducked MS back MS utterances N
//
// the hum's amplitude before, during and after the speech, how far it went
// down (dB), the first and last speech sound (ms into the recording), when the
// hum came within 1 dB of its ducked level (ms after the first speech sound)
// and when within 1 dB of its level before (ms after the last one), and the
// stretches of speech heard (1: the description alone).
// extended reads a recording made apart of hum.wav played with extended
// description and no ducking, the first cue running past its end time
// CUE_END_S, and prints
//
//   extended hum MS full A stop MS moment MS stopped MS speech_end MS resume MS resumed MS leak A next 0|1
//
// the hum's first sound and amplitude, where it stopped, the cue end's moment
// (the hum's first sound plus CUE_END_S), stop minus moment; the
// description's last sound, where the hum came back, and that minus the last
// sound; the largest hum read while the video waited (nothing of the voice
// should reach it), and whether speech followed the resume.

#include "tests/desktop.h"

#include <QCoreApplication>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace {

constexpr int Rate = desktop::Recorder::Rate;
constexpr double BeepPeriodMs = 2000;
constexpr int Audible = 184; // |sample| above this is sound (about -45 dBFS)

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void requestStop(int)
{
    stopRequested = 1;
}

// desktop.h finds onsets to the 10 ms window; these find the sample.
//
// A beep's true start, where its sine begins in the movie's sound as played:
// the middle of its energy less half its length. The sound codec spreads a
// faint pre-echo some 20 ms ahead of a beep and rounds its edges, and the
// recording holds it at the slider's level while the decoded movie holds it
// at full level, so no threshold finds the same place in both; the middle of
// a 50 ms burst stays where it is.
constexpr double BeepLengthMs = 50;
std::vector<double> preciseBeeps(const QVector<qint16> &samples)
{
    std::vector<double> result;
    for (const int ms : desktop::beepOnsets(samples)) {
        const int lo = std::max(0, (ms - 40) * Rate / 1000);
        const int hi = std::min(int(samples.size()), (ms + 100) * Rate / 1000);
        double energy = 0, moment = 0;
        for (int i = lo; i < hi; ++i) {
            const double e = double(samples[i]) * samples[i];
            energy += e;
            moment += e * i;
        }
        result.push_back(energy > 0 ? moment / energy * 1000.0 / Rate - BeepLengthMs / 2 : ms);
    }
    return result;
}

// Speech starts at its first audible sample (above about -45 dBFS): from the
// first one in the 10 ms window where the speech is found, back through every
// sound before it that no 20 ms of silence parts from it (a soft start of a
// word may lie well ahead of its first loud window).
std::vector<double> preciseSpeech(const QVector<qint16> &samples)
{
    constexpr int Silence = Rate / 50;
    std::vector<double> result;
    for (const int ms : desktop::speechOnsets(samples)) {
        int first = ms * Rate / 1000;
        for (int i = first; i < std::min(int(samples.size()), (ms + 20) * Rate / 1000); ++i) {
            if (std::abs(int(samples[i])) > Audible) {
                first = i;
                break;
            }
        }
        int quiet = 0;
        for (int i = first - 1; i >= std::max(0, first - Rate / 4) && quiet < Silence; --i) {
            if (std::abs(int(samples[i])) > Audible) {
                first = i;
                quiet = 0;
            } else {
                ++quiet;
            }
        }
        result.push_back(first * 1000.0 / Rate);
    }
    return result;
}

int click(const QString &window, const QString &button)
{
    if (button != "play" && button != "pause")
        return 2;
    desktop::click(window, button == "play" ? desktop::PlayButton : desktop::PauseButton);
    return 0;
}

int record(const QString &fileName)
{
    std::signal(SIGTERM, requestStop);
    std::signal(SIGINT, requestStop);
    desktop::Recorder recorder(fileName);
    while (!stopRequested)
        QThread::msleep(10);
    recorder.stop();
    return 0;
}

// The same recording in two channels, as tests/desktop.h's Recorder makes it
// otherwise.
int recordApart(const QString &fileName)
{
    std::signal(SIGTERM, requestStop);
    std::signal(SIGINT, requestStop);
    QProcess parec;
    parec.start("parec", {"-d", "nullsink.monitor", "--format=s16le", "--rate=16000", "--channels=2",
                          "--channel-map=front-left,front-right", "--latency-msec=10", "--raw", fileName});
    if (!parec.waitForStarted())
        return 1;
    while (!stopRequested)
        QThread::msleep(10);
    parec.terminate();
    parec.waitForFinished(5000);
    return 0;
}

int firstBeep(const QString &movie)
{
    const std::vector<double> beeps = preciseBeeps(desktop::decodeSound(movie));
    if (beeps.empty()) {
        std::fprintf(stderr, "bench_desktop: no beep in %s\n", qPrintable(movie));
        return 1;
    }
    std::printf("%.4f\n", beeps.front() / 1000);
    return 0;
}

// Onsets from fromMs on; a stretch begun before it is not a new one.
std::vector<double> from(std::vector<double> onsets, double fromMs)
{
    onsets.erase(std::remove_if(onsets.begin(), onsets.end(), [=](double t) { return t < fromMs; }), onsets.end());
    return onsets;
}

// Where moments of the movie's time (seconds) lie on a recording, in ms:
// the nearest earlier beep heard plus the difference in video time. The
// recording starts before Play (the reading, at a move to the start), so
// the first beep heard is the first of the movie.
std::vector<std::optional<double>> momentsOf(const std::vector<double> &beeps, double firstBeepS,
                                             const std::vector<double> &seconds)
{
    std::map<long, double> byIndex;
    for (const double t : beeps)
        byIndex.emplace(long(std::nearbyint((t - beeps.front()) / BeepPeriodMs)), t);
    std::vector<std::optional<double>> moments;
    for (const double second : seconds) {
        const double sinceFirst = (second - firstBeepS) * 1000;
        long k = long(std::floor(sinceFirst / BeepPeriodMs));
        while (k >= 0 && !byIndex.count(k))
            --k;
        moments.push_back(k < 0 ? std::nullopt : std::optional(byIndex[k] + sinceFirst - k * BeepPeriodMs));
    }
    return moments;
}

int cues(const QString &fileName, double firstBeepS, std::vector<double> cueSeconds, std::optional<double> fromMs = {})
{
    std::sort(cueSeconds.begin(), cueSeconds.end());
    const QVector<qint16> samples = desktop::Recorder::readRaw(fileName);
    const std::vector<double> beeps = from(preciseBeeps(samples), fromMs.value_or(0));
    const std::vector<double> allSpeech = preciseSpeech(samples);
    const std::vector<double> speech = from(allSpeech, fromMs.value_or(0));
    if (beeps.empty()) {
        std::printf("summary no beeps heard\n");
        return 1;
    }

    const std::vector<std::optional<double>> moments = momentsOf(beeps, firstBeepS, cueSeconds);

    // Each onset belongs to the last cue due before it (or just after: an
    // early onset within 300 ms still counts as that cue).
    std::vector<std::vector<double>> heard(cueSeconds.size());
    int extra = 0;
    for (const double s : speech) {
        std::optional<size_t> owner;
        for (size_t i = 0; i < moments.size(); ++i)
            if (moments[i] && *moments[i] <= s + 300)
                owner = i;
        if (owner)
            heard[*owner].push_back(s);
        else
            ++extra;
    }

    int once = 0, missing = 0, doubled = 0;
    for (size_t i = 0; i < cueSeconds.size(); ++i) {
        char error[32] = "nan";
        if (!heard[i].empty() && moments[i])
            std::snprintf(error, sizeof error, "%.1f", heard[i].front() - *moments[i]);
        std::printf("cue %g onsets %d error %s\n", cueSeconds[i], int(heard[i].size()), error);
        once += heard[i].size() == 1;
        missing += heard[i].empty();
        doubled += heard[i].size() > 1;
    }
    std::printf("summary cues %d once %d missing %d doubled %d extra %d beeps %d", int(cueSeconds.size()), once,
                missing, doubled, extra, int(beeps.size()));
    if (fromMs)
        std::printf(" before %d", int(allSpeech.size() - speech.size()));
    std::printf("\n");
    return 0;
}

// The amplitude of a tone of `hz` in the 5 ms of a recording around `ms`.
double toneAmplitude(const QVector<qint16> &samples, double hz, double ms)
{
    constexpr int Size = Rate / 200;
    const int from = std::clamp(int(ms * Rate / 1000) - Size / 2, 0, int(samples.size()) - Size);
    const double coefficient = 2 * std::cos(2 * M_PI * hz / Rate);
    double s1 = 0, s2 = 0;
    for (int i = from; i < from + Size; ++i) {
        const double s0 = samples[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - coefficient * s1 * s2)) * 2 / Size;
}

// Where a ramp of the programme's level is heard: the first millisecond
// from 300 ms before its written middle on where the tone's amplitude has
// crossed half-way between its level before the ramp and after it.
int level(const QString &fileName, double firstBeepS, double hz, const std::vector<double> &middles)
{
    const QVector<qint16> samples = desktop::Recorder::readRaw(fileName);
    const std::vector<double> beeps = preciseBeeps(samples);
    if (beeps.empty()) {
        std::printf("summary no beeps heard\n");
        return 1;
    }
    const std::vector<std::optional<double>> moments = momentsOf(beeps, firstBeepS, middles);
    const auto mean = [&](double from, double to) {
        double sum = 0;
        int count = 0;
        for (double t = from; t < to; t += 5, ++count)
            sum += toneAmplitude(samples, hz, t);
        return count ? sum / count : 0;
    };
    for (std::size_t i = 0; i < middles.size(); ++i) {
        char error[32] = "nan";
        if (const std::optional<double> moment = moments[i]) {
            const double before = mean(*moment - 600, *moment - 300);
            const double after = mean(*moment + 400, *moment + 700);
            const double half = (before + after) / 2;
            for (double t = *moment - 300; t < *moment + 400; t += 0.5) {
                if ((toneAmplitude(samples, hz, t) - half) * (after - before) > 0) {
                    std::snprintf(error, sizeof error, "%.1f", t - *moment);
                    break;
                }
            }
            std::printf("ramp %g from %.0f to %.0f error %s\n", middles[i], before, after, error);
        } else {
            std::printf("ramp %g error nan\n", middles[i]);
        }
    }
    return 0;
}

int waitSpeech(const QString &fileName, int count, double timeoutS)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutS * 1000) {
        const QVector<qint16> samples = desktop::Recorder::readRaw(fileName);
        if (desktop::speechOnsets(samples).size() >= count) {
            std::printf("%lld\n", samples.size() * 1000LL / Rate);
            return 0;
        }
        QThread::msleep(20);
    }
    std::fprintf(stderr, "bench_desktop: %d speech onsets not heard within %g s\n", count, timeoutS);
    return 1;
}

// --- The hum of hum.wav, and speech over it -----------------------------------

constexpr double HumHz = 80;
// Three whole periods of the hum (37.5 ms), so its amplitude reads the same
// whatever its phase; stepped 10 ms.
constexpr int HumWindow = 3 * int(Rate / HumHz);
constexpr int Step = Rate / 100;
// Where a window's reading belongs in time: its middle.
constexpr double HumCentreMs = HumWindow * 500.0 / Rate;
// A 10 ms step of the voice is speech when its first difference is this loud
// (RMS), and a sample is a speech sound when its first difference is above
// SpeechEdge: the voice's high frequencies, as the tests read speech over the
// hum (where the first difference leaves 0.031 of the hum).
constexpr double SpeechRms = 150;
constexpr int SpeechEdge = 300;
// Gaps in speech shorter than this are within one utterance.
constexpr int SpeechGapMs = 300;

// A recording made apart: the speech service plays into the left channel
// only, so the right one holds the video's sound alone and the left one less
// the right the voice alone. The voice's own pitch lies near 100 Hz, too
// close to the hum to be told from it in 40 ms, so apart they must be.
struct Apart
{
    QVector<qint16> video;
    QVector<qint16> voice;
};

Apart readApart(const QString &fileName)
{
    const QVector<qint16> both = desktop::Recorder::readRaw(fileName);
    Apart a;
    for (int i = 0; i + 1 < both.size(); i += 2) {
        a.video << both[i + 1];
        a.voice << qint16(std::clamp(int(both[i]) - int(both[i + 1]), -32768, 32767));
    }
    return a;
}

struct HumReading
{
    std::vector<double> hum;  // amplitude of the 80 Hz sine in each window
    std::vector<bool> speech; // each 10 ms step
};

HumReading readHum(const Apart &sound)
{
    HumReading r;
    const double coefficient = 2 * std::cos(2 * M_PI * HumHz / Rate);
    const QVector<qint16> &samples = sound.video;
    for (int start = 0; start + HumWindow <= samples.size(); start += Step) {
        double s1 = 0, s2 = 0;
        for (int i = start; i < start + HumWindow; ++i) {
            const double s0 = samples[i] + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        r.hum.push_back(2 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - coefficient * s1 * s2)) / HumWindow);
    }
    for (int start = 1; start + Step <= sound.voice.size(); start += Step) {
        double edges = 0;
        for (int i = start; i < start + Step; ++i) {
            const double d = sound.voice[i] - sound.voice[i - 1];
            edges += d * d;
        }
        r.speech.push_back(std::sqrt(edges / Step) > SpeechRms);
    }
    return r;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return std::nan("");
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The hum's amplitude over the windows wholly inside [fromMs, toMs).
double humBetween(const HumReading &r, double fromMs, double toMs)
{
    std::vector<double> values;
    for (size_t i = 0; i < r.hum.size(); ++i)
        if (i * 10.0 >= fromMs && i * 10.0 + HumWindow * 1000.0 / Rate <= toMs)
            values.push_back(r.hum[i]);
    return median(values);
}

double db(double ratio)
{
    return 20 * std::log10(ratio);
}

// Where the hum's reading first crosses `level` from fromMs on (upward when
// `rising`), between two steps by a straight line, at the windows' middle:
// a sine that starts or stops reads half its amplitude when the window's
// middle lies on its first or last sample.
std::optional<double> humCrossing(const HumReading &r, double fromMs, double level, bool rising)
{
    const size_t first = size_t(std::max(1.0, std::ceil((fromMs - HumCentreMs) / 10)));
    for (size_t i = first; i < r.hum.size(); ++i) {
        const double a = r.hum[i - 1], b = r.hum[i];
        if (rising ? (a < level && b >= level) : (a > level && b <= level))
            return (i - 1) * 10.0 + HumCentreMs + 10 * (level - a) / (b - a);
    }
    return std::nullopt;
}

// A stretch of speech, from its first sound to its last, in ms.
struct Utterance
{
    double first;
    double last;
};

// The stretches of speech on a recording, each refined from its first and
// last 10 ms steps to its first and last speech sound.
std::vector<Utterance> utterances(const QVector<qint16> &samples, const HumReading &r)
{
    std::vector<std::pair<int, int>> steps; // first and last step of each
    for (int i = 0; i < int(r.speech.size()); ++i) {
        if (!r.speech[i])
            continue;
        if (steps.empty() || (i - steps.back().second) * 10 > SpeechGapMs)
            steps.emplace_back(i, i);
        steps.back().second = i;
    }
    auto edge = [&](int i) {
        const int d = samples[i] - samples[i - 1];
        return std::abs(d) > SpeechEdge;
    };
    std::vector<Utterance> result;
    for (const auto &[a, b] : steps) {
        if (b - a < 4) // under 50 ms in all: a click, not speech
            continue;
        Utterance u{a * 10.0, b * 10.0 + 10};
        for (int i = std::max(1, a * Step - Step); i < std::min(int(samples.size()), a * Step + 2 * Step); ++i)
            if (edge(i)) {
                u.first = i * 1000.0 / Rate;
                break;
            }
        for (int i = std::min(int(samples.size()) - 1, b * Step + 2 * Step); i > std::max(1, b * Step - Step); --i)
            if (edge(i)) {
                u.last = i * 1000.0 / Rate;
                break;
            }
        result.push_back(u);
    }
    return result;
}

// Where the hum starts, and its amplitude over the half second after.
std::optional<std::pair<double, double>> humStart(const HumReading &r)
{
    for (size_t i = 0; i < r.hum.size(); ++i) {
        if (r.hum[i] < 200)
            continue;
        const double roughMs = i * 10.0;
        const double full = humBetween(r, roughMs + 100, roughMs + 600);
        const auto start = humCrossing(r, std::max(0.0, roughMs - 100), full / 2, true);
        if (!start || std::isnan(full))
            return std::nullopt;
        return std::make_pair(*start, full);
    }
    return std::nullopt;
}

int duck(const QString &fileName)
{
    const Apart sound = readApart(fileName);
    const HumReading r = readHum(sound);
    const auto hum = humStart(r);
    const std::vector<Utterance> speech = utterances(sound.voice, r);
    if (!hum || speech.empty()) {
        std::printf("duck no %s heard\n", hum ? "speech" : "hum");
        return 1;
    }
    // The description is all the speech there is; the hum's level before it
    // is read away from the ramp down, which may begin as the text is handed
    // over, ahead of its first sound.
    const double first = speech.front().first, last = speech.back().last;
    const double before = humBetween(r, hum->first + 300, first - 500);
    const double during = humBetween(r, first + 500, last - 100);
    const double after = humBetween(r, last + 1500, last + 2500);
    const auto ducked = humCrossing(r, first - 1000, during * std::pow(10, 1 / 20.0), false);
    // Back once within 1 dB, and staying so for 200 ms.
    const double full = before * std::pow(10, -1 / 20.0);
    std::optional<double> back;
    for (double t = last; !back;) {
        const auto up = humCrossing(r, t, full, true);
        if (!up)
            break;
        bool stays = true;
        for (size_t i = size_t(std::floor((*up - HumCentreMs) / 10)) + 1;
             i < r.hum.size() && i * 10 + HumCentreMs <= *up + 200; ++i)
            stays = stays && r.hum[i] >= full;
        if (stays)
            back = up;
        t = *up + 10;
    }
    std::printf("duck before %.0f during %.0f after %.0f down %.2f first %.1f last %.1f ducked %.1f back %.1f "
                "utterances %d\n",
                before, during, after, db(before / during), first, last, ducked ? *ducked - first : std::nan(""),
                back ? *back - last : std::nan(""), int(speech.size()));
    return 0;
}

int extended(const QString &fileName, double cueEndS)
{
    const Apart sound = readApart(fileName);
    const HumReading r = readHum(sound);
    const auto hum = humStart(r);
    if (!hum) {
        std::printf("extended no hum heard\n");
        return 1;
    }
    const auto [start, full] = *hum;
    const double moment = start + cueEndS * 1000;
    const auto stop = humCrossing(r, start + 500, full / 2, false);
    const auto resume = stop ? humCrossing(r, *stop + 50, full / 2, true) : std::nullopt;
    if (!stop || !resume) {
        std::printf("extended hum %.1f moment %.1f the video never waited\n", start, moment);
        return 1;
    }
    // The description: the speech going on when the video stopped (or the
    // last to begin before it).
    const std::vector<Utterance> speech = utterances(sound.voice, r);
    std::optional<Utterance> description;
    bool next = false;
    for (const Utterance &u : speech) {
        if (u.first <= *stop)
            description = u;
        else if (u.first > *resume)
            next = true;
    }
    // Windows wholly inside the wait hold no hum: what they read at 80 Hz
    // is the voice's.
    double leak = 0;
    for (size_t i = size_t(std::ceil(*stop / 10)); i < r.hum.size() && i * 10 + 2 * HumCentreMs <= *resume; ++i)
        leak = std::max(leak, r.hum[i]);
    const double end = description ? description->last : std::nan("");
    std::printf("extended hum %.1f full %.0f stop %.1f moment %.1f stopped %.1f speech_end %.1f resume %.1f "
                "resumed %.1f leak %.0f next %d\n",
                start, full, *stop, moment, *stop - moment, end, *resume, *resume - end, leak, int(next));
    return 0;
}

int usage()
{
    std::fprintf(stderr, "usage: bench_desktop click WINDOW play|pause\n"
                         "       bench_desktop record RAW\n"
                         "       bench_desktop record-apart RAW\n"
                         "       bench_desktop first-beep MOVIE\n"
                         "       bench_desktop cues RAW FIRST_BEEP CUE_SECONDS...\n"
                         "       bench_desktop cues-after RAW FROM_MS FIRST_BEEP CUE_SECONDS...\n"
                         "       bench_desktop wait-speech RAW COUNT TIMEOUT_S\n"
                         "       bench_desktop duck RAW\n"
                         "       bench_desktop extended RAW CUE_END_S\n");
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QString command = args.value(1);
    if (command == "click" && args.size() == 4)
        return click(args[2], args[3]) == 0 ? 0 : usage();
    if (command == "record" && args.size() == 3)
        return record(args[2]);
    if (command == "record-apart" && args.size() == 3)
        return recordApart(args[2]);
    if (command == "first-beep" && args.size() == 3)
        return firstBeep(args[2]);
    if (command == "cues" && args.size() >= 5) {
        std::vector<double> cueSeconds;
        for (int i = 4; i < args.size(); ++i)
            cueSeconds.push_back(args[i].toDouble());
        return cues(args[2], args[3].toDouble(), cueSeconds);
    }
    if (command == "cues-after" && args.size() >= 6) {
        std::vector<double> cueSeconds;
        for (int i = 5; i < args.size(); ++i)
            cueSeconds.push_back(args[i].toDouble());
        return cues(args[2], args[4].toDouble(), cueSeconds, args[3].toDouble());
    }
    if (command == "level" && args.size() >= 6) {
        std::vector<double> middles;
        for (int i = 5; i < args.size(); ++i)
            middles.push_back(args[i].toDouble());
        return level(args[2], args[3].toDouble(), args[4].toDouble(), middles);
    }
    if (command == "wait-speech" && args.size() == 5)
        return waitSpeech(args[2], args[3].toInt(), args[4].toDouble());
    if (command == "duck" && args.size() == 3)
        return duck(args[2]);
    if (command == "extended" && args.size() == 4)
        return extended(args[2], args[3].toDouble());
    return usage();
}
