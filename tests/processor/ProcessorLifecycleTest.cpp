#include "ProcessorTestSupport.h"

#include "ParameterIDs.h"
#include "ProcessorLimits.h"

#include <cmath>
#include <limits>

using namespace ProcessorTest;

namespace
{
    [[maybe_unused]] auto* const juceEnvironment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment());

    bool buffersEqual (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;

        for (int channel = 0; channel < a.getNumChannels(); ++channel)
            for (int i = 0; i < a.getNumSamples(); ++i)
                if (a.getSample (channel, i) != b.getSample (channel, i))
                    return false;

        return true;
    }
} // namespace

//==============================================================================
TEST (ProcessorIdentity, FixedAnswersAndParameters)
{
    BQuillabrentAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "B-Quillabrent");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());

    EXPECT_EQ (processor.getNumPrograms(), 1);
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "B-Quillabrent");
    EXPECT_TRUE (processor.getProgramName (1).isEmpty());

    // The host lists the tree's parameters in layout order.
    const auto& parameters = processor.getParameters();
    const auto& ids = ParameterIDs::getAllIds();
    ASSERT_EQ (parameters.size(), 156);
    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), ids[i]) << "index " << i;
    }

    EXPECT_EQ (processor.apvts.state.getType().toString(), "Parameters");
    EXPECT_EQ (processor.presetManager.getCurrentPresetName(), "Default");

    // Both buses are stereo and active from the start.
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
}

TEST (ProcessorIdentity, ConstructionWritesFactoryPresetsIntoHome)
{
    ScopedTestHome home;
    BQuillabrentAudioProcessor processor;

    const auto factory = home.getFolder().getChildFile ("Library/B-Quillabrent/Presets/Factory");
    EXPECT_EQ (factory.findChildFiles (juce::File::findFiles, false, "*.json").size(), 15);
}

TEST (ProcessorIdentity, OnlyStereoInAndOutIsAccepted)
{
    BQuillabrentAudioProcessor processor;

    using Set = juce::AudioChannelSet;

    struct Case
    {
        const char* name;
        std::vector<Set> inputs;
        std::vector<Set> outputs;
        bool accepted;
    };

    const std::vector<Case> cases {
        { "stereo in, stereo out", { Set::stereo() }, { Set::stereo() }, true },
        { "mono in, stereo out", { Set::mono() }, { Set::stereo() }, false },
        { "stereo in, mono out", { Set::stereo() }, { Set::mono() }, false },
        { "disabled input", { Set::disabled() }, { Set::stereo() }, false },
        { "no input bus", {}, { Set::stereo() }, false },
        { "no output bus", { Set::stereo() }, {}, false },
        { "surround", { Set::create5point1() }, { Set::create5point1() }, false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.addArray (c.inputs.data(), (int) c.inputs.size());
        layout.outputBuses.addArray (c.outputs.data(), (int) c.outputs.size());
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted) << c.name;
    }
}

