#pragma once

// One band's learned statistics: probability-weighted sums over past blocks,
// smoothed, for the noise class and the signal class. n1/d is the class's
// mean log band power. The preset store keeps 40 of these per channel.
struct LearnedStats {
    float n1Noise;   // sum of P(noise) * ln y
    float dNoise;    // sum of P(noise)
    float n1Signal;  // sum of P(signal) * ln y
    float dSignal;   // sum of P(signal)
};
