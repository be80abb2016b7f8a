#include "pauses/speechanalysis.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>

using namespace std::chrono;

namespace {

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Peak resident memory of this process, from /proc/self/status.
double PeakMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    }
    return 0;
}

// A 10 ms timer on this (the GUI) thread that notes its longest wait.
struct GapWatch
{
    QTimer tick;
    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longestGap = 0;

    GapWatch()
    {
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(10);
        QObject::connect(&tick, &QTimer::timeout, [this] {
            longestGap = std::max(longestGap, clock.elapsed() - lastTick);
            lastTick = clock.elapsed();
        });
    }
    void start()
    {
        clock.start();
        tick.start();
    }
};

// One analysis as the window runs it: in the background, while a 10 ms timer
// on this (the GUI) thread notes its longest wait.
void Measure(const QString &path)
{
    SpeechAnalysis analysis;
    GapWatch watch;
    QString failure;
    QObject::connect(&analysis, &SpeechAnalysis::finished, qApp, &QCoreApplication::quit);
    QObject::connect(&analysis, &SpeechAnalysis::failed, [&](const QString &message) {
        failure = message;
        qApp->quit();
    });
    const double cpu = CpuSeconds();
    watch.start();
    analysis.start(path);
    QCoreApplication::exec();
    const double wall = double(watch.clock.elapsed()) / 1000;
    if (!failure.isEmpty()) {
        std::printf("%s: %s\n", qPrintable(path), qPrintable(failure));
        return;
    }
    const SpeechMap &map = analysis.map();
    const double length = double(map.length().count()) / 1000;
    const double speech = double(map.speechWithin(0ms, map.length()).count()) / 1000;
    std::printf("%-24s %8.1f %8.1f %8.0fx %8.1f %8.1f %8zu %7.1f%% %8lld\n", qPrintable(QFileInfo(path).fileName()),
                length / 60, wall, length / wall, CpuSeconds() - cpu, PeakMiB(), map.speech().size(),
                100 * speech / std::max(length, 1.0), static_cast<long long>(watch.longestGap));
    std::fflush(stdout);
}

} // namespace

// The same timer with nothing else going on, for the machine's own share of
// the waits.
qint64 IdleGap(int seconds)
{
    GapWatch watch;
    QTimer::singleShot(seconds * 1000, qApp, &QCoreApplication::quit);
    watch.start();
    QCoreApplication::exec();
    return watch.longestGap;
}

// bench_pauses FILE...: how long the pause finder takes over each file's
// sound, in the background.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_pauses FILE...\n");
        return 2;
    }
    std::printf("%-24s %8s %8s %9s %8s %8s %8s %8s %8s\n", "file", "min", "wall s", "speed", "CPU s", "peak MiB",
                "stretches", "speech", "gap ms");
    for (int i = 1; i < argc; ++i)
        Measure(QString::fromLocal8Bit(argv[i]));
    std::printf("the GUI thread's timer alone for 20 s: longest wait %lld ms\n",
                static_cast<long long>(IdleGap(20)));
    return 0;
}