//==============================================================================
// Blocks the scratch buffers cannot hold come back exactly as passed and change nothing: not
// even the manual trigger's edge memory, so the edge still fires in the next processed block.
TEST (ProcessorSizeGuard, RefusedBlocksChangeNothing)
{
    struct Case
    {
        const char* name;
        bool prepare;
        bool release;
        int blockSize;
    };

    const Case cases[] {
        { "before the first preparation", false, false, 256 },
        { "empty block", true, false, 0 },
        { "larger than prepared", true, false, 513 },
        { "after releaseResources without a new preparation", true, true, 256 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BQuillabrentAudioProcessor processor;

        if (c.prepare)
            processor.prepareToPlay (48000.0, 512);
        if (c.release)
            processor.releaseResources();

        setParameter (processor, "manual_trigger", 1.0f);
        setParameter (processor, "midi_enabled", 1.0f);

        juce::AudioBuffer<float> buffer (2, c.blockSize);
        fillWithSignal (buffer, 0);
        juce::AudioBuffer<float> original (buffer);
        auto midi = noteOn (60);

        processor.processBlock (buffer, midi);

        EXPECT_TRUE (buffersEqual (buffer, original));
        EXPECT_EQ (midi.getNumEvents(), 1);
        for (size_t lane = 0; lane < 4; ++lane)
        {
            EXPECT_EQ (processor.laneProgressValues[lane].load(), 0.0f);
            EXPECT_FALSE (processor.laneRepeatingFlags[lane].load());
        }

        // The next block that is processed still sees the manual trigger's rising edge.
        processor.prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> next (2, 512);
        fillWithSignal (next, 0);
        juce::MidiBuffer noMidi;
        processor.processBlock (next, noMidi);
        EXPECT_TRUE (processor.laneRepeatingFlags[0].load());
        EXPECT_TRUE (processor.laneRepeatingFlags[1].load());
    }
}

TEST (ProcessorLifecycle, PreparationSizesAndReleaseEmptiesScratchBuffers)
{
    Harness h (44100.0, 512);

    // A block of the prepared size is processed (dry at 50 % with no lane playing).
    h.set ("lane1_enabled", 0.0f);
    h.set ("lane2_enabled", 0.0f);
    auto out = h.runBlock (512);
    juce::AudioBuffer<float> input (2, 512);
    fillWithSignal (input, 0);
    EXPECT_FLOAT_EQ (out.getSample (0, 100), input.getSample (0, 100) * 0.5f);

    // A larger preparation makes room for larger blocks.
    h.processor->prepareToPlay (48000.0, 1024);
    juce::AudioBuffer<float> larger (2, 1024);
    fillWithSignal (larger, h.samplesRendered);
    out = h.runBlock (1024);
    EXPECT_FLOAT_EQ (out.getSample (1, 1000), larger.getSample (1, 1000) * 0.5f);

    // After release, even a small block is refused until the next preparation.
    h.processor->releaseResources();
    juce::AudioBuffer<float> small (2, 64);
    fillWithSignal (small, 0);
    juce::AudioBuffer<float> original (small);
    juce::MidiBuffer midi;
    h.processor->processBlock (small, midi);
    EXPECT_TRUE (buffersEqual (small, original));

    h.processor->prepareToPlay (48000.0, 64);
    h.processor->processBlock (small, midi);
    EXPECT_FLOAT_EQ (small.getSample (0, 10), original.getSample (0, 10) * 0.5f);
}

//==============================================================================
namespace
{
    /** Every lane on, the MIDI trigger on, the tape stage at its maximum, and only the lanes heard. */
    void setEverythingOn (Harness& h)
    {
        for (int lane = 1; lane <= 4; ++lane)
        {
            h.set ("lane" + juce::String (lane) + "_enabled", 1.0f);
            h.set ("lane" + juce::String (lane) + "_repeats", 16.0f);
        }

        h.set ("sequencer_enabled", 0.0f);
        h.set ("midi_enabled", 1.0f);
        h.set ("mix_dry", 0.0f);
        h.set ("mix_wet", 100.0f);

        for (const auto* id : { "tape_saturation", "tape_wow", "tape_flutter", "tape_hiss", "tape_rolloff", "tape_dropout" })
            h.set (id, 100.0f);

        h.set ("tape_bypass", 0.0f);
    }

    bool allLanesRepeating (const Harness& h)
    {
        for (int lane = 0; lane < 4; ++lane)
            if (! h.repeating (lane))
                return false;

        return true;
    }

    /** Plays blocks with every lane retriggered by the manual trigger's edge and the note for all
        lanes. Answers whether every sample was finite, and counts the samples that a drop-out
        silenced: with the lanes only and the hiss on, nothing else is exactly zero on both sides. */
    bool playRetriggering (Harness& h, int numBlocks, int& silentSamples)
    {
        bool finite = true;

        for (int block = 0; block < numBlocks; ++block)
        {
            h.set ("manual_trigger", block % 2 == 0 ? 1.0f : 0.0f);
            h.playHead.setPlaying (0.3 * block, true);
            const auto out = h.runBlock (512, noteOn (67));

            for (int i = 0; i < out.getNumSamples(); ++i)
            {
                const auto left = out.getSample (0, i), right = out.getSample (1, i);
                finite = finite && std::isfinite (left) && std::isfinite (right);
                silentSamples += (left == 0.0f && right == 0.0f) ? 1 : 0;
            }
        }

        return finite;
    }
} // namespace

// Outside the supported range the processor sets nothing up for the rate: each block passes
// through bit for bit, whatever the lanes, triggers and tape stage are set to, and the editor sees
// every lane idle. The next preparation at a supported rate plays as usual.
TEST (ProcessorSampleRates, UnsupportedRatesPassTheInputThroughBitForBit)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto infinity = std::numeric_limits<double>::infinity();

    const double rates[] { 0.0, -44100.0, nan, infinity, -infinity, std::numeric_limits<double>::denorm_min(),
                           1.0, 50.0, 99.0, ProcessorLimits::lowestSampleRate - 0.5,
                           ProcessorLimits::highestSampleRate + 1.0, 1.0e7, 1.0e9, std::numeric_limits<double>::max() };

    for (const auto rate : rates)
    {
        SCOPED_TRACE ("prepared at " + juce::String (rate) + " Hz");
        Harness h (48000.0, 512);
        setEverythingOn (h);
        h.set ("manual_trigger", 1.0f);
        h.runBlock (512);
        ASSERT_TRUE (allLanesRepeating (h));

        h.processor->prepareToPlay (rate, 512);

        for (int block = 0; block < 4; ++block)
        {
            h.set ("manual_trigger", block % 2 == 0 ? 0.0f : 1.0f);
            h.playHead.setPlaying (0.3 * block, true);

            juce::AudioBuffer<float> input (2, 512);
            fillWithSignal (input, h.samplesRendered);
            const auto output = h.runBlock (512, noteOn (67));

            EXPECT_TRUE (buffersEqual (output, input)) << "block " << block;

            for (int lane = 0; lane < 4; ++lane)
            {
                EXPECT_EQ (h.progress (lane), 0.0f) << "lane " << lane + 1;
                EXPECT_FALSE (h.repeating (lane)) << "lane " << lane + 1;
            }
        }

        h.processor->prepareToPlay (44100.0, 512);
        int silentSamples = 0;
        EXPECT_TRUE (playRetriggering (h, 200, silentSamples));
        EXPECT_TRUE (allLanesRepeating (h));
        EXPECT_GT (silentSamples, 0) << "no drop-out";
    }
}

// From the lowest supported rate to the highest, everything plays: the lanes repeat, the output
// stays finite, and the tape stage drops out.
TEST (ProcessorSampleRates, EveryStagePlaysFromTheLowestToTheHighestSupportedRate)
{
    for (const auto rate : { ProcessorLimits::lowestSampleRate, 44100.0, ProcessorLimits::highestSampleRate })
    {
        SCOPED_TRACE ("prepared at " + juce::String (rate) + " Hz");
        Harness h (rate, 512);
        setEverythingOn (h);

        int silentSamples = 0;
        EXPECT_TRUE (playRetriggering (h, 400, silentSamples));
        EXPECT_TRUE (allLanesRepeating (h));
        EXPECT_GT (silentSamples, 0) << "no drop-out";
    }
}
