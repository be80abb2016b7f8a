#include "desktop.h"
#include "program.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <csignal>
#include <cstdio>

// Cues heard on their moment whatever the delays on the way: on the test
// desktop, and through a speech service whose sound output is heard 200 ms
// later (a Bluetooth headset's latency), with the lead taken from the sound
// heard on the speech service's own stream; and with that stream hidden, as
// under a sound server that will not let it be recorded, from the service's
// begin events. Each cue is one word that starts with a vowel, so that its
// first sound is its first sample.
class TestCueLead : public QObject
{
    Q_OBJECT

private:
    Program m_program;
    int m_soundDelay = 0;
    // The second speech service, started for the high-latency output.
    QTemporaryDir m_service;
    bool m_serviceStarted = false;

    QString serviceSocket() const { return m_service.filePath("speechd.sock"); }
    // Read when needed: the service writes its file again once it has
    // become a daemon.
    qint64 servicePid() const
    {
        QFile pid(m_service.filePath("speechd.pid"));
        return pid.open(QIODevice::ReadOnly) ? pid.readAll().trimmed().toLongLong() : -1;
    }

    QStringList m_modules;

    // The latency, in ms, of the stream that carries the slow output's sound
    // on to the speakers, as PulseAudio reports it; -1 when there is none.
    static int loopbackLatencyMs()
    {
        const QString list = desktop::run("pactl", {"list", "sink-inputs"});
        for (const QString &input : list.split("Sink Input #")) {
            if (!input.contains("Loopback from Monitor of slowsink"))
                continue;
            const auto buffer = QRegularExpression("Buffer Latency: (\\d+) usec").match(input);
            const auto sink = QRegularExpression("Sink Latency: (\\d+) usec").match(input);
            if (buffer.hasMatch() && sink.hasMatch())
                return int((buffer.captured(1).toLongLong() + sink.captured(1).toLongLong()) / 1000);
        }
        return -1;
    }

    bool loadModule(const QStringList &arguments)
    {
        const QString index = desktop::run("pactl", QStringList{"load-module"} + arguments);
        if (index.isEmpty())
            return false;
        m_modules.prepend(index);
        return true;
    }

    // A slow output as a Bluetooth headset is one: a sink of its own whose
    // sound reaches the speakers 200 ms later through a loopback, and a
    // speech-dispatcher of the test's own that speaks into it. (A large
    // stream buffer, PULSE_LATENCY_MSEC, delays nothing: the service writes
    // each text's sound at once and its first sample plays straight away.)
    bool startSlowService()
    {
        if (!loadModule({"module-null-sink", "sink_name=slowsink", "norewinds=1",
                         "sink_properties=device.description=slowsink"})
            || !loadModule({"module-loopback", "source=slowsink.monitor", "sink=nullsink", "latency_msec=200",
                            "source_dont_move=true", "sink_dont_move=true"}))
            return false;
        QProcess service;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PULSE_SINK", "slowsink");
        service.setProcessEnvironment(environment);
        service.start("speech-dispatcher", {"-d", "-t", "0", "-P", m_service.filePath("speechd.pid"), "-S",
                                            serviceSocket(), "-L", m_service.path()});
        if (!service.waitForFinished(10000))
            return false;
        m_serviceStarted = true;
        for (int i = 0; i < 100 && !QFileInfo::exists(serviceSocket()); ++i)
            QTest::qWait(100);
        return QFileInfo::exists(serviceSocket());
    }

    static QString lateList(const QVector<int> &late)
    {
        QStringList figures;
        for (int ms : late)
            figures << QString::number(ms);
        return figures.join(' ');
    }

private slots:
    void initTestCase()
    {
        const QString why = desktop::unavailable();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        m_soundDelay = desktop::codecDelay(CUEVOX_FIXTURES "/beeps.wmv", 500);
        QVERIFY(m_soundDelay >= 0 && m_soundDelay < 200);
        QVERIFY(m_service.isValid());
        QVERIFY2(startSlowService(), "the second speech-dispatcher did not start");
        int latency = -1;
        for (int i = 0; i < 40 && latency < 150; ++i) {
            QTest::qWait(100);
            latency = loopbackLatencyMs();
        }
        qInfo("the slow output's loopback: %d ms", latency);
        QVERIFY2(latency >= 150, qPrintable(QString("the slow output's latency is only %1 ms").arg(latency)));
    }

