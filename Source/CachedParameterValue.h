#pragma once

#include "FiniteValue.h"

#include <atomic>

/**
    The audio path's handle on one parameter: the address of the plain value that the parameter
    tree keeps in an atomic, and the parameter's default.

    A parameter refuses a value that is not a finite number, and a restored state brings none into
    the tree, so the plain values are numbers whichever way they were set. The atomics themselves
    are open to anyone who holds the tree, though, and the audio path turns these values into
    counts, indices and gains, where a NaN is undefined behaviour or silences the output. So the
    processor checks what it reads: through get(), a value that is not a finite number counts as
    the parameter's default. Reading takes no lock and allocates nothing.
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
