#include "render/loudness.h"
#include "render/peaklimiter.h"

#include <QTest>
#include <cmath>
#include <vector>

namespace {

constexpr int Rate = 48000;

// Three seconds of a stereo tone at `level` (linear), louder (`burst`) for
// 0.2 s from the first second on.
std::vector<float> Tone(double frequency, double level, double burst)
{
    std::vector<float> frames(2 * Rate * 3);
    for (std::size_t i = 0; i < frames.size() / 2; ++i) {
        const bool loud = i >= Rate && i < Rate + Rate / 5;
        const float sample = float((loud ? burst : level) * std::sin(2 * M_PI * frequency * double(i) / Rate + M_PI / 4));
        frames[2 * i] = sample;
        frames[2 * i + 1] = -sample;
    }
    return frames;
}

// Through the limiter in uneven blocks, as the mix comes.
std::vector<float> Limited(const std::vector<float> &frames, double ceiling, bool *limited = nullptr)
{
    std::vector<float> out;
    PeakLimiter limiter(ceiling, Rate, [&out](const float *f, std::size_t count) { out.insert(out.end(), f, f + 2 * count); });
    for (std::size_t at = 0, block = 1000; at < frames.size() / 2; at += block, block = block * 7 % 4093 + 1)
        limiter.push(frames.data() + 2 * at, std::min(block, frames.size() / 2 - at));
    limiter.finish();
    if (limited)
        *limited = limiter.limited();
    return out;
}

double TruePeak(const std::vector<float> &frames)
{
    LoudnessMeter meter(2, Rate);
    meter.add(frames.data(), frames.size() / 2);
    return meter.truePeak();
}

} // namespace

class TestPeakLimiter : public QObject
{
    Q_OBJECT

private slots:
    void quietMixPassesUntouched();
    void peaksHeldUnderTheCeiling_data();
    void peaksHeldUnderTheCeiling();
};

void TestPeakLimiter::quietMixPassesUntouched()
{
    // Near the ceiling, but under it between the samples too.
    const std::vector<float> frames = Tone(1000, 0.85, 0.85);
    bool limited = true;
    QCOMPARE(Limited(frames, std::pow(10.0, -1.0 / 20), &limited), frames);
    QVERIFY(!limited);
}

void TestPeakLimiter::peaksHeldUnderTheCeiling_data()
{
    QTest::addColumn<double>("frequency");
    QTest::addColumn<double>("burst");
    QTest::newRow("6 dB over, low") << 200.0 << 1.8;
    // Its samples stay under the ceiling; its peaks between them do not.
    QTest::newRow("between the samples") << 12000.0 << 1.0;
    QTest::newRow("20 dB over") << 3000.0 << 9.0;
}

void TestPeakLimiter::peaksHeldUnderTheCeiling()
{
    QFETCH(double, frequency);
    QFETCH(double, burst);
    const double ceiling = std::pow(10.0, -1.0 / 20);
    const std::vector<float> frames = Tone(frequency, 0.25, burst);
    QVERIFY(TruePeak(frames) > ceiling);
    bool limited = false;
    const std::vector<float> out = Limited(frames, ceiling, &limited);
    QVERIFY(limited);
    QCOMPARE(out.size(), frames.size());
    const double peak = 20 * std::log10(TruePeak(out));
    QVERIFY2(peak <= -1.0 + 0.05, qPrintable(QString::number(peak)));
    // Before the burst, and a release after it, as it was.
    const std::size_t before = Rate - Rate / 100;
    const auto changed = std::mismatch(out.begin(), out.end(), frames.begin()).first - out.begin();
    QVERIFY(changed >= 2 * std::ptrdiff_t(before));
    const std::size_t after = Rate + Rate / 5 + Rate;
    QVERIFY(std::equal(out.begin() + 2 * std::ptrdiff_t(after), out.end(), frames.begin() + 2 * std::ptrdiff_t(after)));
}

QTEST_GUILESS_MAIN(TestPeakLimiter)
#include "tst_peaklimiter.moc"
