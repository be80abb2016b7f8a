#include "app/checkcommand.h"

#include "app/videoscript.h"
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

// The programme's sound for the check, which lives below the pause finder.
FoundSound FindSound(const QString &video)
{
    const std::atomic<bool> never{false};
    FoundSound found;
    if (const std::optional<SpeechMap> map = FindSpeech(video, never)) {
        for (const SpeechStretch &stretch : map->speech())
            found.dialogue.push_back({stretch.start, stretch.end});
        found.end = map->length();
    }
    return found;
}

} // namespace

CheckOutcome CheckFiles(const QString &script, const QString &video, const QString &name, bool dialogue,
                        const std::shared_ptr<ProbeCancel> &cancel, const QByteArray *text, const FoundSound *found)
{
    CheckOutcome outcome;
    QStringList failures;
    // A video given as the script: its own text track is checked, against
    // the video itself unless another is given. Read once, so that a file
    // that does not answer is waited for once.
    bool scriptIsVideo = false;
    QString unreadable;
    if (!text) {
        try {
            scriptIsVideo = IsMediaFile(script);
        } catch (const Error &error) {
            unreadable = error.message();
        }
    }
    const QString against = video.isEmpty() && scriptIsVideo ? script : video;
    std::optional<std::chrono::milliseconds> length;
    FoundSound sound;
    try {
        if (!against.isEmpty())
            length = ProbeMediaLength(against, cancel);
        if (length && found)
            sound = *found;
        else if (length && dialogue)
            sound = FindSound(against);
        // An MPEG-TS recording's time starts before its first picture, and
        // playback speaks a cue up to the sound's end in that time.
        if (length)
            length = std::max(*length, sound.end);
    } catch (const Error &error) {
        failures << error.message();
    }
    if (cancel && cancel->cancelled())
        return outcome;
    try {
        if (!unreadable.isEmpty())
            throw Error(unreadable);
        ScriptCheck check;
        if (scriptIsVideo) {
            const TimedScript track = ReadVideoScript(script);
            check = CheckTimedScript(track.cues, ScriptFormat::WebVtt, length);
            check.source = QStringLiteral("its text track");
        } else {
            check = CheckScript(text ? *text : ReadCueFile(script), script, length);
        }
        CheckOverDialogue(check, sound.dialogue);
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
