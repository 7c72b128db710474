#include "MidiNoteTrigger.h"

void MidiNoteTrigger::setEnabled (bool shouldBeEnabled)
{
    enabled = shouldBeEnabled;
}

void MidiNoteTrigger::reset()
{
    pendingLane = noLane;
}

void MidiNoteTrigger::processMidi (const juce::MidiBuffer& midiMessages)
{
    // A request never carries over from the previous block.
    pendingLane = noLane;

    if (enabled)
        scanMidiBuffer (midiMessages);
}

void MidiNoteTrigger::scanMidiBuffer (const juce::MidiBuffer& midiMessages)
{
    // The bytes are read straight from the buffer: turning an event into a
    // MidiMessage would copy it, and a long event (SysEx) would be copied onto
    // the heap on the audio thread.
    for (const auto metadata : midiMessages)
    {
        if (metadata.numBytes < 3)
            continue;

        const auto* data = metadata.data;
        const auto isNoteOn = (data[0] & 0xf0) == 0x90 && data[2] != 0;

        if (!isNoteOn)
            continue;

        switch (data[1])
        {
        case 60:
            pendingLane = 0;
            break;
        case 61:
            pendingLane = 1;
            break;
        case 62:
            pendingLane = 2;
            break;
        case 63:
            pendingLane = 3;
            break;
        case 67:
            pendingLane = allLanes;
            break;
        default:
            break;
        }
    }
}
