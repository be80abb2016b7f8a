#include "base/error.h"
#include "speech/spvoice.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// libspeechd 0.11.4 loses its autospawn report whenever a connection cannot
// be made; the leak is the library's and comes with every failed attempt. Its
// allocation is traced through glib, which fast unwinding cannot follow.
extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:spd_open2\n";
}

namespace {

// A speech service that answers only what the voice asks, for the failures
// the real one cannot be made to show. It serves on its own thread because the
// voice waits for its answers on the test's thread.
class FakeService
{
public:
    enum Mode { Answers, ClosesAtOnce };

    FakeService(const QString &path, Mode mode) : m_path(QFile::encodeName(path)), m_mode(mode)
    {
        start();
    }
    ~FakeService() { stop(); }

    bool start()
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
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
        if (m_thread.joinable()) {
            const char wake = 0;
            [[maybe_unused]] const ssize_t written = write(m_wake[1], &wake, 1);
            m_thread.join();
        }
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
        client.input.append(buffer, got);
        for (;;) {
            if (client.receiving) {
                const qsizetype end = client.input.indexOf("\r\n.\r\n");
                if (end < 0)
                    return true;
                client.input.remove(0, end + 5);
                client.receiving = false;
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

constexpr char NoRealService[] =
    "No speech-dispatcher socket: start it with tools/services.sh and source its env";

// What the cue clock does on a tick, keeping what it throws.
void prepareCollecting(TSpVoice &voice, QStringList &thrown)
{
    try {
        voice.prepare();
    } catch (const Error &error) {
        thrown << error.message();
    }
}

} // namespace

class TestSpVoice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void speaksOnTheRealService_data();
    void speaksOnTheRealService();
    void emptyTextNeedsNoService();
    void connectFailureIsReportedOnce_data();
    void connectFailureIsReportedOnce();
    void oneConnectionServesUntilItIsLost();

private:
    bool realServiceReachable() const;
    void useAddress(const QString &socketPath);

    QByteArray m_address; // SPEECHD_ADDRESS as the test was started with
    bool m_hadAddress = false;
    QTemporaryDir m_dir;
};

void TestSpVoice::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_hadAddress = qEnvironmentVariableIsSet("SPEECHD_ADDRESS");
    m_address = qgetenv("SPEECHD_ADDRESS");
}

void TestSpVoice::init()
{
    if (m_hadAddress)
        qputenv("SPEECHD_ADDRESS", m_address);
    else
        qunsetenv("SPEECHD_ADDRESS");
}

void TestSpVoice::cleanup()
{
    init();
}

bool TestSpVoice::realServiceReachable() const
{
    if (m_hadAddress)
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty()
        && QFileInfo::exists(runtime + QStringLiteral("/speech-dispatcher/speechd.sock"));
}

void TestSpVoice::useAddress(const QString &socketPath)
{
    qputenv("SPEECHD_ADDRESS", QByteArray("unix_socket:") + QFile::encodeName(socketPath));
}

void TestSpVoice::speaksOnTheRealService_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("plain text") << QStringLiteral("hello");
    QTest::newRow("markup is read as text") << QStringLiteral("<speak>hi</speak>");
    QTest::newRow("blanks only") << QStringLiteral("   ");
    QTest::newRow("end of message marker") << QStringLiteral(".\r\n.\r\nend");
    QTest::newRow("non-ASCII") << QStringLiteral("Grüße aus Köln");
}

void TestSpVoice::speaksOnTheRealService()
{
    if (!realServiceReachable())
        QSKIP(NoRealService);
    QFETCH(QString, text);
    TSpVoice voice;
    QSignalSpy finished(&voice, &TSpVoice::connectFinished);
    QVERIFY(!voice.connected());

    // Not connected yet: the text stays with the caller while connecting starts.
    QCOMPARE(voice.speak(text, SVSFlagsAsync), std::nullopt);
    QTRY_VERIFY_WITH_TIMEOUT(voice.connected(), 15000);

    const std::optional<int> first = voice.speak(text, SVSFlagsAsync);
    QVERIFY(first.has_value());
    QVERIFY(*first > 0);
    const std::optional<int> second = voice.speak(QStringLiteral("again"), SVSFlagsAsync);
    QVERIFY(second.has_value());
    QVERIFY(*second > *first);
    QVERIFY(voice.connected());
    QCOMPARE(finished.count(), 1);
}

