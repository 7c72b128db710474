#pragma once

#include "TestSignal.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iomanip>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

/**
    What the processor tests and the VST3 host tests share for values that are not numbers: a busy
    set-up of the plug-in, the hostile values and play-head fields, and the two plays that judge
    the plug-in's answer to them. Each side brings its own way of making an instance play a block.

    Two instances play side by side, fed the same input (TestSignal) and the same host positions. One of them
    meets the hostile input; the other never does and shows what the first should sound like.
*/
namespace HostileInput
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr double tempo = 120.0;

    // Test inputs stay within 1; dry plus wet at full level and a little filter overshoot stay
    // well below this.
    constexpr float outputBound = 4.0f;

    using Buffer = juce::AudioBuffer<float>;
    using BufferPair = std::pair<Buffer, Buffer>;
    using Position = juce::AudioPlayHead::PositionInfo;
    using Settings = std::vector<std::pair<juce::String, float>>;

    /** Plain values (percent, semitones, index, 0/1) by parameter ID. All four lanes burst on the
        host's grid, each with its own subdivision, pitch, pan and modes (random pitch drawn from a
        single value, so that two instances stay alike), one in Euclidean mode, and the tape stage
        is on with roll-off. Every other step is off, so each burst plays a second, decayed repeat
        before the next trigger. Drop-outs stay off, and hiss may: both are random. */
    inline Settings busySettings (bool withHiss)
    {
        Settings s {
            { "sequencer_enabled", 1.0f }, { "midi_enabled", 0.0f }, { "manual_trigger", 0.0f },
            { "mix_dry", 60.0f }, { "mix_wet", 80.0f },
            { "tape_bypass", 0.0f }, { "tape_saturation", 40.0f }, { "tape_wow", 30.0f }, { "tape_flutter", 30.0f },
            { "tape_hiss", withHiss ? 10.0f : 0.0f }, { "tape_rolloff", 50.0f }, { "tape_dropout", 0.0f },
            { "lane4_euclidean_enabled", 1.0f }, { "lane4_euclidean_pulses", 7.0f }, { "lane4_euclidean_steps", 14.0f },
        };

        struct Lane { float subdivision, pitch, pan, swing, pingPong, reverse, randomPitch, randomOffset; };
        const Lane lanes[] {
            { 2.0f,  5.0f, -40.0f,  0.0f, 0.0f, 0.0f, 0.0f,  0.0f },
            { 3.0f, -7.0f,  30.0f, 30.0f, 1.0f, 0.0f, 0.0f,  0.0f },
            { 5.0f,  0.0f,   0.0f,  0.0f, 0.0f, 1.0f, 1.0f,  4.0f },
            { 2.0f,  3.0f,  60.0f, 10.0f, 0.0f, 0.0f, 1.0f, -5.0f },
        };

        for (int n = 1; n <= 4; ++n)
        {
            const auto& lane = lanes[n - 1];
            const auto prefix = "lane" + juce::String (n) + "_";
            const std::pair<const char*, float> values[] {
                { "enabled", 1.0f }, { "subdivision", lane.subdivision }, { "repeats", 16.0f }, { "decay", 80.0f },
                { "volume", 90.0f }, { "probability", 100.0f }, { "pitch", lane.pitch }, { "pan", lane.pan },
                { "swing", lane.swing }, { "pingpong", lane.pingPong }, { "reverse", lane.reverse },
                { "pitch_rand_enabled", lane.randomPitch }, { "pitch_rand_min", lane.randomOffset },
                { "pitch_rand_max", lane.randomOffset }, { "pitch_rand_quantize", 1.0f },
            };

            for (const auto& [suffix, value] : values)
                s.push_back ({ prefix + suffix, value });

            if (n < 4)
                for (int step = 2; step <= 16; step += 2)
                    s.push_back ({ "pattern_lane" + juce::String (n) + "_step" + juce::String (step), 0.0f });
        }

        return s;
    }

    inline std::string describe (float value)
    {
        std::ostringstream text;
        text << std::setprecision (9) << value;
        return text.str();
    }

    /** The first sample that is not a finite number or lies beyond the bound; empty when none. */
    inline std::string findBadSample (const Buffer& buffer)
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (const auto x = buffer.getSample (channel, i); ! std::isfinite (x) || std::abs (x) > outputBound)
                    return "channel " + std::to_string (channel) + ", sample " + std::to_string (i) + " is " + describe (x);

        return {};
    }

    /** Finite, bounded, and within the tolerance of the twin's output; empty when so. */
    inline std::string findDifference (const Buffer& out, const Buffer& twin, float tolerance)
    {
        if (auto bad = findBadSample (out); ! bad.empty())
            return bad;

        for (int channel = 0; channel < out.getNumChannels(); ++channel)
            for (int i = 0; i < out.getNumSamples(); ++i)
                if (const auto a = out.getSample (channel, i), b = twin.getSample (channel, i); ! (std::abs (a - b) <= tolerance))
                    return "channel " + std::to_string (channel) + ", sample " + std::to_string (i) + " is " + describe (a)
                           + " where the twin has " + describe (b);

        return {};
    }

    //==============================================================================
    /** A hostile parameter value: NaN or an infinity, as the host sends it (normalised, to the
        parameter, which is how JUCE's VST3 wrapper passes it on) or, where a test can reach it,
        as it may stand in the parameter tree's plain value. */
    struct BadValue
    {
        const char* what;
        bool fromHost;
        float value;
    };

    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();

    const BadValue badValues[] {
        { "NaN from the host", true, nan },
        { "+infinity from the host", true, infinity },
        { "-infinity from the host", true, -infinity },
        { "infinity in the tree", false, infinity },
    };

    // A quarter of a second with the value in place: two cells of the longest subdivision,
    // "1/16" (12 blocks), so every lane starts a decayed repeat meanwhile. Then, with the value
    // back, time for every lane to be retriggered twice on an "on" step (every second cell): a
    // lane that was switched off recorded nothing meanwhile, so its first new segment may still
    // hold older audio. Only the tape hiss, random in each instance, may then tell the two apart.
    constexpr int badBlocks = 24;
    constexpr int settleBlocks = 50;
    constexpr int comparedBlocks = 12;
    constexpr float hissTolerance = 0.01f;

    /**
        Plays a pair with one parameter of the exposed instance at a hostile value, then with the
        value back, and returns the first problem found: output that is not finite or not bounded
        at any time, output that differs from the twin's once it has settled, or silence at the end.

        @param playBoth     plays one block on both instances: the exposed one's output first
        @param applyValue   gives the exposed instance the hostile value
        @param restoreValue gives it back the value it had before
    */
    inline std::string playThroughBadValue (const std::function<BufferPair()>& playBoth,
                                            const std::function<void()>& applyValue,
                                            const std::function<void()>& restoreValue)
    {
        applyValue();

        for (int block = 0; block < badBlocks; ++block)
            if (const auto problem = findBadSample (playBoth().first); ! problem.empty())
                return "with the value in place, block " + std::to_string (block) + ": " + problem;

        restoreValue();

        for (int block = 0; block < settleBlocks + comparedBlocks; ++block)
        {
            const auto [out, twin] = playBoth();
            const auto problem = block < settleBlocks ? findBadSample (out) : findDifference (out, twin, hissTolerance);
            const auto phase = "after the value was put back, block " + std::to_string (block) + ": ";

            if (! problem.empty())
                return phase + problem;

            if (block == settleBlocks + comparedBlocks - 1
                && (out.getRMSLevel (0, 0, out.getNumSamples()) < 0.05f || out.getRMSLevel (1, 0, out.getNumSamples()) < 0.05f))
                return phase + "the output has gone quiet";
        }

        return {};
    }

    //==============================================================================
    /** A host position's tempo or PPQ replaced by something that is not a usable number, or by a
        number far out that is still usable. */
    struct PositionCase
    {
        const char* name;
        std::optional<double> ppq;   // replaces the position's PPQ when set
        std::optional<double> bpm;   // replaces the position's tempo when set
        bool countsAsMissing;        // true: the block must go on as if the field were not there
    };

    inline void PrintTo (const PositionCase& c, std::ostream* os) { *os << c.name; }

    constexpr double dnan = std::numeric_limits<double>::quiet_NaN();
    constexpr double dinf = std::numeric_limits<double>::infinity();

    const PositionCase positionCases[] {
        { "ppq_nan", dnan, {}, true },
        { "ppq_plus_infinity", dinf, {}, true },
        { "ppq_minus_infinity", -dinf, {}, true },
        { "ppq_huge", 1.0e300, {}, true },
        { "ppq_huge_negative", -1.0e300, {}, true },
        // Beyond 32-bit grid cells at "1/32" (2^31 eighths of a quarter note), and beyond the
        // limit of 1e8 quarter notes on the other side.
        { "ppq_beyond_int_cells", 3.0e8, {}, true },
        { "ppq_beyond_limit_negative", -1.5e8, {}, true },
        { "bpm_nan", {}, dnan, true },
        { "bpm_plus_infinity", {}, dinf, true },
        { "bpm_minus_infinity", {}, -dinf, true },
        { "both_nan", dnan, dnan, true },
        // In range: these must take effect, not be dropped.
        { "ppq_far_but_in_range", 9.0e7, {}, false },
        { "bpm_huge_clamps", {}, 1.0e300, false },
    };

    /** A host transport running at the test's tempo from PPQ 0, one block at a time. */
    struct RunningTransport
    {
        /** The host's position for the next block. */
        Position next()
        {
            Position info;
            info.setPpqPosition (ppq);
            info.setBpm (tempo);
            info.setIsPlaying (true);
            ppq += blockSize * tempo / (60.0 * sampleRate);
            return info;
        }

        double ppq = 0.0;
    };

    /**
        Plays a pair for a while, now and then giving the exposed instance a position with the
        case's fields for one block and its twin the same position without them, and returns the
        first problem found. A lone block matters most: the next block's position is usually in
        the same grid cell as the one before, so only a position taken from the odd block could
        fire a trigger there.

        Where the fields count as missing, the two must render bit for bit alike (no hiss, no
        drop-outs); where they are in range, they must change the sound.

        @param playBoth plays one block on both instances with the given positions, the exposed
                        one's position and output first
    */
    inline std::string playThroughBadPositions (const PositionCase& c, const std::function<BufferPair (const Position&, const Position&)>& playBoth)
    {
        bool everDiffered = false;
        RunningTransport transport;

        for (int block = 0; block < 120; ++block)
        {
            const auto position = transport.next();
            auto withFields = position, withoutFields = position;

            if (block >= 10 && block < 100 && block % 7 == 3)
            {
                if (c.ppq.has_value())
                {
                    withFields.setPpqPosition (*c.ppq);
                    withoutFields.setPpqPosition ({});
                }

                if (c.bpm.has_value())
                {
                    withFields.setBpm (*c.bpm);
                    withoutFields.setBpm ({});
                }
            }

            const auto [out, twin] = playBoth (withFields, withoutFields);

            if (const auto bad = findBadSample (out); ! bad.empty())
                return "block " + std::to_string (block) + ": " + bad;

            bool same = true;

            for (int channel = 0; channel < 2; ++channel)
                same = same && std::memcmp (out.getReadPointer (channel), twin.getReadPointer (channel), sizeof (float) * (size_t) out.getNumSamples()) == 0;

            if (c.countsAsMissing && ! same)
                return "block " + std::to_string (block) + " differs from the block without the field";

            everDiffered = everDiffered || ! same;
        }

        if (! c.countsAsMissing && ! everDiffered)
            return "the position was ignored although it is in range";

        return {};
    }
} // namespace HostileInput
