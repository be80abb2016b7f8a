#pragma once

#include "cue/timedcue.h"

#include <QByteArray>
#include <QString>
#include <vector>

class CueList;

// Loads a script of any format the program reads into the list, replacing
// what it held: the line format ("[00:01.26]hello"), WebVTT or SRT, told by
// content first and by extension second. Returns the problems found in a
// timed script (the line format reports its bad lines as they come due).
// Throws the file-open error, or Error("Unable to insert a line").
std::vector<ScriptProblem> LoadScript(CueList &list, const QString &path);
// The same with the file's text already read; fileName tells the format
// where the content does not.
std::vector<ScriptProblem> LoadScriptText(CueList &list, QByteArray text, const QString &fileName);

// One text for the error box: the file and each problem with its line.
QString ProblemsText(const QString &path, const std::vector<ScriptProblem> &problems);
