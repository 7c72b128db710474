#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

/**
    A second-order IIR section whose design may move while it runs.

    While its design stands still it is JUCE's juce::dsp::IIR::Filter for a second-order set:
    the same transposed direct form II, with the same float operations in the same order, so it
    sounds bit for bit like JUCE's filter with the same coefficients.

    A new design must come in through carryStateTo() before it is written into the coefficients.
    Writing new coefficients over a running direct-form state is what makes a filter that is
    stable at every setting unstable under fast automation: the state holds the old design's
    mix of past inputs and outputs, and alternating two designs every few samples can pump it up
    without bound. carryStateTo() instead keeps the state fixed in coordinates where every design
    is a damped rotation (the coupled form of its two complex poles r e^(+-j phi)). There, one
    sample shrinks the free part of the state by the pole radius r < 1 whatever the design, so
    no sequence of designs can make it grow: with inputs of at most U, the state stays within
    max over the designs of |B| U / (1 - r), where B is the input vector in those coordinates.
    The first coordinate is the direct-form state that forms the next output, so the output
    continues without a step at the change.

    A design whose poles are real has no rotation to keep; such a change leaves the state as it
    is, as JUCE's filter would.

    Like JUCE's filter it does no locking: the coefficients may be shared by several filters that
    run on one thread.
*/
class TimeVaryingBiquad
{
public:
    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    /** Starts as a second-order pass-through with its own coefficient set. */
    TimeVaryingBiquad();

    /** The design in use, in JUCE's normalised order b0, b1, b2, a1, a2. It may be shared with
        other filters; a new design is written into it only after every filter that shares it
        has carried its state (carryStateTo). */
    Coefficients::Ptr coefficients;

    /** Clears the state. */
    void reset() noexcept { state = {}; }

    /** Moves the state from the design in coefficients to newDesign (unnormalised b0, b1, b2,
        a0, a1, a2, as JUCE's ArrayCoefficients make it), without touching the coefficients. */
    void carryStateTo (const std::array<float, 6>& newDesign) noexcept;

    /** Clears a state that is no longer a finite number (after a non-finite or huge input), so
        that the filter recovers instead of giving NaN for as long as it runs. Returns true when
        it had to. */
    bool resetIfNotFinite() noexcept;

    /** Filters one sample. The arithmetic is JUCE's IIR::Filter<float>::processSample, term for
        term, which is what keeps a steady design's output identical to it. */
    float processSample (float sample) noexcept
    {
        const auto* c = coefficients->getRawCoefficients();
        const auto output = (c[0] * sample) + state[0];
        state[0] = (c[1] * sample) - (c[3] * output) + state[1];
        state[1] = (c[2] * sample) - (c[4] * output);
        return output;
    }

private:
    std::array<float, 2> state{};

    JUCE_LEAK_DETECTOR (TimeVaryingBiquad)
};
