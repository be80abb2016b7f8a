#pragma once

#include <QByteArrayView>
#include <QString>

// Lines is the "[hh:mm.ss]text" script the program always read (dub.txt).
enum class ScriptFormat { Lines, WebVtt, Srt };

// The format of a script, told by its first lines where they show it, else by
// the file name's extension (.vtt, .srt); anything else is Lines.
ScriptFormat DetectScriptFormat(QByteArrayView text, const QString &fileName);
