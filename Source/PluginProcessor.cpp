#include "PluginProcessor.h"

#include "ParameterIDs.h"
#include "ParameterLayout.h"
#include "PluginEditor.h"
#include "ProcessorLimits.h"
#include "StateBlobReader.h"

#include <cmath>

namespace
{
    constexpr const char* pluginName = "B-Quillabrent";

    // The one program is named after the plug-in. VST3 hosts list it in the "Factory Presets"
    // program list, and a program without a name fails the format's own validator. It never
    // follows the presets.
    constexpr const char* programName = pluginName;

    // The audio path reads 148 of the 156 parameters: the lanes' filter and manual-time
    // switches never reach the sound, so they get no pointer.
    constexpr int numCachedParameters = 148;

    /** Bool parameters store 0 or 1; anything above the midpoint counts as on. */
    inline bool isOn (const CachedParameterValue& value) noexcept
    {
        return value.get() > 0.5f;
    }

    inline float plainValue (const CachedParameterValue& value) noexcept
    {
        return value.get();
    }

    /** Choice indices and counts arrive as floats; truncation toward zero is intended. */
    inline int intValue (const CachedParameterValue& value) noexcept
    {
        return static_cast<int> (value.get());
    }

    /** Beyond this many quarter notes either side of the song start, a host's PPQ position counts
        as missing. The grid cells it is counted in, an eighth of a quarter note at "1/32", stop
        fitting a 32-bit integer at about 2.7e8 quarter notes; at the highest tempo the limit is
        still over two months of playing. */
    constexpr double maxHostPpq = 1.0e8;

    /** The host's position with a PPQ position or tempo that is not a finite number, or a PPQ
        position beyond maxHostPpq, taken out, so that the block goes on as if the host had not
        sent that field. */
    juce::Optional<juce::AudioPlayHead::PositionInfo> withUsableTiming (juce::Optional<juce::AudioPlayHead::PositionInfo> position)
    {
        if (! position.hasValue())
            return position;

        if (const auto ppq = position->getPpqPosition(); ppq.hasValue() && (! std::isfinite (*ppq) || std::abs (*ppq) > maxHostPpq))
            position->setPpqPosition ({});

        if (const auto bpm = position->getBpm(); bpm.hasValue() && ! std::isfinite (*bpm))
            position->setBpm ({});

        return position;
    }

    /** Quarter notes per grid cell of a subdivision index; unknown indices count as a 1/16. The
        lanes' own table gives it: at 60 BPM and one sample per second a beat is one sample long. */
    double getSubdivisionBeats (int subdivision) noexcept
    {
        return RepeatLane::getSubdivisionSamples (subdivision, 60.0, 1.0);
    }
} // namespace

//==============================================================================
BQuillabrentAudioProcessor::BQuillabrentAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "Parameters", createParameterLayout()),
      presetManager (apvts, pluginName)
{
    for (auto& lane : lanes)
        lane = std::make_unique<RepeatLane>();

    midiTrigger = std::make_unique<MidiNoteTrigger>();
    tapeStage = std::make_unique<TapeStage>();

    cacheParameterPointers();
    ::writeFactoryPresetsIfMissing (presetManager);
}

BQuillabrentAudioProcessor::~BQuillabrentAudioProcessor() = default;

