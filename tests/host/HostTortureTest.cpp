// What a host's validator does before it trusts a plug-in: every sample rate and block size, random
// automation on every block, preparation over and over, broken and hostile state blobs, bypass
// switching, and several instances playing at once. Nothing may crash, no output sample may be
// NaN or infinite, and no output may go beyond a sane bound.

#include "ExpectedParameters.h"
#include "HostedPlugin.h"
#include "HostileInput.h"
#include "StateBlob.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

using namespace ExpectedParameters;

namespace
{
    /** Describes the first bad sample of a block, or nothing when all are finite and bounded. */
    juce::String findBadSample (const juce::AudioBuffer<float>& buffer)
    {
        return HostileInput::findBadSample (buffer);
    }

    void fillWithNoise (juce::AudioBuffer<float>& buffer, juce::Random& random)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
    }

    /** Plays an instance with random automation, MIDI and transport moves on every block. */
    class RandomPlayer
    {
    public:
        RandomPlayer (HostedPlugin& p, double rate, juce::int64 seed)
            : plugin (p), sampleRate (rate), random (seed)
        {
        }

        /** Runs one block of the given size; returns a description of the first bad sample.
            A bypassed block must come back unchanged, unless it is longer than prepared, where
            the wrapper's own copying already reorders samples. */
        juce::String playBlock (int numSamples, bool withinPreparedSize = true)
        {
            automate();
            moveTransport (numSamples);

            juce::AudioBuffer<float> buffer (2, numSamples);
            fillWithNoise (buffer, random);
            const juce::AudioBuffer<float> input (buffer);

            juce::MidiBuffer midi;
            addRandomMidi (midi, numSamples);

            plugin.process (buffer, midi);

            if (bypassed && withinPreparedSize)
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < numSamples; ++i)
                        if (buffer.getSample (ch, i) != input.getSample (ch, i))
                            return "bypassed block changed the input at channel " + juce::String (ch) + ", sample " + juce::String (i);

            return findBadSample (buffer);
        }

    private:
        void automate()
        {
            const auto& parameters = all();

            for (int n = 1 + random.nextInt (4); --n >= 0;)
                plugin.parameter (parameters[(size_t) random.nextInt ((int) parameters.size())].id).setValue (random.nextFloat());

            // Keep the lanes busy: the manual trigger flips often, and now and then all lanes
            // are switched on with long bursts and random pitch.
            if (++blockCount % 4 == 0)
                plugin.parameter ("manual_trigger").setValue (random.nextBool() ? 1.0f : 0.0f);

            if (blockCount % 64 == 1)
            {
                for (int lane = 1; lane <= 4; ++lane)
                {
                    const auto prefix = "lane" + juce::String (lane) + "_";
                    plugin.setPlain (prefix + "enabled", 1.0f);
                    plugin.setPlain (prefix + "repeats", 16.0f);
                    plugin.setPlain (prefix + "pitch_rand_enabled", 1.0f);
                    plugin.setPlain (prefix + "pitch_rand_min", -12.0f);
                    plugin.setPlain (prefix + "pitch_rand_max", 12.0f);
                }
            }

            if (random.nextInt (40) == 0)
            {
                bypassed = ! bypassed;
                plugin.setBypassed (bypassed);
            }
        }

        void moveTransport (int numSamples)
        {
            switch (random.nextInt (50))
            {
                case 0:  plugin.getPlayHead().clearPosition(); return;
                case 1:  ppq = random.nextDouble() * 8.0 - 1.0; break;   // loop jump, also before 0
                case 2:  playing = ! playing; break;
                case 3:  bpm = (double) juce::Array<int> { 10, 20, 60, 120, 174, 999, 1500 } [random.nextInt (7)]; break;
                default: break;
            }

            plugin.getPlayHead().setPosition (ppq, bpm, playing, timeInSamples);

            if (playing)
                ppq += numSamples * bpm / (60.0 * sampleRate);

            timeInSamples += numSamples;
        }

        void addRandomMidi (juce::MidiBuffer& midi, int numSamples)
        {
            if (numSamples == 0 || random.nextInt (3) != 0)
                return;

            if (random.nextInt (8) == 0)
                plugin.setPlain ("midi_enabled", random.nextBool() ? 1.0f : 0.0f);

            for (int n = 1 + random.nextInt (3); --n >= 0;)
            {
                const auto note = 58 + random.nextInt (12);
                midi.addEvent (juce::MidiMessage::noteOn (1 + random.nextInt (16), note, (juce::uint8) random.nextInt (128)),
                               random.nextInt (numSamples));
            }

            if (random.nextInt (4) == 0)
            {
                juce::uint8 sysex[300];

                for (auto& byte : sysex)
                    byte = (juce::uint8) random.nextInt (128);

                midi.addEvent (juce::MidiMessage::createSysExMessage (sysex, (int) sizeof (sysex)), random.nextInt (numSamples));
            }
        }

        HostedPlugin& plugin;
        double sampleRate;
        juce::Random random;
        int blockCount = 0;
        bool bypassed = false, playing = true;
        double ppq = 0.0, bpm = 120.0;
        juce::int64 timeInSamples = 0;
    };

    /** Every own parameter's host value, for "nothing changed" checks. */
    std::vector<float> ownValues (HostedPlugin& plugin)
    {
        auto values = plugin.getSavedParameterValues();
        values.resize ((size_t) numOwnParameters);
        return values;
    }

    void setOwnValues (HostedPlugin& plugin, const std::vector<float>& values)
    {
        for (size_t i = 0; i < values.size(); ++i)
            plugin.parameter (all()[i].id).setValue (values[i]);

        plugin.flushParameters();
    }

    juce::MemoryBlock randomBytes (juce::Random& random, size_t size)
    {
        juce::MemoryBlock block (size);

        for (size_t i = 0; i < size; ++i)
            block[i] = (char) random.nextInt (256);

        return block;
    }

    juce::MemoryBlock joined (juce::MemoryBlock a, const juce::MemoryBlock& b)
    {
        a.append (b.getData(), b.getSize());
        return a;
    }

    juce::MemoryBlock truncated (const juce::MemoryBlock& block, size_t size)
    {
        return juce::MemoryBlock (block.getData(), juce::jmin (size, block.getSize()));
    }
}

