// The bounds of the fast continued fraction, shared by CGammaFunction and the
// batched lowergamma. Internal to the gamma functions.
#pragma once

// FPMIN of the fast continued fraction and its reciprocal, fixed for the
// process by the eps of the first evaluation (every object of the system has
// the same eps); the reciprocal once, not a division per evaluation.
struct fastBounds {
    float fpmin;
    float inverse;  // 1 / fpmin
};

// Defined beside CGammaFunction.
const fastBounds& fractionBounds(float eps);
