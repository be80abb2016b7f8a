/*
 * Checks offline speech from the number scales up to finished samples, with espeak-ng really
 * speaking in all tests but the scale table. The tests build an OfflineVoice from settings, let it
 * speak a text and judge the returned SpeechSound by its length, its peak or its samples, since
 * exact audio is not fixed here. Prosody and voice choice can also be passed for a single text,
 * and those tests compare the result with speech made without them. An unusable voice has to
 * surface as an Error.
 */
#include "base/error.h"
#include "offlinevoice/espeakscales.h"
#include "offlinevoice/offlinevoice.h"

#include <QTest>
#include <algorithm>
#include <cmath>

// Qt Test runs the slots in declared order and calls a test once for each row of the _data slot
// that bears its name.
class TestOfflineVoice : public QObject
{
    Q_OBJECT

private slots:
    void scales_data();
    void scales();
    void speaksAWord();
    void rateChangesLength();
    void prosody_data();
    void prosody();
    void voiceByLanguageOrName_data();
    void voiceByLanguageOrName();
    void voiceForOneText_data();
    void voiceForOneText();
    void unknownVoiceIsNamed_data();
    void unknownVoiceIsNamed();
};

void TestOfflineVoice::scales_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("pitch");
    QTest::addColumn<int>("volume");
    // Pitch is (value + 100) / 2 and volume value + 100, but rate follows two straight lines that
    // meet at 170: 80 + 50 * 0.9 = 125 at -50, and 170 + 50 * 2.79 = 309.5 at 50, where 309 is
    // expected, so the fraction is dropped.
    QTest::newRow("lowest") << -100 << 80 << 0 << 0;
    QTest::newRow("half down") << -50 << 125 << 25 << 50;
    QTest::newRow("middle") << 0 << 170 << 50 << 100;
    QTest::newRow("half up") << 50 << 309 << 75 << 150;
    QTest::newRow("highest") << 100 << 449 << 100 << 200;
}

void TestOfflineVoice::scales()
{
    QFETCH(int, value);
    QFETCH(int, rate);
    QFETCH(int, pitch);
    QFETCH(int, volume);
    QCOMPARE(EspeakScales::Rate(value), rate);
    QCOMPARE(EspeakScales::Pitch(value), pitch);
    QCOMPARE(EspeakScales::Volume(value), volume);
}

namespace {
double Seconds(const SpeechSound &sound)
{
    // Divided as double to keep the fraction: 11025 samples at 22050 Hz give 0.5, not 0.
    return double(sound.samples.size()) / sound.sampleRate;
}

int Peak(const SpeechSound &sound)
{
    int peak = 0;
    // Widened to int before abs, because the magnitude of -32768 does not fit in 16 bits. An empty
    // sound gives 0.
    for (std::int16_t sample : sound.samples)
        peak = std::max(peak, std::abs(int(sample)));
    return peak;
}
} // namespace

void TestOfflineVoice::speaksAWord()
{
    OfflineVoice voice({});
    const SpeechSound sound = voice.speak(QStringLiteral("hello"));
    QCOMPARE(sound.sampleRate, 22050);
    QVERIFY2(Seconds(sound) > 0.2 && Seconds(sound) < 1.5, qPrintable(QString::number(Seconds(sound))));
    // A failed check leaves the function, so past this line there is at least one sample and
    // front() and back() may be called.
    QVERIFY(Peak(sound) > 3000);
    // Cut to the words: sound from the first sample to the last.
    QVERIFY(std::abs(int(sound.samples.front())) > 0);
    QVERIFY(std::abs(int(sound.samples.back())) > 0);
}

void TestOfflineVoice::rateChangesLength()
{
    const QString text = QStringLiteral("A man walks into the room and sits down.");
    double slow = 0;
    double fast = 0;
    {
        // The first setting is the rate. The block ends this voice before the fast one is built.
        OfflineVoice voice({-100, 0, 100, {}});
        slow = Seconds(voice.speak(text));
    }
    {
        OfflineVoice voice({100, 0, 100, {}});
        fast = Seconds(voice.speak(text));
    }
    // 80 against 449 words a minute.
    QVERIFY2(slow > 3 * fast, qPrintable(QStringLiteral("%1 s slow, %2 s fast").arg(slow).arg(fast)));
}

void TestOfflineVoice::prosody_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("pitch");
    QTest::addColumn<double>("shortest");   // of the length at the voice's own prosody
    QTest::addColumn<double>("longest");
    const QString text = QStringLiteral("A man walks into the room and sits down.");
    QTest::newRow("fast") << text << QStringLiteral("fast") << QString() << 0.5 << 0.9;
    QTest::newRow("slow") << text << QStringLiteral("slow") << QString() << 1.1 << 2.0;
    // An empty rate or pitch leaves that side at the voice's own setting, so a change of pitch
    // alone must keep the length within a tenth.
    QTest::newRow("pitch alone") << text << QString() << QStringLiteral("+50%") << 0.9 << 1.1;
    // Spoken as written, not taken for markup that would cut the text short.
    QTest::newRow("markup in the text") << QStringLiteral("Tom & Jerry <run> past the \"door\" </prosody> now.")
                                        << QStringLiteral("medium") << QStringLiteral("-2st") << 0.9 << 1.1;
}

