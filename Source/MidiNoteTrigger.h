#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/**
    Turns the note-ons of one audio block into at most one lane request.

    Notes 60 to 63 ask for lanes 1 to 4 (pendingLane 0 to 3), note 67 for all
    lanes (pendingLane 100). The last such note-on of the block wins; every
    MIDI channel counts. Runs on the audio thread and allocates nothing.
*/
class MidiNoteTrigger
{
public:
    /** pendingLane value that asks for every lane. */
    static constexpr int allLanes = 100;
    /** pendingLane value when the block holds no request. */
    static constexpr int noLane = -1;

    MidiNoteTrigger() = default;

    /** Scanning runs only while enabled. */
    void setEnabled (bool shouldBeEnabled);

    /** Drops any request. */
    void reset();

    /** Clears the request, then, while enabled, scans the block's events. */
    void processMidi (const juce::MidiBuffer& midiMessages);

    /** The block's request: -1 none, 0..3 for lanes 1..4, 100 for all lanes.
        Read it right after processMidi(). */
    int pendingLane = noLane;

private:
    void scanMidiBuffer (const juce::MidiBuffer& midiMessages);

    bool enabled = false;

    JUCE_LEAK_DETECTOR (MidiNoteTrigger)
};