void BQuillabrentAudioProcessor::cacheParameterPointers()
{
    namespace ids = ParameterIDs;

    auto pointerFor = [this] (const juce::String& id)
    {
        auto* value = apvts.getRawParameterValue (id);
        const auto* definition = ids::findDefinition (id);
        jassert (value != nullptr && definition != nullptr);
        return CachedParameterValue (value, definition != nullptr ? definition->defaultValue : 0.0f);
    };

    for (int i = 0; i < numLanes; ++i)
    {
        const int n = i + 1;
        auto& p = laneParams[(size_t) i];
        p.enabled = pointerFor (ids::laneId (n, ids::enabled));
        p.subdivision = pointerFor (ids::laneId (n, ids::subdivision));
        p.repeats = pointerFor (ids::laneId (n, ids::repeats));
        p.decay = pointerFor (ids::laneId (n, ids::decay));
        p.volume = pointerFor (ids::laneId (n, ids::volume));
        p.pan = pointerFor (ids::laneId (n, ids::pan));
        p.probability = pointerFor (ids::laneId (n, ids::probability));
        p.swing = pointerFor (ids::laneId (n, ids::swing));
    }

    for (int i = 0; i < numLanes; ++i)
        for (int step = 0; step < ids::numPatternSteps; ++step)
            patternStepParams[(size_t) i][(size_t) step] = pointerFor (ids::patternStepId (i + 1, step + 1));

    midiEnabledParam = pointerFor (ids::midiEnabled);
    manualTriggerParam = pointerFor (ids::manualTrigger);
    sequencerEnabledParam = pointerFor (ids::sequencerEnabled);
    mixDryParam = pointerFor (ids::mixDry);
    mixWetParam = pointerFor (ids::mixWet);

    for (int i = 0; i < numLanes; ++i)
    {
        const int n = i + 1;
        laneModeParams[(size_t) i].pingPong = pointerFor (ids::laneId (n, ids::pingpong));
        laneModeParams[(size_t) i].reverse = pointerFor (ids::laneId (n, ids::reverse));
    }

    for (int i = 0; i < numLanes; ++i)
        lanePitchParams[(size_t) i] = pointerFor (ids::laneId (i + 1, ids::pitch));

    for (int i = 0; i < numLanes; ++i)
    {
        const int n = i + 1;
        auto& p = lanePitchRandParams[(size_t) i];
        p.enabled = pointerFor (ids::laneId (n, ids::pitchRandEnabled));
        p.min = pointerFor (ids::laneId (n, ids::pitchRandMin));
        p.max = pointerFor (ids::laneId (n, ids::pitchRandMax));
        p.quantize = pointerFor (ids::laneId (n, ids::pitchRandQuantize));
    }

    for (int i = 0; i < numLanes; ++i)
    {
        const int n = i + 1;
        auto& p = laneEuclideanParams[(size_t) i];
        p.enabled = pointerFor (ids::laneId (n, ids::euclideanEnabled));
        p.pulses = pointerFor (ids::laneId (n, ids::euclideanPulses));
        p.steps = pointerFor (ids::laneId (n, ids::euclideanSteps));
    }

    tapeParams.saturation = pointerFor (ids::tapeSaturation);
    tapeParams.wow = pointerFor (ids::tapeWow);
    tapeParams.flutter = pointerFor (ids::tapeFlutter);
    tapeParams.hiss = pointerFor (ids::tapeHiss);
    tapeParams.rolloff = pointerFor (ids::tapeRolloff);
    tapeParams.dropout = pointerFor (ids::tapeDropout);
    tapeParams.bypass = pointerFor (ids::tapeBypass);

    static_assert (sizeof (laneParams) + sizeof (patternStepParams) + 5 * sizeof (CachedValue)
                           + sizeof (laneModeParams) + sizeof (lanePitchParams) + sizeof (lanePitchRandParams)
                           + sizeof (laneEuclideanParams) + sizeof (tapeParams)
                       == numCachedParameters * sizeof (CachedValue),
                   "every parameter the audio path reads needs exactly one cached pointer");
}

//==============================================================================
const juce::String BQuillabrentAudioProcessor::getName() const
{
    return pluginName;
}

void BQuillabrentAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    processSpec.sampleRate = sampleRate;
    processSpec.maximumBlockSize = (juce::uint32) juce::jmax (0, samplesPerBlock);
    processSpec.numChannels = 2;

    // A host may pass any rate at all. The engine's buffers grow with the rate (the lanes' rings
    // alone take gigabytes at a few megahertz) and its lengths and fades round down to nothing at
    // a few hertz, so outside the supported range it is not set up for the rate: it keeps what it
    // had, and every block passes through untouched until a preparation at a supported rate.
    preparedRateSupported = ProcessorLimits::isSupportedSampleRate (sampleRate);

    if (preparedRateSupported)
    {
        for (auto& lane : lanes)
            lane->prepare (processSpec);

        tapeStage->prepare (processSpec);
    }
    else
    {
        // Nothing plays now, and no block will tell the editor so.
        for (size_t i = 0; i < (size_t) numLanes; ++i)
        {
            laneProgressValues[i].store (0.0f, std::memory_order_relaxed);
            laneRepeatingFlags[i].store (false, std::memory_order_relaxed);
        }
    }

    midiTrigger->reset();
    preparedBlockSize = samplesPerBlock;

    dryBuffer.setSize (2, juce::jmax (0, samplesPerBlock));
    for (auto& laneBuffer : laneBuffers)
        laneBuffer.setSize (2, juce::jmax (0, samplesPerBlock));

    currentBpm = 120.0;
    lastPpqPosition = 0.0;
    wasPlaying = false;
}

