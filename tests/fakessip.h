/*
 * Listens on a Unix stream socket and plays the server side of a small line-based speech protocol,
 * in one of three modes. Construction binds the socket and starts a thread that polls a wake pipe,
 * the listener and every client. Incoming bytes gather per client until a full command or message
 * text can be answered. Stopping writes to the pipe, joins the thread and then closes the
 * descriptors, so the thread never polls a closed one. The test's thread may read the counters
 * meanwhile, as they are atomic.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// A speech service that answers only what the voice asks, for the failures
// the real one cannot be made to show: one that closes every connection at
// once, or one that takes connections and never answers. It serves on its own
// thread, so it answers while the test's thread waits.
class FakeService
{
public:
    enum Mode { Answers, ClosesAtOnce, NeverAnswers };

    FakeService(const QString &path, Mode mode) : m_path(QFile::encodeName(path)), m_mode(mode)
    {
        start();
    }
    ~FakeService() { stop(); }

    bool start()
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Refuses a path that would leave no room for the terminating zero, which the zeroed
        // address supplies: with a 108-byte sun_path, 107 bytes is the longest.
        if (size_t(m_path.size()) >= sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path, m_path.constData(), size_t(m_path.size()));
        m_listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_listener < 0 || pipe2(m_wake, O_CLOEXEC) != 0)
            return false;
        if (bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || listen(m_listener, 8) != 0)
            return false;
        m_thread = std::thread([this] { serve(); });
        return true;
    }
    // Goes away as a crashed service does: the socket and every connection.
    void stop()
    {
        // The thread polls without a timeout, so join() would hang without this byte.
        if (m_thread.joinable()) {
            const char wake = 0;
            [[maybe_unused]] const ssize_t written = write(m_wake[1], &wake, 1);
            m_thread.join();
        }
        // The reset to -1 lets the destructor run after an explicit stop() without closing a
        // number that has since been reused.
        for (int *fd : {&m_listener, &m_wake[0], &m_wake[1]}) {
            if (*fd >= 0)
                close(*fd);
            *fd = -1;
        }
        unlink(m_path.constData());
    }

    int connections() const { return m_connections; }
    int messages() const { return m_messages; }

private:
    struct Client
    {
        int fd;
        QByteArray input;
        bool receiving = false; // inside a message's text
    };

    void serve()
    {
        std::vector<Client> clients;
        for (;;) {
            std::vector<pollfd> polled{{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
            for (const Client &client : clients)
                polled.push_back({client.fd, POLLIN, 0});
            if (poll(polled.data(), polled.size(), -1) < 0)
                continue;
            if (polled[0].revents)
                break;
            // Slot i + 2 belongs to client i, after the pipe and the listener. Going backwards
            // keeps that true when one is erased, and new clients are accepted only after this
            // loop.
            for (size_t i = clients.size(); i-- > 0;) {
                if (polled[i + 2].revents && !receive(clients[i])) {
                    close(clients[i].fd);
                    clients.erase(clients.begin() + qsizetype(i));
                }
            }
            if (polled[1].revents) {
                const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0)
                    continue;
                ++m_connections;
                if (m_mode == ClosesAtOnce)
                    close(fd);
                else
                    clients.push_back({fd, {}});
            }
        }
        for (const Client &client : clients)
            close(client.fd);
    }

    // Answers what has arrived; false once the client has gone.
    bool receive(Client &client)
    {
        char buffer[4096];
        const ssize_t got = read(client.fd, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        // The bytes are read and dropped, so poll() does not keep reporting them.
        if (m_mode == NeverAnswers)
            return true;
        client.input.append(buffer, got);
        // One read may hold several commands or part of one; an unfinished rest stays in input for
        // the next call. "speak\r\n" gets the 230 reply, then "Hi\r\n.\r\n" as the first message
        // gets "225-1" and the closing 225 line.
        for (;;) {
            if (client.receiving) {
                const qsizetype end = client.input.indexOf("\r\n.\r\n");
                if (end < 0)
                    return true;
                client.input.remove(0, end + 5);
                client.receiving = false;
                // Counted before the reply goes out, so a client that has seen the 225 finds its
                // message in messages().
                ++m_messages;
                send(client.fd, "225-" + QByteArray::number(++m_lastId)
                                    + "\r\n225 OK MESSAGE QUEUED\r\n");
                continue;
            }
            const qsizetype end = client.input.indexOf("\r\n");
            if (end < 0)
                return true;
            const QByteArray command = client.input.left(end);
            client.input.remove(0, end + 2);
            client.receiving = command.compare("speak", Qt::CaseInsensitive) == 0;
            send(client.fd, client.receiving ? "230 OK RECEIVING DATA\r\n" : "200 OK\r\n");
        }
    }

    // MSG_NOSIGNAL keeps a client that has already gone from ending the test process with SIGPIPE.
    static void send(int fd, const QByteArray &reply)
    {
        ::send(fd, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
    }

    const QByteArray m_path;
    const Mode m_mode;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    int m_lastId = 0; // the serving thread's
    std::atomic<int> m_connections{0};
    std::atomic<int> m_messages{0};
};
