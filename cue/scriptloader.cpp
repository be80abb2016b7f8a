/*
 * Turns the bytes of a script into cues, for a CueList or for a caller that wants them as they
 * are. LoadScriptText settles the format and then takes one of two ways: the line format goes into
 * the list as raw text, while a timed format is read into a TimedScript whose cues go to the list
 * and whose problems go back to the caller. ReadTimedScript works without a list, and there the
 * line format becomes timed cues too, through ReadLineScript.
 */
#include "cue/scriptloader.h"

#include "cue/cuefile.h"
#include "cue/cuelist.h"
#include "cue/cueline.h"
#include "cue/cuelog.h"
#include "cue/dapt.h"
#include "cue/scriptcheck.h"
#include "cue/scriptformat.h"
#include "cue/srt.h"
#include "cue/webvtt.h"

#include "base/error.h"

#include <QFileInfo>
#include <algorithm>
#include <climits>

namespace {
// A box of hundreds of lines would hide the window; the first few tell
// the describer where to look.
constexpr std::size_t ProblemsShown = 10;
} // namespace

std::vector<ScriptProblem> LoadScript(CueList &list, const QString &path)
{
    return LoadScriptText(list, ReadCueFile(path), path);
}

std::vector<ScriptProblem> LoadScriptText(CueList &list, QByteArray text, const QString &path)
{
    const ScriptFormat format = DetectScriptFormat(text, path);
    if (format == ScriptFormat::Lines) {
        list.clear();
        list.addText(std::move(text));
        qCInfo(lcCue) << "line script" << path << ":" << list.count() << "lines";
        return {};
    }
    // A DAPT document's recordings are most of it: its memory goes back
    // as they are decoded.
    TimedScript script =
        format == ScriptFormat::Dapt ? ReadDaptReleasing(text, path) : ReadTimedScript(text, format, path);
    // Logged before the moves below, which take the cues and problems that are counted here.
    qCInfo(lcCue) << ScriptFormatName(format) << "script" << path << ":" << script.cues.size() << "cues,"
                  << script.problems.size() << "problems";
    list.setTimedCues(std::move(script.cues));
    // A member of a local is not moved by a plain return, so the move is spelled out to spare a
    // copy.
    return std::move(script.problems);
}

TimedScript ReadTimedScript(QByteArrayView text, ScriptFormat format, const QString &path)
{
    switch (format) {
    case ScriptFormat::WebVtt:
        return ReadWebVtt(text);
    case ScriptFormat::Srt:
        return ReadSrt(text);
    case ScriptFormat::Dapt:
        return ReadDapt(text, path);
    case ScriptFormat::Lines:
        break;
    }
    return ReadLineScript(text);
}

TimedScript ReadLineScript(QByteArrayView text)
{
    TimedScript script;
    const std::vector<CueSpan> lines = SplitCueLines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const QByteArrayView line = text.sliced(lines[i].begin, lines[i].length);
        TimedCue cue;
        cue.line = int(std::min<std::size_t>(i + 1, INT_MAX));
        try {
            const CueTime time = ReadCueTime(line);
            // Widened before the multiplication, so that many minutes cannot overflow an int; 1
            // minute 26 becomes 86 seconds.
            cue.start = std::chrono::seconds(qint64(time.minutes) * 60 + time.seconds);
        } catch (const Error &error) {
            script.problems.push_back({cue.line, error.message()});
            // No cue is made, so the line before lasts until the next one that can be read.
            continue;
        }
        cue.text = QString::fromLocal8Bit(CueText(line));
        script.cues.push_back(std::move(cue));
    }
    // Each line lasts until the next one is due; the last one as long as it
    // takes to speak.
    for (std::size_t i = 0; i < script.cues.size(); ++i) {
        TimedCue &cue = script.cues[i];
        // The cues stay in file order, so the next may start earlier: with starts of 10 s and 5 s,
        // the first cue ends at its own 10 s and has no length, rather than ending before it
        // starts.
        const auto next = i + 1 < script.cues.size() ? script.cues[i + 1].start : cue.start + SpeakingTime(cue.text);
        cue.end = std::max(cue.start, next);
    }
    return script;
}

QString ProblemsText(const QString &path, const std::vector<ScriptProblem> &problems)
{
    QString text = QStringLiteral("Some cues of \"%1\" cannot be read and are left out:")
                       .arg(QFileInfo(path).fileName());
    for (std::size_t i = 0; i < problems.size() && i < ProblemsShown; ++i)
        text += QStringLiteral("\nLine %1: %2").arg(problems[i].line).arg(problems[i].message);
    // The sizes are unsigned, so the subtraction needs this test; 12 problems show ten and "(2
    // more)".
    if (problems.size() > ProblemsShown)
        text += QStringLiteral("\n(%1 more)").arg(problems.size() - ProblemsShown);
    return text;
}
