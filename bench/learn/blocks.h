#pragma once

#include "design/filterBank.h"

#include <random>
#include <vector>

// Band powers as the processor hands them to a learner (before the band
// normalisation): gamma-distributed noise at -40 dB with a signal 30 dB
// louder in the upper half of the bands in about a third of the blocks.
inline std::vector<std::vector<float>> benchBlocks(const zelFilterBank_t& design, unsigned count)
{
    const std::size_t nb = design.lcoeff.size();
    std::mt19937 rng(7);
    std::bernoulli_distribution signal(0.3);
    std::vector<std::vector<float>> blocks(count, std::vector<float>(nb));
    for (auto& block : blocks) {
        const bool loud = signal(rng);
        for (std::size_t i = 0; i < nb; ++i) {
            const double alpha = design.lcoeff[i].alpha;
            const double mean = loud && i < nb / 2 ? 1e-1 : 1e-4;
            std::gamma_distribution<double> power(alpha, mean / alpha);
            block[i] = static_cast<float>(power(rng) / design.pmix[i].K);
        }
    }
    return blocks;
}
