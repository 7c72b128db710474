// Values that are not numbers, from the host's parameters and from its play head: the processor
// keeps them from the engine and the mix, stays finite throughout, and sounds as before once the
// host sends numbers again.
//
// Every case runs in a child process forked from a pair of warmed-up instances, so that a crash
// on the audio path fails that case (and names it) instead of ending the test program.

#include "ChildProcessCheck.h"
#include "ProcessorTestSupport.h"

#include "ParameterIDs.h"

#include <cmath>
#include <cstring>
#include <iomanip>
#include <limits>
#include <optional>
#include <sstream>

using namespace ProcessorTest;

namespace
{
    [[maybe_unused]] auto* const juceEnvironment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment());

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr double tempo = 120.0;
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();

    // The input stays within 0.75; dry plus wet and a little filter overshoot stay far below this.
    constexpr float outputBound = 4.0f;

    using Settings = std::vector<std::pair<juce::String, float>>;

    /** All four lanes bursting on the host's grid, each with its own subdivision, pitch, pan and
        modes (random pitch drawn from a single value, so that two instances stay alike), one in
        Euclidean mode, and the tape stage on with roll-off. Every other step is off, so each
        burst plays a second, decayed repeat before the next trigger. Drop-outs stay off: they
        are random. */
    Settings busySettings (bool withHiss)
    {
        Settings s {
            { "sequencer_enabled", 1.0f }, { "midi_enabled", 0.0f }, { "manual_trigger", 0.0f },
            { "mix_dry", 60.0f }, { "mix_wet", 80.0f },
            { "tape_bypass", 0.0f }, { "tape_saturation", 40.0f }, { "tape_wow", 30.0f }, { "tape_flutter", 30.0f },
            { "tape_hiss", withHiss ? 10.0f : 0.0f }, { "tape_rolloff", 50.0f }, { "tape_dropout", 0.0f },
        };

        struct Lane { int subdivision; float pitch, pan, swing; bool pingPong, reverse, randomPitch; float randomOffset; };
        const Lane lanes[] {
            { 2,  5.0f, -40.0f,  0.0f, false, false, false,  0.0f },
            { 3, -7.0f,  30.0f, 30.0f, true,  false, false,  0.0f },
            { 5,  0.0f,   0.0f,  0.0f, false, true,  true,   4.0f },
            { 2,  3.0f,  60.0f, 10.0f, false, false, true,  -5.0f },
        };

        for (int n = 1; n <= 4; ++n)
        {
            const auto& lane = lanes[n - 1];
            auto id = [n] (const char* suffix) { return ParameterIDs::laneId (n, suffix); };
            s.push_back ({ id (ParameterIDs::enabled), 1.0f });
            s.push_back ({ id (ParameterIDs::subdivision), (float) lane.subdivision });
            s.push_back ({ id (ParameterIDs::repeats), 16.0f });
            s.push_back ({ id (ParameterIDs::decay), 80.0f });
            s.push_back ({ id (ParameterIDs::volume), 90.0f });
            s.push_back ({ id (ParameterIDs::probability), 100.0f });
            s.push_back ({ id (ParameterIDs::pitch), lane.pitch });
            s.push_back ({ id (ParameterIDs::pan), lane.pan });
            s.push_back ({ id (ParameterIDs::swing), lane.swing });
            s.push_back ({ id (ParameterIDs::pingpong), lane.pingPong ? 1.0f : 0.0f });
            s.push_back ({ id (ParameterIDs::reverse), lane.reverse ? 1.0f : 0.0f });
            s.push_back ({ id (ParameterIDs::pitchRandEnabled), lane.randomPitch ? 1.0f : 0.0f });
            s.push_back ({ id (ParameterIDs::pitchRandMin), lane.randomOffset });
            s.push_back ({ id (ParameterIDs::pitchRandMax), lane.randomOffset });
            s.push_back ({ id (ParameterIDs::pitchRandQuantize), 1.0f });
        }

        for (int n = 1; n <= 3; ++n)
            for (int step = 2; step <= 16; step += 2)
                s.push_back ({ ParameterIDs::patternStepId (n, step), 0.0f });

        s.push_back ({ "lane4_euclidean_enabled", 1.0f });
        s.push_back ({ "lane4_euclidean_pulses", 7.0f });
        s.push_back ({ "lane4_euclidean_steps", 14.0f });
        return s;
    }

    juce::String describe (float value)
    {
        std::ostringstream text;
        text << std::setprecision (9) << value;
        return text.str();
    }

    /** The first sample that is not a finite number or lies beyond the bound; empty when none. */
    juce::String findBadSample (const juce::AudioBuffer<float>& buffer)
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (const auto x = buffer.getSample (channel, i); ! std::isfinite (x) || std::abs (x) > outputBound)
                    return "channel " + juce::String (channel) + ", sample " + juce::String (i) + " is " + describe (x);

        return {};
    }

    /**
        Two instances fed the same input and the same host positions. One of them meets the
        hostile value; the other never does and shows what the first should sound like.
    */
    struct Twin
    {
        explicit Twin (const Settings& settings)
        {
            for (auto* h : { &exposed, &reference })
                for (const auto& [id, value] : settings)
                    h->set (id, value);
        }

        using Position = juce::Optional<juce::AudioPlayHead::PositionInfo>;

        /** The host's position for the next block: transport running at the test's tempo. */
        juce::AudioPlayHead::PositionInfo nextPosition() const
        {
            juce::AudioPlayHead::PositionInfo info;
            info.setPpqPosition (ppq);
            info.setBpm (tempo);
            info.setIsPlaying (true);
            return info;
        }

        /** One block on both instances, each with its own position. */
        std::pair<juce::AudioBuffer<float>, juce::AudioBuffer<float>> run (const Position& forExposed, const Position& forReference)
        {
            exposed.playHead.position = forExposed;
            reference.playHead.position = forReference;
            ppq += blockSize * tempo / (60.0 * sampleRate);
            return { exposed.runBlock (blockSize), reference.runBlock (blockSize) };
        }

        std::pair<juce::AudioBuffer<float>, juce::AudioBuffer<float>> run()
        {
            const auto position = nextPosition();
            return run (position, position);
        }

        void warmUp (int numBlocks)
        {
            for (int i = 0; i < numBlocks; ++i)
                run();
        }

        Harness exposed, reference;
        double ppq = 0.0;
    };

    /** What "sounding as before" means once the hostile value is gone and every lane has been
        retriggered: finite, bounded, and within a hair of the twin that never met the value. Only
        the tape hiss, random in each instance, may tell them apart. */
    juce::String compareWithReference (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& reference, float tolerance)
    {
        if (auto bad = findBadSample (out); bad.isNotEmpty())
            return bad;

        for (int channel = 0; channel < out.getNumChannels(); ++channel)
            for (int i = 0; i < out.getNumSamples(); ++i)
                if (const auto a = out.getSample (channel, i), b = reference.getSample (channel, i); std::abs (a - b) > tolerance)
                    return "channel " + juce::String (channel) + ", sample " + juce::String (i) + " is " + describe (a)
                           + " where the twin has " + describe (b);

        return {};
    }

    bool isQuiet (const juce::AudioBuffer<float>& out)
    {
        return out.getRMSLevel (0, 0, out.getNumSamples()) < 0.05f || out.getRMSLevel (1, 0, out.getNumSamples()) < 0.05f;
    }

    //==============================================================================
    // A quarter of a second with the value in place: two cells of the longest subdivision,
    // "1/16" (12 blocks), so every lane starts a decayed repeat meanwhile. Then, with the value
    // back, time for every lane to be retriggered twice on an "on" step (every second cell): a
    // lane that was switched off recorded nothing meanwhile, so its first new segment may still
    // hold older audio.
    constexpr int badBlocks = 24;
    constexpr int settleBlocks = 50;
    constexpr int comparedBlocks = 12;
    constexpr float hissTolerance = 0.01f;

    /** A pair of instances that have been playing for a second, built once and copied into every
        child process. */
    Twin& warmTwinWithHiss()
    {
        static const auto twin = []
        {
            auto t = std::make_unique<Twin> (busySettings (true));
            t->warmUp (94);
            return t;
        }();

        return *twin;
    }

    /** A hostile value, as the host sends it (normalised, to the parameter, which is how JUCE's
        VST3 wrapper passes it on) or as it may stand in the parameter tree's plain value. */
    struct BadValue
    {
        const char* what;
        bool throughParameter;
        float value;
    };

    const BadValue badValues[] {
        { "NaN from the host", true, nan },
        { "+infinity from the host", true, infinity },
        { "-infinity from the host", true, -infinity },
        { "infinity in the tree", false, infinity },
    };

    /** Plays the twin with one parameter of the exposed instance at a hostile value, then with the
        value back; returns the first problem found. */
    std::string playWithBadValue (Twin& twin, const juce::String& id, const BadValue& bad)
    {
        auto& processor = *twin.exposed.processor;
        auto* parameter = processor.apvts.getParameter (id);
        auto* plain = processor.apvts.getRawParameterValue (id);
        const auto normalisedBefore = parameter->getValue();
        const auto plainBefore = plain->load();

        if (bad.throughParameter)
            parameter->setValueNotifyingHost (bad.value);
        else
            plain->store (bad.value);

        for (int block = 0; block < badBlocks; ++block)
            if (const auto problem = findBadSample (twin.run().first); problem.isNotEmpty())
                return ("with the value in place, block " + juce::String (block) + ": " + problem).toStdString();

        if (bad.throughParameter)
            parameter->setValueNotifyingHost (normalisedBefore);
        else
            plain->store (plainBefore);

        for (int block = 0; block < settleBlocks + comparedBlocks; ++block)
        {
            const auto [out, reference] = twin.run();
            const auto phase = "after the value was put back, block " + juce::String (block);
            const auto problem = block < settleBlocks ? findBadSample (out) : compareWithReference (out, reference, hissTolerance);

            if (problem.isNotEmpty())
                return (phase + ": " + problem).toStdString();

            if (block == settleBlocks + comparedBlocks - 1 && isQuiet (out))
                return (phase + ": the output has gone quiet").toStdString();
        }

        return {};
    }
} // namespace

