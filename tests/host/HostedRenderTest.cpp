// Audio through the real module, driven the way a DAW drives it: a transport that plays, jumps
// and loops, MIDI notes, and the wrapper's bypass.

#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr double bpm = 120.0;
    constexpr int blockSize = 500;
    constexpr int blocksPerBeat = 48;   // 24000 samples per beat at 120 BPM

    /** The musical position of a block, exact on every beat. */
    double ppqOfBlock (int block) { return block / (double) blocksPerBeat; }

    // At pan 0 each channel of a lane gets cos(pi/4) of the lane's signal.
    constexpr float centreGain = 0.70710677f;
    constexpr float inputLevel = 0.5f;

    void fill (juce::AudioBuffer<float>& buffer, float value)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, buffer.getNumSamples());
    }

    float peakOf (const juce::AudioBuffer<float>& buffer)
    {
        float peak = 0.0f;

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            peak = juce::jmax (peak, buffer.getMagnitude (ch, 0, buffer.getNumSamples()));

        return peak;
    }

    /** Drives one instance block by block with a steady input level and a moving transport. */
    class Session
    {
    public:
        explicit Session (HostedPlugin& p) : plugin (p), buffer (2, blockSize) {}

        /** Runs one block with the transport at ppq; returns the block's peak output. */
        float run (double ppq, bool playing, const std::vector<int>& notes = {})
        {
            plugin.getPlayHead().setPosition (ppq, bpm, playing, samplePosition);
            fill (buffer, inputLevel);

            juce::MidiBuffer midi;
            int offset = 0;

            for (auto note : notes)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), offset++);

            plugin.process (buffer, midi);
            samplePosition += blockSize;
            return peakOf (buffer);
        }

        const juce::AudioBuffer<float>& output() const noexcept { return buffer; }

    private:
        HostedPlugin& plugin;
        juce::AudioBuffer<float> buffer;
        juce::int64 samplePosition = 0;
    };

    constexpr float silence = 1.0e-7f;

    /** Indices of the blocks that sound after a silent block. */
    std::vector<int> onsetsOf (const std::vector<float>& peaks)
    {
        std::vector<int> onsets;

        for (size_t i = 0; i < peaks.size(); ++i)
            if (peaks[i] > silence && (i == 0 || peaks[i - 1] <= silence))
                onsets.push_back ((int) i);

        return onsets;
    }
}

