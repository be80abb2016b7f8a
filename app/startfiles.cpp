/*
 * Settles which video and script a run opens. Paths from the user are made absolute, and a missing
 * script is searched for in the video's folder; the pair beside the executable is only named,
 * without checking that it exists. One list of suffixes serves both the search and the test for
 * script files.
 */
#include "app/startfiles.h"

#include <QDir>
#include <QFileInfo>

namespace {
// The order is the search order, and the entries must stay lower case for IsScriptFile() to match
// them.
const QStringList ScriptSuffixes{QStringLiteral("vtt"), QStringLiteral("srt"), QStringLiteral("ttml"),
                                 QStringLiteral("dapt"), QStringLiteral("txt")};

QString Absolute(const QString &path)
{
    return path.isEmpty() ? path : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}
} // namespace

TStartFiles TStartFiles::beside(const QString &folder)
{
    TStartFiles files;
    files.video = folder + QStringLiteral("/movie.wmv");
    files.script = folder + QStringLiteral("/dub.txt");
    files.besideExecutable = true;
    return files;
}

TStartFiles TStartFiles::given(const QString &video, const QString &script)
{
    TStartFiles files;
    files.video = Absolute(video);
    files.script = script.isEmpty() ? FindScriptFor(files.video) : Absolute(script);
    return files;
}

QStringList ScriptNamesFor(const QString &video)
{
    // Only the last suffix is taken off: talk.en.mp4 looks for talk.en.vtt first.
    const QFileInfo info(video);
    QStringList names;
    for (const QString &suffix : ScriptSuffixes)
        names << info.completeBaseName() + u'.' + suffix;
    names << QStringLiteral("dub.txt");
    return names;
}

QString FindScriptFor(const QString &video)
{
    const QDir folder = QFileInfo(video).absoluteDir();
    for (const QString &name : ScriptNamesFor(video)) {
        const QFileInfo candidate(folder.filePath(name));
        // A folder of that name is passed over.
        if (candidate.isFile())
            return candidate.absoluteFilePath();
    }
    return {};
}

bool IsScriptFile(const QString &path)
{
    // Lower-cased first, so TALK.VTT counts as a script.
    return ScriptSuffixes.contains(QFileInfo(path).suffix().toLower());
}
