// Writes the engine's Euclidean patterns for every pulses/steps pair from 0 to 16 as JSON,
// so that the page's own generator can be checked against exactly what the engine plays.
//
//   euclidean_table_writer <output.json>

#include "RepeatLane.h"

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: euclidean_table_writer <output.json>" << std::endl;
        return 2;
    }

    const juce::File target (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1])));

    if (!target.getParentDirectory().createDirectory())
    {
        std::cerr << "cannot create " << target.getParentDirectory().getFullPathName() << std::endl;
        return 1;
    }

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

    if (!target.replaceWithText (juce::JSON::toString (juce::var (table), true) + "\n"))
    {
        std::cerr << "cannot write " << target.getFullPathName() << std::endl;
        return 1;
    }

    std::cout << "wrote " << table.size() << " patterns to " << target.getFullPathName() << std::endl;
    return 0;
}
