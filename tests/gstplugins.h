#pragma once

// A GStreamer with some of its plugins left out, for the failures of a
// desktop that lacks them: the plugins a process may load are the ones in
// GST_PLUGIN_SYSTEM_PATH, read into the registry file GST_REGISTRY names.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

// Where this machine's GStreamer plugins are, as GStreamer itself says.
inline QString InstalledPluginFolder()
{
    QProcess inspect;
    inspect.start(QStringLiteral("gst-inspect-1.0"), {QStringLiteral("coreelements")});
    inspect.waitForFinished(30000);
    for (const QString &line : QString::fromLocal8Bit(inspect.readAllStandardOutput()).split(u'\n')) {
        if (line.trimmed().startsWith(QLatin1String("Filename")))
            return QFileInfo(line.section(QLatin1String("Filename"), 1).trimmed()).path();
    }
    return {};
}

// Fills `folder` with links to the installed plugins but those named in
// leftOut (file names such as "libgstlibav.so"); leftOut "*" leaves it empty.
inline bool MakePluginFolder(const QString &folder, const QStringList &leftOut)
{
    if (!QDir().mkpath(folder))
        return false;
    if (leftOut == QStringList{QStringLiteral("*")})
        return true;
    const QDir installed(InstalledPluginFolder());
    const QStringList plugins = installed.entryList({QStringLiteral("*.so")}, QDir::Files);
    if (plugins.isEmpty())
        return false;
    for (const QString &name : plugins) {
        if (!leftOut.contains(name) && !QFile::link(installed.filePath(name), folder + u'/' + name))
            return false;
    }
    return true;
}

// The environment that makes GStreamer see only the plugins in `folder`.
inline void UsePluginFolder(QProcessEnvironment &environment, const QString &folder)
{
    environment.insert(QStringLiteral("GST_PLUGIN_SYSTEM_PATH"), folder);
    environment.insert(QStringLiteral("GST_PLUGIN_PATH"), QString());
    environment.insert(QStringLiteral("GST_REGISTRY"), folder + QStringLiteral("/registry.bin"));
}
