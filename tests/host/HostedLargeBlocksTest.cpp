// Blocks larger than the host declared. VST3 promises that no block holds more samples than the
// maxSamplesPerBlock of the last setup, but a host may break that promise. Such a block must
// sound exactly as the same audio would in blocks of the prepared size: the module processes it
// in pieces of that size, from the block's start, each with the notes that fall in it and the
// play head of a block starting there. So an instance fed large blocks is compared, sample for
// sample, with a second instance fed the same input, positions and notes in those pieces.
//
// A setup that leaves no usable size (0 or less) must at least let the audio through unchanged.

#include "HostedPlugin.h"
#include "TestSignal.h"
#include "Vst3Interfaces.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr int preparedSize = 512;

// 87.890625 BPM at 48 kHz makes a quarter note 32768 samples long, so every sample's musical
// position is a multiple of 2^-15 quarter notes: exact in a double, whether the module moves a
// block's position on by a piece's offset or the second instance's host computes it afresh. With
// positions that round (120 BPM at 48 kHz, a quarter note of 24000 samples), the two sums can
// differ in their last bit, and where such a position lies on a grid line one instance triggers
// a lane a piece before the other.
constexpr double sampleRate = 48000.0;
constexpr double bpm = 87.890625;
constexpr double samplesPerQuarter = 32768.0;

struct Note
{
    int offset; // from the start of the block
    int number;
};

/** Empty when the two buffers hold the same bits, else where they first differ. */
std::string firstDifference (const juce::AudioBuffer<float>& expected, const juce::AudioBuffer<float>& actual)
{
    for (int ch = 0; ch < expected.getNumChannels(); ++ch)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            if (const auto x = expected.getSample (ch, i), y = actual.getSample (ch, i);
                std::memcmp (&x, &y, sizeof (float)) != 0)
            {
                std::ostringstream text;
                text << "channel " << ch << ", sample " << i << ": " << y << " where " << x << " was expected";
                return text.str();
            }

    return {};
}

/**
    Two instances prepared at the same size: one gets each block as it comes, the other the same
    block in pieces of at most the prepared size, as a host that keeps its promise would send it.
*/
class LargeAndPreparedBlocks
{
public:
    LargeAndPreparedBlocks() : large (sampleRate, preparedSize), pieces (sampleRate, preparedSize) {}

    bool isValid() const noexcept { return large.isValid() && pieces.isValid(); }

    void setPlain (const juce::String& parameterId, float plainValue)
    {
        large.setPlain (parameterId, plainValue);
        pieces.setPlain (parameterId, plainValue);
    }

    void setBypassed (bool shouldBeBypassed)
    {
        large.setBypassed (shouldBeBypassed);
        pieces.setBypassed (shouldBeBypassed);
    }

    void setPlaying (bool shouldPlay) { playing = shouldPlay; }

    /** The transport jumps: the next block starts at this musical position. */
    void jumpTo (double ppq)
    {
        jumpPpq = ppq;
        jumpSample = samplePosition;
    }

    /** Plays a block of the test signal through both instances; empty when both outputs are the
        same bit for bit, else where they first differ. */
    std::string play (int numSamples, const std::vector<Note>& notes = {})
    {
        input.setSize (2, numSamples);
        TestSignal::fill (input, samplePosition);

        output = input;
        juce::MidiBuffer midi;

        for (const auto& note : notes)
            midi.addEvent (juce::MidiMessage::noteOn (1, note.number, (juce::uint8)100), note.offset);

        moveTo (large, samplePosition);
        large.process (output, midi);

        juce::AudioBuffer<float> expected (2, numSamples);

        for (int start = 0; start < numSamples; start += preparedSize)
        {
            const auto length = juce::jmin (preparedSize, numSamples - start);
            juce::AudioBuffer<float> piece (2, length);
            juce::MidiBuffer pieceMidi;

            for (int ch = 0; ch < 2; ++ch)
                piece.copyFrom (ch, 0, input, ch, start, length);

            // A note the host placed before the block or past its end stays with its first or
            // last piece, so that none is lost.
            const auto isLastPiece = start + length == numSamples;

            for (const auto& note : notes)
                if ((note.offset >= start || start == 0) && (note.offset < start + length || isLastPiece))
                    pieceMidi.addEvent (juce::MidiMessage::noteOn (1, note.number, (juce::uint8)100),
                                        note.offset - start);

            moveTo (pieces, samplePosition + start);
            pieces.process (piece, pieceMidi);

            for (int ch = 0; ch < 2; ++ch)
                expected.copyFrom (ch, start, piece, ch, 0, length);
        }

        samplePosition += numSamples;
        ++blocksPlayed;
        return firstDifference (expected, output);
    }

