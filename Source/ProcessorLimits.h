#pragma once

/**
    The sample rates the processor plays at.

    A host hands prepareToPlay() whatever rate it likes, and a VST3 host any double at all: zero,
    a negative rate, NaN, a few hertz or a gigahertz. The range holds every rate that hosts and
    audio interfaces offer, from 8 kHz telephone audio up to 768 kHz. Outside it the processor
    sets nothing up for the rate and passes its input through unchanged until a preparation at a
    rate inside it.
*/
namespace ProcessorLimits
{
constexpr double lowestSampleRate = 8000.0;
constexpr double highestSampleRate = 768000.0;

/** False for NaN too, which no comparison lets through. */
constexpr bool isSupportedSampleRate (double sampleRate) noexcept
{
    return sampleRate >= lowestSampleRate && sampleRate <= highestSampleRate;
}
} // namespace ProcessorLimits
