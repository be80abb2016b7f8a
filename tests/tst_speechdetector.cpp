/*
 * Feeds SpeechDetector synthetic sound and compares the stretches it reports with the times at
 * which a voice was mixed in. Sound starts as silence; its methods add voice, tones, hum or noise
 * on top and return the object, so a row chains them and ends with pcm(), which turns the mix into
 * 16-bit samples. The test hands these over in pieces, checks the time heard, then calls finish()
 * for the result.
 */
#include "pauses/speechdetector.h"

#include <QRandomGenerator>
#include <QTest>
#include <cmath>

using namespace std::chrono;

namespace {

// Sound is made at the detector's own rate, so no resampling stands between a time in a row and
// the time reported.
constexpr int Rate = SpeechDetector::SampleRate;

// Sound as numbers from -1 to 1, made a piece at a time.
class Sound
{
public:
    // The vector's zeros are the silence that the other methods add to. The length is fixed here.
    explicit Sound(double seconds) : m_samples(std::size_t(seconds * Rate)) {}

    // A voice: a 120 Hz buzz gliding in pitch, its harmonics shaped by three
    // vowel formants, its loudness rising and falling with four syllables a
    // second, like speech.
    Sound &voice(double from, double to, double level)
    {
        // The phase is summed sample by sample because the pitch changes: 2 * pi * pitch * t would
        // jump about as the pitch glides, and the buzz would not be smooth.
        double phase = 0;
        for (std::size_t n = at(from); n < at(to); ++n) {
            const double t = double(n) / Rate;
            const double pitch = 120 + 20 * std::sin(2 * M_PI * 0.7 * t);
            phase += 2 * M_PI * pitch / Rate;
            double value = 0;
            // Harmonics stop below 3800 Hz: at a pitch of 120 Hz the last is the 31st, at 3720 Hz.
            for (int h = 1; h * pitch < 3800; ++h) {
                const double f = h * pitch;
                const double shape = Formant(f, 700, 130) + 0.6 * Formant(f, 1200, 150) + 0.3 * Formant(f, 2500, 200);
                value += shape * std::sin(h * phase);
            }
            // The absolute value of a 2 Hz sine peaks four times a second. The factor runs from
            // 0.25 to 1, so the voice dips between syllables but does not fall silent, and it
            // begins at its quietest.
            const double syllables = 0.25 + 0.75 * std::abs(std::sin(2 * M_PI * 2 * (t - from)));
            m_samples[n] += level * syllables * value / 3;
        }
        return *this;
    }
    Sound &tone(double from, double to, double hz, double level)
    {
        for (std::size_t n = at(from); n < at(to); ++n)
            m_samples[n] += level * std::sin(2 * M_PI * hz * n / Rate);
        return *this;
    }
    // Mains hum: 50 Hz and its odd harmonics, as a bad cable buzzes.
    Sound &hum(double level)
    {
        // Eight tones, from 50 Hz at the full level to 750 Hz at a fifteenth of it.
        for (int h = 1; h <= 15; h += 2)
            tone(0, length(), 50 * h, level / h);
        return *this;
    }
    Sound &noise(double from, double to, double level)
    {
        // The fixed seed gives the same noise on every run, so a row cannot pass one time and fail
        // the next.
        QRandomGenerator random(7);
        for (std::size_t n = at(from); n < at(to); ++n)
            m_samples[n] += level * (2 * random.generateDouble() - 1);
        return *this;
    }
    QByteArray pcm() const
    {
        QByteArray bytes(qsizetype(m_samples.size() * sizeof(qint16)), Qt::Uninitialized);
        auto *out = reinterpret_cast<qint16 *>(bytes.data());
        // Layers add up and may pass 1, so the sum is clamped first; unclamped, it could overflow
        // 16 bits. Full scale becomes 32767 or -32767.
        for (std::size_t n = 0; n < m_samples.size(); ++n)
            out[n] = qint16(std::lround(std::clamp(m_samples[n], -1.0, 1.0) * 32767));
        return bytes;
    }
    double length() const { return double(m_samples.size()) / Rate; }

private:
    static double Formant(double f, double centre, double width)
    {
        // 1 at the centre, a half at one width to either side: for the first formant, 1 at 700 Hz
        // and 0.5 at 570 and 830 Hz.
        return 1 / (1 + std::pow((f - centre) / width, 2));
    }
    // Held to the length, so a range that runs past the end stops there and does not write outside
    // the vector.
    std::size_t at(double seconds) const { return std::min(m_samples.size(), std::size_t(seconds * Rate)); }

    std::vector<double> m_samples;
};

} // namespace