void BQuillabrentAudioProcessor::releaseResources()
{
    dryBuffer.setSize (0, 0);
    for (auto& laneBuffer : laneBuffers)
        laneBuffer.setSize (0, 0);
}

bool BQuillabrentAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo();
}

//==============================================================================
void BQuillabrentAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();

    // A block the scratch buffers cannot hold, or one at a rate the engine was not set up for, is
    // left exactly as the host passed it. After releaseResources() the scratch buffers are empty
    // while preparedBlockSize still holds the old size, so their own length is checked as well.
    if (! preparedRateSupported || numSamples == 0 || numSamples > preparedBlockSize
        || numSamples > dryBuffer.getNumSamples())
        return;

    for (int channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);

    const int numChannels = juce::jmin (buffer.getNumChannels(), 2);

    // The enabled switches read for the push also decide the triggers and the rendering, so a
    // switch flipped meanwhile by another thread cannot split one block's view of a lane.
    const auto laneEnabled = pushParametersToLanes();
    triggerFromMidi (midiMessages, laneEnabled);
    triggerFromManualParameter (laneEnabled);

    juce::Optional<juce::AudioPlayHead::PositionInfo> position;
    if (auto* hostPlayHead = getPlayHead())
        position = withUsableTiming (hostPlayHead->getPosition());

    followPlayHead (position);
    syncToHost (position);

    renderLanes (buffer, laneEnabled, numChannels, numSamples);
    mixIntoOutput (buffer, numChannels, numSamples);
    runTapeStage (buffer, numSamples);
    publishLaneProgress();
}

BQuillabrentAudioProcessor::LaneFlags BQuillabrentAudioProcessor::pushParametersToLanes()
{
    LaneFlags laneEnabled {};
    const bool sequencerOn = isOn (sequencerEnabledParam);

    for (size_t i = 0; i < (size_t) numLanes; ++i)
    {
        auto* lane = lanes[i].get();
        if (lane == nullptr)
            continue;

        const auto& p = laneParams[i];
        laneEnabled[i] = isOn (p.enabled);
        lane->setEnabled (laneEnabled[i]);
        lane->setSubdivision (intValue (p.subdivision));
        lane->setRepeats (intValue (p.repeats));
        lane->setDecay (plainValue (p.decay));
        lane->setVolume (plainValue (p.volume));
        lane->setPan (plainValue (p.pan));
        lane->setProbability (plainValue (p.probability));
        lane->setSwing (plainValue (p.swing));

        // setPitch must see the previous block's randomisation flag, so it goes first.
        lane->setPitch (plainValue (lanePitchParams[i]));

        const auto& rand = lanePitchRandParams[i];
        lane->setPitchRandEnabled (isOn (rand.enabled));
        lane->setPitchRandMin (plainValue (rand.min));
        lane->setPitchRandMax (plainValue (rand.max));
        lane->setPitchRandQuantize (isOn (rand.quantize));

        lane->setPingPong (isOn (laneModeParams[i].pingPong));
        lane->setReverse (isOn (laneModeParams[i].reverse));

        const auto& euclid = laneEuclideanParams[i];
        const bool euclideanOn = isOn (euclid.enabled);
        lane->setEuclideanEnabled (euclideanOn);
        lane->setEuclideanPulses (intValue (euclid.pulses));
        lane->setEuclideanSteps (intValue (euclid.steps));

        // In Euclidean mode the generated pattern stands; otherwise the grid (or all steps,
        // with the sequencer off) is written afresh every block.
        if (! euclideanOn)
            for (int step = 0; step < ParameterIDs::numPatternSteps; ++step)
                lane->setStep (step, ! sequencerOn || isOn (patternStepParams[i][(size_t) step]));
    }

    return laneEnabled;
}

bool BQuillabrentAudioProcessor::isLaneEnabled (int laneIndex) const noexcept
{
    return isOn (laneParams[(size_t) laneIndex].enabled);
}

