// Cost of the engine per stereo sample frame at 48 kHz with 512-sample blocks.
// The "frame" counter reports the time per frame (targets: a bursting lane at most
// 8 ns, the tape stage with every stage on at most 60 ns). On a busy machine run
//   engine_benchmarks --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
// and read the "_min" rows.

#include "RepeatLane.h"
#include "TapeStage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace
{
constexpr int blockSize = 512;
const juce::dsp::ProcessSpec spec{48000.0, (juce::uint32)blockSize, 2};

juce::AudioBuffer<float> makeInput()
{
    juce::AudioBuffer<float> input (2, blockSize);
    juce::Random r (1);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            input.setSample (ch, i, r.nextFloat() - 0.5f);

    return input;
}

void reportPerFrame (benchmark::State& state, int framesPerIteration = blockSize)
{
    state.counters["frame"] = benchmark::Counter (
        (double)framesPerIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

enum class LaneVariant
{
    pitch0,
    pitch7Random,
    reverse
};

void laneBurst (benchmark::State& state, LaneVariant variant)
{
    juce::ScopedNoDenormals noDenormals;

    RepeatLane lane;
    lane.prepare (spec);
    lane.setTempo (120.0, spec.sampleRate);
    lane.setSubdivision (2);
    lane.setRepeats (16);
    lane.setDecay (95.0f);
    lane.setSwing (30.0f);
    lane.setPingPong (true);

    if (variant == LaneVariant::pitch7Random)
    {
        lane.setPitch (7.0f);
        lane.setPitchRandEnabled (true);
        lane.setPitchRandMin (-5.0f);
        lane.setPitchRandMax (5.0f);
        lane.setPitchRandQuantize (false);
    }

    if (variant == LaneVariant::reverse)
        lane.setReverse (true);

    const auto input = makeInput();
    juce::AudioBuffer<float> buffer (2, blockSize);

    // Fill the ring so that the burst reads real audio.
    for (int i = 0; i < 20; ++i)
    {
        buffer.makeCopyOf (input, true);
        lane.process (buffer, blockSize);
    }

    lane.trigger();

    for (auto _ : state)
    {
        // Keep the lane bursting: start a new burst once the last repeat has begun.
        if (lane.repeatCount >= lane.repeats)
            lane.trigger();

        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::copy (buffer.getWritePointer (ch), input.getReadPointer (ch), blockSize);

        lane.process (buffer, blockSize);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    reportPerFrame (state);
}

// Stage bits: 1 saturation, 2 wow, 4 flutter, 8 hiss, 16 roll-off, 32 drop-outs.
void tape (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;

    const auto stages = state.range (0);
    const auto amount = [stages] (int bit, float percent) { return (stages & bit) != 0 ? percent : 0.0f; };

    TapeStage stage;
    stage.prepare (spec);
    stage.setSaturation (amount (1, 60.0f));
    stage.setWow (amount (2, 50.0f));
    stage.setFlutter (amount (4, 50.0f));
    stage.setHiss (amount (8, 50.0f));
    stage.setRolloff (amount (16, 50.0f));
    stage.setDropout (amount (32, 50.0f));

    const auto input = makeInput();
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::copy (buffer.getWritePointer (ch), input.getReadPointer (ch), blockSize);

        stage.process (buffer, blockSize);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    reportPerFrame (state);
}
// The roll-off alone, its amount alternating between 5 % and 100 % on every block of the given
// size: each block redesigns the pair and carries both filters' state over.
void tapeRolloffMoving (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;

    const auto size = (int)state.range (0);
    TapeStage stage;
    stage.prepare (spec);

    const auto input = makeInput();
    juce::AudioBuffer<float> buffer (2, size);
    bool high = false;

    for (auto _ : state)
    {
        stage.setRolloff (high ? 100.0f : 5.0f);
        high = !high;

        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::copy (buffer.getWritePointer (ch), input.getReadPointer (ch), size);

        stage.process (buffer, size);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    reportPerFrame (state, size);
}
} // namespace

namespace
{
// With --benchmark_repetitions, the fastest repetition is the figure least
// disturbed by other work on the machine.
double fastest (const std::vector<double>& v)
{
    return *std::min_element (v.begin(), v.end());
}
} // namespace

BENCHMARK_CAPTURE (laneBurst, pitch0, LaneVariant::pitch0)->ComputeStatistics ("min", fastest);
BENCHMARK_CAPTURE (laneBurst, pitch7_random, LaneVariant::pitch7Random)->ComputeStatistics ("min", fastest);
BENCHMARK_CAPTURE (laneBurst, reverse, LaneVariant::reverse)->ComputeStatistics ("min", fastest);
BENCHMARK (tape)->Name ("tape/all_on")->Arg (63)->ComputeStatistics ("min", fastest);
BENCHMARK (tape)
    ->Name ("tape/single_stage")
    ->Arg (1)
    ->Arg (2)
    ->Arg (4)
    ->Arg (8)
    ->Arg (16)
    ->Arg (32)
    ->ComputeStatistics ("min", fastest);
BENCHMARK (tapeRolloffMoving)
    ->Name ("tape/rolloff_moving_every_block")
    ->Arg (4)
    ->Arg (512)
    ->ComputeStatistics ("min", fastest);
