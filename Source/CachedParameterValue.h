#pragma once

#include "FiniteValue.h"

#include <atomic>

/**
    The audio path's handle on one parameter: the address of the plain value that the parameter
    tree keeps in an atomic, and the parameter's default.

    A host may hand a parameter a NaN; JUCE's wrapper and parameter classes pass it on, and the
    tree then holds it as the plain value. Read through get(), any value that is not a finite
    number counts as the parameter's default, so neither the engine nor the mix ever sees one.
    Reading takes no lock and allocates nothing.
*/
class CachedParameterValue
{
public:
    CachedParameterValue() = default;

    CachedParameterValue (const std::atomic<float>* valueToRead, float defaultPlainValue) noexcept
        : value (valueToRead), defaultValue (defaultPlainValue)
    {
    }

    /** The plain value (percent, semitones, count, choice index or 0/1), always a finite number. */
    float get() const noexcept { return finiteOr (value->load (std::memory_order_relaxed), defaultValue); }

private:
    const std::atomic<float>* value = nullptr;
    float defaultValue = 0.0f;
};
