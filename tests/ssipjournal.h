#pragma once

// Stands between speech-dispatcher and every client that connects through it
// (a screen reader, the program) and keeps a journal of what each had spoken
// and how it went: the text of each message as the service queued it, and the
// moments the service reported it begun, ended (spoken in full) or cancelled.
// The service tells a client of its own messages only, and only once the
// client has asked for these events; libspeechd's and Python's clients ask.
// It relays on a thread of its own, as the test's SsipProxy does.

#include "ssiptext.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

class SsipJournal
{
public:
    struct Message
    {
        int id = -1;
        QString client;   // as the client named itself: "user:application:component"
        QString priority; // lower case, as sent: "message", "text", ...
        QString text;     // markup and index marks left out
        qint64 queued = -1; // milliseconds on the journal's clock
        qint64 begun = -1;
        qint64 ended = -1;     // spoken to its end
        qint64 cancelled = -1; // stopped or thrown away by the service
        qint64 endMark = -1;   // the program's mark after its last word reached
        // When every word had been heard: its end, or its end mark when the
        // silence after that was cut short.
        qint64 heardInFull() const { return ended >= 0 ? ended : endMark; }
    };

    SsipJournal(const QString &listenPath, const QString &servicePath) : m_servicePath(servicePath), m_listenPath(listenPath)
    {
        m_clock.start();
        const sockaddr_un address = socketAddress(listenPath);
        m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
            || ::listen(m_listen, 4) != 0 || ::pipe2(m_wake, O_CLOEXEC) != 0)
            return;
        m_thread = std::thread([this] { run(); });
    }

    ~SsipJournal()
    {
        if (m_thread.joinable()) {
            const char stop = 0;
            (void)!::write(m_wake[1], &stop, 1);
            m_thread.join();
        }
        for (int fd : {m_listen, m_wake[0], m_wake[1]})
            if (fd >= 0)
                ::close(fd);
        ::unlink(QFile::encodeName(m_listenPath).constData());
    }

    SsipJournal(const SsipJournal &) = delete;
    SsipJournal &operator=(const SsipJournal &) = delete;

    bool isListening() const { return m_thread.joinable(); }
    // For SPEECHD_ADDRESS.
    QString address() const { return "unix_socket:" + m_listenPath; }
    qint64 now() const { return m_clock.elapsed(); }

    // Every message queued so far, in the order the service took them.
    QList<Message> messages() const
    {
        QMutexLocker lock(&m_mutex);
        return m_messages;
    }

    // The messages of the clients whose name contains `client`, queued at or
    // after `since`.
    QList<Message> messagesOf(const QString &client, qint64 since = 0) const
    {
        QList<Message> result;
        for (const Message &message : messages())
            if (message.client.contains(client, Qt::CaseInsensitive) && message.queued >= since)
                result << message;
        return result;
    }

    QStringList textsOf(const QString &client, qint64 since = 0) const
    {
        QStringList texts;
        for (const Message &message : messagesOf(client, since))
            texts << message.text;
        return texts;
    }