TEST (HostTorture, EverySampleRateAndBlockSizeWithAutomationAndRepreparation)
{
    HostedPlugin plugin (44100.0, 512);
    ASSERT_TRUE (plugin.isValid());
    auto& instance = plugin.get();

    const double sampleRates[] { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
    const int maximumBlockSizes[] { 1, 17, 64, 333, 512, 1024, 4096 };
    juce::Random random (1234);
    int configuration = 0;

    for (auto sampleRate : sampleRates)
    {
        for (auto maximumBlockSize : maximumBlockSizes)
        {
            SCOPED_TRACE ("at " + std::to_string ((int) sampleRate) + " Hz, blocks of up to " + std::to_string (maximumBlockSize));

            // Preparation is repeated, sometimes without a release in between.
            if (configuration++ % 3 != 0)
                instance.releaseResources();

            instance.prepareToPlay (sampleRate, maximumBlockSize);

            if (configuration % 5 == 0)
            {
                instance.releaseResources();
                instance.prepareToPlay (sampleRate, maximumBlockSize);
            }

            RandomPlayer player (plugin, sampleRate, random.nextInt64());
            const auto numBlocks = juce::jmax (60, (int) (sampleRate * 0.2) / maximumBlockSize);

            for (int block = 0; block < numBlocks; ++block)
            {
                int numSamples = block % 7 == 0 ? maximumBlockSize : 1 + random.nextInt (maximumBlockSize);

                // One empty block, and one a sample longer than prepared. A longer block breaks the
                // VST3 processing contract; JUCE's wrapper copies it into buffers of the prepared
                // size, so only one sample more stays within the memory those buffers own.
                if (block == 3)
                    numSamples = 0;
                else if (block == 5)
                    numSamples = maximumBlockSize + 1;

                const auto problem = player.playBlock (numSamples, numSamples <= maximumBlockSize);
                ASSERT_TRUE (problem.isEmpty()) << "block " << block << " of " << numSamples << " samples: " << problem;
            }
        }
    }

    // A host that sends a block after releasing the plug-in must not bring it down.
    instance.releaseResources();
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    instance.processBlock (buffer, midi);
    EXPECT_TRUE (findBadSample (buffer).isEmpty());
}

TEST (HostTorture, BrokenAndHostileStateBlobsChangeNothing)
{
    HostedPlugin plugin (48000.0, 512);
    ASSERT_TRUE (plugin.isValid());
    juce::Random random (99);

    // A good state, and a different current state that the broken blobs must leave alone.
    for (const auto& p : all())
        plugin.parameter (p.id).setValue (p.kind == Kind::boolean ? (random.nextBool() ? 1.0f : 0.0f) : random.nextFloat());

    plugin.flushParameters();
    const auto goodHostState = plugin.saveState();

    // The values as the plug-in keeps them, snapped to each parameter's steps.
    plugin.restoreState (goodHostState);
    const auto goodValues = ownValues (plugin);
    const auto stream = StateBlob::getComponentStream (goodHostState);
    ASSERT_TRUE (stream.has_value());
    const auto parts = StateBlob::split (*stream);
    ASSERT_TRUE (parts.has_value());
    const auto& blob = parts->pluginBlob;
    const auto textLength = blob.getSize() - 9;

    std::vector<float> currentValues;

    for (const auto& p : all())
        currentValues.push_back (p.normalise (p.defaultPlain));

    setOwnValues (plugin, currentValues);
    ASSERT_NE (ownValues (plugin), goodValues);

    const auto deeplyNested = [&]
    {
        juce::MemoryOutputStream text;
        text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters currentPreset=\"deep\">";

        for (int i = 0; i < 500000; ++i)
            text << "<a>";

        return StateBlob::frameText (text.getData(), text.getDataSize());
    };

    auto withLength = [&] (juce::uint32 length)
    {
        auto copy = blob;
        StateBlob::setLengthField (copy, length);
        return copy;
    };

    auto withMagicByte = [&] (char value)
    {
        auto copy = blob;
        copy[3] = value;
        return copy;
    };

    struct Case { const char* what; juce::MemoryBlock componentStream; };
    const Case refused[] {
        { "nothing", {} },
        { "one byte", randomBytes (random, 1) },
        { "eight bytes", truncated (blob, 8) },
        { "random bytes", randomBytes (random, 100) },
        { "many random bytes", randomBytes (random, 65536) },
        { "magic then random bytes", joined (truncated (blob, 4), randomBytes (random, 5000)) },
        { "wrong fourth magic byte", withMagicByte ('"') },
        { "zero length", withLength (0) },
        { "negative length", withLength (0x80000000u) },
        { "cut after the header", truncated (blob, 9) },
        { "cut in the middle", truncated (blob, 8 + textLength / 2) },
        { "cut before the closing tag", truncated (blob, 8 + textLength - std::strlen ("</Parameters>")) },
        { "cut in the middle, with the trailer", joined (truncated (blob, 8 + textLength / 2), parts->trailer) },
        { "XML nested half a million levels deep", deeplyNested() },
    };

    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.what);
        plugin.restoreState (StateBlob::withComponentStream (c.componentStream));

        EXPECT_EQ (ownValues (plugin), currentValues);
        EXPECT_EQ (StateBlob::getPresetName (plugin.saveState()), "Default");
        RandomPlayer player (plugin, 48000.0, random.nextInt64());
        EXPECT_TRUE (player.playBlock (512).isEmpty());
        setOwnValues (plugin, currentValues);
    }

    const Case accepted[] {
        { "the saved state", *stream },
        { "the blob alone", blob },
        { "the blob with ten kilobytes of junk after it", joined (blob, randomBytes (random, 10000)) },
        { "a length field beyond the bytes present", withLength ((juce::uint32) textLength + 50) },
    };

    for (const auto& c : accepted)
    {
        SCOPED_TRACE (c.what);
        plugin.restoreState (StateBlob::withComponentStream (c.componentStream));

        const auto values = ownValues (plugin);

        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_NEAR (values[i], goodValues[i], 1.0e-5f) << all()[i].id;

        setOwnValues (plugin, currentValues);
    }
}

