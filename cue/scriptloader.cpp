#include "cue/scriptloader.h"

#include "cue/cuefile.h"
#include "cue/cuelist.h"
#include "cue/cuelog.h"
#include "cue/scriptformat.h"
#include "cue/srt.h"
#include "cue/webvtt.h"

#include <QFileInfo>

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
    TimedScript script = format == ScriptFormat::WebVtt ? ReadWebVtt(text) : ReadSrt(text);
    qCInfo(lcCue) << (format == ScriptFormat::WebVtt ? "WebVTT" : "SRT") << "script" << path << ":"
                  << script.cues.size() << "cues," << script.problems.size() << "problems";
    list.setTimedCues(std::move(script.cues));
    return std::move(script.problems);
}

QString ProblemsText(const QString &path, const std::vector<ScriptProblem> &problems)
{
    QString text = QStringLiteral("Some cues of \"%1\" cannot be read and are left out:")
                       .arg(QFileInfo(path).fileName());
    for (std::size_t i = 0; i < problems.size() && i < ProblemsShown; ++i)
        text += QStringLiteral("\nLine %1: %2").arg(problems[i].line).arg(problems[i].message);
    if (problems.size() > ProblemsShown)
        text += QStringLiteral("\n(%1 more)").arg(problems.size() - ProblemsShown);
    return text;
}
