#pragma once
// Generated test material at 48 kHz, seeded and repeatable.
#include <cmath>
#include <random>
#include <vector>

namespace testSignals {

constexpr double rate = 48000.0;
constexpr double pi = 3.14159265358979323846;

// White Gaussian noise of the given RMS.
inline std::vector<float> whiteNoise(size_t samples, double rms, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0.0, rms);
    std::vector<float> x(samples);
    for (auto& v : x)
        v = float(normal(random));
    return x;
}

// Noise heavier towards low frequencies (white through a one-pole low-pass,
// plus a little white), scaled to the given RMS; optionally its level swings
// slowly by ±depthDb with the given period.
inline std::vector<float> colouredNoise(size_t samples, double rms, unsigned seed, double depthDb = 0.0,
                                        double periodSeconds = 1.0)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<float> x(samples);
    double low = 0.0;
    for (size_t n = 0; n < samples; ++n) {
        const double w = normal(random);
        low = 0.95 * low + 0.05 * w;
        const double swing = std::pow(10.0, depthDb / 20.0 * std::sin(2 * pi * n / (rate * periodSeconds)));
        // 0.05 / sqrt(1 - 0.95^2) = 0.16: the low-pass part's RMS; about equal parts.
        x[n] = float(rms / std::sqrt(2.0) * (low / 0.16 + w) * swing);
    }
    return x;
}

// A speech-like signal: talk spurts of voiced syllables (harmonics of a
// gliding pitch shaped by two moving formants, with a sin² envelope at about
// 4 syllables per second) separated by pauses. talking(n) says which samples
// belong to a spurt.
struct SpeechLike {
    std::vector<float> samples;
    std::vector<bool> talking;
};

inline SpeechLike speechLike(size_t samples, double rms, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    SpeechLike s { std::vector<float>(samples, 0.0f), std::vector<bool>(samples, false) };
    size_t n = size_t(rate * 0.8);
    while (n < samples) {
        const size_t spurt = size_t(rate * (1.2 + 0.8 * uniform(random)));
        const double f0 = 100.0 + 80.0 * uniform(random);
        const double f1 = 500.0 + 300.0 * uniform(random), f2 = 1200.0 + 1000.0 * uniform(random);
        const double syllables = 3.5 + uniform(random);
        double phase = 0.0;
        for (size_t i = 0; i < spurt && n + i < samples; ++i) {
            const double t = i / rate;
            const double pitch = f0 * (1.0 + 0.1 * std::sin(2 * pi * 0.7 * t));
            phase += 2 * pi * pitch / rate;
            const double env = std::pow(std::sin(pi * syllables * t), 2);
            const double formant1 = f1 * (1.0 + 0.3 * std::sin(2 * pi * syllables * t / 2));
            const double formant2 = f2 * (1.0 + 0.2 * std::cos(2 * pi * syllables * t / 3));
            double v = 0.0;
            for (int h = 1; h * pitch < 5000.0; ++h) {
                const double f = h * pitch;
                const double a = std::exp(-std::pow((f - formant1) / 150.0, 2)) +
                                 0.5 * std::exp(-std::pow((f - formant2) / 250.0, 2)) + 0.02;
                v += a * std::sin(h * phase);
            }
            s.samples[n + i] = float(env * v);
            s.talking[n + i] = true;
        }
        n += spurt + size_t(rate * (0.8 + 0.8 * uniform(random)));
    }
    double power = 0.0;
    size_t count = 0;
    for (size_t i = 0; i < samples; ++i)
        if (s.talking[i]) {
            power += double(s.samples[i]) * s.samples[i];
            ++count;
        }
    const double scale = count > 0 ? rms / std::sqrt(power / count) : 0.0;
    for (auto& v : s.samples)
        v = float(v * scale);
    return s;
}

} // namespace testSignals
