#pragma once

#include <QString>
#include <QStringList>

// The video and script a run opens.
struct TStartFiles
{
    QString video;
    QString script; // empty: none
    // Started with no argument: movie.wmv and dub.txt beside the executable.
    bool besideExecutable = false;

    static TStartFiles beside(const QString &folder);
    // From the command line or the window: paths taken from the current
    // folder; with no script given, one is looked for beside the video.
    static TStartFiles given(const QString &video, const QString &script = QString());
};

// The names a video's script is looked for under, in this order, in the
// video's folder: its own base name with .vtt, .srt and .txt, then dub.txt.
QStringList ScriptNamesFor(const QString &video);
// The first of those that exists, or an empty text.
QString FindScriptFor(const QString &video);
// A file that is read as a script rather than played (by its extension).
bool IsScriptFile(const QString &path);
