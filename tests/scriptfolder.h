#pragma once

// A folder of a test's own for the script it checks, written as a describer
// saves it: dub.txt.

#include <QFile>
#include <QTemporaryDir>

class ScriptFolder
{
public:
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

    // Writes the script as dub.txt; its path, or an empty text when it
    // cannot be written.
    QString write(const QByteArray &script) const
    {
        const QString path = m_dir.filePath("dub.txt");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(script) != script.size())
            return {};
        return path;
    }

private:
    QTemporaryDir m_dir;
};
