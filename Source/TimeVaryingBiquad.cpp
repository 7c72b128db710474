#include "TimeVaryingBiquad.h"

#include <cmath>

namespace
{
// The squared imaginary part of the poles of z^2 + a1 z + a2, positive while they are complex.
double squaredPoleImaginary (double a1, double a2)
{
    return a2 - a1 * a1 * 0.25;
}
} // namespace

TimeVaryingBiquad::TimeVaryingBiquad() : coefficients (new Coefficients (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f)) {}

void TimeVaryingBiquad::carryStateTo (const std::array<float, 6>& newDesign) noexcept
{
    jassert (coefficients->getFilterOrder() == 2);

    // Normalised exactly as JUCE's Coefficients normalise the design when it is written.
    const auto a0 = newDesign[3];
    const auto a0Inv = !juce::approximatelyEqual (a0, 0.0f) ? 1.0f / a0 : 0.0f;
    const auto newA1 = (double)(newDesign[4] * a0Inv);
    const auto newA2 = (double)(newDesign[5] * a0Inv);

    const auto* c = coefficients->getRawCoefficients();
    const auto oldA1 = (double)c[3];
    const auto oldA2 = (double)c[4];

    const auto oldSquared = squaredPoleImaginary (oldA1, oldA2);
    const auto newSquared = squaredPoleImaginary (newA1, newA2);

    if (!(oldSquared > 0.0 && newSquared > 0.0 && std::isfinite (oldSquared) && std::isfinite (newSquared)))
        return;

    // With w the poles' imaginary part, (s0, (s1 - a1/2 s0) / w) turns by the poles' angle and
    // shrinks by their radius each sample. Keeping that pair fixed across the change leaves s0,
    // the next output's state, as it is and rescales the rest of s1 to the new design.
    const auto s0 = (double)state[0];
    const auto quadrature = ((double)state[1] - oldA1 * 0.5 * s0) / std::sqrt (oldSquared);
    state[1] = (float)(newA1 * 0.5 * s0 + std::sqrt (newSquared) * quadrature);
}

bool TimeVaryingBiquad::resetIfNotFinite() noexcept
{
    if (std::isfinite (state[0]) && std::isfinite (state[1]))
        return false;

    reset();
    return true;
}