void TestOfflineVoice::prosody()
{
    QFETCH(QString, text);
    QFETCH(QString, rate);
    QFETCH(QString, pitch);
    QFETCH(double, shortest);
    QFETCH(double, longest);
    OfflineVoice voice({});
    const SpeechSound plain = voice.speak(text);
    const SpeechSound changed = voice.speak(text, {rate, pitch});
    // A silent plain sound cannot slip through: dividing by its zero length gives infinity or NaN,
    // and both fail the range check.
    const double ratio = Seconds(changed) / Seconds(plain);
    QVERIFY2(ratio >= shortest && ratio <= longest,
             qPrintable(QStringLiteral("%1 s against %2 s").arg(Seconds(changed)).arg(Seconds(plain))));
    // Needed for the rows whose length should stay near 1.0, which would pass the ratio even if
    // the prosody were ignored.
    QVERIFY(changed.samples != plain.samples);
}

void TestOfflineVoice::voiceByLanguageOrName_data()
{
    QTest::addColumn<QString>("voice");
    QTest::newRow("language") << QStringLiteral("de");
    QTest::newRow("language and region") << QStringLiteral("en_GB");
    QTest::newRow("name") << QStringLiteral("French (France)");
    QTest::newRow("name as listed") << QStringLiteral("English_(Great_Britain)");
    QTest::newRow("file") << QStringLiteral("gmw/de");
    QTest::newRow("name and variant") << QStringLiteral("English (Great Britain)+Annie");
}

void TestOfflineVoice::voiceByLanguageOrName()
{
    QFETCH(QString, voice);
    OfflineVoice offline({0, 0, 100, voice});
    // Any sound will do here, as a voice that is not found throws instead.
    QVERIFY(!offline.speak(QStringLiteral("bonjour")).samples.empty());
}

void TestOfflineVoice::voiceForOneText_data()
{
    QTest::addColumn<QString>("own");       // the settings' voice
    QTest::addColumn<QString>("name");      // the text's choice
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("chosen");    // espeak-ng's voice file
    // The expected value is the voice file, even where the settings give only a language: "de"
    // becomes "gmw/de".
    QTest::newRow("no choice") << "de" << "" << "" << "gmw/de";
    QTest::newRow("a language") << "" << "" << "fr" << "roa/fr";
    QTest::newRow("a language and region") << "" << "" << "fr-BE" << "roa/fr-BE";
    QTest::newRow("a region it lacks: its language") << "" << "" << "fr-CA" << "roa/fr";
    // The same language is enough to keep the settings' voice, although the regions differ:
    // British stays for en-US.
    QTest::newRow("the own voice speaks it") << "gmw/en-GB-x-rp" << "" << "en-US" << "gmw/en-GB-x-rp";
    QTest::newRow("a name over the language") << "" << "German" << "fr" << "gmw/de";
}

void TestOfflineVoice::voiceForOneText()
{
    QFETCH(QString, own);
    QFETCH(QString, name);
    QFETCH(QString, language);
    QFETCH(QString, chosen);
    OfflineVoice voice({0, 0, 100, own});
    // Asked before anything is spoken, so the choice does not depend on an earlier speak().
    QCOMPARE(voice.chosenVoice({name, language}), chosen);
    // Spoken by it: as long as that voice alone says it.
    const QString text = QStringLiteral("Une porte s'ouvre lentement sur un long couloir sombre.");
    const double given = Seconds(voice.speak(text, {}, {name, language}));
    const double alone = Seconds(OfflineVoice({0, 0, 100, chosen}).speak(text));
    // 0.02 s is 441 samples at 22050 Hz.
    QVERIFY2(std::abs(given - alone) < 0.02, qPrintable(QStringLiteral("%1 s against %2 s").arg(given).arg(alone)));
}

void TestOfflineVoice::unknownVoiceIsNamed_data()
{
    QTest::addColumn<QString>("own");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("language");
    QTest::newRow("the voice") << "klingon-xx" << "" << "";
    QTest::newRow("a text's voice") << "" << "klingon-xx" << "";
    QTest::newRow("a text's language") << "" << "" << "klingon-xx";
}

void TestOfflineVoice::unknownVoiceIsNamed()
{
    QFETCH(QString, own);
    QFETCH(QString, name);
    QFETCH(QString, language);
    // Construction and speech share the try, so the error may come from either. Leaving the block
    // also destroys the voice before the next one is made.
    try {
        OfflineVoice voice({0, 0, 100, own});
        voice.speak(QStringLiteral("yes"), {}, {name, language});
        QFAIL("an unknown voice was taken");
    } catch (const Error &error) {
        // The quotes are part of the match, so the message must give the name exactly as it was
        // asked for.
        QVERIFY2(error.message().contains(QLatin1String("\"klingon-xx\"")), qPrintable(error.message()));
    }
    // espeak-ng is free again for the next voice.
    OfflineVoice voice({});
    QVERIFY(!voice.speak(QStringLiteral("yes")).samples.empty());
}

QTEST_GUILESS_MAIN(TestOfflineVoice)
#include "tst_offlinevoice.moc"
