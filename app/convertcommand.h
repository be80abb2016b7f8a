#pragma once

#include <QString>
#include <QStringList>

// A script converted from one format to another.
struct ConvertOutcome
{
    // For standard error: the input's problems ("INPUT:LINE: sentence"),
    // what the output's format cannot hold, or why nothing was written.
    QStringList messages;
    // 0: written whole; 1: written, with problems in the input or something
    // the output cannot hold; 2: nothing written (a file could not be read
    // or written, or the output's format is unknown).
    int status = 0;
};

// Reads input in whatever format it is and writes output in the format its
// extension names (.txt, .vtt, .srt, .ttml, .dapt, .xml), whole or not at all.
ConvertOutcome ConvertScript(const QString &input, const QString &output);

// cuevox --convert INPUT OUTPUT: the messages on standard error; returns the
// exit status.
int RunConvertCommand(const QString &input, const QString &output);