//==============================================================================
class ProcessorNonFiniteParameter : public ::testing::TestWithParam<juce::String>
{
};

TEST_P (ProcessorNonFiniteParameter, KeepsTheOutputFiniteAndRecovers)
{
    const auto id = GetParam();
    auto& twin = warmTwinWithHiss();

    // The values one after the other, each followed by its recovery, in one child process.
    const auto problem = runInChildProcess ([&]() -> std::string
    {
        for (const auto& bad : badValues)
            if (const auto found = playWithBadValue (twin, id, bad); ! found.empty())
                return bad.what + std::string (": ") + found;

        return {};
    });

    EXPECT_EQ (problem, "") << id;
}

INSTANTIATE_TEST_SUITE_P (Every, ProcessorNonFiniteParameter, ::testing::ValuesIn (ParameterIDs::getAllIds().begin(), ParameterIDs::getAllIds().end()),
                          [] (const auto& testInfo) { return testInfo.param.toStdString(); });

//==============================================================================
namespace
{
    struct PositionCase
    {
        const char* name;
        std::optional<double> ppq;   // replaces the position's PPQ when set
        std::optional<double> bpm;   // replaces the position's tempo when set
        bool countsAsMissing;        // true: the block must go on as if the field were not there
    };

    void PrintTo (const PositionCase& c, std::ostream* os) { *os << c.name; }

