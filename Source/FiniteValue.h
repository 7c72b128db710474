#pragma once

#include <cmath>

/**
    The value itself when it is a finite number, else the fallback.

    Floats that come from outside (a host's parameter values, its tempo and position, a sample
    rate) can be NaN or infinite. Comparisons with a NaN are all false, so a clamp lets it pass,
    and converting a NaN or an out-of-range value to an integer is undefined behaviour. Inputs
    that may hold such a value go through this once, where they enter.
*/
template <typename FloatType> inline FloatType finiteOr (FloatType value, FloatType fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}
