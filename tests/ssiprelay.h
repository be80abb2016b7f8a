/*
 * Accepts clients on a Unix socket, gives each its own connection to the service, and copies bytes
 * between the two while cutting them into lines for a callback. The constructor prepares the
 * listening socket and a wake pipe before starting the thread; run() polls every descriptor and
 * calls accept() and relay(). The links belong to that thread alone and need no lock, but the
 * callback runs there too, so an owner must guard what other threads read.
 */
#pragma once

// Stands between the clients that connect to it and the real speech service,
// relays SSIP both ways on a thread of its own, and shows every complete
// line to its owner as it passes. A test that blocks for a moment (a
// screenshot, xdotool) never holds the program up.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

class SsipRelay
{
public:
    // A line without its CR LF, on the relay's thread: `link` tells the
    // connections apart, `fromClient` the direction.
    using LineSeen = std::function<void(int link, bool fromClient, const QByteArray &line)>;

    // Listens at listenPath and relays to the service socket at servicePath.
    SsipRelay(const QString &listenPath, const QString &servicePath, LineSeen lineSeen)
        : m_listenPath(listenPath), m_servicePath(servicePath), m_lineSeen(std::move(lineSeen))
    {
        const sockaddr_un address = socketAddress(listenPath);
        m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The first failing call stops the chain and no thread starts, which is what isListening()
        // reports. A file already present at the path makes bind() fail.
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
            || ::listen(m_listen, 4) != 0 || ::pipe2(m_wake, O_CLOEXEC) != 0)
            return;
        m_thread = std::thread([this] { run(); });
    }

    ~SsipRelay()
    {
        if (m_thread.joinable()) {
            const char stop = 0;
            (void)!::write(m_wake[1], &stop, 1);
            // poll() waits without a timeout, so the byte in the pipe is what ends it. Joining
            // comes before the closes, so the thread never uses a closed descriptor.
            m_thread.join();
        }
        for (int fd : {m_listen, m_wake[0], m_wake[1]})
            if (fd >= 0)
                ::close(fd);
        ::unlink(QFile::encodeName(m_listenPath).constData());
    }

    SsipRelay(const SsipRelay &) = delete;
    SsipRelay &operator=(const SsipRelay &) = delete;

    bool isListening() const { return m_thread.joinable(); }
    // For SPEECHD_ADDRESS.
    QString address() const { return "unix_socket:" + m_listenPath; }

private:
    struct Link
    {
        int number = 0;
        int client = -1;
        int service = -1;
        // Holds an unfinished line between reads, as a read may stop anywhere.
        QByteArray fromClient; // a line being read, each way
        QByteArray fromService;
    };

    static sockaddr_un socketAddress(const QString &path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The struct starts zeroed and its last byte is never written, so the path stays
        // terminated.
        std::strncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path - 1);
        return address;
    }

    void run()
    {
        std::vector<Link> links;
        for (;;) {
            // Rebuilt each round: slot 0 is the pipe, slot 1 the listener, and link i has slots 2
            // + 2i and 3 + 2i, so link 1 has 4 and 5.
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
                // Any event counts, not just POLLIN: a hangup must reach read(), which then
                // reports the end.
                if (fds[2 + 2 * i].revents)
                    open = relay(link, true);
                if (open && fds[3 + 2 * i].revents)
                    open = relay(link, false);
                if (!open) {
                    ::close(link.client);
                    ::close(link.service);
                    // Only marked here; erasing inside the loop would shift later links away from
                    // their poll slots.
                    link.client = link.service = -1;
                }
            }
            links.erase(std::remove_if(links.begin(), links.end(), [](const Link &l) { return l.client < 0; }),
                        links.end());
            // New links join after the loop, since they have no slots in this round's fds.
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
        // Counted even when the connection then fails, so numbers may skip but do not repeat.
        link.number = ++m_links;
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

    // Passes what one side has on to the other; false when either is gone.
    bool relay(Link &link, bool fromClient)
    {
        const int from = fromClient ? link.client : link.service;
        const int to = fromClient ? link.service : link.client;
        char buffer[65536];
        const ssize_t size = ::read(from, buffer, sizeof buffer);
        if (size < 0 && errno == EINTR)
            return true;
        if (size <= 0)
            return false;
        QByteArray &line = fromClient ? link.fromClient : link.fromService;
        for (ssize_t i = 0; i < size; ++i) {
            // If one read ends in "SPEAK\r" and the next brings "\nHi", the callback gets "SPEAK"
            // on the second read and "Hi" waits.
            line += buffer[i];
            if (!line.endsWith("\r\n"))
                continue;
            // Shown before this buffer is sent, so the owner has noted a line before the other
            // side can answer it.
            m_lineSeen(link.number, fromClient, line.chopped(2));
            line.clear();
        }
        for (ssize_t sent = 0; sent < size;) {
            // May take only part of the buffer, hence the loop. MSG_NOSIGNAL turns a vanished peer
            // into an error instead of a SIGPIPE that would end the process.
            const ssize_t n = ::send(to, buffer + sent, std::size_t(size - sent), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }

    QString m_listenPath;
    QString m_servicePath;
    LineSeen m_lineSeen;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    int m_links = 0;
    std::thread m_thread;
};
