#pragma once

#include "PluginProcessor.h"
#include "ScopedTestHome.h"
#include "TestSignal.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace ProcessorTest
{
    /** A play head whose position each test sets before a block; empty means "no position". */
    class TestPlayHead : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override { return position; }

        void setPlaying (double ppq, bool playing, juce::Optional<double> bpm = 120.0)
        {
            PositionInfo info;
            info.setPpqPosition (ppq);
            info.setIsPlaying (playing);
            info.setBpm (bpm);
            position = info;
        }

        juce::Optional<PositionInfo> position;
    };

    /** Sets a parameter by ID to a plain value (percent, semitones, count, index, 0/1). */
    inline void setParameter (BQuillabrentAudioProcessor& processor, const juce::String& id, float plainValue)
    {
        auto* parameter = processor.apvts.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    inline float getParameter (BQuillabrentAudioProcessor& processor, const juce::String& id)
    {
        return processor.apvts.getRawParameterValue (id)->load();
    }

    /** A stereo test signal that differs per channel and never repeats within a few seconds. */
    inline void fillWithSignal (juce::AudioBuffer<float>& buffer, juce::int64 firstSample)
    {
        TestSignal::fill (buffer, firstSample);
    }

    /** A prepared processor with a play head, and helpers to run blocks of a running test signal through it. */
    struct Harness
    {
        explicit Harness (double sampleRate = 48000.0, int blockSize = 512)
        {
            processor = std::make_unique<BQuillabrentAudioProcessor>();
            processor->setPlayHead (&playHead);
            processor->prepareToPlay (sampleRate, blockSize);
        }

        ~Harness()
        {
            processor->setPlayHead (nullptr);
            processor.reset();
        }

        void set (const juce::String& id, float plainValue) { setParameter (*processor, id, plainValue); }

        /** Runs one block of the test signal and returns the output. */
        juce::AudioBuffer<float> runBlock (int numSamples, const juce::MidiBuffer& midi = {})
        {
            juce::AudioBuffer<float> buffer (2, numSamples);
            fillWithSignal (buffer, samplesRendered);
            samplesRendered += numSamples;
            juce::MidiBuffer midiCopy (midi);
            processor->processBlock (buffer, midiCopy);
            return buffer;
        }

        float progress (int lane) const { return processor->laneProgressValues[(size_t) lane].load(); }
        bool repeating (int lane) const { return processor->laneRepeatingFlags[(size_t) lane].load(); }

        TestPlayHead playHead;
        std::unique_ptr<BQuillabrentAudioProcessor> processor;
        juce::int64 samplesRendered = 0;
    };

    inline juce::MidiBuffer noteOn (int noteNumber, int samplePosition = 0)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, noteNumber, (juce::uint8) 100), samplePosition);
        return midi;
    }

    /**
        Runs the JUCE message manager for the whole test program and gives the program a temporary
        home. The first processor writes the factory presets there; later ones find them and skip
        the file work. A test that needs an empty home makes its own ScopedTestHome.
    */
    class JuceEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override
        {
            initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
            home = std::make_unique<ScopedTestHome>();
        }

        void TearDown() override
        {
            home.reset();
            initialiser.reset();
        }

    private:
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
        std::unique_ptr<ScopedTestHome> home;
    };
} // namespace ProcessorTest
