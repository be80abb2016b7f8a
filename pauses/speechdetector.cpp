#include "pauses/speechdetector.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <deque>

using namespace std::chrono;

namespace {

constexpr int FftSize = 512;
constexpr double BinHz = double(SpeechDetector::SampleRate) / FftSize;
// The band a telephone carries: most of what makes speech understood, and
// above mains hum and the low end of a score.
constexpr int FirstBin = int(300 / BinHz + 0.5);
constexpr int LastBin = int(3400 / BinHz);
constexpr milliseconds FrameTime{1000 * SpeechDetector::FrameSamples / SpeechDetector::SampleRate};

// How far above the floor a frame must rise to be heard as more than the bed.
constexpr float AboveFloor = 9;
// Quieter than this is silence, whatever the floor: dither and hiss.
constexpr float QuietestSpeech = -55;
// The floor is the least energy within this many frames (3 s): longer than
// the words between two breaths, so the bed shows between them.
constexpr std::size_t FloorReach = 150;
// A voice's harmonics make a peaked spectrum; noise's is flat.
constexpr float FlattestVoice = 0.3F;
// Share of the band in one peak above which a frame is a single tone.
constexpr float ToneShare = 0.9F;
// Speech frames closer than a breath (300 ms) are one stretch.
constexpr std::size_t Breath = 15;
// A stretch needs this much voice (100 ms): a click or a knock is not speech.
constexpr std::size_t LeastVoice = 5;
// Quiet consonants before and after the voiced part are taken in up to here.
constexpr std::size_t ConsonantReach = 15;

// An iterative radix-2 FFT of one fixed size; its tables are made once.
class Fft
{
public:
    Fft() : m_twiddles(FftSize / 2), m_reversed(FftSize)
    {
        for (int k = 0; k < FftSize / 2; ++k)
            m_twiddles[k] = std::polar(1.0F, float(-2 * M_PI * k / FftSize));
        int bits = 0;
        while ((1 << bits) < FftSize)
            ++bits;
        for (int i = 0; i < FftSize; ++i) {
            int r = 0;
            for (int b = 0; b < bits; ++b)
                r |= ((i >> b) & 1) << (bits - 1 - b);
            m_reversed[i] = r;
        }
    }

    void transform(std::vector<std::complex<float>> &data) const
    {
        for (int i = 0; i < FftSize; ++i) {
            if (i < m_reversed[i])
                std::swap(data[i], data[m_reversed[i]]);
        }
        for (int size = 2; size <= FftSize; size *= 2) {
            const int step = FftSize / size;
            for (int start = 0; start < FftSize; start += size) {
                for (int k = 0; k < size / 2; ++k) {
                    const std::complex<float> odd = m_twiddles[k * step] * data[start + k + size / 2];
                    data[start + k + size / 2] = data[start + k] - odd;
                    data[start + k] += odd;
                }
            }
        }
    }

private:
    std::vector<std::complex<float>> m_twiddles;
    std::vector<int> m_reversed;
};

const Fft &TheFft()
{
    static const Fft fft;
    return fft;
}

milliseconds FrameStart(std::size_t frame)
{
    return FrameTime * std::int64_t(frame);
}

// The least of values[i - before .. i + after], for every i.
std::vector<float> RunningMinimum(const std::vector<float> &values, std::size_t before, std::size_t after)
{
    std::vector<float> minima(values.size());
    std::deque<std::size_t> candidates; // indices, values rising
    std::size_t next = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        for (; next < values.size() && next <= i + after; ++next) {
            while (!candidates.empty() && values[candidates.back()] >= values[next])
                candidates.pop_back();
            candidates.push_back(next);
        }
        while (candidates.front() + before < i)
            candidates.pop_front();
        minima[i] = values[candidates.front()];
    }
    return minima;
}

// The bed under each frame: the least energy in the seconds before it, or in
// those after it, whichever is higher. A bed that starts or stops (music
// fading in, silence at a scene change or at the end) then lifts the floor on
// its own side, instead of a silence nearby pulling it under the bed.
// Near the start or the end of the sound, only the side that is all there
// counts: a few frames of a voice say nothing of the bed.
std::vector<float> Floor(const std::vector<float> &energies)
{
    std::vector<float> floor = RunningMinimum(energies, FloorReach, 0);
    const std::vector<float> ahead = RunningMinimum(energies, 0, FloorReach);
    const std::size_t count = floor.size();
    for (std::size_t i = 0; i < count; ++i) {
        const bool behindWhole = i >= FloorReach;
        const bool aheadWhole = i + FloorReach < count;
        if (behindWhole == aheadWhole)
            floor[i] = behindWhole ? std::max(floor[i], ahead[i]) : std::min(floor[i], ahead[i]);
        else if (aheadWhole)
            floor[i] = ahead[i];
    }
    return floor;
}

} // namespace

