// Feeds arbitrary bytes to the WebVTT and SRT readers, to the format
// detection and to the script check. Whatever the bytes, a reader returns
// cues in order of start (SRT's each ending no earlier than it starts; WebVTT
// keeps an end before the start, and the check reports it), on lines the
// file has, with text ready to speak, and problems on lines the file has, in
// file order, each one of the sentences the readers write. The check lists
// cues in the order they are spoken, never one before the cue ahead of it,
// and its report has a line for each cue and each problem. Anything else (a
// crash, a hang, a sanitizer report, an exception, a broken rule here) is a
// finding.

#include "cue/scriptcheck.h"
#include "cue/scriptformat.h"
#include "cue/srt.h"
#include "cue/webvtt.h"

#include <QByteArrayView>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void Check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_scripts: %s\n", what);
        std::abort();
    }
}

const QString NoSignature = QStringLiteral("The file does not start with WEBVTT.");

const QSet<QString> &Messages()
{
    static const QSet<QString> messages{
        NoSignature,
        QStringLiteral("The start time cannot be read."),
        QStringLiteral("The end time cannot be read."),
        QStringLiteral("The start time has minutes or seconds past 59."),
        QStringLiteral("The end time has minutes or seconds past 59."),
        QStringLiteral("The end time is before the start time."),
        QStringLiteral("The timing has no \"-->\" between its start and end."),
        QStringLiteral("The block has no timing line."),
    };
    return messages;
}

// Lines as the readers count them: CR LF, a lone CR and a lone LF each end
// one; a last line without an end counts too.
qsizetype CountLines(QByteArrayView text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
            ++count;
    }
    if (!text.isEmpty() && text.back() != '\n' && text.back() != '\r')
        ++count;
    return count;
}

void CheckCues(const TimedScript &script, qsizetype lines, bool endsBeforeStart)
{
    QSet<int> timingLines;
    for (std::size_t i = 0; i < script.cues.size(); ++i) {
        const TimedCue &cue = script.cues[i];
        Check(cue.start.count() >= 0, "cue starts before 0");
        Check(endsBeforeStart || cue.end >= cue.start, "cue ends before it starts");
        Check(cue.line >= 1 && cue.line <= lines, "cue line out of range");
        Check(!timingLines.contains(cue.line), "two cues on one timing line");
        timingLines.insert(cue.line);
        if (i > 0) {
            const TimedCue &previous = script.cues[i - 1];
            Check(previous.start <= cue.start, "cues not sorted by start");
            Check(previous.start < cue.start || previous.line < cue.line, "cues starting together not in file order");
        }
        Check(!cue.text.contains(QChar(0)), "NUL in cue text");
        Check(cue.text.isEmpty() || (!cue.text.front().isSpace() && !cue.text.back().isSpace()),
              "cue text not trimmed");
    }
    for (const ScriptProblem &problem : script.problems) {
        // The missing signature stands at line 1 beside whatever line 1 holds.
        if (problem.message != NoSignature)
            Check(!timingLines.contains(problem.line), "a cue on a line reported as bad");
    }
}

void CheckProblems(const TimedScript &script, qsizetype lines)
{
    int previous = 1;
    for (const ScriptProblem &problem : script.problems) {
        Check(problem.line >= 1 && problem.line <= lines + 1, "problem line out of range");
        Check(problem.line >= previous, "problems not in file order");
        Check(Messages().contains(problem.message), "unknown problem message");
        previous = problem.line;
    }
}

bool HasProblem(const TimedScript &script, const QString &message)
{
    for (const ScriptProblem &problem : script.problems) {
        if (problem.message == message)
            return true;
    }
    return false;
}

// The check as each format would read the bytes, against a video whose
// length the first byte gives, so cues fall on both sides of its end.
void CheckTheCheck(QByteArrayView input, qsizetype lines)
{
    std::optional<std::chrono::milliseconds> videoLength;
    if (!input.isEmpty())
        videoLength = std::chrono::milliseconds(uchar(input[0]) * 100);
    for (const QString &name : {QStringLiteral("dub.txt"), QStringLiteral("film.vtt"), QStringLiteral("film.srt")}) {
        const ScriptCheck check = CheckScript(input.toByteArray(), name, videoLength);
        Check(check.format == DetectScriptFormat(input, name), "check read another format");
        QSet<int> problemLines;
        for (const ScriptProblem &problem : check.problems)
            problemLines.insert(problem.line);
        for (std::size_t i = 0; i < check.cues.size(); ++i) {
            const CheckedCue &cue = check.cues[i];
            Check(cue.line >= 1 && cue.line <= lines, "checked cue line out of range");
            Check(cue.start.count() >= 0, "checked cue before the video's start");
            Check(i == 0 || check.cues[i - 1].start <= cue.start, "checked cues not in speaking order");
            Check(!cue.end || *cue.end >= cue.start || problemLines.contains(cue.line),
                  "checked cue ends before it starts, unreported");
            Check(cue.end.has_value() == (check.format != ScriptFormat::Lines), "end time in the wrong format");
        }
        int previous = 1;
        for (const ScriptProblem &problem : check.problems) {
            Check(problem.line >= previous && problem.line <= lines + 1, "check problems out of line order");
            Check(!problem.message.isEmpty() && !problem.message.contains(u'\n'), "problem not one sentence");
            previous = problem.line;
        }
        const QStringList report = CheckReport(check, name).split(u'\n');
        // Cues, the empty line, problems, the summary, and the empty text
        // after the last line end.
        Check(std::size_t(report.size()) == check.cues.size() + check.problems.size() + 3, "report line count");
        Check(report[qsizetype(check.cues.size())].isEmpty() && report.back().isEmpty(), "report layout");
        for (std::size_t i = 0; i < check.cues.size(); ++i)
            Check(report[qsizetype(i)].count(u'\t') == 2, "listing line not three fields");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype lines = CountLines(input);

    const TimedScript vtt = ReadWebVtt(input);
    CheckCues(vtt, lines, true);
    CheckProblems(vtt, lines);
    const TimedScript srt = ReadSrt(input);
    CheckCues(srt, lines, false);
    CheckProblems(srt, lines);
    Check(!HasProblem(srt, NoSignature), "SRT asks for a WebVTT signature");

    // What the content shows wins over any name; a name decides only where
    // the content shows nothing.
    const ScriptFormat byContent = DetectScriptFormat(input, QStringLiteral("dub.txt"));
    const ScriptFormat asVtt = DetectScriptFormat(input, QStringLiteral("film.vtt"));
    const ScriptFormat asSrt = DetectScriptFormat(input, QStringLiteral("film.srt"));
    if (byContent != ScriptFormat::Lines) {
        Check(asVtt == byContent && asSrt == byContent, "a name overrides the content");
    } else {
        Check(asVtt != ScriptFormat::Srt && asSrt != ScriptFormat::WebVtt, "a name read as the other format");
        Check((asVtt == ScriptFormat::Lines) == (asSrt == ScriptFormat::Lines), "Lines content told apart by name");
    }
    if (byContent == ScriptFormat::WebVtt)
        Check(!HasProblem(vtt, NoSignature), "WebVTT by its signature, yet the signature is missing");
    if (byContent == ScriptFormat::Srt)
        Check(!srt.cues.empty() || !srt.problems.empty(), "SRT by its opening, yet nothing read");

    CheckTheCheck(input, lines);
    return 0;
}
