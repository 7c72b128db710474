// processBlock at 48 kHz, idle and in the worst case, and the heap one prepared instance holds.
//
// Figures: "ns_per_frame" is the wall time per stereo sample frame; "realtime_factor" is how
// many times faster than real time the block is processed (200 means 0.5 % of one core);
// "heap_bytes" is the heap an instance holds once prepared.

#include "PluginProcessor.h"
#include "ScopedTestHome.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include <malloc.h>

namespace
{
    constexpr double sampleRate = 48000.0;

    /** A transport that plays on at a steady tempo, one block after the other. */
    class RunningPlayHead : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (bpm);
            info.setPpqPosition (ppq);
            info.setIsPlaying (true);
            return info;
        }

        void advance (int numSamples) { ppq += numSamples / sampleRate * bpm / 60.0; }

        double bpm = 128.0;
        double ppq = 0.0;
    };

    void setParameter (BQuillabrentAudioProcessor& processor, const juce::String& id, float plainValue)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    /** Four lanes bursting all the time, with random pitch and reverse, and the whole tape stage on. */
    void configureWorstCase (BQuillabrentAudioProcessor& processor)
    {
        for (int lane = 1; lane <= 4; ++lane)
        {
            const auto prefix = "lane" + juce::String (lane) + "_";
            setParameter (processor, prefix + "enabled", 1.0f);
            setParameter (processor, prefix + "subdivision", 2.0f);
            setParameter (processor, prefix + "repeats", 16.0f);
            setParameter (processor, prefix + "pitch_rand_enabled", 1.0f);
            setParameter (processor, prefix + "pitch_rand_min", -12.0f);
            setParameter (processor, prefix + "pitch_rand_max", 12.0f);
            setParameter (processor, prefix + "pitch_rand_quantize", 0.0f);
            setParameter (processor, prefix + "reverse", 1.0f);
            setParameter (processor, prefix + "pingpong", 1.0f);
            setParameter (processor, prefix + "swing", 25.0f);
        }

        for (const auto* id : { "tape_saturation", "tape_wow", "tape_flutter", "tape_hiss", "tape_rolloff", "tape_dropout" })
            setParameter (processor, id, 70.0f);
    }

    void fillWithNoise (juce::AudioBuffer<float>& buffer)
    {
        juce::Random random (42);
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (channel, i, random.nextFloat() * 0.5f - 0.25f);
    }

    void runProcessBlock (benchmark::State& state, bool worstCase)
    {
        const auto blockSize = static_cast<int> (state.range (0));

        juce::ScopedJuceInitialiser_GUI juce;
        ScopedTestHome home;
        BQuillabrentAudioProcessor processor;
        RunningPlayHead playHead;
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (sampleRate, blockSize);

        if (worstCase)
            configureWorstCase (processor);

        juce::AudioBuffer<float> input (2, blockSize), buffer (2, blockSize);
        fillWithNoise (input);
        juce::MidiBuffer midi;

        // Let the grid start the bursts before measuring.
        for (int i = 0; i < 200; ++i)
        {
            buffer.makeCopyOf (input, true);
            processor.processBlock (buffer, midi);
            playHead.advance (blockSize);
        }

        const auto start = std::chrono::steady_clock::now();

        for (auto _ : state)
        {
            buffer.makeCopyOf (input, true);
            processor.processBlock (buffer, midi);
            playHead.advance (blockSize);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        const auto frames = static_cast<double> (state.iterations()) * blockSize;
        const auto audioSeconds = frames / sampleRate;

        state.counters["ns_per_frame"] = elapsed.count() * 1.0e9 / frames;
        state.counters["realtime_factor"] = audioSeconds / elapsed.count();
        state.counters["core_percent"] = 100.0 * elapsed.count() / audioSeconds;

        bool anyRepeating = false;
        for (auto& flag : processor.laneRepeatingFlags)
            anyRepeating = anyRepeating || flag.load();
        if (worstCase && ! anyRepeating)
            state.SkipWithError ("the lanes were not bursting");

        processor.setPlayHead (nullptr);
    }

    void BM_ProcessBlockIdle (benchmark::State& state) { runProcessBlock (state, false); }
    void BM_ProcessBlockWorstCase (benchmark::State& state) { runProcessBlock (state, true); }

    /** Heap in use, including blocks the allocator maps directly (the lanes' rings are that large). */
    double heapInUse()
    {
        const auto info = mallinfo2();
        return static_cast<double> (info.uordblks + info.hblkhd);
    }

    void BM_PreparedInstanceHeap (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        ScopedTestHome home;

        // A first instance sets up what JUCE creates once per program, so the second measures
        // only what an instance holds. Both run in the same folder, so the factory presets exist
        // when the second one is built and it writes none.
        std::make_unique<BQuillabrentAudioProcessor>()->prepareToPlay (sampleRate, 512);

        double held = 0.0;
        for (auto _ : state)
        {
            const auto before = heapInUse();
            auto processor = std::make_unique<BQuillabrentAudioProcessor>();
            processor->prepareToPlay (sampleRate, 512);
            held = heapInUse() - before;
            benchmark::DoNotOptimize (processor.get());
        }

        state.counters["heap_bytes"] = held;
        state.counters["heap_MB"] = held / 1.0e6;
        if (held > 8.5e6)
            state.SkipWithError ("a prepared instance holds more than 8.5 MB of heap");
    }
} // namespace

BENCHMARK (BM_ProcessBlockIdle)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ProcessBlockWorstCase)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PreparedInstanceHeap)->Iterations (1)->Unit (benchmark::kMillisecond);
