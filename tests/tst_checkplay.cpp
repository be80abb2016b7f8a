#include "desktop.h"
#include "program.h"
#include "ssipproxy.h"

#include <QTemporaryDir>
#include <QtTest>

// A script checked with cuevox --check, then played by the real program on
// the test desktop: the texts handed to the speech service are the cues the
// check listed, in its order.
class TestCheckPlay : public QObject
{
    Q_OBJECT

private:
    Program m_program;
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<SsipProxy> m_proxy;

    // The listing's texts that the player hands over: an empty text is not.
    static QStringList listedTexts(const QString &report)
    {
        QStringList texts;
        for (const QString &line : report.section(QStringLiteral("\n\n"), 0, 0).split(u'\n', Qt::SkipEmptyParts)) {
            const QString text = line.section(u'\t', 2);
            if (!text.isEmpty())
                texts << text;
        }
        return texts;
    }

private slots:
    void init()
    {
        m_work = std::make_unique<QTemporaryDir>();
        desktop::skipIfUnavailable();
    }

    void cleanup()
    {
        m_program.kill();
        m_proxy.reset();
    }

    // Within the 8 s of silent.wmv: lines out of time order and an empty
    // cue; WebVTT and SRT out of file order, with tags and references.
    void cuesHeardAreCuesListed_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("script");

        QTest::newRow("line format") << "dub.txt"
                                     << QByteArray("[00:00.01]one\n[00:00.03]three\n[00:00.02]two, held back\n"
                                                   "[00:00.04]\n[00:00.05]five\n");
        QTest::newRow("WebVTT") << "film.vtt"
                                << QByteArray("WEBVTT\n\n00:03.000 --> 00:04.000\n<v Ann>three</v> &amp; more\n\n"
                                              "00:01.000 --> 00:02.000\none &lt;first&gt;\n\n"
                                              "00:05.000 --> 00:06.000\n<i>five</i>\n");
        QTest::newRow("SRT") << "film.srt"
                             << QByteArray("2\r\n00:00:03,000 --> 00:00:04,000\r\n{\\an8}three\r\n\r\n"
                                           "1\r\n00:00:01,000 --> 00:00:02,000\r\n<b>one</b>\r\nand a second line\r\n");
    }

    void cuesHeardAreCuesListed()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, script);

        QVERIFY(m_program.install(QString(), QByteArray()));
        QVERIFY(m_program.addFixture("silent.wmv", "film.wmv"));
        QVERIFY(m_program.writeFile(name, script));

        QProcess check;
        check.start(m_program.filePath("cuevox"), {"--check", m_program.filePath(name), m_program.filePath("film.wmv")});
        QVERIFY(check.waitForFinished(60000));
        const QString report = QString::fromUtf8(check.readAllStandardOutput());
        qInfo().noquote() << report;
        QVERIFY2(check.exitCode() == 0 || check.exitCode() == 1, qPrintable(check.readAllStandardError()));
        const QStringList listed = listedTexts(report);
        QVERIFY(listed.size() >= 2);

        m_proxy = std::make_unique<SsipProxy>(m_work->filePath("ssip.sock"),
                                              qEnvironmentVariable("XDG_RUNTIME_DIR")
                                                  + "/speech-dispatcher/speechd.sock");
        QVERIFY(m_proxy->isListening());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("SPEECHD_ADDRESS", m_proxy->address());
        QVERIFY(m_program.startWith({m_program.filePath("film.wmv"), m_program.filePath(name)}, environment));
        const QStringList windows = desktop::waitForWindows("film\\.wmv - Cuevox", 1);
        QCOMPARE(windows.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(m_proxy->texts().size(), listed.size(), 20000);
        // Nothing more comes after the last.
        QTest::qWait(1500);
        m_program.closeAndExpectExitZero(windows.first());
        QCOMPARE(m_proxy->texts(), listed);
    }
};

QTEST_GUILESS_MAIN(TestCheckPlay)
#include "tst_checkplay.moc"