SpeechDetector::SpeechDetector() : m_window(FrameSamples), m_spectrum(FftSize)
{
    for (int n = 0; n < FrameSamples; ++n)
        m_window[n] = float(0.5 - 0.5 * std::cos(2 * M_PI * n / (FrameSamples - 1)));
}

void SpeechDetector::feed(const qint16 *samples, std::size_t count)
{
    m_samples += count;
    while (count > 0) {
        const std::size_t taken = std::min(count, m_pending.size() - m_pendingCount);
        for (std::size_t i = 0; i < taken; ++i)
            m_pending[m_pendingCount + i] = float(samples[i]) / 32768;
        m_pendingCount += taken;
        samples += taken;
        count -= taken;
        if (m_pendingCount == m_pending.size()) {
            analyseFrame();
            m_pendingCount = 0;
        }
    }
}

milliseconds SpeechDetector::heard() const
{
    return milliseconds(qint64(m_samples) * 1000 / SampleRate);
}

void SpeechDetector::analyseFrame()
{
    std::vector<std::complex<float>> &spectrum = m_spectrum;
    std::fill(spectrum.begin(), spectrum.end(), 0.0F);
    float windowPower = 0;
    for (int n = 0; n < FrameSamples; ++n) {
        spectrum[n] = m_pending[n] * m_window[n];
        windowPower += m_window[n] * m_window[n];
    }
    TheFft().transform(spectrum);
    std::array<float, LastBin + 1> power{};
    double total = 0;
    double logSum = 0;
    for (int k = FirstBin; k <= LastBin; ++k) {
        power[k] = std::norm(spectrum[k]) + 1e-12F;
        total += power[k];
        logSum += std::log(power[k]);
    }
    constexpr int bins = LastBin - FirstBin + 1;
    double peak = 0;
    for (int k = FirstBin; k <= LastBin; ++k) {
        double around = 0;
        for (int j = std::max(FirstBin, k - 3); j <= std::min(LastBin, k + 3); ++j)
            around += power[j];
        peak = std::max(peak, around);
    }
    // Parseval over the band, against a full-scale sine's mean square of 1/2.
    const double meanSquare = 2 * total / (double(FftSize) * windowPower);
    Frame frame;
    frame.energy = float(10 * std::log10(meanSquare / 0.5 + 1e-12));
    const double flatness = std::exp(logSum / bins) / (total / bins);
    frame.voiceLike = flatness < FlattestVoice && peak < ToneShare * total;
    m_frames.push_back(frame);
}

std::vector<SpeechStretch> SpeechDetector::finish()
{
    if (m_pendingCount > 0) {
        std::fill(m_pending.begin() + m_pendingCount, m_pending.end(), 0.0F);
        analyseFrame();
        m_pendingCount = 0;
    }
    std::vector<float> energies(m_frames.size());
    std::transform(m_frames.begin(), m_frames.end(), energies.begin(), [](const Frame &f) { return f.energy; });
    const std::vector<float> floor = Floor(energies);
    std::vector<bool> loud(m_frames.size());
    for (std::size_t i = 0; i < m_frames.size(); ++i)
        loud[i] = energies[i] > floor[i] + AboveFloor && energies[i] > QuietestSpeech;

    // Frame ranges [first, last) of speech, each grown from voiced frames.
    struct Run
    {
        std::size_t first;
        std::size_t last;
        std::size_t voiced;
    };
    std::vector<Run> runs;
    for (std::size_t i = 0; i < m_frames.size(); ++i) {
        if (!loud[i] || !m_frames[i].voiceLike)
            continue;
        if (!runs.empty() && i <= runs.back().last + Breath) {
            runs.back().last = i + 1;
            ++runs.back().voiced;
        } else {
            runs.push_back({i, i + 1, 1});
        }
    }
    std::vector<SpeechStretch> stretches;
    for (Run run : runs) {
        if (run.voiced < LeastVoice)
            continue;
        for (std::size_t reach = 0; reach < ConsonantReach && run.first > 0 && loud[run.first - 1]; ++reach)
            --run.first;
        for (std::size_t reach = 0; reach < ConsonantReach && run.last < loud.size() && loud[run.last]; ++reach)
            ++run.last;
        const SpeechStretch stretch{FrameStart(run.first), std::min(FrameStart(run.last), heard())};
        if (!stretches.empty() && stretch.start <= stretches.back().end + FrameStart(Breath))
            stretches.back().end = stretch.end;
        else
            stretches.push_back(stretch);
    }
    m_frames.clear();
    return stretches;
}
