#pragma once

// A folder of files on a FUSE file system that stops answering reads past a
// given byte (tests/stallfs.cpp), as a network share whose server has gone:
// whatever reads there waits in read() until the file system is unmounted.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

class StallFs
{
public:
    // Why the file system cannot be mounted here; empty when it can.
    static QString unavailable()
    {
        if (::access("/dev/fuse", R_OK | W_OK) != 0)
            return QStringLiteral("needs /dev/fuse, read and write");
        return {};
    }

    ~StallFs()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        // Unmounts, and fails the reads still waiting.
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished();
        }
    }

    // Puts a copy of each file in a source folder and mounts it, reads of
    // byte `stallAfter` and on never answered. False when it cannot.
    bool mount(const QStringList &files, qint64 stallAfter)
    {
        if (!m_source.isValid() || !m_mount.isValid())
            return false;
        for (const QString &file : files)
            if (!QFile::copy(file, m_source.filePath(QFileInfo(file).fileName())))
                return false;
        return mountSource(stallAfter);
    }

    // The same with files written from texts, by name.
    bool mount(const QMap<QString, QByteArray> &texts, qint64 stallAfter)
    {
        for (auto it = texts.begin(); it != texts.end(); ++it) {
            QFile file(m_source.filePath(it.key()));
            if (!file.open(QIODevice::WriteOnly) || file.write(it.value()) != it.value().size())
                return false;
        }
        return mountSource(stallAfter);
    }

    QString filePath(const QString &name) const { return m_mount.filePath(name); }

private:
    bool mountSource(qint64 stallAfter)
    {
        struct stat before;
        if (::stat(QFile::encodeName(m_mount.path()).constData(), &before) != 0)
            return false;
        m_server.setProcessChannelMode(QProcess::ForwardedChannels);
        m_server.start(QStringLiteral(CUEVOX_STALLFS),
                       {m_source.path(), m_mount.path(), QString::number(stallAfter)});
        if (!m_server.waitForStarted())
            return false;
        // Mounted once the folder is another device's.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 5000 && m_server.state() == QProcess::Running) {
            struct stat now;
            if (::stat(QFile::encodeName(m_mount.path()).constData(), &now) == 0 && now.st_dev != before.st_dev)
                return true;
            QTest::qWait(20);
        }
        return false;
    }

    QTemporaryDir m_source;
    QTemporaryDir m_mount;
    QProcess m_server;
};
