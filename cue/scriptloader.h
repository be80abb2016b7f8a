#pragma once

#include "cue/scriptformat.h"
#include "cue/timedcue.h"

#include <QByteArray>
#include <QString>
#include <vector>

class CueList;

// Loads a script of any format the program reads into the list, replacing
// what it held: the line format ("[00:01.26]hello"), WebVTT, SRT or DAPT, told by
// content first and by extension second. Returns the problems found in a
// timed script (the line format reports its bad lines as they come due).
// Throws the file-open error, or Error("Unable to insert a line").
std::vector<ScriptProblem> LoadScript(CueList &list, const QString &path);
// The same with the file's text already read; fileName tells the format
// where the content does not.
std::vector<ScriptProblem> LoadScriptText(CueList &list, QByteArray text, const QString &fileName);

// The cues of a script of the given format, all read at once; path names
// the file, for the clips a DAPT document refers to.
TimedScript ReadTimedScript(QByteArrayView text, ScriptFormat format, const QString &path);
// The lines of the line format as cues, in file order: each due at its
// whole second, lasting until the next (the last as long as it takes to
// speak); a line whose time cannot be read is
// a problem.
TimedScript ReadLineScript(QByteArrayView text);

// One text for the error box: the file and each problem with its line.
QString ProblemsText(const QString &path, const std::vector<ScriptProblem> &problems);
