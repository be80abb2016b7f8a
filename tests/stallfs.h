#pragma once

// A folder of files on a FUSE file system that stops answering reads past a
// given byte (tests/stallfs.cpp), as a network share whose server has gone:
// whatever reads there waits in read() until the file system is unmounted.
// Mounted for writes, files can be made there and writes past the byte wait
// instead.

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
    enum Stalls { Reads, Writes };

    // Mounted on a folder of its own, or on mountPoint (an empty folder).
    explicit StallFs(const QString &mountPoint = QString()) : m_mountPoint(mountPoint) {}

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

    // Files of the folder to be mounted, by name.
    bool add(const QString &name, const QByteArray &bytes)
    {
        QFile file(m_source.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    bool addCopy(const QString &path)
    {
        return QFile::copy(path, m_source.filePath(QFileInfo(path).fileName()));
    }

    // Mounts the folder, reads (or writes) of byte `stallAfter` and on never
    // answered. False when it cannot.
    bool mount(qint64 stallAfter, Stalls stalls = Reads)
    {
        struct stat before;
        if (!m_source.isValid() || !m_mount.isValid()
            || ::stat(QFile::encodeName(path()).constData(), &before) != 0)
            return false;
        m_server.setProcessChannelMode(QProcess::ForwardedChannels);
        QStringList arguments{m_source.path(), path(), QString::number(stallAfter)};
        if (stalls == Writes)
            arguments << QStringLiteral("writes");
        m_server.start(QStringLiteral(CUEVOX_STALLFS), arguments);
        if (!m_server.waitForStarted())
            return false;
        // Mounted once the folder is another device's.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 5000 && m_server.state() == QProcess::Running) {
            struct stat now;
            if (::stat(QFile::encodeName(path()).constData(), &now) == 0 && now.st_dev != before.st_dev)
                return true;
            QTest::qWait(20);
        }
        return false;
    }

    QString filePath(const QString &name) const { return QDir(path()).filePath(name); }
    QString path() const { return m_mountPoint.isEmpty() ? m_mount.path() : m_mountPoint; }

private:
    QString m_mountPoint;
    QTemporaryDir m_source;
    QTemporaryDir m_mount;
    QProcess m_server;
};