TEST (HostedRender, DefaultInstancePassesTheDryInputAtHalfLevel)
{
    HostedPlugin plugin (sampleRate, blockSize);
    ASSERT_TRUE (plugin.isValid());

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (7);

    for (int block = 0; block < 20; ++block)
    {
        plugin.getPlayHead().setPosition (0.0, bpm, false, block * blockSize);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

        juce::AudioBuffer<float> input (buffer);
        juce::MidiBuffer midi;
        plugin.process (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_FLOAT_EQ (buffer.getSample (ch, i), 0.5f * input.getSample (ch, i))
                    << "block " << block << ", channel " << ch << ", sample " << i;
    }
}

// Lane 1 alone at "1/16" with only its first step on: a one-repeat burst can start only where a
// new sixteenth begins on step 0, that is on every fourth beat.
TEST (HostedRender, GridTriggersFollowThePlayHeadButNotItsFirstBlockOrALoopJump)
{
    HostedPlugin plugin (sampleRate, blockSize);
    ASSERT_TRUE (plugin.isValid());

    plugin.setPlain ("lane2_enabled", 0.0f);
    plugin.setPlain ("lane1_repeats", 1.0f);
    plugin.setPlain ("mix_dry", 0.0f);
    plugin.setPlain ("tape_bypass", 1.0f);

    for (int step = 2; step <= 16; ++step)
        plugin.setPlain ("pattern_lane1_step" + juce::String (step), 0.0f);

    Session session (plugin);
    std::vector<float> peaks;

    // Stopped at 0, then the user places the cursor on beat 4 and starts playback: that first
    // playing block lies in a new cell on step 0 but only records its position.
    for (int block = 0; block < 8; ++block)
        peaks.push_back (session.run (0.0, false));

    const int playStart = (int) peaks.size();

    for (int block = 0; block < 400; ++block)
        peaks.push_back (session.run (4.0 + ppqOfBlock (block), true));

    // A loop jump from beat 12.33 back to beat 4 (step 0 again, but an earlier cell).
    const int loopStart = (int) peaks.size();

    for (int block = 0; block < 240; ++block)
        peaks.push_back (session.run (4.0 + ppqOfBlock (block), true));

    const std::vector<int> expected { playStart + 4 * blocksPerBeat,   // beat 8
                                      playStart + 8 * blocksPerBeat,   // beat 12
                                      loopStart + 4 * blocksPerBeat }; // beat 8 after the jump
    EXPECT_EQ (onsetsOf (peaks), expected);

    // Each burst is one sixteenth (12 blocks) plus a short release in the block after it, and
    // nothing else sounds.
    const auto sounding = std::count_if (peaks.begin(), peaks.end(), [] (float p) { return p > silence; });
    EXPECT_EQ (sounding, 3 * 13);
}

// Four lanes whose volumes are 10, 20, 40 and 80 %: the level of a block tells which lanes play.
TEST (HostedRender, MidiNotesTriggerTheirLanesWhileTheGridStaysOff)
{
    HostedPlugin plugin (sampleRate, blockSize);
    ASSERT_TRUE (plugin.isValid());

    const float volumes[] = { 10.0f, 20.0f, 40.0f, 80.0f };

    for (int lane = 1; lane <= 4; ++lane)
    {
        const auto prefix = "lane" + juce::String (lane) + "_";
        plugin.setPlain (prefix + "enabled", 1.0f);
        plugin.setPlain (prefix + "subdivision", 2.0f);
        plugin.setPlain (prefix + "repeats", 1.0f);
        plugin.setPlain (prefix + "volume", volumes[lane - 1]);
    }

    plugin.setPlain ("midi_enabled", 1.0f);
    plugin.setPlain ("sequencer_enabled", 0.0f);
    plugin.setPlain ("mix_dry", 0.0f);
    plugin.setPlain ("tape_bypass", 1.0f);

    struct NoteBlock { int block; std::vector<int> notes; int expectedLanes; };
    const NoteBlock noteBlocks[] {
        { 20,  { 60 }, 0b0001 },
        { 40,  { 61 }, 0b0010 },
        { 60,  { 62 }, 0b0100 },
        { 80,  { 63 }, 0b1000 },
        { 100, { 67 }, 0b1111 },
        { 120, { 64 }, 0b0000 },        // no lane listens to 64
        { 140, { 62, 60 }, 0b0001 },    // the last note-on of a block is its only request
    };

    Session session (plugin);
    std::vector<float> peaks;
    const auto levelPerVolumePercent = inputLevel * centreGain / 4.0f / 100.0f;   // wet shared by 4 lanes

    for (int block = 0; block < 160; ++block)
    {
        std::vector<int> notes;
        int expectedLanes = -1;

        for (const auto& n : noteBlocks)
            if (n.block == block)
                notes = n.notes, expectedLanes = n.expectedLanes;

        // The transport plays throughout; with MIDI triggering on it must not trigger anything.
        peaks.push_back (session.run (ppqOfBlock (block), true, notes));

        if (expectedLanes >= 0)
        {
            float expectedVolume = 0.0f;

            for (int lane = 0; lane < 4; ++lane)
                if ((expectedLanes & (1 << lane)) != 0)
                    expectedVolume += volumes[lane];

            // Sample 400 lies past the burst's 5 ms fade-in.
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_NEAR (session.output().getSample (ch, 400), expectedVolume * levelPerVolumePercent, 1.0e-4f)
                    << "block " << block << ", channel " << ch;
        }
    }

    EXPECT_EQ (onsetsOf (peaks), (std::vector<int> { 20, 40, 60, 80, 100, 140 }));

    // With MIDI triggering off (and the transport stopped), notes do nothing.
    plugin.setPlain ("midi_enabled", 0.0f);
    std::vector<float> quiet;

    for (int block = 0; block < 30; ++block)
        quiet.push_back (session.run (0.0, false, block == 10 ? std::vector<int> { 60, 67 } : std::vector<int> {}));

    EXPECT_TRUE (onsetsOf (quiet).empty());
}

TEST (HostedRender, BypassPassesTheInputThroughUnchanged)
{
    HostedPlugin plugin (sampleRate, blockSize);
    ASSERT_TRUE (plugin.isValid());

    plugin.setPlain ("mix_dry", 0.0f);
    plugin.setPlain ("tape_saturation", 100.0f);
    plugin.setPlain ("tape_hiss", 100.0f);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int block = 0; block < 6; ++block)
    {
        const bool bypassed = block % 2 == 0;
        plugin.setBypassed (bypassed);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, 0.8f * std::sin ((float) (block * blockSize + i) * 0.05f + (float) ch));

        const juce::AudioBuffer<float> input (buffer);
        plugin.getPlayHead().setPosition (ppqOfBlock (block), bpm, true, block * blockSize);
        plugin.process (buffer, midi);

        bool identical = true;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                identical = identical && buffer.getSample (ch, i) == input.getSample (ch, i);

        EXPECT_EQ (identical, bypassed) << "block " << block;
    }
}
