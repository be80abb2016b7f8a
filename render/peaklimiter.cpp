#include "render/peaklimiter.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr int Channels = PeakLimiter::Channels;
// The interpolator between frames k and k+1 reads frames k-5 to k+6.
constexpr int Half = 6;
constexpr int Taps = 2 * Half;
constexpr int Phases = 4;
// Frames measured together: a stretch whose samples cannot reach the
// highest peak so far is not interpolated at all.
constexpr std::size_t Stretch = 32;

double Sinc(double x)
{
    return x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
}

// The points between two frames, at a quarter, a half and three quarters,
// each from Taps frames around them: windowed sinc, unity at DC.
struct Interpolator
{
    std::array<std::array<float, Taps>, Phases - 1> taps{};
    // No interpolated point is louder than the loudest frame around it
    // times this.
    float bound = 1.0f;

    Interpolator()
    {
        for (int p = 1; p < Phases; ++p) {
            double sum = 0;
            double absolute = 0;
            std::array<double, Taps> raw{};
            for (int j = 0; j < Taps; ++j) {
                const double x = double(p) / Phases - (j - Half + 1);
                const double window = 0.5 + 0.5 * std::cos(M_PI * x / (Half + 0.5));
                raw[std::size_t(j)] = Sinc(x) * window;
                sum += raw[std::size_t(j)];
            }
            for (int j = 0; j < Taps; ++j) {
                taps[std::size_t(p - 1)][std::size_t(j)] = float(raw[std::size_t(j)] / sum);
                absolute += std::abs(raw[std::size_t(j)] / sum);
            }
            bound = std::max(bound, float(absolute));
        }
    }
};

const Interpolator &Filter()
{
    static const Interpolator filter;
    return filter;
}

} // namespace

PeakLimiter::PeakLimiter(double ceiling, int sampleRate, Output output)
    : m_ceiling(float(ceiling)),
      m_lookAhead(std::max<std::size_t>(std::size_t(LookAheadSeconds * sampleRate), Half)),
      m_release(1.0 - std::exp(-1.0 / (ReleaseSeconds * sampleRate))),
      m_output(std::move(output))
{
}

void PeakLimiter::push(const float *frames, std::size_t count)
{
    m_frames.insert(m_frames.end(), frames, frames + count * Channels);
    m_need.insert(m_need.end(), count, 1.0f);
    const std::size_t available = m_start + m_need.size();
    if (available >= m_measured + Half)
        measure(available - Half);
    if (m_measured >= m_emitted + m_lookAhead)
        letOut(m_measured - m_lookAhead - m_emitted);
}

void PeakLimiter::finish()
{
    const std::size_t total = m_start + m_need.size();
    // Silence after the end, for the look-ahead and the interpolator.
    const std::vector<float> silence((m_lookAhead + Half) * Channels, 0.0f);
    m_frames.insert(m_frames.end(), silence.begin(), silence.end());
    m_need.insert(m_need.end(), m_lookAhead + Half, 1.0f);
    measure(m_start + m_need.size() - Half);
    if (total > m_emitted)
        letOut(total - m_emitted);
}

void PeakLimiter::measure(std::size_t until)
{
    const Interpolator &filter = Filter();
    // A frame before the first one is silence.
    const auto sample = [this](std::ptrdiff_t frame, int channel) {
        return frame < std::ptrdiff_t(m_start) ? 0.0f
                                               : m_frames[std::size_t(frame - std::ptrdiff_t(m_start)) * Channels
                                                          + std::size_t(channel)];
    };
    for (std::size_t from = m_measured; from < until; from += Stretch) {
        const std::size_t to = std::min(from + Stretch, until);
        float loudest = 0;
        const std::size_t first = std::max(from, m_start + Half - 1) - (Half - 1);
        for (std::size_t i = (first - m_start) * Channels; i < (to + Half - m_start) * Channels; ++i)
            loudest = std::max(loudest, std::abs(m_frames[i]));
        if (loudest * filter.bound <= float(m_truePeak))
            continue;
        for (std::size_t k = from; k < to; ++k) {
            float peak = 0;
            for (int c = 0; c < Channels; ++c) {
                peak = std::max(peak, std::abs(sample(std::ptrdiff_t(k), c)));
                for (const auto &taps : filter.taps) {
                    float point = 0;
                    for (int j = 0; j < Taps; ++j)
                        point += taps[std::size_t(j)] * sample(std::ptrdiff_t(k) + j + 1 - Half, c);
                    peak = std::max(peak, std::abs(point));
                }
            }
            m_truePeak = std::max(m_truePeak, double(std::min(peak, m_ceiling)));
            if (peak <= m_ceiling)
                continue;
            // Every frame the interpolator reads for these points comes
            // down alike, so the points come down as much.
            m_limited = true;
            const float need = m_ceiling / peak;
            const std::size_t low = std::max(k + 1, m_emitted + Half) - Half;
            for (std::size_t f = low; f <= k + Half; ++f)
                m_need[f - m_start] = std::min(m_need[f - m_start], need);
        }
    }
    m_measured = std::max(m_measured, until);
}

void PeakLimiter::letOut(std::size_t count)
{
    const std::size_t at = m_emitted - m_start;
    const std::size_t window = std::min(count + m_lookAhead, m_need.size() - at);
    const float lowest = *std::min_element(m_need.begin() + std::ptrdiff_t(at), m_need.begin() + std::ptrdiff_t(at + window));
    if (lowest == 1.0f && m_gain == 1.0) {
        m_output(m_frames.data() + at * Channels, count);
    } else {
        // Down in a straight line to each frame's need, ending on it: the
        // lowest of the lines from the frames ahead.
        const float step = 1.0f / float(m_lookAhead);
        m_envelope.resize(window);
        m_envelope[window - 1] = m_need[at + window - 1];
        for (std::size_t i = window - 1; i-- > 0;)
            m_envelope[i] = std::min(m_need[at + i], m_envelope[i + 1] + step);
        m_out.resize(count * Channels);
        for (std::size_t i = 0; i < count; ++i) {
            m_gain = std::min(double(m_envelope[i]), m_gain + (1.0 - m_gain) * m_release);
            // Back to full a step of -100 dB before the curve gets there.
            if (m_gain > 0.99999 && m_envelope[i] == 1.0f)
                m_gain = 1.0;
            const float gain = float(m_gain);
            m_out[i * Channels] = m_frames[(at + i) * Channels] * gain;
            m_out[i * Channels + 1] = m_frames[(at + i) * Channels + 1] * gain;
        }
        m_output(m_out.data(), count);
    }
    m_emitted += count;
    // What the interpolator still reads before the next frame to let out.
    const std::size_t keep = std::max(m_emitted, m_start + Half) - Half;
    if (keep > m_start) {
        m_frames.erase(m_frames.begin(), m_frames.begin() + std::ptrdiff_t((keep - m_start) * Channels));
        m_need.erase(m_need.begin(), m_need.begin() + std::ptrdiff_t(keep - m_start));
        m_start = keep;
    }
}
