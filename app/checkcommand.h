#pragma once

#include "cue/scriptcheck.h"

#include <QByteArray>
#include <QString>
#include <memory>

class ProbeCancel;

// A script checked without playing it, with the video it is for when one
// is given.
struct CheckOutcome
{
    // The report (cues, problems, summary); empty when the script could not
    // be read.
    QString report;
    // Why a file could not be read; empty when both were.
    QString failure;
    // 0: no problems; 1: problems; 2: a file could not be read.
    int status = 0;
};

// Checks script, and its cues against the video's length when video is not
// empty; with dialogue, also against the speech in the video's sound, which
// takes the time to decode it (about a minute for a film). Problems name the
// script as `name`. Once `cancel` is cancelled, it waits for the video no
// longer and reads no script; what it returns then is not worth showing.
// Given `text`, that is the script's text (one being edited), not the file's.
// Given `found`, the video's sound is taken from it rather than decoded.
CheckOutcome CheckFiles(const QString &script, const QString &video, const QString &name, bool dialogue = false,
                        const std::shared_ptr<ProbeCancel> &cancel = nullptr, const QByteArray *text = nullptr,
                        const FoundSound *found = nullptr);

// cuevox --check SCRIPT [VIDEO]: the report on standard output, or the
// failure on standard error; returns the exit status.
int RunCheckCommand(const QString &script, const QString &video);
