#include "app/checkcommand.h"

#include "base/error.h"
#include "cue/cuefile.h"
#include "cue/scriptcheck.h"
#include "media/mediaprobe.h"
#include "pauses/speechfinder.h"

#include <QStringList>
#include <QTextStream>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>

namespace {

// The programme's speech for the check, which lives below the pause finder.
// Its sound's end, in the programme's time, lengthens `length` where the
// length read from the file falls short of it: an MPEG-TS recording's time
// starts before its first picture, and playback speaks a cue up to the end.
std::vector<DialogueStretch> Dialogue(const QString &video, std::chrono::milliseconds &length)
{
    const std::atomic<bool> never{false};
    std::vector<DialogueStretch> dialogue;
    if (const std::optional<SpeechMap> map = FindSpeech(video, never)) {
        for (const SpeechStretch &stretch : map->speech())
            dialogue.push_back({stretch.start, stretch.end});
        length = std::max(length, map->length());
    }
    return dialogue;
}

} // namespace

CheckOutcome CheckFiles(const QString &script, const QString &video, const QString &name, bool dialogue,
                        const std::shared_ptr<ProbeCancel> &cancel, const QByteArray *text)
{
    CheckOutcome outcome;
    QStringList failures;
    std::optional<std::chrono::milliseconds> length;
    std::vector<DialogueStretch> speech;
    try {
        if (!video.isEmpty())
            length = ProbeMediaLength(video, cancel);
        if (length && dialogue)
            speech = Dialogue(video, *length);
    } catch (const Error &error) {
        failures << error.message();
    }
    if (cancel && cancel->cancelled())
        return outcome;
    try {
        ScriptCheck check = CheckScript(text ? *text : ReadCueFile(script), script, length);
        CheckOverDialogue(check, speech);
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
    const CheckOutcome outcome = CheckFiles(script, video, script, true);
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
