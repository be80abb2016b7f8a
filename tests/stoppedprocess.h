#pragma once

// A service that hangs, made from a real one: SIGSTOP keeps its sockets open
// and answers nothing until SIGCONT.

#include <QDir>
#include <QFile>
#include <QString>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

// The process that listens on a unix socket; 0 when none does. Found by the
// socket's inode among every process's open files: the socket's own
// credentials name whoever made it, and a daemon makes it before it forks.
inline pid_t ListenerPid(const QString &socketPath)
{
    QFile table(QStringLiteral("/proc/net/unix"));
    if (!table.open(QIODevice::ReadOnly))
        return 0;
    QByteArray inode;
    const QByteArray path = QFile::encodeName(socketPath);
    // "Num RefCount Protocol Flags Type St Inode Path"; flag 00010000 is listening.
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 8 && fields.at(7) == path && fields.at(3) == "00010000")
            inode = fields.at(6);
    }
    if (inode.isEmpty())
        return 0;
    const QByteArray target = "socket:[" + inode + "]";
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (pid.toInt() <= 0)
            continue;
        const QString fds = QStringLiteral("/proc/") + pid + QStringLiteral("/fd");
        for (const QString &fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            char link[64] = {};
            const QByteArray name = QFile::encodeName(fds + u'/' + fd);
            if (::readlink(name.constData(), link, sizeof link - 1) > 0 && target == link)
                return pid.toInt();
        }
    }
    return 0;
}

// Holds a process stopped while it lives, so a failed test never leaves the
// desktop's services stopped for the tests after it.
class StoppedProcess
{
public:
    explicit StoppedProcess(pid_t pid) : m_pid(pid)
    {
        m_stopped = m_pid > 0 && ::kill(m_pid, SIGSTOP) == 0;
    }
    ~StoppedProcess() { resume(); }
    StoppedProcess(const StoppedProcess &) = delete;
    StoppedProcess &operator=(const StoppedProcess &) = delete;

    bool stopped() const { return m_stopped; }
    void resume()
    {
        if (m_stopped)
            ::kill(m_pid, SIGCONT);
        m_stopped = false;
    }

private:
    pid_t m_pid;
    bool m_stopped = false;
};