void TestSpVoice::emptyTextNeedsNoService()
{
    if (!realServiceReachable())
        QSKIP(NoRealService);
    TSpVoice voice;
    QCOMPARE(voice.speak(QString(), SVSFlagsAsync), std::optional<int>(0));
    QVERIFY(!voice.connected());

    voice.prepare();
    QTRY_VERIFY_WITH_TIMEOUT(voice.connected(), 15000);
    QCOMPARE(voice.speak(QString(), SVSFlagsAsync), std::optional<int>(0));
    QCOMPARE(voice.speak(QStringLiteral("\0after"), SVSFlagsAsync), std::optional<int>(0));
    // The connection still takes text afterwards.
    QVERIFY(voice.speak(QStringLiteral("after"), SVSFlagsAsync).has_value());
}

void TestSpVoice::connectFailureIsReportedOnce_data()
{
    QTest::addColumn<bool>("serviceListens");
    QTest::addColumn<QString>("expectedStart");
    QTest::newRow("service closes at once") << true << QStringLiteral("Interface not supported");
    // libspeechd's own reason, after trying to start the service there.
    QTest::newRow("no service at the address")
        << false << QStringLiteral("Error: Can't connect to unix socket ");
}

void TestSpVoice::connectFailureIsReportedOnce()
{
    QFETCH(bool, serviceListens);
    QFETCH(QString, expectedStart);
    const QString path = m_dir.filePath(QStringLiteral("failing.sock"));
    std::unique_ptr<FakeService> service;
    if (serviceListens) {
        service = std::make_unique<FakeService>(path, FakeService::ClosesAtOnce);
        QVERIFY(QFileInfo::exists(path));
    }
    useAddress(path);

    TSpVoice voice;
    QSignalSpy finished(&voice, &TSpVoice::connectFinished);
    QStringList thrown;
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT((prepareCollecting(voice, thrown), finished.count() >= 2), 20000);
    // Attempts start at least a second apart, so two take a second or more.
    QVERIFY2(clock.elapsed() >= 1000, qPrintable(QString::number(clock.elapsed())));
    prepareCollecting(voice, thrown);

    QVERIFY(!voice.connected());
    QCOMPARE(thrown.size(), 1);
    const QString &text = thrown.first();
    QVERIFY2(text.startsWith(expectedStart), qPrintable(text));
    if (!serviceListens)
        QVERIFY2(text.contains(path), qPrintable(text));
    QVERIFY2(!text.endsWith(u'.') && text == text.trimmed(), qPrintable(text));
    QCOMPARE(voice.speak(QStringLiteral("hello"), SVSFlagsAsync), std::nullopt);
}

void TestSpVoice::oneConnectionServesUntilItIsLost()
{
    const QString path = m_dir.filePath(QStringLiteral("answering.sock"));
    FakeService service(path, FakeService::Answers);
    useAddress(path);
    TSpVoice voice;
    QSignalSpy finished(&voice, &TSpVoice::connectFinished);
    QCoreApplication::processEvents();
    QCOMPARE(service.connections(), 0); // nothing is due yet

    voice.prepare();
    voice.prepare(); // while connecting
    QTRY_VERIFY(voice.connected());
    for (int i = 0; i < 5; ++i)
        QVERIFY(voice.speak(QStringLiteral("line %1").arg(i), SVSFlagsAsync).has_value());
    // The five lines and the silent word that warms a new connection's voice.
    QCOMPARE(service.messages(), 6);
    QCOMPARE(service.connections(), 1);
    QCOMPARE(finished.count(), 1);

    for (int round = 2; round <= 3; ++round) {
        service.stop();
        QString thrown;
        try {
            voice.speak(QStringLiteral("lost"), SVSFlagsAsync);
        } catch (const Error &error) {
            thrown = error.message();
        }
        // Reported again in the second round: connecting anew cleared it.
        QCOMPARE(thrown, QStringLiteral("Speech Dispatcher did not take the text to speak"));
        QVERIFY(!voice.connected());

        QVERIFY(service.start());
        QStringList later;
        QTRY_VERIFY_WITH_TIMEOUT((prepareCollecting(voice, later), voice.connected()), 10000);
        QCOMPARE(later, QStringList());
        QCOMPARE(service.connections(), round);
        QVERIFY(voice.speak(QStringLiteral("back"), SVSFlagsAsync).has_value());
    }
}

QTEST_GUILESS_MAIN(TestSpVoice)
#include "tst_spvoice.moc"