    const juce::AudioBuffer<float>& lastInput() const noexcept { return input; }
    const juce::AudioBuffer<float>& lastOutput() const noexcept { return output; }
    int getBlocksPlayed() const noexcept { return blocksPlayed; }

private:
    void moveTo (HostedPlugin& plugin, juce::int64 sample)
    {
        const auto ppq = jumpPpq + (double)(sample - jumpSample) / samplesPerQuarter;
        plugin.getPlayHead().setPosition (ppq, bpm, playing, sample);
    }

    HostedPlugin large, pieces;
    juce::AudioBuffer<float> input, output;
    juce::int64 samplePosition = 0, jumpSample = 0;
    double jumpPpq = 0.0;
    bool playing = true;
    int blocksPlayed = 0;
};

/** Four lanes at different subdivisions, swings, pitches and step patterns, and the tape stage
    without its two random parts (hiss and drop-outs), so that two instances sound alike. */
void setUpBusyLanes (LargeAndPreparedBlocks& blocks)
{
    struct LaneSettings
    {
        float subdivision, repeats, decay, pan, swing, pitch;
        bool pingPong, reverse;
    };

    const LaneSettings lanes[]{
        {2.0f, 3.0f, 80.0f, -40.0f, 40.0f, 5.0f, true, false}, // 1/16
        {4.0f, 5.0f, 70.0f, 30.0f, 0.0f, 0.0f, false, true},   // 1/8T
        {3.0f, 2.0f, 90.0f, 0.0f, 20.0f, -7.0f, false, false}, // 1/32
        {1.0f, 8.0f, 60.0f, 60.0f, 0.0f, 12.0f, true, true},   // 1/8
    };

    for (int lane = 1; lane <= 4; ++lane)
    {
        const auto& s = lanes[lane - 1];
        const auto prefix = "lane" + juce::String (lane) + "_";
        blocks.setPlain (prefix + "enabled", 1.0f);
        blocks.setPlain (prefix + "subdivision", s.subdivision);
        blocks.setPlain (prefix + "repeats", s.repeats);
        blocks.setPlain (prefix + "decay", s.decay);
        blocks.setPlain (prefix + "volume", 90.0f);
        blocks.setPlain (prefix + "pan", s.pan);
        blocks.setPlain (prefix + "probability", 100.0f);
        blocks.setPlain (prefix + "swing", s.swing);
        blocks.setPlain (prefix + "pitch", s.pitch);
        blocks.setPlain (prefix + "pingpong", s.pingPong ? 1.0f : 0.0f);
        blocks.setPlain (prefix + "reverse", s.reverse ? 1.0f : 0.0f);
    }

    // Step gates make the lanes' step positions, which follow the play head, count as well.
    for (int step = 1; step <= 16; ++step)
        blocks.setPlain ("pattern_lane1_step" + juce::String (step), step % 3 == 0 ? 0.0f : 1.0f);

    const std::pair<const char*, float> settings[]{
        {"sequencer_enabled", 1.0f},
        {"lane3_euclidean_enabled", 1.0f},
        {"lane3_euclidean_pulses", 5.0f},
        {"lane3_euclidean_steps", 13.0f},
        {"midi_enabled", 0.0f},
        {"mix_dry", 50.0f},
        {"mix_wet", 80.0f},
        {"tape_bypass", 0.0f},
        {"tape_saturation", 40.0f},
        {"tape_wow", 30.0f},
        {"tape_flutter", 20.0f},
        {"tape_rolloff", 30.0f},
        {"tape_hiss", 0.0f},
        {"tape_dropout", 0.0f},
    };

    for (const auto& [id, value] : settings)
        blocks.setPlain (id, value);
}

// Larger than the prepared size by a sample, by a few pieces, by eight pieces and a few samples;
// and the prepared size and less, between them.
const std::vector<int> largeBlockSizes{4096, 513, 1000, 8 * preparedSize + 7, 2048, 512, 777, 64, 1536, 4095};

// What a host that keeps its promise sends.
const std::vector<int> preparedBlockSizes{preparedSize, 300};

/** Plays blocks of the given sizes, in turn, for about the given number of samples; fails the
    calling test at the first block whose outputs differ. */
void playBlocks (LargeAndPreparedBlocks& blocks, const std::vector<int>& sizes, int numSamples)
{
    for (int played = 0, i = 0; played < numSamples; ++i)
    {
        const auto size = sizes[(size_t)i % sizes.size()];
        const auto difference = blocks.play (size);
        ASSERT_EQ (difference, "") << "block " << blocks.getBlocksPlayed() - 1 << " of " << size << " samples";
        played += size;
    }
}
} // namespace

