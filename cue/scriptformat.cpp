#include "cue/scriptformat.h"

#include "cue/scripttext.h"
#include "cue/srt.h"
#include "cue/webvtt.h"

namespace {

ScriptFormat FormatByContent(QByteArrayView text, ScriptFormat otherwise)
{
    qsizetype pos = 0;
    QByteArrayView line = TakeLine(text, pos);
    if (HasWebVttSignature(line))
        return ScriptFormat::WebVtt;
    while (IsBlankLine(line) && pos < text.size())
        line = TakeLine(text, pos);
    if (IsSrtOpening(line, TakeLine(text, pos)))
        return ScriptFormat::Srt;
    if (line.startsWith('['))
        return ScriptFormat::Lines;
    return otherwise;
}

ScriptFormat FormatByName(const QString &fileName)
{
    if (fileName.endsWith(QLatin1String(".vtt"), Qt::CaseInsensitive))
        return ScriptFormat::WebVtt;
    if (fileName.endsWith(QLatin1String(".srt"), Qt::CaseInsensitive))
        return ScriptFormat::Srt;
    return ScriptFormat::Lines;
}

} // namespace

ScriptFormat DetectScriptFormat(QByteArrayView text, const QString &fileName)
{
    return FormatByContent(WithoutBom(text), FormatByName(fileName));
}