    constexpr double dnan = std::numeric_limits<double>::quiet_NaN();
    constexpr double dinf = std::numeric_limits<double>::infinity();

    /** The same position with every field that the case replaces taken out. */
    juce::AudioPlayHead::PositionInfo withoutReplacedFields (juce::AudioPlayHead::PositionInfo info, const PositionCase& c)
    {
        if (c.ppq.has_value())
            info.setPpqPosition ({});

        if (c.bpm.has_value())
            info.setBpm ({});

        return info;
    }

    juce::AudioPlayHead::PositionInfo withReplacedFields (juce::AudioPlayHead::PositionInfo info, const PositionCase& c)
    {
        if (c.ppq.has_value())
            info.setPpqPosition (*c.ppq);

        if (c.bpm.has_value())
            info.setBpm (*c.bpm);

        return info;
    }

    /** A pair of instances without hiss, so that the two render bit for bit alike. */
    Twin& warmTwinWithoutHiss()
    {
        static const auto twin = []
        {
            auto t = std::make_unique<Twin> (busySettings (false));
            t->warmUp (94);
            return t;
        }();

        return *twin;
    }
} // namespace

class ProcessorHostPosition : public ::testing::TestWithParam<PositionCase>
{
};

TEST_P (ProcessorHostPosition, OutOfRangeTimingCountsAsMissing)
{
    const auto& c = GetParam();
    auto& twin = warmTwinWithoutHiss();

    const auto problem = runInChildProcess ([&]() -> std::string
    {
        // Now and then the exposed instance gets the case's fields for one block, its twin the same
        // position without them. A lone block matters most: the next block's position is usually
        // in the same grid cell as the one before, so only a position taken from the odd block
        // could fire a trigger there.
        bool everDiffered = false;

        for (int block = 0; block < 120; ++block)
        {
            const auto position = twin.nextPosition();
            const bool replaced = block >= 10 && block < 100 && block % 7 == 3;
            const auto [out, reference] = replaced ? twin.run (withReplacedFields (position, c), withoutReplacedFields (position, c))
                                                   : twin.run (position, position);

            if (const auto bad = findBadSample (out); bad.isNotEmpty())
                return ("block " + juce::String (block) + ": " + bad).toStdString();

            bool same = true;

            for (int channel = 0; channel < 2; ++channel)
                same = same && std::memcmp (out.getReadPointer (channel), reference.getReadPointer (channel), sizeof (float) * (size_t) blockSize) == 0;

            if (c.countsAsMissing && ! same)
                return ("block " + juce::String (block) + " differs from the block without the field").toStdString();

            everDiffered = everDiffered || ! same;
        }

        if (! c.countsAsMissing && ! everDiffered)
            return "the position was ignored although it is in range";

        return {};
    });

    EXPECT_EQ (problem, "");
}

INSTANTIATE_TEST_SUITE_P (
    Cases, ProcessorHostPosition,
    ::testing::Values (PositionCase { "ppq_nan", dnan, {}, true },
                       PositionCase { "ppq_plus_infinity", dinf, {}, true },
                       PositionCase { "ppq_minus_infinity", -dinf, {}, true },
                       PositionCase { "ppq_huge", 1.0e300, {}, true },
                       PositionCase { "ppq_huge_negative", -1.0e300, {}, true },
                       // Beyond 32-bit grid cells at "1/32" (2^31 eighths of a quarter note).
                       PositionCase { "ppq_beyond_int_cells", 3.0e8, {}, true },
                       PositionCase { "ppq_beyond_limit_negative", -1.5e8, {}, true },
                       PositionCase { "bpm_nan", {}, dnan, true },
                       PositionCase { "bpm_plus_infinity", {}, dinf, true },
                       PositionCase { "bpm_minus_infinity", {}, -dinf, true },
                       PositionCase { "both_nan", dnan, dnan, true },
                       // In range: these must take effect, not be dropped.
                       PositionCase { "ppq_far_but_in_range", 9.0e7, {}, false },
                       PositionCase { "bpm_huge_clamps", {}, 1.0e300, false }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

