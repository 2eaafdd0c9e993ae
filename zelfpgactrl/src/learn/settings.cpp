/*
 * Sets one group's bias or attenuation and re-derives G (the group mean for bias, the deepest
 * group for attenuation), rebasing the offsets to it; spreadGroups then interpolates the group
 * values across the bands.
 */
#include "learn/settings.h"

#include <cmath>
#include <cstddef>

double clampRange(double x, double lo, double hi)
{
    if (x > hi)
        return hi;
    if (x <= lo)
        return lo;
    return x;
}

void setGroupBias(double& G, std::array<double, bandGroups>& offsets, int g, double x)
{
    const double xc = clampRange(x, biasMin, biasMax);
    // Sums the group values with g's replaced by xc; their mean becomes G, and each offset is
    // rebased to it.
    double sum = xc;
    for (std::size_t k = 0; k < bandGroups; ++k) {
        if (k != static_cast<std::size_t>(g))
            sum += G + offsets[k];
    }
    const double mean = sum * (1.0 / bandGroups);
    for (std::size_t k = 0; k < bandGroups; ++k)
        offsets[k] = k == static_cast<std::size_t>(g) ? xc - mean : G + offsets[k] - mean;
    G = mean;
}

void setGroupAtten(double& G, std::array<double, bandGroups>& offsets, int g, double x)
{
    const double xc = clampRange(x, attenMin, attenMax);
    // d is measured from the old G; when it is negative, every offset is lifted by -d.
    const double d = xc - G;
    offsets[g] = d;
    if (d < 0.0) {
        // Deeper than the channel-wide value: that becomes the new reference.
        G = xc;
        for (double& o : offsets)
            o -= d;
    }
    // Starting at 20, the width of attenMin..attenMax, bounds the search.
    double m = 20.0;
    for (double o : offsets)
        m = o < m ? o : m;
    // If group g was the only one at offset 0 under G = -10 and is set to -6, then d = 4; if 4 is
    // now the smallest offset, G becomes -6 and every offset drops by 4.
    if (m > 0.0) {
        // No group at the reference any more: lift it to the deepest group.
        G += m;
        for (double& o : offsets)
            o -= m;
    }
}

void spreadGroups(double G, const std::array<double, bandGroups>& offsets, double lo, double hi, std::vector<float>& target)
{
    // Control points at positions 0..bandGroups + 1: the outer groups
    // repeated at the ends.
    double points[bandGroups + 2];
    points[0] = clampRange(G + offsets[0], lo, hi);
    for (std::size_t k = 1; k <= bandGroups; ++k)
        points[k] = clampRange(G + offsets[k - 1], lo, hi);
    points[bandGroups + 1] = clampRange(G + offsets[bandGroups - 1], lo, hi);

    const std::size_t n = target.size();
    const double h = static_cast<double>(bandGroups) / static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Band i sits at position 0.5 + (i + 0.5) h: the integer part picks the left control point
        // and the fraction weights the right one, so bands beyond the outer centres blend two
        // equal end points.
        const double l = 0.5 + 0.5 * h + static_cast<double>(i) * h;
        const int k = static_cast<int>(l);
        const double f = std::fmod(l, 1.0);
        target[n - 1 - i] = static_cast<float>((1.0 - f) * points[k] + f * points[k + 1]);
    }
}
