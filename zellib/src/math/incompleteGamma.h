// The two building blocks of the incomplete-gamma templates, also used by
// CGammaFunction::uppergamma. Internal to the gamma functions; its tests reach
// them here.
#pragma once

// Power series sum_{n>=0} x^n / (a (a+1) ... (a+n)), to relative tolerance eps
// (at most 100 terms). Asserts "a > 0.0"; "0" when it does not converge.
template <typename T>
T series(T a, T x, T eps);

// Continued fraction h of Q(a, x) by the modified Lentz method, to tolerance
// eps (at most 100 terms); "0" when it does not converge.
template <typename T>
T continuedfraction(T a, T x, T eps);

extern template float series<float>(float, float, float);
extern template double series<double>(double, double, double);
extern template float continuedfraction<float>(float, float, float);
extern template double continuedfraction<double>(double, double, double);
