/*
 * Builds the fixed table of parameters the host test expects the plug-in to publish, plus helpers
 * that turn each entry's plain range into the host's normalised values and step counts. makeAll
 * assembles the table, all() builds it once and hands out that one list, and byId and the
 * Parameter methods work on its entries. vst3ParameterIdFor computes, apart from the plug-in's
 * code, the numeric ID the VST3 wrapper gives each ID string, so host-side IDs can be matched
 * against the table.
 */
#include "ExpectedParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>

namespace ExpectedParameters
{
namespace
{
    Parameter boolean (juce::String id, juce::String name, bool defaultOn)
    {
        // A bool spans 0 to 1 with step 0, and its default is stored as exactly 0 or 1.
        return { std::move (id), std::move (name), Kind::boolean, 0.0f, 1.0f, 0.0f, defaultOn ? 1.0f : 0.0f, {} };
    }

    Parameter integer (juce::String id, juce::String name, int minimum, int maximum, int defaultValue)
    {
        // Ints step by 1, so a range of 1 to 16 has 16 values on its grid.
        return { std::move (id), std::move (name), Kind::integer, (float) minimum, (float) maximum, 1.0f, (float) defaultValue, {} };
    }

    Parameter floating (juce::String id, juce::String name, float minimum, float maximum, float step,
                        float defaultValue, juce::String label)
    {
        return { std::move (id), std::move (name), Kind::floating, minimum, maximum, step, defaultValue, std::move (label) };
    }