bool BQuillabrentAudioProcessor::isLaneIdle (const RepeatLane& lane) const noexcept
{
    return ! (lane.active && lane.repeatCount < lane.repeats);
}

void BQuillabrentAudioProcessor::triggerFromMidi (const juce::MidiBuffer& midiMessages, const LaneFlags& laneEnabled)
{
    if (midiTrigger == nullptr)
        return;

    midiTrigger->setEnabled (isOn (midiEnabledParam));
    midiTrigger->processMidi (midiMessages);

    const int request = midiTrigger->pendingLane;

    // A lane that has not yet started the last repeat of its burst ignores MIDI.
    auto triggerIfIdle = [this, &laneEnabled] (int laneIndex)
    {
        auto* lane = lanes[(size_t) laneIndex].get();
        if (lane != nullptr && laneEnabled[(size_t) laneIndex] && isLaneIdle (*lane))
            lane->trigger();
    };

    if (request == MidiNoteTrigger::allLanes)
    {
        for (int i = 0; i < numLanes; ++i)
            triggerIfIdle (i);
    }
    else if (request >= 0 && request < numLanes)
    {
        triggerIfIdle (request);
    }
}

void BQuillabrentAudioProcessor::triggerFromManualParameter (const LaneFlags& laneEnabled)
{
    const bool manualOn = isOn (manualTriggerParam);

    // Only the rising edge fires, and it restarts lanes in mid-burst too.
    if (manualOn && ! lastManualTrigger)
        for (int i = 0; i < numLanes; ++i)
            if (auto* lane = lanes[(size_t) i].get(); lane != nullptr && laneEnabled[(size_t) i])
                lane->trigger();

    lastManualTrigger = manualOn;
}

void BQuillabrentAudioProcessor::followPlayHead (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position)
{
    if (! position.hasValue())
        return;

    if (const auto ppq = position->getPpqPosition())
        for (size_t i = 0; i < (size_t) numLanes; ++i)
            if (auto* lane = lanes[i].get())
                lane->updateStep (*ppq, intValue (laneParams[i].subdivision));
}

void BQuillabrentAudioProcessor::syncToHost (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position)
{
    const double sampleRate = processSpec.sampleRate;

    auto setLaneTempo = [this, sampleRate]
    {
        for (auto& lane : lanes)
            if (lane != nullptr)
                lane->setTempo (currentBpm, sampleRate);
    };

    if (! position.hasValue())
    {
        currentBpm = 120.0;
        setLaneTempo();
        return;
    }

    const auto hostBpm = position->getBpm();
    currentBpm = hostBpm.hasValue() ? juce::jlimit (20.0, 999.0, *hostBpm) : 120.0;
    setLaneTempo();

    const auto ppqPosition = position->getPpqPosition();
    if (! ppqPosition.hasValue())
        return;

    const double ppq = *ppqPosition;
    const bool playing = position->getIsPlaying();

    // The first playing block only records where it is: a crossing needs a previous position
    // taken while the transport was already running.
    if (playing && ! isOn (midiEnabledParam) && wasPlaying)
    {
        for (size_t i = 0; i < (size_t) numLanes; ++i)
        {
            auto* lane = lanes[i].get();
            if (lane == nullptr || ! isLaneEnabled ((int) i))
                continue;

            const double beats = getSubdivisionBeats (intValue (laneParams[i].subdivision));

            // Truncation toward zero, not floor: the cell around 0 spans -beats..+beats, and a
            // jump back (a loop restart) gives a smaller cell and so no trigger.
            const auto cell = static_cast<juce::int32> (ppq / beats);
            const auto previousCell = static_cast<juce::int32> (lastPpqPosition / beats);

            if (cell > previousCell)
                lane->trigger();
        }
    }

    lastPpqPosition = ppq;
    wasPlaying = playing;
}

void BQuillabrentAudioProcessor::renderLanes (const juce::AudioBuffer<float>& buffer, const LaneFlags& laneEnabled,
                                              int numChannels, int numSamples)
{
    for (int channel = 0; channel < numChannels; ++channel)
        dryBuffer.copyFrom (channel, 0, buffer, channel, 0, numSamples);

    for (size_t i = 0; i < (size_t) numLanes; ++i)
    {
        auto& laneBuffer = laneBuffers[i];
        laneBuffer.clear();

        auto* lane = lanes[i].get();
        if (lane == nullptr || ! laneEnabled[i])
            continue;

        for (int channel = 0; channel < numChannels; ++channel)
            laneBuffer.copyFrom (channel, 0, dryBuffer, channel, 0, numSamples);

        lane->process (laneBuffer, numSamples);
    }
}

