// Note-ons to lane requests.

#include "MidiNoteTrigger.h"

#include <gtest/gtest.h>

namespace
{
// One MIDI event to put in a test buffer: a note-on, or a note-off when noteOff is set.
struct Note
{
    int channel; // 1..16
    int number;
    int velocity; // 0: a note-on with velocity 0
    bool noteOff = false;
};

// expectedLane is -1 when the buffer should leave no request.
struct MidiCase
{
    const char* name;
    std::vector<Note> notes;
    int expectedLane;
};

void PrintTo (const MidiCase& c, std::ostream* os)
{
    *os << c.name;
}

// Events are placed 10 samples apart in list order, so that cases such as last_note_wins depend on
// that order.
juce::MidiBuffer makeBuffer (const std::vector<Note>& notes)
{
    juce::MidiBuffer buffer;
    int position = 0;

    for (const auto& n : notes)
    {
        // A real note-off status, with release velocity 64.
        if (n.noteOff)
            buffer.addEvent (juce::MidiMessage::noteOff (n.channel, n.number, (juce::uint8)64), position);
        else
        {
            // Raw bytes, so that a velocity of 0 stays a note-on status.
            const juce::uint8 bytes[] = {(juce::uint8) (0x90 | (n.channel - 1)), (juce::uint8)n.number,
                                         (juce::uint8)n.velocity};
            // The status byte carries the channel minus one in its low nibble: channel 10 gives
            // 0x99.
            buffer.addEvent (bytes, 3, position);
        }

        position += 10;
    }

    return buffer;
}
} // namespace

class MidiNoteTable : public ::testing::TestWithParam<MidiCase>
{
};

// Each case is a single block: one processMidi call, then the request is read.
TEST_P (MidiNoteTable, GivesTheBlocksRequest)
{
    const auto& c = GetParam();

    MidiNoteTrigger trigger;
    trigger.setEnabled (true);
    trigger.processMidi (makeBuffer (c.notes));
    EXPECT_EQ (trigger.pendingLane, c.expectedLane);
}

// Per these cases, notes 60 to 63 on any channel ask for lanes 0 to 3 and note 67 asks for every
// lane. A velocity-0 note-on or a note-off asks for nothing. A later request note replaces an
// earlier one, while any other note leaves the earlier request in place.
INSTANTIATE_TEST_SUITE_P (
    Engine, MidiNoteTable,
    ::testing::Values (MidiCase{"note_60_lane_1", {{1, 60, 100}}, 0}, MidiCase{"note_61_lane_2", {{1, 61, 100}}, 1},
                       MidiCase{"note_62_channel_10", {{10, 62, 100}}, 2}, MidiCase{"note_63_lane_4", {{16, 63, 1}}, 3},
                       MidiCase{"note_67_all", {{1, 67, 127}}, MidiNoteTrigger::allLanes},
                       MidiCase{"velocity_0_is_off", {{1, 60, 0}}, -1},
                       MidiCase{"note_off_ignored", {{1, 60, 0, true}}, -1},
                       MidiCase{"last_note_wins", {{1, 60, 100}, {1, 61, 100}}, 1},
                       MidiCase{"all_then_one", {{1, 67, 100}, {1, 60, 100}}, 0},
                       MidiCase{"one_then_all", {{1, 60, 100}, {1, 67, 100}}, MidiNoteTrigger::allLanes},
                       MidiCase{"other_note_keeps", {{1, 60, 100}, {1, 64, 100}}, 0},
                       MidiCase{"off_keeps_earlier", {{1, 62, 100}, {1, 62, 0, true}, {1, 61, 0}}, 2},
                       MidiCase{"other_notes_alone",
                                {{1, 48, 100}, {1, 59, 100}, {1, 64, 100}, {1, 65, 100}, {1, 66, 100}, {1, 68, 100}},
                                -1},
                       MidiCase{"empty_buffer", {}, -1}),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// A new trigger starts disabled, and disabling it again stops requests from then on.
TEST (MidiNoteTrigger, DisabledGivesNoRequest)
{
    MidiNoteTrigger trigger;
    trigger.processMidi (makeBuffer ({{1, 60, 100}}));
    EXPECT_EQ (trigger.pendingLane, -1);

    trigger.setEnabled (true);
    trigger.processMidi (makeBuffer ({{1, 60, 100}}));
    EXPECT_EQ (trigger.pendingLane, 0);

    trigger.setEnabled (false);
    trigger.processMidi (makeBuffer ({{1, 61, 100}}));
    EXPECT_EQ (trigger.pendingLane, -1);
}

// Each processMidi call starts with no request, so an empty buffer clears the previous block's.
TEST (MidiNoteTrigger, RequestDoesNotCarryOver)
{
    MidiNoteTrigger trigger;
    trigger.setEnabled (true);
    trigger.processMidi (makeBuffer ({{1, 61, 100}}));
    ASSERT_EQ (trigger.pendingLane, 1);

    trigger.processMidi (juce::MidiBuffer());
    EXPECT_EQ (trigger.pendingLane, -1);
}

// reset() drops the pending request but leaves the trigger enabled.
TEST (MidiNoteTrigger, ResetDropsTheRequestAndKeepsEnabled)
{
    MidiNoteTrigger trigger;
    trigger.setEnabled (true);
    trigger.processMidi (makeBuffer ({{1, 63, 100}}));
    trigger.reset();
    EXPECT_EQ (trigger.pendingLane, -1);

    trigger.processMidi (makeBuffer ({{1, 63, 100}}));
    EXPECT_EQ (trigger.pendingLane, 3);
}

// Sysex messages before and after the note-on, plus a program change and a controller whose data
// byte is 60. Only the note-on for note 62 at sample 5 may set the request, and it sets lane 2.
TEST (MidiNoteTrigger, LongAndShortEventsAroundNotesAreSkipped)
{
    juce::MidiBuffer buffer;
    const juce::uint8 sysex[] = {0xf0, 0x7e, 0x7f, 0x09, 0x01, 0x90, 0x3c, 0x64, 0x00, 0x11, 0x22, 0xf7};
    buffer.addEvent (sysex, (int)sizeof (sysex), 0);
    buffer.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8)90), 5);
    buffer.addEvent (sysex, (int)sizeof (sysex), 6);
    buffer.addEvent (juce::MidiMessage::programChange (1, 60), 7);
    buffer.addEvent (juce::MidiMessage::controllerEvent (1, 60, 100), 8);

    MidiNoteTrigger trigger;
    trigger.setEnabled (true);
    trigger.processMidi (buffer);
    EXPECT_EQ (trigger.pendingLane, 2);
}
