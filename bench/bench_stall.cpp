// How long the GUI thread is held up while the first cue is due: the window
// plays the given movie with a one-cue script ("[00:00.01]") and a 1 ms
// precise timer on the GUI thread notes the gap between its firings. Whether
// the speech service runs already (warm) or the program has to start it
// (cold) is up to the caller (bench/run.sh). Prints one line of figures:
//
//   maxgap MS at MS p99 MS ticks N connect MS spoken MS play MS late MS box MS boxgap MS
//
// "at", "connect", "spoken" and "box" are milliseconds after Play was pressed
// (the voice's connection finished, the cue handed to the voice, an error box
// first seen open); -1 when it did not happen. The gaps are timed from the
// moment the press returned; "play" is how long the press itself held the
// thread (starting the pipeline); "late" how far past the cue's time (1 s)
// the movie was when the cue was seen handed over (within 1 ms), or -1.
// "boxgap" is the gap that ends where the box was first seen, the box's own
// making and showing, left out of "maxgap"; -1 without a box. Every gap over
// 10 ms is listed on standard error.
//
// With "none" as the script mode the script is empty: the gaps that playing
// alone causes. With "pauses" the script is empty too, and as Play is pressed
// the script pane opens, which starts finding the pauses in the film's sound
// in the background (give it a long film and time enough: the figures end
// when the pauses are found, or after SECONDS). Opening the pane is timed
// with the rest. A second line follows:
//
//   found MS position MS
//
// when the pauses were found (-1 if not within SECONDS), and where the film
// was when the figures ended, to hold against the wall time since Play. With "stalled" the speech service is one that takes the
// connection and never answers (a fake one on a thread of this process): the
// cue is never spoken, its silence is reported in an error box after a few
// seconds, and the box is closed again before the figures are taken; give it
// 8 seconds or more to see the box come.
//
//   bench_stall MOVIE [cue|none|stalled] [SECONDS]

#include "app/form1.h"
#include "app/listbox.h"
#include "editor/scripteditor.h"
#include "speech/spvoice.h"
#include "tests/fakessip.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_stall MOVIE [cue|none|stalled|pauses] [SECONDS]\n");
        return 2;
    }
    const bool pauses = args.size() > 2 && args.at(2) == QLatin1String("pauses");
    const bool withCue = (args.size() < 3 || args.at(2) != QLatin1String("none")) && !pauses;
    const bool stalled = args.size() > 2 && args.at(2) == QLatin1String("stalled");
    const int seconds = args.size() > 3 ? args.at(3).toInt() : 4;

    QTemporaryDir dir;
    std::unique_ptr<FakeService> silent;
    if (stalled) {
        silent = std::make_unique<FakeService>(dir.filePath("silent.sock"), FakeService::NeverAnswers);
        qputenv("SPEECHD_ADDRESS", QFile::encodeName("unix_socket:" + dir.filePath("silent.sock")));
    }
    if (!dir.isValid() || !QFile::copy(args.at(1), dir.filePath("movie.wmv"))) {
        std::fprintf(stderr, "bench_stall: cannot copy %s\n", qPrintable(args.at(1)));
        return 2;
    }
    QFile dub(dir.filePath("dub.txt"));
    if (!dub.open(QIODevice::WriteOnly))
        return 2;
    if (withCue)
        dub.write("[00:00.01]one\n");
    dub.close();

    TForm1 form(dir.path());
    Form1 = &form;
    form.show();
    // Lets the window map and paint before anything is timed.
    {
        QEventLoop settle;
        QTimer::singleShot(700, &settle, &QEventLoop::quit);
        settle.exec();
    }

    QElapsedTimer clock;
    std::vector<qint64> ticks; // ns after Play
    ticks.reserve(size_t(seconds) * 1100);
    qint64 connectAt = -1;
    qint64 spokenAt = -1;
    qint64 spokenPosition = -1; // ms of the movie when the cue was seen handed over
    QObject::connect(form.SpVoice1, &TSpVoice::connectFinished, [&] {
        if (connectAt < 0)
            connectAt = clock.nsecsElapsed();
    });

    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(1);
    qint64 boxAt = -1; // ns after Play when an error box was first seen open
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ticks.push_back(clock.nsecsElapsed());
        if (boxAt < 0 && QApplication::activeModalWidget())
            boxAt = ticks.back();
        if (spokenAt < 0 && withCue && form.ListBox1->count() == 0) {
            spokenAt = ticks.back();
            spokenPosition = form.MediaPlayer1->position().count();
        }
    });

    QEventLoop loop;
    int boxes = 0;
    qint64 foundAt = -1;
    qint64 endPosition = -1;
    QObject::connect(&form.editor(), &TScriptEditor::pausesFound, &loop, [&] {
        foundAt = clock.nsecsElapsed();
        endPosition = form.MediaPlayer1->position().count();
        timer.stop();
        loop.quit();
    });
    QTimer::singleShot(seconds * 1000, &loop, [&] {
        endPosition = form.MediaPlayer1->position().count();
        // The figures end here; closing the box is not the program's doing.
        timer.stop();
        // The report of a silent service waits in its own event loop.
        while (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            ++boxes;
            box->done(QMessageBox::Ok);
            QApplication::processEvents();
        }
        loop.quit();
    });
    clock.start();
    form.MediaPlayer1->press(btPlay);
    const qint64 pressNs = clock.nsecsElapsed();
    timer.start();
    if (pauses)
        QTimer::singleShot(0, &form, [&form] { form.editor().showPane(true); });
    loop.exec();
    timer.stop();

    std::vector<double> gaps; // ms
    double maxGap = 0;
    qint64 maxAt = -1;
    // The gap the box's own showing makes, apart: the one that ends where it
    // was first seen.
    double boxGap = -1;
    // From the moment Play returned; the press itself is reported apart.
    qint64 previous = pressNs;
    for (qint64 tick : ticks) {
        const double gap = double(tick - previous) / 1e6;
        gaps.push_back(gap);
        if (tick == boxAt) {
            boxGap = gap;
        } else if (gap > maxGap) {
            maxGap = gap;
            maxAt = previous / 1000000;
        }
        if (gap > 10)
            std::fprintf(stderr, "bench_stall: gap %.1f ms at %lld ms\n", gap, static_cast<long long>(previous / 1000000));
        previous = tick;
    }
    double p99 = 0;
    if (!gaps.empty()) {
        std::sort(gaps.begin(), gaps.end());
        p99 = gaps[std::min(gaps.size() - 1, size_t(double(gaps.size()) * 0.99))];
    }
    auto ms = [](qint64 ns) { return ns < 0 ? qint64(-1) : ns / 1000000; };
    if (stalled)
        std::fprintf(stderr, "bench_stall: %d error box(es) while the service was silent\n", boxes);
    std::printf("maxgap %.1f at %lld p99 %.2f ticks %zu connect %lld spoken %lld play %.1f late %lld box %lld boxgap %.1f\n",
                maxGap, static_cast<long long>(maxAt), p99, ticks.size(), static_cast<long long>(ms(connectAt)),
                static_cast<long long>(ms(spokenAt)), double(pressNs) / 1e6,
                static_cast<long long>(spokenPosition < 0 ? -1 : spokenPosition - 1000), static_cast<long long>(ms(boxAt)),
                boxGap);
    if (pauses)
        std::printf("found %lld position %lld\n", static_cast<long long>(ms(foundAt)),
                    static_cast<long long>(endPosition));
    Form1 = nullptr;
    return 0;
}