    void cleanupTestCase()
    {
        if (m_serviceStarted && servicePid() > 0)
            ::kill(pid_t(servicePid()), SIGTERM);
        for (const QString &module : std::as_const(m_modules))
            desktop::run("pactl", {"unload-module", module});
    }

    void cleanup() { m_program.kill(); }

    void cuesOnTheirMoment_data()
    {
        QTest::addColumn<bool>("slowOutput");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("test desktop") << false << false;
        QTest::newRow("200 ms output") << true << false;
        QTest::newRow("speech stream hidden") << false << true;
    }

    // Six cues, half a second after each beep of beeps.wmv (each beep heard
    // m_soundDelay after its place), every one heard once, in order, no more
    // than 50 ms early and no more than 100 ms late; with the speech stream
    // heard, their median within 20 ms of the moment.
    void cuesOnTheirMoment()
    {
        QFETCH(bool, slowOutput);
        QFETCH(bool, hidden);
        QVERIFY(m_program.install("beeps.wmv", "[00:00.01]eight\n[00:00.03]eight\n[00:00.05]eight\n"
                                               "[00:00.07]eight\n[00:00.09]eight\n[00:00.11]eight\n"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_LOGGING_RULES", "cuevox.speech.info=true");
        if (slowOutput)
            environment.insert("SPEECHD_ADDRESS", "unix_socket:" + serviceSocket());
        if (hidden)
            environment.insert("CUEVOX_TEST_HIDE_SPEECH_STREAM", "1");
        desktop::Recorder recorder(m_program.filePath("monitor.raw"));
        m_program.keepErrors();
        const qint64 startedMs = recorder.elapsed();
        QVERIFY(m_program.start(environment));
        const QString window = desktop::playOnceSettled();
        QVERIFY2(!window.isEmpty(), "no window came");
        QTest::qWait(13000);
        m_program.closeAndExpectExitZero(window);
        const QString log = m_program.errors();
        std::fputs(qPrintable(log), stderr);

        const auto samples = recorder.stop();
        const auto beeps = desktop::beepOnsets(samples);
        auto speech = desktop::speechOnsets(samples);
        qInfo() << "beeps at" << beeps << "speech at" << speech;
        // Speech still sounding from whatever ran before is not this program's.
        speech.erase(speech.begin(), std::upper_bound(speech.begin(), speech.end(), int(startedMs)));
        QCOMPARE(speech.size(), 6);
        QVector<int> late;
        int lastBeep = -1;
        for (int cue = 0; cue < speech.size(); ++cue) {
            // Once and in order: each cue after a beep of its own, later than
            // the one before.
            const auto beep = std::lower_bound(beeps.begin(), beeps.end(), speech[cue]);
            QVERIFY2(beep != beeps.begin() && beep - beeps.begin() > lastBeep,
                     qPrintable(QString("cue %1 shares a beep with the cue before").arg(cue + 1)));
            lastBeep = int(beep - beeps.begin());
            late << speech[cue] - (*(beep - 1) - m_soundDelay + 500);
        }
        qInfo("onsets, ms after each cue's moment: %s", qPrintable(lateList(late)));
        for (int cue = 0; cue < late.size(); ++cue) {
            QVERIFY2(late[cue] >= -50 && late[cue] <= 100,
                     qPrintable(QString("cue %1 heard %2 ms after its moment").arg(cue + 1).arg(late[cue])));
        }

        // What the lead came from, as the program says under cuevox.speech.
        const QStringList leads = log.split('\n').filter("-> lead");
        QVERIFY(!leads.isEmpty());
        if (hidden) {
            QVERIFY2(log.contains("not hearing the speech: its stream is hidden"), qPrintable(log));
            QVERIFY2(leads.last().endsWith("from the begin events"), qPrintable(leads.last()));
            return;
        }
        QVERIFY2(log.contains("hearing the speech stream"), qPrintable(log));
        QVERIFY2(log.count("first sound heard") >= 3, qPrintable(log));
        QVERIFY2(leads.last().endsWith("from the heard sound"), qPrintable(leads.last()));
        std::sort(late.begin(), late.end());
        const int median = (late[2] + late[3]) / 2;
        QVERIFY2(median >= -20 && median <= 20, qPrintable(QString("median %1 ms").arg(median)));
    }
};

QTEST_MAIN(TestCueLead)
#include "tst_cuelead.moc"