TEST (HostTorture, SeveralInstancesPlayAtOnceWhileTheHostSavesTheirState)
{
    struct Setup { double sampleRate; int blockSize; };
    const Setup setups[] { { 44100.0, 64 }, { 48000.0, 512 }, { 96000.0, 128 }, { 22050.0, 1 } };

    std::vector<std::unique_ptr<HostedPlugin>> plugins;

    for (const auto& s : setups)
    {
        plugins.push_back (std::make_unique<HostedPlugin> (s.sampleRate, s.blockSize));
        ASSERT_TRUE (plugins.back()->isValid());
    }

    std::atomic<int> running { (int) plugins.size() };
    std::vector<juce::String> problems (plugins.size());
    std::vector<std::thread> audioThreads;

    for (size_t i = 0; i < plugins.size(); ++i)
    {
        audioThreads.emplace_back ([&, i]
        {
            RandomPlayer player (*plugins[i], setups[i].sampleRate, (juce::int64) i + 1);
            const auto numBlocks = juce::jmax (400, (int) setups[i].sampleRate / setups[i].blockSize);

            for (int block = 0; block < numBlocks && problems[i].isEmpty(); ++block)
                problems[i] = player.playBlock (setups[i].blockSize);

            --running;
        });
    }

    // Meanwhile the message thread saves every instance's state, as a host's autosave does.
    int saves = 0;

    while (running > 0)
        for (auto& plugin : plugins)
            saves += plugin->saveState().isEmpty() ? 0 : 1;

    for (auto& t : audioThreads)
        t.join();

    for (size_t i = 0; i < plugins.size(); ++i)
        EXPECT_TRUE (problems[i].isEmpty()) << "instance " << i << ": " << problems[i];

    EXPECT_GT (saves, 0);
}