// The detector on made sounds: what is speech-like is found where it is;
// silence, steady beds and sounds that are not a voice are not.
class TestSpeechDetector : public QObject
{
    Q_OBJECT

private slots:
    void stretches_data()
    {
        QTest::addColumn<QByteArray>("pcm");
        QTest::addColumn<QList<int>>("edges"); // start, end, start, end ... in ms

        // An empty list of edges means that nothing may be found.
        QTest::newRow("silence") << Sound(10).pcm() << QList<int>{};
        QTest::newRow("hum") << Sound(10).hum(0.3).pcm() << QList<int>{};
        QTest::newRow("tone") << Sound(10).tone(0, 10, 440, 0.3).pcm() << QList<int>{};
        QTest::newRow("noise") << Sound(10).noise(0, 10, 0.2).pcm() << QList<int>{};
        QTest::newRow("voice in silence") << Sound(10).voice(2, 3.5, 0.3).voice(6, 7.2, 0.3).pcm()
                                          << QList<int>{2000, 3500, 6000, 7200};
        QTest::newRow("voice from the first moment") << Sound(6).voice(0, 1.5, 0.3).pcm() << QList<int>{0, 1500};
        QTest::newRow("voice to the last moment") << Sound(6).voice(4, 6, 0.3).pcm() << QList<int>{4000, 6000};
        QTest::newRow("voice over noise") << Sound(10).noise(0, 10, 0.02).voice(2, 3.5, 0.3).voice(6, 7.2, 0.3).pcm()
                                          << QList<int>{2000, 3500, 6000, 7200};
        QTest::newRow("voice over hum") << Sound(10).hum(0.1).voice(2, 3.5, 0.3).pcm() << QList<int>{2000, 3500};
        QTest::newRow("voice over a chord") << Sound(10)
                                                   .tone(0, 10, 220, 0.05)
                                                   .tone(0, 10, 277, 0.04)
                                                   .tone(0, 10, 330, 0.04)
                                                   .voice(2, 3.5, 0.3)
                                                   .pcm()
                                            << QList<int>{2000, 3500};
        // The gap of 0.2 s, from 3 to 3.2 s, must be bridged, so one pair of edges is expected for
        // two voices.
        QTest::newRow("a short breath is one stretch") << Sound(10).voice(2, 3, 0.3).voice(3.2, 4, 0.3).pcm()
                                                       << QList<int>{2000, 4000};
        // Noise and beeps at the very times of the voices above: loudness that comes and goes is
        // not enough to be speech.
        QTest::newRow("bursts of noise") << Sound(10).noise(2, 3.5, 0.3).noise(6, 7.2, 0.3).pcm() << QList<int>{};
        QTest::newRow("beeps") << Sound(10).tone(2, 3.5, 1000, 0.3).tone(6, 7.2, 1000, 0.3).pcm() << QList<int>{};
        // A voice, but of 60 ms, too short to count as a stretch.
        QTest::newRow("a click") << Sound(10).voice(5, 5.06, 0.3).pcm() << QList<int>{};
        // The same voice 300 times fainter than in the other rows.
        QTest::newRow("too quiet to hear") << Sound(10).voice(2, 3.5, 0.001).pcm() << QList<int>{};
    }

    void stretches()
    {
        QFETCH(QByteArray, pcm);
        QFETCH(QList<int>, edges);

        SpeechDetector detector;
        // In pieces that do not fall on frames, as a decoder hands them over.
        const auto *samples = reinterpret_cast<const qint16 *>(pcm.constData());
        const std::size_t count = std::size_t(pcm.size()) / sizeof(qint16);
        // The last piece is cut to what is left, so the detector is not given samples past the
        // end.
        for (std::size_t done = 0; done < count; done += 1001)
            detector.feed(samples + done, std::min<std::size_t>(1001, count - done));
        // Asked before finish(): the time heard covers all samples fed, even those that do not
        // fill a frame.
        QCOMPARE(detector.heard(), milliseconds(qint64(count) * 1000 / Rate));
        const std::vector<SpeechStretch> found = detector.finish();
        QStringList text;
        for (const SpeechStretch &s : found)
            text << QStringLiteral("%1-%2").arg(s.start.count()).arg(s.end.count());
        // Compared first, because QCOMPARE leaves the test on a mismatch and so keeps the indexes
        // into edges below in range.
        QCOMPARE(qsizetype(found.size()) * 2, edges.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            // Stretch i has its start at 2 * i and its end just after: stretch 1 of {2000, 3500,
            // 6000, 7200} is 6000 to 7200. Either edge may be 100 ms off.
            QVERIFY2(qAbs(found[i].start.count() - edges[2 * i]) <= 100, qPrintable(text.join(u' ')));
            QVERIFY2(qAbs(found[i].end.count() - edges[2 * i + 1]) <= 100, qPrintable(text.join(u' ')));
        }
    }
};

QTEST_GUILESS_MAIN(TestSpeechDetector)
#include "tst_speechdetector.moc"
