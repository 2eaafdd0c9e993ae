#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <vector>

// Upper bound of the band count: the FPGA's band windows have 64 positions.
// The real-time steps keep their per-band scratch arrays of this size on the
// stack.
constexpr std::size_t maxBands = 64;

// The band groups of the user's settings and of the group readings: group g
// (0 the lowest frequencies) holds bands bandGroupEdges[g + 1] up to
// bandGroupEdges[g] - 1; band 0 is the highest frequency.
constexpr std::size_t bandGroups = 6;
constexpr std::array<std::size_t, bandGroups + 1> bandGroupEdges = {40, 34, 27, 20, 13, 6, 0};

// One value per band, nb <= maxBands of them: the shape in which every step
// of the learner takes its band state. A view; it owns nothing. Empty when
// default-constructed, for the parts of a step's bands a caller leaves out.
template <typename T>
class bandSpan {
public:
    bandSpan() : values(nullptr), count(0) {}
    bandSpan(T* values, std::size_t count) : values(values), count(count) { assert(count <= maxBands); }
    template <typename U>
    bandSpan(std::vector<U>& v) : bandSpan(v.data(), v.size())
    {
    }
    template <typename U>
    bandSpan(const std::vector<U>& v) : bandSpan(v.data(), v.size())
    {
    }
    template <typename U>
    bandSpan(const bandSpan<U>& other) : bandSpan(other.data(), other.size())
    {
    }

    T* data() const { return values; }
    std::size_t size() const { return count; }
    T& operator[](std::size_t i) const { return values[i]; }

private:
    T* values;
    std::size_t count;
};
