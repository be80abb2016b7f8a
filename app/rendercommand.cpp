/*
 * Carries a command-line render through to its exit status. Saved settings are loaded, overridden
 * by the command and turned into a request; an output that does not suit the request ends the run
 * before a render starts. Otherwise the job runs with a progress line on standard error, while the
 * signal handler reaches it through one shared pointer. That pointer has room for one job, so two
 * renders must not run at once in a process.
 */
#include "app/rendercommand.h"

#include "app/commandline.h"
#include "app/startfiles.h"
#include "app/viewsettings.h"
#include "base/error.h"
#include "render/outputformat.h"
#include "render/renderjob.h"
#include "tracks/containertracks.h"

#include <QElapsedTimer>
#include <QTextStream>
#include <atomic>
#include <cmath>
#include <csignal>
#include <unistd.h>

using std::chrono::milliseconds;

namespace {

// The render a Ctrl+C stops; set while one runs.
std::atomic<RenderJob *> Running{nullptr};

// Does no more than load an atomic pointer and ask the job to cancel, since a signal can land in
// the middle of any other code. A null pointer means no render is running and the signal is
// ignored.
extern "C" void OnInterrupt(int)
{
    if (RenderJob *job = Running.load())
        job->cancel();
}

// Restores the default Ctrl+C when the render is over.
class InterruptCancels
{
public:
    explicit InterruptCancels(RenderJob &job)
    {
        // Set before the handlers go in, so that a signal arriving straight after finds its job.
        Running = &job;
        struct sigaction action = {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &m_previous);
        sigaction(SIGTERM, &action, &m_previousTerm);
    }
    ~InterruptCancels()
    {
        // The reverse order of the constructor: the old handlers are back before the pointer is
        // cleared.
        sigaction(SIGINT, &m_previous, nullptr);
        sigaction(SIGTERM, &m_previousTerm, nullptr);
        Running = nullptr;
    }
    // A copy would put the old handlers back a second time, and too early.
    InterruptCancels(const InterruptCancels &) = delete;
    InterruptCancels &operator=(const InterruptCancels &) = delete;

private:
    struct sigaction m_previous = {};
    struct sigaction m_previousTerm = {};
};

QString Clock(milliseconds time)
{
    // Rounded to the nearest second: 12499 ms gives 0:12 and 12500 ms gives 0:13. Minutes are not
    // carried into hours, so 3725000 ms reads 62:05.
    const qint64 seconds = (time.count() + 500) / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Once a second: one line rewritten in place on a terminal, plain lines
// for a log.
class ProgressLine
{
public:
    explicit ProgressLine(QTextStream &err) : m_err(err), m_terminal(::isatty(STDERR_FILENO) == 1)
    {
        m_elapsed.start();
    }

    void show(double fraction)
    {
        // The timer is invalid until the first call, which therefore shows at once; later calls
        // within a second of the last one shown are dropped.
        if (m_shown.isValid() && m_shown.elapsed() < 1000)
            return;
        m_shown.start();
        QString text = QStringLiteral("Rendering: %1%").arg(int(fraction * 100));
        // No estimate in the first two per cent, where it would swing widely and a fraction of
        // zero would be divided by. After that the speed so far is assumed to hold: 30 s spent at
        // 0.25 leaves 30 * 0.75 / 0.25 = 90 s, shown as 1:30.
        if (fraction > 0.02) {
            const double left = double(m_elapsed.elapsed()) * (1.0 - fraction) / fraction;
            text += QStringLiteral(", %1 left").arg(Clock(milliseconds(qint64(left))));
        }
        // Padded to the previous text's width, so a shorter line leaves no tail of the longer one
        // behind it.
        if (m_terminal)
            m_err << '\r' << text.leftJustified(m_width) << Qt::flush;
        else
            m_err << text << '\n' << Qt::flush;
        m_width = int(text.size());
    }

    void end()
    {
        // Blanks the line and returns to its start, so the next message begins on an empty one. A
        // log keeps its lines.
        if (m_terminal && m_width > 0)
            m_err << '\r' << QString(m_width, u' ') << '\r' << Qt::flush;
    }

private:
    QTextStream &m_err;
    bool m_terminal;
    int m_width = 0;
    QElapsedTimer m_elapsed;
    QElapsedTimer m_shown;
};

QString Decibels(double value)
{
    // Infinity and NaN both print as -inf; silence has a loudness of minus infinity.
    return std::isfinite(value) ? QString::number(value, 'f', 1) : QStringLiteral("-inf");
}

} // namespace

QString RenderSummaryText(const QString &output, const RenderSummary &summary)
{
    QString text = QStringLiteral("Wrote %1: %2 long, %3 description(s) placed, %4 hold(s) adding %5 s; "
                                  "integrated loudness %6 LUFS, true peak %7 dBTP.")
                       .arg(output, Clock(summary.duration))
                       .arg(summary.descriptions)
                       .arg(summary.holds)
                       .arg(double(summary.held.count()) / 1000, 0, 'f', 3)
                       .arg(Decibels(summary.loudness), Decibels(summary.truePeak));
    if (summary.loudnessLimited)
        text += QStringLiteral("\nThe loudness target was not reached: the true peak would have gone above %1 dBTP.")
                    .arg(summary.ceiling, 0, 'f', 0);
    for (const QString &warning : summary.warnings)
        text += u'\n' + warning;
    return text;
}

RenderRequest RenderRequestFor(const QString &output, const QString &video, const QString &script,
                               const TViewSettings &settings)
{
    RenderRequest request;
    request.output = output;
    request.programme = video;
    request.script = script;
    // A render always names its video: ducked unless chosen otherwise.
    request.duckGain = settings.duckGain(false);
    request.extendedDescription = settings.extendedDescription;
    // Filled by position: rate, pitch, volume, then the voice.
    request.voice = {settings.rate, settings.pitch, settings.voiceVolume, settings.voice};
    return request;
}

int RunRenderCommand(const TCommandLine &command)
{
    QTextStream err(stderr);
    err.setEncoding(QStringConverter::System);
    TViewSettings settings = TViewSettings::load();
    command.applyTo(settings);
    // value() gives an empty text for an argument that was left out, which given() takes as no
    // script named.
    const TStartFiles files = TStartFiles::given(command.files.value(0), command.files.value(1));
    RenderRequest request = RenderRequestFor(command.render, files.video, files.script, settings);
    // As playback: with no script, a text track of descriptions in the video.
    if (files.script.isEmpty())
        request.textTrack = DescriptionTextTrackFile(files.video).value_or(-1);
    request.narrationOnly = command.narrationOnly;
    request.loudness = command.loudness;
    request.voicesFor = command.voicesFor;
    // Refused here are a file name with no known format, and narration alone into a container
    // format. The second test reads the format only after the first has found one. check() is
    // called for the message it throws; the status is 2 whether or not it does.
    if (!OutputFormat::forFile(request.output) || (request.narrationOnly && OutputFormat::forFile(request.output)->container)) {
        try {
            RenderJob(request).check();
        } catch (const Error &error) {
            err << "cuevox: " << error.message() << '\n';
        }
        return 2;
    }
    RenderJob job(request);
    ProgressLine progress(err);
    try {
        // Declared inside the try block, so the default handlers are back before a catch block
        // runs; the job, declared outside, outlives it.
        InterruptCancels interrupt(job);
        const RenderSummary summary = job.run([&progress](double fraction) { progress.show(fraction); });
        progress.end();
        err << RenderSummaryText(request.output, summary) << '\n';
        return 0;
    } catch (const Error &error) {
        // Clears the progress line first, or the error would be written over its remains.
        progress.end();
        err << "cuevox: " << error.message() << '\n';
        return 1;
    }
}