// The tempo grid triggers all four lanes, also at grid lines inside a large block, while the
// transport plays, stops, starts again inside a large block and jumps back; parameters change
// between blocks. Afterwards, blocks of the prepared size and less play as before.
TEST (HostedLargeBlocks, GridTriggersLandWhereBlocksOfThePreparedSizeWouldPutThem)
{
    LargeAndPreparedBlocks blocks;
    ASSERT_TRUE (blocks.isValid());
    setUpBusyLanes (blocks);

    playBlocks (blocks, largeBlockSizes, 4 * (int)samplesPerQuarter);

    blocks.setPlain ("lane2_subdivision", 5.0f); // 1/16T
    blocks.setPlain ("lane1_swing", 0.0f);
    blocks.setPlain ("lane4_repeats", 16.0f);
    blocks.setPlain ("mix_wet", 100.0f);
    playBlocks (blocks, largeBlockSizes, 2 * (int)samplesPerQuarter);

    blocks.setPlaying (false);
    playBlocks (blocks, largeBlockSizes, (int)samplesPerQuarter);

    blocks.setPlaying (true);
    blocks.jumpTo (0.5);
    blocks.setPlain ("tape_bypass", 1.0f);
    playBlocks (blocks, largeBlockSizes, 4 * (int)samplesPerQuarter);

    blocks.jumpTo (1.25);
    playBlocks (blocks, largeBlockSizes, 2 * (int)samplesPerQuarter);

    playBlocks (blocks, preparedBlockSizes, 4 * (int)samplesPerQuarter);
}

// With MIDI triggering on, each note triggers its lane in the piece it falls in, not at the
// block's start; so do notes in the last, short piece of a block and two notes in one block. A
// note that a host placed outside its block still counts.
TEST (HostedLargeBlocks, NotesTriggerInThePieceTheyFallIn)
{
    LargeAndPreparedBlocks blocks;
    ASSERT_TRUE (blocks.isValid());
    setUpBusyLanes (blocks);
    blocks.setPlain ("midi_enabled", 1.0f);
    blocks.setPlain ("sequencer_enabled", 0.0f);
    blocks.setPlain ("lane3_euclidean_enabled", 0.0f);

    struct NoteBlock
    {
        int numSamples;
        std::vector<Note> notes;
    };

    const std::vector<NoteBlock> noteBlocks{
        {4096, {{3000, 60}}}, // the sixth piece
        {4096, {}},
        {8 * preparedSize + 7, {{4100, 61}}}, // the last piece, 7 samples long
        {8 * preparedSize + 7, {}},
        {513, {{512, 62}}}, // the last piece, a single sample
        {2048, {}},
        {1000, {{10, 63}, {700, 67}}}, // one note in each piece
        {4096, {}},
        {4096, {{1024, 60}, {1030, 63}, {3583, 61}}},
        {4096, {}},
        {2000, {{1999, 67}}},
        {4096, {}},
        {4096, {{4096 + 300, 62}}}, // past the block's end
        {4096, {}},
        {4096, {}},
        {1000, {{-5, 62}}}, // before the block's start
        {4096, {}},
    };

    for (int round = 0; round < 3; ++round)
    {
        for (const auto& block : noteBlocks)
        {
            const auto difference = blocks.play (block.numSamples, block.notes);
            ASSERT_EQ (difference, "") << "round " << round << ", block " << blocks.getBlocksPlayed() - 1 << " of "
                                       << block.numSamples << " samples";
        }

        // The host turns the lanes' speed and the mix between rounds.
        blocks.setPlain ("lane1_subdivision", (float)(round % 6));
        blocks.setPlain ("mix_dry", 20.0f * (float)round);
    }

    playBlocks (blocks, preparedBlockSizes, 2 * (int)samplesPerQuarter);
}

