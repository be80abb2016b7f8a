// The test desktop's helpers (tests/desktop.h) for the benchmark scripts, so
// that bench/ and tests/ share one recorder, one decoding of a movie's own
// sound, one set of button positions and one onset analysis:
//
//   bench_desktop click WINDOW play|pause
//   bench_desktop record RAW                       (until SIGTERM or SIGINT)
//   bench_desktop first-beep MOVIE
//   bench_desktop cues RAW FIRST_BEEP CUE_SECONDS...
//
// click presses a transport button of the window (an X window id).
// record writes the null sink's monitor to RAW as tests/desktop.h records it.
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
constexpr int Audible = 200; // |sample| above this is sound (about -44 dBFS)

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void requestStop(int)
{
    stopRequested = 1;
}

QVector<qint16> readRaw(const QString &fileName)
{
    QFile file(fileName);
    QVector<qint16> samples;
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray data = file.readAll();
        samples.resize(data.size() / 2);
        memcpy(samples.data(), data.constData(), size_t(samples.size()) * 2);
    }
    return samples;
}

// Time (ms) of the first sample in [fromMs, toMs) whose size is above
// level / 2 (halves, so that half a peak is compared exactly).
std::optional<double> firstSample(const QVector<qint16> &samples, int fromMs, int toMs, int twiceLevel)
{
    const int lo = std::max(0, fromMs * Rate / 1000);
    const int hi = std::min(int(samples.size()), toMs * Rate / 1000);
    for (int i = lo; i < hi; ++i)
        if (2 * std::abs(int(samples[i])) > twiceLevel)
            return i * 1000.0 / Rate;
    return std::nullopt;
}

// desktop.h finds onsets to the 10 ms window; these find the sample. A beep
// starts at its first sample above half its peak: the sound codec spreads a
// faint pre-echo some 20 ms ahead of it.
std::vector<double> preciseBeeps(const QVector<qint16> &samples)
{
    std::vector<double> result;
    for (const int ms : desktop::beepOnsets(samples)) {
        const int lo = ms * Rate / 1000;
        int peak = 0;
        for (int i = lo; i < std::min(int(samples.size()), lo + Rate / 20); ++i)
            peak = std::max(peak, std::abs(int(samples[i])));
        result.push_back(firstSample(samples, ms - 30, ms + 60, peak).value_or(ms));
    }
    return result;
}

// Speech starts at its first audible sample: the script's speech comes out
// of silence.
std::vector<double> preciseSpeech(const QVector<qint16> &samples)
{
    std::vector<double> result;
    for (const int ms : desktop::speechOnsets(samples))
        result.push_back(firstSample(samples, ms - 40, ms + 20, 2 * Audible).value_or(ms));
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

int cues(const QString &fileName, double firstBeepS, std::vector<double> cueSeconds)
{
    std::sort(cueSeconds.begin(), cueSeconds.end());
    const QVector<qint16> samples = readRaw(fileName);
    const std::vector<double> beeps = preciseBeeps(samples);
    const std::vector<double> speech = preciseSpeech(samples);
    if (beeps.empty()) {
        std::printf("summary no beeps heard\n");
        return 1;
    }

    // Video time of each beep heard: the recording starts before Play, so
    // the first one heard is the first of the movie.
    std::map<long, double> byIndex;
    for (const double t : beeps)
        byIndex.emplace(long(std::nearbyint((t - beeps.front()) / BeepPeriodMs)), t);
    auto moment = [&](double cue) -> std::optional<double> {
        const double sinceFirst = (cue - firstBeepS) * 1000;
        long k = long(std::floor(sinceFirst / BeepPeriodMs));
        while (k >= 0 && !byIndex.count(k))
            --k;
        if (k < 0)
            return std::nullopt;
        return byIndex[k] + sinceFirst - k * BeepPeriodMs;
    };
    std::vector<std::optional<double>> moments;
    for (const double cue : cueSeconds)
        moments.push_back(moment(cue));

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
    std::printf("summary cues %d once %d missing %d doubled %d extra %d beeps %d\n", int(cueSeconds.size()), once,
                missing, doubled, extra, int(beeps.size()));
    return 0;
}

int usage()
{
    std::fprintf(stderr, "usage: bench_desktop click WINDOW play|pause\n"
                         "       bench_desktop record RAW\n"
                         "       bench_desktop first-beep MOVIE\n"
                         "       bench_desktop cues RAW FIRST_BEEP CUE_SECONDS...\n");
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
    if (command == "first-beep" && args.size() == 3)
        return firstBeep(args[2]);
    if (command == "cues" && args.size() >= 5) {
        std::vector<double> cueSeconds;
        for (int i = 4; i < args.size(); ++i)
            cueSeconds.push_back(args[i].toDouble());
        return cues(args[2], args[3].toDouble(), cueSeconds);
    }
    return usage();
}
