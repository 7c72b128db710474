#pragma once

#include "HostileInput.h"
#include "PluginProcessor.h"
#include "TestSignal.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

/**
    Plays audio through a processor as a host's audio thread does while the user works with the
    editor: prepared once, then one block of the test signal after another at the pace of real
    time, with the host's transport running.

    The processor must outlive this object. Construction and stop() belong on the message thread,
    where a host prepares and releases its plug-ins.
*/
class HostAudioThread
{
public:
    explicit HostAudioThread (BQuillabrentAudioProcessor& processorToPlay)
        : processor (processorToPlay)
    {
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (HostileInput::sampleRate, HostileInput::blockSize);
        worker = std::thread ([this] { run(); });
    }

    ~HostAudioThread() { stop(); }

    /** Ends the audio thread and releases the processor; later calls do nothing. */
    void stop()
    {
        if (! worker.joinable())
            return;

        keepRunning = false;
        worker.join();
        processor.releaseResources();
        processor.setPlayHead (nullptr);
    }

    /** How many blocks have gone through the processor so far. */
    int getBlocksProcessed() const noexcept { return blocksProcessed; }

    /** Whether any block came out with a sample that is not a finite number. */
    bool hadNonFiniteOutput() const noexcept { return nonFiniteOutput; }

private:
    /** The position the audio thread sets for each block before the processor asks for it. */
    struct BlockPlayHead final : public juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override { return position; }

        PositionInfo position;
    };

    void run()
    {
        using namespace HostileInput;

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        RunningTransport transport;
        const auto blockDuration = std::chrono::microseconds ((int) (blockSize / sampleRate * 1.0e6));
        auto nextBlock = std::chrono::steady_clock::now();

        for (juce::int64 firstSample = 0; keepRunning; firstSample += blockSize)
        {
            TestSignal::fill (buffer, firstSample);
            playHead.position = transport.next();
            midi.clear();
            processor.processBlock (buffer, midi);

            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (buffer.getSample (channel, i)))
                        nonFiniteOutput = true;

            ++blocksProcessed;

            // A host's audio callback comes once per block's worth of time.
            nextBlock += blockDuration;
            std::this_thread::sleep_until (nextBlock);
        }
    }

    BQuillabrentAudioProcessor& processor;
    BlockPlayHead playHead;
    std::atomic<bool> keepRunning { true };
    std::atomic<int> blocksProcessed { 0 };
    std::atomic<bool> nonFiniteOutput { false };
    std::thread worker;
};
