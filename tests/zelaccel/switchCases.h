#pragma once

// When a channel's processing is active: its own switch and the global
// switch, each on when it is not 0. The one table of the cases, for each
// place that shows the outcome (the process's flag, the enable word, both
// while other threads change the switches).
struct switchCase {
    double on, globalOn;
    bool active;
};

inline constexpr switchCase switchCases[] = {
    {1.0, 1.0, true},  {0.5, 1.0, true},  {0.3, 1.0, true},  {1.0, 0.5, true},
    {0.5, 0.2, true},  {1.0, 0.0, false}, {0.0, 1.0, false}, {0.0, 0.0, false},
};
