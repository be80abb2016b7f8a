#include "base/error.h"
#include "speech/speechsender.h"
#include "speech/spvoice.h"
#include "fakessip.h"
#include "ssipproxy.h"
#include "stoppedprocess.h"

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
    void speechEndsOnceAfterQueuedTexts();
    void connectFailureIsReportedOnce_data();
    void connectFailureIsReportedOnce();
    void connectingAheadWarmsTheVoice();
    void oneConnectionServesUntilItIsLost();
    void silentServiceHoldsNothingUp();
    void stoppedServiceCatchesUpInOrder();
    void closingWaitsNotForAStoppedService();

private:
    bool realServiceReachable() const;
    QString realServiceSocket() const;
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

QString TestSpVoice::realServiceSocket() const
{
    if (m_hadAddress && m_address.startsWith("unix_socket:"))
        return QFile::decodeName(m_address.mid(int(qstrlen("unix_socket:"))));
    return qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/speech-dispatcher/speechd.sock");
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

// Texts queued behind each other are one stretch of speech: the video's sound
// must not come up between them. Escaped markup characters are spoken, not
// parsed, so the stretch ends as usual.
void TestSpVoice::speechEndsOnceAfterQueuedTexts()
{
    if (!realServiceReachable())
        QSKIP(NoRealService);
    TSpVoice voice;
    voice.prepare();
    QTRY_VERIFY_WITH_TIMEOUT(voice.connected(), 15000);
    QSignalSpy speaking(&voice, &TSpVoice::speakingChanged);
    QVERIFY(voice.speak(QStringLiteral("one & <two>"), SVSFlagsAsync).has_value());
    QVERIFY(voice.speak(QStringLiteral("three"), SVSFlagsAsync).has_value());
    QTRY_COMPARE_WITH_TIMEOUT(speaking.count(), 2, 15000);
    QTest::qWait(1000);
    QCOMPARE(speaking.count(), 2);
    QCOMPARE(speaking.at(0).at(0).toBool(), true);
    QCOMPARE(speaking.at(1).at(0).toBool(), false);
}

void TestSpVoice::connectFailureIsReportedOnce_data()
{
    QTest::addColumn<bool>("serviceListens");
    QTest::addColumn<QString>("expectedStart");
    // Connected ahead of the cues (at Play): the failure waits for the cue
    // clock, which reports it once all the same.
    QTest::addColumn<bool>("ahead");
    QTest::newRow("service closes at once") << true << QStringLiteral("Interface not supported") << false;
    // libspeechd's own reason, after trying to start the service there.
    QTest::newRow("no service at the address")
        << false << QStringLiteral("Error: Can't connect to unix socket ") << false;
    QTest::newRow("service closes at once, connected ahead")
        << true << QStringLiteral("Interface not supported") << true;
    QTest::newRow("no service at the address, connected ahead")
        << false << QStringLiteral("Error: Can't connect to unix socket ") << true;
}

void TestSpVoice::connectFailureIsReportedOnce()
{
    QFETCH(bool, serviceListens);
    QFETCH(QString, expectedStart);
    QFETCH(bool, ahead);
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
    if (ahead) {
        QVERIFY_THROWS_NO_EXCEPTION(voice.connectAhead());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    }
    QTRY_VERIFY_WITH_TIMEOUT((prepareCollecting(voice, thrown), finished.count() >= 2), 20000);
    // Attempts start at least a second apart, so two take a second or more.
    QVERIFY2(clock.elapsed() >= 1000, qPrintable(QString::number(clock.elapsed())));
    prepareCollecting(voice, thrown);

    QVERIFY(!voice.connected());
    QVERIFY2(thrown.size() == 1, qPrintable(thrown.join(QStringLiteral(" | "))));
    const QString &text = thrown.first();
    QVERIFY2(text.startsWith(expectedStart), qPrintable(text));
    if (!serviceListens)
        QVERIFY2(text.contains(path), qPrintable(text));
    QVERIFY2(!text.endsWith(u'.') && text == text.trimmed(), qPrintable(text));
    QCOMPARE(voice.speak(QStringLiteral("hello"), SVSFlagsAsync), std::nullopt);
}

// Play connects ahead of the first cue: the connection and its silent
// warming word are made then, and the cue clock's own asking adds none.
void TestSpVoice::connectingAheadWarmsTheVoice()
{
    const QString path = m_dir.filePath(QStringLiteral("ahead.sock"));
    FakeService service(path, FakeService::Answers);
    useAddress(path);
    TSpVoice voice;
    voice.connectAhead();
    QTRY_VERIFY(voice.connected());
    QCOMPARE(service.connections(), 1);
    QTRY_COMPARE(service.messages(), 1);
    voice.connectAhead();
    voice.prepare();
    QVERIFY(voice.speak(QStringLiteral("first cue"), SVSFlagsAsync).has_value());
    QCOMPARE(service.connections(), 1);
    QCOMPARE(service.messages(), 2);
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

// A service that takes the connection and never answers: as the cue clock
// does while a cue is due, the voice is asked every 10 ms; each call returns
// at once with nothing spoken, the silence is reported once, and the voice
// goes away without waiting for the service.
void TestSpVoice::silentServiceHoldsNothingUp()
{
    const QString path = m_dir.filePath(QStringLiteral("silent.sock"));
    FakeService service(path, FakeService::NeverAnswers);
    useAddress(path);
    auto voice = std::make_unique<TSpVoice>();
    QStringList thrown;
    qint64 longestCall = 0;
    QElapsedTimer clock;
    clock.start();
    const qint64 watched = SpeechSender::ConnectNoAnswer.count() + 3000;
    while (clock.elapsed() < watched) {
        QElapsedTimer call;
        call.start();
        try {
            QCOMPARE(voice->speak(QStringLiteral("hello"), SVSFlagsAsync), std::nullopt);
        } catch (const Error &error) {
            thrown << error.message();
        }
        longestCall = std::max(longestCall, call.elapsed());
        QTest::qWait(10);
    }
    QCOMPARE(thrown, QStringList{QStringLiteral("Speech Dispatcher does not answer")});
    QVERIFY2(longestCall < 500, qPrintable(QString("a call took %1 ms").arg(longestCall)));
    QVERIFY(!voice->connected());
    QCOMPARE(service.connections(), 1);

    QElapsedTimer closing;
    closing.start();
    voice.reset();
    QVERIFY2(closing.elapsed() < 2000, qPrintable(QString("closing took %1 ms").arg(closing.elapsed())));
}

// The real service stopped (SIGSTOP) while cues are due, then continued: the
// cue handed over just before stays with the voice, the next one stays with
// the caller while the service is silent; the silence is reported once, and
// once the service answers again every cue reaches it once, in order.
void TestSpVoice::stoppedServiceCatchesUpInOrder()
{
    if (!realServiceReachable())
        QSKIP(NoRealService);
    const pid_t service = ListenerPid(realServiceSocket());
    QVERIFY2(service > 0, qPrintable(realServiceSocket()));
    SsipProxy proxy(m_dir.filePath(QStringLiteral("proxy.sock")), realServiceSocket());
    QVERIFY(proxy.isListening());
    qputenv("SPEECHD_ADDRESS", proxy.address().toLocal8Bit());

    TSpVoice voice;
    voice.prepare();
    QTRY_VERIFY_WITH_TIMEOUT(voice.connected(), 15000);
    QVERIFY(voice.speak(QStringLiteral("one"), SVSFlagsAsync).has_value());
    QTRY_COMPARE(proxy.texts(), QStringList{"one"});

    StoppedProcess stopped(service);
    QVERIFY(stopped.stopped());
    QVERIFY(voice.speak(QStringLiteral("two"), SVSFlagsAsync).has_value());
    // The next cue falls due a moment later.
    QTest::qWait(500);
    QStringList thrown;
    bool threeTaken = false;
    qint64 longestCall = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < SpeechSender::CallNoAnswer.count() + 2000) {
        QElapsedTimer call;
        call.start();
        try {
            threeTaken = voice.speak(QStringLiteral("three"), SVSFlagsAsync).has_value();
        } catch (const Error &error) {
            thrown << error.message();
        }
        longestCall = std::max(longestCall, call.elapsed());
        QVERIFY(!threeTaken);
        QTest::qWait(10);
    }
    QCOMPARE(thrown, QStringList{QStringLiteral("Speech Dispatcher does not answer")});
    QVERIFY2(longestCall < 500, qPrintable(QString("a call took %1 ms").arg(longestCall)));

    stopped.resume();
    clock.restart();
    while (!threeTaken && clock.elapsed() < 5000) {
        QTest::qWait(10);
        threeTaken = voice.speak(QStringLiteral("three"), SVSFlagsAsync).has_value();
    }
    QVERIFY(threeTaken);
    QTRY_COMPARE(proxy.texts(), (QStringList{"one", "two", "three"}));
    QTest::qWait(500);
    QCOMPARE(proxy.texts(), (QStringList{"one", "two", "three"}));
}

// A voice whose text the stopped service never takes still goes at once.
void TestSpVoice::closingWaitsNotForAStoppedService()
{
    if (!realServiceReachable())
        QSKIP(NoRealService);
    const pid_t service = ListenerPid(realServiceSocket());
    QVERIFY(service > 0);
    auto voice = std::make_unique<TSpVoice>();
    voice->prepare();
    QTRY_VERIFY_WITH_TIMEOUT(voice->connected(), 15000);
    StoppedProcess stopped(service);
    QVERIFY(stopped.stopped());
    QVERIFY(voice->speak(QStringLiteral("never heard"), SVSFlagsAsync).has_value());
    QElapsedTimer closing;
    closing.start();
    voice.reset();
    QVERIFY2(closing.elapsed() < 2000, qPrintable(QString("closing took %1 ms").arg(closing.elapsed())));
}

QTEST_GUILESS_MAIN(TestSpVoice)
#include "tst_spvoice.moc"