private:
    struct Link
    {
        int client = -1;
        int service = -1;
        QByteArray fromClient; // a line being read, each way
        QByteArray fromService;
        QString name;
        QString priority = QStringLiteral("text"); // SSIP's default
        bool inText = false;
        QByteArray text;
        std::deque<Message> awaitingId; // sent, not yet given an id
        QList<QByteArray> reply;        // the lines of a reply or event so far
    };

    static sockaddr_un socketAddress(const QString &path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path - 1);
        return address;
    }

    void run()
    {
        std::vector<Link> links;
        for (;;) {
            std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
            for (const Link &link : links) {
                fds.push_back({link.client, POLLIN, 0});
                fds.push_back({link.service, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (fds[0].revents)
                break;
            for (std::size_t i = 0; i < links.size(); ++i) {
                Link &link = links[i];
                bool open = true;
                if (fds[2 + 2 * i].revents)
                    open = relay(link, link.client, link.service, true);
                if (open && fds[3 + 2 * i].revents)
                    open = relay(link, link.service, link.client, false);
                if (!open) {
                    ::close(link.client);
                    ::close(link.service);
                    link.client = link.service = -1;
                }
            }
            links.erase(std::remove_if(links.begin(), links.end(), [](const Link &l) { return l.client < 0; }),
                        links.end());
            if (fds[1].revents & POLLIN)
                accept(links);
        }
        for (const Link &link : links) {
            ::close(link.client);
            ::close(link.service);
        }
    }

    void accept(std::vector<Link> &links)
    {
        Link link;
        link.client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        link.service = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = socketAddress(m_servicePath);
        if (link.client >= 0 && link.service >= 0
            && ::connect(link.service, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
            links.push_back(std::move(link));
            return;
        }
        for (int fd : {link.client, link.service})
            if (fd >= 0)
                ::close(fd);
    }

    // Passes what `from` has on to `to`; false when either side is gone.
    bool relay(Link &link, int from, int to, bool fromClient)
    {
        char buffer[65536];
        const ssize_t size = ::read(from, buffer, sizeof buffer);
        if (size < 0 && errno == EINTR)
            return true;
        if (size <= 0)
            return false;
        QByteArray &line = fromClient ? link.fromClient : link.fromService;
        for (ssize_t i = 0; i < size; ++i) {
            line += buffer[i];
            if (!line.endsWith("\r\n"))
                continue;
            const QByteArray complete = line.chopped(2);
            line.clear();
            if (fromClient)
                noteClientLine(link, complete);
            else
                noteServiceLine(link, complete);
        }
        for (ssize_t sent = 0; sent < size;) {
            const ssize_t n = ::send(to, buffer + sent, std::size_t(size - sent), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }

    // SSIP: "SPEAK", then the text's lines, each a leading "." doubled, then
    // a line "."; "CHAR c", "KEY k" and "SOUND_ICON i" are messages too.
    void noteClientLine(Link &link, QByteArray line)
    {
        if (link.inText) {
            if (line == ".") {
                link.inText = false;
                queue(link, QString::fromUtf8(link.text));
                return;
            }
            if (line.startsWith(".."))
                line.remove(0, 1);
            if (!link.text.isEmpty())
                link.text += '\n';
            link.text += line;
            return;
        }
        const QList<QByteArray> words = line.simplified().split(' ');
        const QByteArray command = words.value(0).toUpper();
        if (command == "SET" && words.size() >= 4 && words.value(1).toUpper() == "SELF") {
            const QByteArray what = words.value(2).toUpper();
            if (what == "CLIENT_NAME")
                link.name = QString::fromUtf8(words.value(3));
            else if (what == "PRIORITY")
                link.priority = QString::fromUtf8(words.value(3)).toLower();
        } else if (command == "SPEAK") {
            link.inText = true;
            link.text.clear();
        } else if (command == "CHAR" || command == "KEY" || command == "SOUND_ICON") {
            queue(link, QString::fromUtf8(line.mid(command.size() + 1)));
        }
    }

    void queue(Link &link, const QString &text)
    {
        Message message;
        message.client = link.name;
        message.priority = link.priority;
        message.text = SsipPlainText(text).trimmed();
        message.queued = now();
        link.awaitingId.push_back(message);
    }

    // Replies and events are lines "NNN-data" ending in one "NNN text". The
    // reply to a message is "225-id" "225 OK MESSAGE QUEUED"; an event is
    // "70x-id" "70x-client" ["700-mark"] "70x WHAT".
    void noteServiceLine(Link &link, const QByteArray &line)
    {
        link.reply << line;
        if (line.size() >= 4 && line.at(3) == '-')
            return;
        const QList<QByteArray> lines = link.reply;
        link.reply.clear();
        const int code = line.left(3).toInt();
        if (lines.size() < 2)
            return;
        const int id = lines.first().mid(4).toInt();
        QMutexLocker lock(&m_mutex);
        if (code == 225 && !link.awaitingId.empty()) {
            Message message = link.awaitingId.front();
            link.awaitingId.pop_front();
            message.id = id;
            m_messages << message;
            return;
        }
        for (Message &message : m_messages) {
            if (message.id != id)
                continue;
            if (code == 700 && lines.size() >= 3 && lines.at(2).mid(4) == "cuevox-end")
                message.endMark = now();
            else if (code == 701)
                message.begun = now();
            else if (code == 702)
                message.ended = now();
            else if (code == 703)
                message.cancelled = now();
        }
    }

    QString m_servicePath;
    QString m_listenPath;
    QElapsedTimer m_clock;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    mutable QMutex m_mutex;
    QList<Message> m_messages;
};