    // The push order is the order the host must list: four per-lane blocks of 17, then the
    // euclidean trios for all lanes, then 12 global entries, then 64 pattern steps, 156 entries in
    // all.
    std::vector<Parameter> makeAll()
    {
        std::vector<Parameter> list;

        // Only lanes 1 and 2 start enabled; each lane has its own default subdivision.
        const bool enabledByDefault[] = { true, true, false, false };
        // Indexes 0 to 5 into the six subdivision choices.
        const int subdivisionByDefault[] = { 2, 1, 4, 3 };

        for (int lane = 1; lane <= 4; ++lane)
        {
            // IDs come out as "lane3_decay" and names as "Lane 3 Decay"; the trailing underscore
            // and space belong to the prefix.
            const auto id = "lane" + juce::String (lane) + "_";
            const auto name = "Lane " + juce::String (lane) + " ";

            list.push_back (boolean (id + "enabled", name + "Enabled", enabledByDefault[lane - 1]));
            // Choices are written out directly: a range of 0 to 5 in index units, step 0, and the
            // default given as an index.
            list.push_back ({ id + "subdivision", name + "Subdivision", Kind::choice, 0.0f, 5.0f, 0.0f,
                              (float) subdivisionByDefault[lane - 1], {} });
            list.push_back (integer (id + "repeats", name + "Repeats", 1, 16, 4));
            list.push_back (floating (id + "decay", name + "Decay", 0.0f, 100.0f, 0.1f, 90.0f, "%"));
            list.push_back (floating (id + "pitch", name + "Pitch", -12.0f, 12.0f, 0.1f, 0.0f, "st"));
            list.push_back (floating (id + "filter", name + "Filter", -100.0f, 100.0f, 0.1f, 0.0f, {}));
            list.push_back (floating (id + "probability", name + "Probability", 0.0f, 100.0f, 0.1f, 100.0f, "%"));
            list.push_back (floating (id + "volume", name + "Volume", 0.0f, 100.0f, 0.1f, 100.0f, "%"));
            list.push_back (floating (id + "pan", name + "Pan", -100.0f, 100.0f, 0.1f, 0.0f, {}));
            list.push_back (floating (id + "swing", name + "Swing", 0.0f, 100.0f, 0.1f, 0.0f, "%"));
            list.push_back (boolean (id + "pingpong", name + "Ping-Pong", false));
            list.push_back (boolean (id + "reverse", name + "Reverse", false));
            list.push_back (boolean (id + "manual_time_enabled", name + "Manual Time", false));
            list.push_back (boolean (id + "pitch_rand_enabled", name + "Pitch Rand", false));
            list.push_back (floating (id + "pitch_rand_min", name + "Pitch Rand Min", -12.0f, 12.0f, 0.01f, 0.0f, "st"));
            list.push_back (floating (id + "pitch_rand_max", name + "Pitch Rand Max", -12.0f, 12.0f, 0.01f, 0.0f, "st"));
            list.push_back (boolean (id + "pitch_rand_quantize", name + "Pitch Rand Quantize", true));
        }

        // The euclidean entries follow every lane's main block rather than sitting inside it, so
        // moving them would change the listed order.
        for (int lane = 1; lane <= 4; ++lane)
        {
            // No trailing underscore here: the suffixes below carry their own, giving IDs such as
            // "lane2_euclidean_steps".
            const auto id = "lane" + juce::String (lane);
            const auto name = "Lane " + juce::String (lane);

            list.push_back (boolean (id + "_euclidean_enabled", name + " Euclidean", false));
            list.push_back (integer (id + "_euclidean_pulses", name + " Euclidean Pulses", 1, 16, 4));
            list.push_back (integer (id + "_euclidean_steps", name + " Euclidean Steps", 2, 16, 16));
        }

        list.push_back (floating ("tape_saturation", "Tape Saturation", 0.0f, 100.0f, 0.1f, 0.0f, "%"));
        list.push_back (floating ("tape_wow", "Tape Wow", 0.0f, 100.0f, 0.1f, 0.0f, "%"));
        list.push_back (floating ("tape_flutter", "Tape Flutter", 0.0f, 100.0f, 0.1f, 0.0f, "%"));
        list.push_back (floating ("tape_hiss", "Tape Hiss", 0.0f, 100.0f, 0.1f, 0.0f, "%"));
        list.push_back (floating ("tape_rolloff", "Tape Rolloff", 0.0f, 100.0f, 0.1f, 0.0f, "%"));
        list.push_back (floating ("tape_dropout", "Tape Dropout", 0.0f, 100.0f, 0.1f, 0.0f, "%"));
        list.push_back (boolean ("tape_bypass", "Tape Bypass", false));
        list.push_back (boolean ("midi_enabled", "MIDI Trigger", false));
        list.push_back (boolean ("manual_trigger", "Manual Trigger", false));
        list.push_back (boolean ("sequencer_enabled", "Sequencer Enabled", true));
        list.push_back (floating ("mix_dry", "Mix Dry", 0.0f, 100.0f, 0.1f, 50.0f, "%"));
        list.push_back (floating ("mix_wet", "Mix Wet", 0.0f, 100.0f, 0.1f, 100.0f, "%"));

        // Lane-major: all 16 steps of lane 1 come before lane 2, and every step starts on.
        for (int lane = 1; lane <= 4; ++lane)
            for (int step = 1; step <= 16; ++step)
                list.push_back (boolean ("pattern_lane" + juce::String (lane) + "_step" + juce::String (step),
                                         "Lane " + juce::String (lane) + " Step " + juce::String (step), true));

        return list;
    }
}

float Parameter::normalise (float plain) const
{
    // A bool snaps to 0 or 1 at the midpoint, so a plain 0.7 normalises to 1.
    if (kind == Kind::boolean)
        return plain >= 0.5f ? 1.0f : 0.0f;

    // Linear within the range: pitch 6 st over -12..12 gives (6 + 12) / 24 = 0.75, and choice
    // index 3 over 0..5 gives 0.6. Every entry in the table has its maximum above its minimum, so
    // the divisor is never zero.
    return (plain - minimum) / (maximum - minimum);
}

int Parameter::expectedNumSteps() const
{
    switch (kind)
    {
        case Kind::boolean:  return 2;
        case Kind::choice:   return 6;
        case Kind::integer:  break;     // JUCE's int parameters do not call themselves discrete,
        case Kind::floating: break;     // so the wrapper publishes them as continuous
    }

    return juce::AudioProcessor::getDefaultNumParameterSteps();
}

float Parameter::randomNormalisedOnGrid (juce::Random& random) const
{
    switch (kind)
    {
        case Kind::boolean: return random.nextBool() ? 1.0f : 0.0f;
        // nextInt (6) yields an index 0 to 5, and dividing by 5 lands on the same 0, 0.2, ... 1
        // grid that normalise gives for a choice.
        case Kind::choice:  return (float) random.nextInt (6) / 5.0f;
        // The +1 makes the maximum reachable: repeats 1..16 draws 0..15, adds the minimum of 1 and
        // normalises, so 16 maps to 1.
        case Kind::integer: return normalise (minimum + (float) random.nextInt ((int) (maximum - minimum) + 1));
        case Kind::floating: break;
    }

    // Floats count grid points from the step: decay 0..100 at 0.1 gives 1000 steps, so results are
    // k / 1000 for k in 0..1000. lround absorbs the float error in the quotient, which can land
    // just below a whole number.
    const auto steps = (int) std::lround ((maximum - minimum) / step);
    return (float) random.nextInt (steps + 1) / (float) steps;
}

const std::vector<Parameter>& all()
{
    // Built on the first call and reused after, so every caller sees the same entries and
    // references into it stay valid for the run.
    static const auto list = makeAll();
    return list;
}

const Parameter& byId (const juce::String& id)
{
    // Linear scan, matching the ID exactly and case-sensitively.
    for (const auto& parameter : all())
        if (parameter.id == id)
            return parameter;

    // The failure is non-fatal, so the caller carries on with a valid reference to the first
    // entry.
    ADD_FAILURE() << "unknown parameter ID " << id;
    return all().front();
}

juce::uint32 vst3ParameterIdFor (const juce::String& parameterId)
{
    juce::uint32 hash = 0;

    // Unsigned arithmetic wraps modulo 2^32 on its own; for "ab" the hash is 97, then 97 * 31 + 98
    // = 3105.
    for (auto character : parameterId)
        hash = hash * 31u + (juce::uint32) character;

    // Clearing the top bit keeps every result within 0 to 0x7fffffff.
    return hash & 0x7fffffffu;
}
}