// The manual trigger's rising edge counts in the block where it rises; bypassed, a large block
// comes back exactly as it went in, and the lanes play on afterwards as smaller blocks would.
TEST (HostedLargeBlocks, ManualTriggerAndBypassCoverTheWholeBlock)
{
    LargeAndPreparedBlocks blocks;
    ASSERT_TRUE (blocks.isValid());
    setUpBusyLanes (blocks);
    blocks.setPlaying (false);

    for (int round = 0; round < 6; ++round)
    {
        blocks.setPlain ("manual_trigger", round % 2 == 0 ? 1.0f : 0.0f);
        ASSERT_EQ (blocks.play (4096), "") << "round " << round;
        ASSERT_EQ (blocks.play (8 * preparedSize + 7), "") << "round " << round;
    }

    blocks.setBypassed (true);

    for (const auto size : {4096, 513, 8 * preparedSize + 7})
    {
        ASSERT_EQ (blocks.play (size), "") << "bypassed, " << size << " samples";
        EXPECT_EQ (firstDifference (blocks.lastInput(), blocks.lastOutput()), "") << "bypassed, " << size << " samples";
    }

    blocks.setBypassed (false);
    blocks.setPlaying (true);
    playBlocks (blocks, largeBlockSizes, 2 * (int)samplesPerQuarter);
    playBlocks (blocks, preparedBlockSizes, 2 * (int)samplesPerQuarter);
}

// A host may set up a maximum of no sample, or less. The module then gives the plug-in nothing,
// and each block, small or large, comes back exactly as it went in; a later setup with a real
// size plays as usual.
TEST (HostedLargeBlocks, ASetupWithoutAUsableSizePassesTheAudioThrough)
{
    for (const auto declaredSize : {0, -1, -512})
    {
        SCOPED_TRACE ("declared maximum " + std::to_string (declaredSize));

        HostedPlugin plugin (sampleRate, preparedSize);
        ASSERT_TRUE (plugin.isValid());
        plugin.setPlain ("mix_dry", 50.0f);
        plugin.setPlain ("tape_saturation", 100.0f);
        plugin.get().prepareToPlay (sampleRate, declaredSize);

        juce::int64 position = 0;

        const auto playBlock = [&] (int numSamples)
        {
            juce::AudioBuffer<float> input (2, numSamples);
            TestSignal::fill (input, position);
            auto output = input;
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8)100), 0);
            plugin.getPlayHead().setPosition ((double)position / samplesPerQuarter, bpm, true, position);
            plugin.process (output, midi);
            position += numSamples;
            return firstDifference (input, output);
        };

        for (const auto size : {1, 64, 512, 4096, 0, 513})
            EXPECT_EQ (playBlock (size), "") << size << " samples";

        plugin.get().prepareToPlay (sampleRate, preparedSize);
        EXPECT_NE (playBlock (preparedSize), "") << "after a setup at " << preparedSize;
    }
}

// A sample count below zero, which JUCE's hosting cannot send, reaches the module's processor
// directly: it is no block at all, the host's buffers stay as they were, and the next block
// plays as usual.
TEST (HostedLargeBlocks, ANegativeSampleCountLeavesTheHostsBuffersAlone)
{
    HostedPlugin plugin (sampleRate, preparedSize);
    ASSERT_TRUE (plugin.isValid());
    plugin.setPlain ("mix_dry", 50.0f);
    plugin.flushParameters();

    struct FindComponent final : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } find;

    plugin.get().getExtensions (find);
    auto* component = find.component;
    ASSERT_NE (component, nullptr);

    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    ASSERT_EQ (component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor)),
               Steinberg::kResultOk);

    juce::AudioBuffer<float> input (2, preparedSize), output (2, preparedSize);
    TestSignal::fill (input, 0);

    float* inputChannels[]{input.getWritePointer (0), input.getWritePointer (1)};
    float* outputChannels[]{output.getWritePointer (0), output.getWritePointer (1)};

    Steinberg::Vst::AudioBusBuffers inputBus{}, outputBus{};
    inputBus.numChannels = 2;
    inputBus.channelBuffers32 = inputChannels;
    outputBus.numChannels = 2;
    outputBus.channelBuffers32 = outputChannels;

    Steinberg::Vst::ProcessData data;
    data.processMode = Steinberg::Vst::kRealtime;
    data.symbolicSampleSize = Steinberg::Vst::kSample32;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inputBus;
    data.outputs = &outputBus;

    const auto untouched = 0.25f;

    for (const auto count : {-1, -preparedSize, std::numeric_limits<Steinberg::int32>::min()})
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (output.getWritePointer (ch), untouched, preparedSize);

        data.numSamples = count;
        EXPECT_EQ (processor->process (data), Steinberg::kResultTrue) << count << " samples";

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (output.getMagnitude (ch, 0, preparedSize), untouched) << count << " samples, channel " << ch;
    }

    data.numSamples = preparedSize;
    EXPECT_EQ (processor->process (data), Steinberg::kResultTrue);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < preparedSize; ++i)
            ASSERT_EQ (output.getSample (ch, i), 0.5f * input.getSample (ch, i))
                << "channel " << ch << ", sample " << i;

    processor->release();
}
