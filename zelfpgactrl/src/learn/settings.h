#pragma once

#include "learn/bands.h"

#include <array>
#include <vector>

// Bias and attenuation are each held as a channel-wide value G plus one
// offset per band group (bandGroups of them, group 0 the lowest frequencies).

constexpr double biasMin = -10.0;
constexpr double biasMax = 10.0;
constexpr double attenMin = -20.0;
constexpr double attenMax = 0.0;

// x limited to lo..hi: above hi gives hi, at or below lo gives lo.
double clampRange(double x, double lo, double hi);

// Sets group g's bias to x (clamped) and makes G the mean of the group
// values, so that the offsets sum to 0 again.
void setGroupBias(double& G, std::array<double, bandGroups>& offsets, int g, double x);

// Sets group g's attenuation to x (clamped) and makes G the deepest group
// value, so that every offset is >= 0 and one of them 0.
void setGroupAtten(double& G, std::array<double, bandGroups>& offsets, int g, double x);

// Spreads the group values G + offset (each clamped to lo..hi) over the
// bands of target: linear between uniformly placed group centres, flat
// beyond the outer ones; target[0] is the highest-frequency band.
void spreadGroups(double G, const std::array<double, bandGroups>& offsets, double lo, double hi, std::vector<float>& target);
