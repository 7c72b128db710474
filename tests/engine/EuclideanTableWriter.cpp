// Writes the engine's Euclidean patterns for every pulses/steps pair from 0 to 16 as JSON,
// so that the page's own generator can be checked against exactly what the engine plays.
//
//   euclidean_table_writer <output.json>

#include "JsonTableWriter.h"
#include "RepeatLane.h"

int main (int argc, char* argv[])
{
    return runJsonTableWriter (argc, argv, "euclidean_table_writer", juce::JSON::Spacing::singleLine, []
    {
        juce::Array<juce::var> table;

        for (int pulses = 0; pulses <= 16; ++pulses)
        {
            for (int steps = 0; steps <= 16; ++steps)
            {
                bool pattern[16];
                RepeatLane::generateEuclideanPattern (pulses, steps, pattern);

                juce::Array<juce::var> entries;

                for (auto on : pattern)
                    entries.add (on);

                auto* entry = new juce::DynamicObject();
                entry->setProperty ("pulses", pulses);
                entry->setProperty ("steps", steps);
                entry->setProperty ("pattern", entries);
                table.add (juce::var (entry));
            }
        }

        return JsonTable { table, juce::String (table.size()) + " patterns", {} };
    });
}
