#pragma once

#include "pauses/speechstretch.h"

#include <QtGlobal>
#include <array>
#include <chrono>
#include <complex>
#include <cstddef>
#include <vector>

// Finds where a programme's sound holds speech: 16 kHz mono samples in,
// stretches of speech out. Works on 20 ms frames: the energy of the voice's
// band (300-3400 Hz) against the sound's own floor, the least band energy
// in the few seconds before or after (the higher of the two), so that a
// steady bed of music, hum or noise is not taken for a voice however loud
// it is; a frame that is
// noise-like (flat spectrum) or a single tone does not start speech. Frames
// of speech closer than a short breath are one stretch; a click is none.
class SpeechDetector
{
public:
    static constexpr int SampleRate = 16000;
    static constexpr int FrameSamples = SampleRate / 50;

    SpeechDetector();

    // More of the sound; any count, in order.
    void feed(const qint16 *samples, std::size_t count);
    // How much sound has been fed.
    std::chrono::milliseconds heard() const;
    // The stretches of speech in all the sound fed, in order; the detector
    // is spent.
    std::vector<SpeechStretch> finish();

private:
    struct Frame
    {
        float energy = 0; // dB below a full-scale sine
        bool voiceLike = false;
    };

    void analyseFrame();

    std::array<float, FrameSamples> m_pending{};
    std::size_t m_pendingCount = 0;
    std::size_t m_samples = 0;
    std::vector<Frame> m_frames;
    std::vector<float> m_window;
    std::vector<std::complex<float>> m_spectrum;
};
