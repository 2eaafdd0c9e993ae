/*
 * Compiles the fastMath form of posteriorStep once.
 */
#include "learn/posterior.h"

template void posteriorStep<fastMath>(const zelFilterBank_t&, const posteriorBands&);
