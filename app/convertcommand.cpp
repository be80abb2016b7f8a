/*
 * Turns one script into another format in a single pass: the output's format is settled from its
 * name, the input is read into a TimedScript, its cues are written to bytes, and the bytes are
 * saved. Messages gather in the outcome along the way, and the exit status follows from how far
 * the pass got. RunConvertCommand only prints what ConvertScript returns.
 */
#include "app/convertcommand.h"

#include "app/videoscript.h"
#include "base/error.h"
#include "cue/cuefile.h"
#include "cue/scriptformat.h"
#include "cue/scriptloader.h"
#include "cue/scriptwriter.h"

#include <QSaveFile>
#include <QTextStream>
#include <cstdio>

ConvertOutcome ConvertScript(const QString &input, const QString &output)
{
    ConvertOutcome outcome;
    // Settled before the input is opened, so an unknown extension ends the run without reading or
    // writing a file.
    const auto format = ScriptFormatOfName(output);
    if (!format) {
        outcome.messages << QStringLiteral("The format of \"%1\" is told by its extension: .txt (lines), .vtt, "
                                           ".srt, .ttml, .dapt or .xml (DAPT).")
                                .arg(output);
        outcome.status = 2;
        return outcome;
    }
    TimedScript script;
    try {
        if (IsMediaFile(input)) {
            script = ReadVideoScript(input);
        } else {
            const QByteArray text = ReadCueFile(input);
            script = ReadTimedScript(text, DetectScriptFormat(text, input), input);
        }
    } catch (const Error &error) {
        outcome.messages << error.message();
        outcome.status = 2;
        return outcome;
    }
    // Problems in the input don't stop the conversion; the cues that were read are still written.
    for (const ScriptProblem &problem : script.problems)
        outcome.messages << QStringLiteral("%1:%2: %3").arg(input).arg(problem.line).arg(problem.message);
    const WrittenScript written = WriteScript(script.cues, *format, output);
    for (const QString &loss : written.losses)
        outcome.messages << QStringLiteral("%1: %2 cannot hold %3.").arg(output, ScriptFormatName(*format), loss);

    // Whole or not at all: a script half written over a good one would
    // lose cues without a word.
    QSaveFile file(output);
    // The tests run in this order: a short write skips commit(), and an uncommitted QSaveFile
    // leaves an existing output as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(written.bytes) != written.bytes.size() || !file.commit()) {
        outcome.messages << QStringLiteral("Cannot write \"%1\". %2").arg(output, file.errorString());
        outcome.status = 2;
        return outcome;
    }
    // Failures have returned by now, so a message here is an input problem or a loss: one of
    // either gives status 1.
    outcome.status = outcome.messages.isEmpty() ? 0 : 1;
    return outcome;
}

int RunConvertCommand(const QString &input, const QString &output)
{
    const ConvertOutcome outcome = ConvertScript(input, output);
    QTextStream err(stderr);
    err.setEncoding(QStringConverter::System);
    for (const QString &message : outcome.messages)
        err << "cuevox: " << message << '\n';
    return outcome.status;
}
