/*
 * Checks which voice speaks a cue. ChooseCueVoice picks a language and a voice name from the cue
 * and a table of voices, ParseVoiceFor fills that table from "name=voice" texts, and TickCueClock
 * must call useVoiceFor before speak. TracingSpeaker writes both calls into one trace, so their
 * order can be compared.
 */
#include "cue/cueclock.h"
#include "cue/cuelist.h"
#include "cue/cuevoice.h"

#include <QTest>

using namespace std::chrono;

namespace {

// Notes what the clock asks of the voice, in order.
class TracingSpeaker : public CueSpeaker
{
public:
    QStringList trace;
    VoicesFor voicesFor;

    void prepare() override {}
    std::optional<int> speak(const QString &text, int) override
    {
        trace << QStringLiteral("said:") + text;
        return int(trace.size());
    }
    void useVoiceFor(const TimedCue &cue) override
    {
        // The real choice is made here, so the trace shows its outcome and not just that the call
        // came.
        const CueVoice voice = ChooseCueVoice(cue, voicesFor);
        trace << QStringLiteral("voice:%1/%2").arg(voice.language, voice.name);
    }
};

TimedCue Cue(qint64 startMs, const QString &text, const QString &language = {}, const QString &agent = {})
{
    // The cue lasts one second. With language and agent left empty it asks for nothing.
    TimedCue cue(milliseconds(startMs), milliseconds(startMs + 1000), text, 1);
    cue.language = language;
    cue.agent = agent;
    return cue;
}

} // namespace

// Which voice a cue asks for, and that the clock asks for it right before
// the cue's text is spoken.
class TestCueVoice : public QObject
{
    Q_OBJECT
private slots:
    void choose_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QString>("voice"); // "language/name"

        QTest::newRow("nothing asked: the script's voice") << "" << "" << "/";
        QTest::newRow("a language: a voice of it") << "de" << "" << "de/";
        QTest::newRow("a language given a voice") << "fr" << "" << "fr/french-voice";
        // The table has no "fr-CA", so the voice of "fr" is used, but the language asked for stays
        // "fr-CA".
        QTest::newRow("a regional language, its primary given") << "fr-CA" << "" << "fr-CA/french-voice";
        QTest::newRow("a regional language given a voice") << "en-GB" << "" << "en-GB/british";
        // The character's entry wins over the language's; the language still goes along.
        QTest::newRow("a character before the language") << "fr" << "NARRATOR" << "fr/narrator-voice";
        QTest::newRow("a character with no voice given") << "" << "ANN" << "/";
    }

    void choose()
    {
        QFETCH(QString, language);
        QFETCH(QString, agent);
        QFETCH(QString, voice);
        const VoicesFor voicesFor{{"fr", "french-voice"}, {"en-GB", "british"}, {"NARRATOR", "narrator-voice"}};
        const CueVoice chosen = ChooseCueVoice(Cue(0, "x", language, agent), voicesFor);
        QCOMPARE(chosen.language + u'/' + chosen.name, voice);
    }

    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("voice");

        QTest::newRow("name and voice") << "NARRATOR=en-gb" << true << "NARRATOR" << "en-gb";
        // Only the first '=' separates; a later one belongs to the voice.
        QTest::newRow("a voice with '='") << "fr=a=b" << true << "fr" << "a=b";
        QTest::newRow("blanks around") << " Ann = mbrola " << true << "Ann" << "mbrola";
        QTest::newRow("no '='") << "fr" << false << "" << "";
        QTest::newRow("no name") << "=voice" << false << "" << "";
        QTest::newRow("no voice") << "fr=" << false << "" << "";
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QString, name);
        QFETCH(QString, voice);
        VoicesFor voicesFor;
        QCOMPARE(ParseVoiceFor(text, voicesFor), ok);
        // In the refused rows name is empty, so this looks up the empty key and shows that
        // "=voice" left nothing under it.
        QCOMPARE(voicesFor.value(name), voice);
    }

    void clockAsksBeforeSpeaking()
    {
        CueList list;
        list.setTimedCues({Cue(1000, "Hello."), Cue(2000, "Bonjour.", "fr")});
        TracingSpeaker voice;
        voice.voicesFor = {{"fr", "french-voice"}};
        // Half a second before the first cue, neither call may come.
        TickCueClock(list, milliseconds(500), voice);
        QCOMPARE(voice.trace, QStringList());
        TickCueClock(list, milliseconds(1000), voice);
        TickCueClock(list, milliseconds(2000), voice);
        // A cue that asks for nothing still gets its call, recorded as "voice:/".
        QCOMPARE(voice.trace,
                 QStringList({"voice:/", "said:Hello.", "voice:fr/french-voice", "said:Bonjour."}));
    }

    void linesAskForNoVoice()
    {
        CueList list;
        // A plain cue line carries no language or character, and the clock speaks it without
        // calling useVoiceFor.
        list.addText("[00:00.01]hello\n");
        TracingSpeaker voice;
        TickCueClock(list, seconds(1), voice);
        QCOMPARE(voice.trace, QStringList({"said:hello"}));
    }
};

QTEST_GUILESS_MAIN(TestCueVoice)
#include "tst_cuevoice.moc"
