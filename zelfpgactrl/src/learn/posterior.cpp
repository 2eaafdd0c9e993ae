#include "learn/posterior.h"

template void posteriorProbabilities<fastMath>(const zelFilterBank_t&, const CGammaFunction*, const CGammaFunction*,
                                               const float*, const float*, const float*, std::size_t, float*,
                                               float*);
