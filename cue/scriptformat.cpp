/*
 * Tells script formats apart, by content or by file name. For a script being read,
 * DetectScriptFormat takes a guess from the name and lets the first lines overrule it, so it has
 * an answer for any input. ScriptFormatOfName looks at the name alone and may answer nothing.
 */
#include "cue/scriptformat.h"

#include "cue/dapt.h"
#include "cue/scripttext.h"
#include "cue/srt.h"
#include "cue/webvtt.h"

namespace {

ScriptFormat FormatByContent(QByteArrayView text, ScriptFormat otherwise)
{
    qsizetype pos = 0;
    QByteArrayView line = TakeLine(text, pos);
    if (text.trimmed().startsWith('<') && HasTtmlRoot(text))
        return ScriptFormat::Dapt;
    if (HasWebVttSignature(line))
        return ScriptFormat::WebVtt;
    // TakeLine gives empty lines without moving pos once the text is used up, so the size test is
    // what ends this loop on a text of blank lines.
    while (IsBlankLine(line) && pos < text.size())
        line = TakeLine(text, pos);
    // Judged on two lines, the first that is not blank and the one after it; line itself stays put
    // for the '[' test below.
    if (IsSrtOpening(line, TakeLine(text, pos)))
        return ScriptFormat::Srt;
    if (line.startsWith('['))
        return ScriptFormat::Lines;
    return otherwise;
}

// Unlike ScriptFormatOfName, this does not know .xml: such a file is Lines unless its content
// shows a TTML root.
ScriptFormat FormatByName(const QString &fileName)
{
    if (fileName.endsWith(QLatin1String(".vtt"), Qt::CaseInsensitive))
        return ScriptFormat::WebVtt;
    if (fileName.endsWith(QLatin1String(".srt"), Qt::CaseInsensitive))
        return ScriptFormat::Srt;
    for (const char *extension : {".ttml", ".dapt"}) {
        if (fileName.endsWith(QLatin1String(extension), Qt::CaseInsensitive))
            return ScriptFormat::Dapt;
    }
    return ScriptFormat::Lines;
}

} // namespace

ScriptFormat DetectScriptFormat(QByteArrayView text, const QString &fileName)
{
    return FormatByContent(WithoutBom(text), FormatByName(fileName));
}

std::optional<ScriptFormat> ScriptFormatOfName(const QString &fileName)
{
    // Without a dot, section() returns the whole name, so a file called just "srt" would pass for
    // an SRT script; the next test turns it away.
    const QString suffix = fileName.section(u'.', -1).toLower();
    if (!fileName.contains(u'.'))
        return std::nullopt;
    if (suffix == u"txt")
        return ScriptFormat::Lines;
    if (suffix == u"vtt")
        return ScriptFormat::WebVtt;
    if (suffix == u"srt")
        return ScriptFormat::Srt;
    if (suffix == u"ttml" || suffix == u"dapt" || suffix == u"xml")
        return ScriptFormat::Dapt;
    return std::nullopt;
}

QString ScriptFormatName(ScriptFormat format)
{
    switch (format) {
    case ScriptFormat::WebVtt:
        return QStringLiteral("WebVTT");
    case ScriptFormat::Srt:
        return QStringLiteral("SRT");
    case ScriptFormat::Dapt:
        return QStringLiteral("DAPT");
    case ScriptFormat::Lines:
        break;
    }
    return QStringLiteral("line format");
}
