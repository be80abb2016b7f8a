#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>

// Lines is the "[hh:mm.ss]text" script the program always read (dub.txt);
// Dapt is a TTML document of the DAPT profile.
enum class ScriptFormat { Lines, WebVtt, Srt, Dapt };

// The format of a script, told by its first lines where they show it (a
// TTML <tt> root is DAPT), else by the file name's extension (.vtt, .srt,
// .ttml, .dapt); anything else is Lines.
ScriptFormat DetectScriptFormat(QByteArrayView text, const QString &fileName);

// The format a file of this name is written in, by its extension: .txt,
// .vtt, .srt, .ttml, .dapt or .xml; nothing for any other.
std::optional<ScriptFormat> ScriptFormatOfName(const QString &fileName);

// "line format", "WebVTT", "SRT", "DAPT".
QString ScriptFormatName(ScriptFormat format);
