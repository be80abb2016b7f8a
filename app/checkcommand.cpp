#include "app/checkcommand.h"

#include "base/error.h"
#include "cue/cuefile.h"
#include "cue/scriptcheck.h"
#include "media/mediaprobe.h"

#include <QStringList>
#include <QTextStream>
#include <chrono>
#include <cstdio>
#include <optional>

CheckOutcome CheckFiles(const QString &script, const QString &video, const QString &name,
                        const std::shared_ptr<ProbeCancel> &cancel)
{
    CheckOutcome outcome;
    QStringList failures;
    std::optional<std::chrono::milliseconds> length;
    try {
        if (!video.isEmpty())
            length = ProbeMediaLength(video, cancel);
    } catch (const Error &error) {
        failures << error.message();
    }
    if (cancel && cancel->cancelled())
        return outcome;
    try {
        const ScriptCheck check = CheckScript(ReadCueFile(script), script, length);
        outcome.report = CheckReport(check, name);
        outcome.status = check.problems.empty() ? 0 : 1;
    } catch (const Error &error) {
        failures.prepend(error.message());
    }
    outcome.failure = failures.join(u'\n');
    if (!failures.isEmpty())
        outcome.status = 2;
    return outcome;
}

int RunCheckCommand(const QString &script, const QString &video)
{
    const CheckOutcome outcome = CheckFiles(script, video, script);
    if (outcome.status == 2) {
        QTextStream err(stderr);
        err.setEncoding(QStringConverter::System);
        for (const QString &line : outcome.failure.split(u'\n'))
            err << "cuevox: " << line << '\n';
        return outcome.status;
    }
    QTextStream out(stdout);
    out.setEncoding(QStringConverter::System);
    out << outcome.report;
    return outcome.status;
}
