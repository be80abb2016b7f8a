#include "cue/webvtt.h"

#include "cue/scripttext.h"

#include <QRegularExpression>
#include <QString>
#include <chrono>

using namespace std::chrono;

namespace {

// A NOTE, STYLE or REGION block holds nothing to speak.
bool IsSkippedBlock(QByteArrayView line)
{
    for (const QByteArrayView word : {QByteArrayView("NOTE"), QByteArrayView("STYLE"), QByteArrayView("REGION")}) {
        if (line.startsWith(word)
            && (line.size() == word.size() || line[word.size()] == ' ' || line[word.size()] == '\t'))
            return true;
    }
    return false;
}

// A timing line reads "01:02.500 --> 1:01:04.000 align:start": minutes and
// seconds of two digits, thousandths of three, hours left out or of any
// length. The cue settings after the end time place text on screen; the
// voice has no use for them.
TimeRead ReadTime(QByteArrayView line, qsizetype &pos, milliseconds &time)
{
    const Digits first = ReadDigits(line, pos);
    if (first.count == 0 || !SkipChar(line, pos, ':'))
        return TimeRead::Unreadable;
    // Two digits up to 59 may be minutes; anything else can only be hours.
    const bool firstIsHours = first.count != 2 || first.value > 59;
    Digits hours;
    Digits minutes = first;
    Digits seconds = ReadDigits(line, pos);
    if (seconds.count != 2)
        return TimeRead::Unreadable;
    if (SkipChar(line, pos, ':')) {
        hours = first;
        minutes = seconds;
        seconds = ReadDigits(line, pos);
        if (hours.value < 0 || seconds.count != 2)
            return TimeRead::Unreadable;
    } else if (firstIsHours) {
        return TimeRead::Unreadable;
    }
    if (!SkipChar(line, pos, '.'))
        return TimeRead::Unreadable;
    const Digits thousandths = ReadDigits(line, pos);
    if (thousandths.count != 3)
        return TimeRead::Unreadable;
    if (minutes.value > 59 || seconds.value > 59)
        return TimeRead::PastFiftyNine;
    time = std::chrono::hours(hours.value) + std::chrono::minutes(minutes.value)
        + std::chrono::seconds(seconds.value) + milliseconds(thousandths.value);
    return TimeRead::Ok;
}

// "<v Ann><lang fr>Bonjour</lang>": the first voice span names the cue's
// character, the first language span its language.
void ReadVoiceAndLanguage(const QString &payload, TimedCue &cue)
{
    static const QRegularExpression tag(QStringLiteral("<(v|lang)(?:\\.[^\\s>]*)?[ \t]+([^>]+)>"));
    for (auto match = tag.globalMatch(payload); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        QString &field = found.capturedView(1) == u"v" ? cue.agent : cue.language;
        if (field.isEmpty())
            field = found.captured(2).trimmed();
    }
}

// The line after the text of a cue that begins at lines[i]: a blank line ends
// it, and so does a timing line, which begins the next cue.
std::size_t TextEnd(const ScriptLines &lines, std::size_t i)
{
    while (i < lines.size() && !IsBlankLine(lines[i]) && !IsTimingLine(lines[i]))
        ++i;
    return i;
}

// Reads the cue whose timing is lines[t]; returns the line after its text.
std::size_t ReadCue(const ScriptLines &lines, std::size_t t, TimedScript &script)
{
    const std::size_t end = TextEnd(lines, t + 1);
    const Timing timing = ReadTiming(lines[t], ReadTime);
    if (!timing.problem.isEmpty()) {
        script.problems.push_back({LineNumber(t), timing.problem});
        return end;
    }
    const QString payload = QString::fromUtf8(JoinLines(lines, t + 1, end));
    script.cues.push_back({timing.start, timing.end, SpokenWebVttText(payload), LineNumber(t)});
    ReadVoiceAndLanguage(payload, script.cues.back());
    return end;
}

} // namespace

bool HasWebVttSignature(QByteArrayView firstLine)
{
    const QByteArrayView signature("WEBVTT");
    return firstLine.startsWith(signature)
        && (firstLine.size() == signature.size() || firstLine[signature.size()] == ' '
            || firstLine[signature.size()] == '\t');
}

TimedScript ReadWebVtt(QByteArrayView utf8)
{
    const ScriptLines lines = SplitScriptLines(WithoutBom(utf8));
    TimedScript script;
    std::size_t i = 0;
    if (!lines.empty() && HasWebVttSignature(lines[0]))
        ++i;
    else
        script.problems.push_back({1, QStringLiteral("The file does not start with WEBVTT.")});
    // Header lines (a title, "Kind:", "Language:") run up to the first blank
    // line or timing.
    i = TextEnd(lines, i);
    while ((i = SkipBlankLines(lines, i)) < lines.size()) {
        if (IsTimingLine(lines[i])) {
            i = ReadCue(lines, i, script);
        } else if (IsSkippedBlock(lines[i])) {
            i = TextEnd(lines, i + 1);
        } else if (i + 1 < lines.size() && IsTimingLine(lines[i + 1])) {
            // lines[i] is the cue's identifier.
            i = ReadCue(lines, i + 1, script);
        } else {
            script.problems.push_back(NoTimingProblem(lines, i, ReadTime));
            i = TextEnd(lines, i);
        }
    }
    SortByStart(script.cues);
    return script;
}
