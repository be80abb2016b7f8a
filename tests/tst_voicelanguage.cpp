#include "speech/spvoice.h"
#include "ssiprelay.h"

#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono;

// libspeechd 0.11.4 leaks its autospawn report; see tst_spvoice.
extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:spd_open2\n";
}

namespace {

TimedCue Cue(const QString &text, const QString &language)
{
    TimedCue cue(milliseconds(0), milliseconds(1000), text, 1);
    cue.language = language;
    return cue;
}

} // namespace

// A cue's language, rate and pitch go to the real speech service for that
// cue alone, through a relay that keeps every line the program sends; a
// voice never given a language never sets one.
class TestVoiceLanguage : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QMutex m_mutex;
    QList<QByteArray> m_sent;

    static QString serviceSocket()
    {
        const QByteArray address = qgetenv("SPEECHD_ADDRESS");
        if (address.startsWith("unix_socket:"))
            return QFile::decodeName(address.mid(int(qstrlen("unix_socket:"))));
        return qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/speech-dispatcher/speechd.sock");
    }

    // Where in what was sent the line holding the text first stands; -1 if
    // not yet.
    qsizetype indexOf(const QByteArray &text)
    {
        const QMutexLocker lock(&m_mutex);
        for (qsizetype i = 0; i < m_sent.size(); ++i) {
            if (m_sent[i].contains(text))
                return i;
        }
        return -1;
    }

    QByteArray sentLine(const QByteArray &text)
    {
        const qsizetype at = indexOf(text);
        const QMutexLocker lock(&m_mutex);
        return at < 0 ? QByteArray() : m_sent[at];
    }

    // The languages set between two lines sent.
    QStringList languagesSet(qsizetype from, qsizetype to)
    {
        static const QRegularExpression set(QStringLiteral("^SET SELF LANGUAGE (.+)$"),
                                            QRegularExpression::CaseInsensitiveOption);
        const QMutexLocker lock(&m_mutex);
        QStringList languages;
        for (qsizetype i = from; i < to && i < m_sent.size(); ++i) {
            if (const auto match = set.match(QString::fromUtf8(m_sent[i])); match.hasMatch())
                languages << match.captured(1);
        }
        return languages;
    }

    void speak(TSpVoice &voice, const TimedCue &cue)
    {
        voice.useVoiceFor(cue);
        QTRY_VERIFY_WITH_TIMEOUT(voice.speak(cue.text, SVSFlagsAsync).has_value(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(indexOf(cue.text.toUtf8()) >= 0, 5000);
    }

private slots:
    void languagePerCue()
    {
        if (!QFileInfo::exists(serviceSocket()))
            QSKIP("No speech-dispatcher socket: start it with tools/services.sh and source its env");
        QVERIFY(m_dir.isValid());
        SsipRelay relay(m_dir.filePath(QStringLiteral("relay.sock")), serviceSocket(),
                        [this](int, bool fromClient, const QByteArray &line) {
                            if (!fromClient)
                                return;
                            const QMutexLocker lock(&m_mutex);
                            m_sent << line;
                        });
        QVERIFY(relay.isListening());
        const QByteArray address = qgetenv("SPEECHD_ADDRESS");
        qputenv("SPEECHD_ADDRESS", relay.address().toUtf8());
        {
            TSpVoice voice;
            speak(voice, Cue(QStringLiteral("Alphaword"), QString()));
            speak(voice, Cue(QStringLiteral("Deuxmot"), QStringLiteral("fr")));
            speak(voice, Cue(QStringLiteral("Charlieword"), QString()));
            speak(voice, Cue(QStringLiteral("Deltaword"), QString()));
            TimedCue fast = Cue(QStringLiteral("Echoword"), QString());
            fast.rate = SpeakRate::Fast;
            fast.pitch = QStringLiteral("+20%");
            speak(voice, fast);
            speak(voice, Cue(QStringLiteral("Foxtrotword"), QString()));
            voice.cancel();
        }
        qputenv("SPEECHD_ADDRESS", address);

        const qsizetype alpha = indexOf("Alphaword");
        const qsizetype deux = indexOf("Deuxmot");
        const qsizetype charlie = indexOf("Charlieword");
        const qsizetype delta = indexOf("Deltaword");
        QVERIFY(alpha < deux && deux < charlie && charlie < delta);
        // Nothing of a language until a cue asks for one: the voice as it was.
        QCOMPARE(languagesSet(0, alpha), QStringList());
        QCOMPARE(languagesSet(alpha, deux), QStringList{"fr"});
        // Back to the connection's own language, once.
        const QStringList back = languagesSet(deux, charlie);
        QCOMPARE(back.size(), 1);
        QVERIFY(back[0] != u"fr");
        QCOMPARE(languagesSet(charlie, delta), QStringList());

        // A cue's own rate and pitch go with its text alone.
        const QByteArray echo = sentLine("Echoword");
        QVERIFY2(echo.contains("<prosody rate=\"fast\" pitch=\"+20%\">Echoword</prosody>"), echo.constData());
        QVERIFY(!sentLine("Foxtrotword").contains("prosody"));
    }
};

QTEST_GUILESS_MAIN(TestVoiceLanguage)
#include "tst_voicelanguage.moc"