void BQuillabrentAudioProcessor::mixIntoOutput (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
{
    const float dryLevel = plainValue (mixDryParam) / 100.0f;
    const float wetLevel = plainValue (mixWetParam) / 100.0f;

    int enabledLanes = 0;
    for (int i = 0; i < numLanes; ++i)
        if (lanes[(size_t) i] != nullptr && isLaneEnabled (i))
            ++enabledLanes;

    // The wet level is shared, so enabling more lanes does not make the repeats louder.
    const float wetPerLane = enabledLanes > 0 ? wetLevel / (float) enabledLanes : 0.0f;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* out = buffer.getWritePointer (channel);
        juce::FloatVectorOperations::copyWithMultiply (out, dryBuffer.getReadPointer (channel), dryLevel, numSamples);

        for (auto& laneBuffer : laneBuffers)
            juce::FloatVectorOperations::addWithMultiply (out, laneBuffer.getReadPointer (channel), wetPerLane, numSamples);
    }
}

void BQuillabrentAudioProcessor::runTapeStage (juce::AudioBuffer<float>& buffer, int numSamples)
{
    // While bypassed the stage keeps its amounts and its delay and filter contents, so it
    // picks up where it left off when bypass goes off.
    if (tapeStage == nullptr || isOn (tapeParams.bypass))
        return;

    tapeStage->setSaturation (plainValue (tapeParams.saturation));
    tapeStage->setWow (plainValue (tapeParams.wow));
    tapeStage->setFlutter (plainValue (tapeParams.flutter));
    tapeStage->setHiss (plainValue (tapeParams.hiss));
    tapeStage->setRolloff (plainValue (tapeParams.rolloff));
    tapeStage->setDropout (plainValue (tapeParams.dropout));
    tapeStage->process (buffer, numSamples);
}

void BQuillabrentAudioProcessor::publishLaneProgress()
{
    for (size_t i = 0; i < (size_t) numLanes; ++i)
    {
        const auto* lane = lanes[i].get();
        if (lane == nullptr)
            continue;

        laneProgressValues[i].store (lane->getProgress(), std::memory_order_relaxed);
        laneRepeatingFlags[i].store (! isLaneIdle (*lane), std::memory_order_relaxed);
    }
}

//==============================================================================
double BQuillabrentAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool BQuillabrentAudioProcessor::acceptsMidi() const { return true; }
bool BQuillabrentAudioProcessor::producesMidi() const { return false; }
bool BQuillabrentAudioProcessor::hasEditor() const { return true; }

juce::AudioProcessorEditor* BQuillabrentAudioProcessor::createEditor()
{
    return new BQuillabrentAudioProcessorEditor (*this);
}

int BQuillabrentAudioProcessor::getNumPrograms() { return 1; }
int BQuillabrentAudioProcessor::getCurrentProgram() { return 0; }
void BQuillabrentAudioProcessor::setCurrentProgram (int) {}
const juce::String BQuillabrentAudioProcessor::getProgramName (int index) { return index == 0 ? programName : juce::String(); }
void BQuillabrentAudioProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void BQuillabrentAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto xml = presetManager.createStateXml();

    if (xml == nullptr)
        return;

    copyXmlToBinary (*xml, destData);

    // A state restored from a crafted project keeps the entries the plug-in does not know, and
    // with the parameters it adds to them the state written now can pass what a restore accepts;
    // the project would then come back without any of its values. What the plug-in writes it must
    // read back, so such a state is written with the plug-in's own entries only.
    if (StateBlobReader::readXml (destData.getData(), (int)destData.getSize()) == nullptr)
    {
        destData.reset();
        copyXmlToBinary (*presetManager.createOwnStateXml(), destData);
    }
}

void BQuillabrentAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (auto xml = StateBlobReader::readXml (data, sizeInBytes))
        presetManager.restoreStateXml (*xml);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new BQuillabrentAudioProcessor();
}
