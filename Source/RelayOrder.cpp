/*
 * Builds once the ordered list of relay entries (parameter ID and relay kind) that the editor
 * walks. Per-lane controls come first, then the global IDs, then every lane's pattern steps. Each
 * ID's kind is looked up in ParameterIDs. The list is cached for the life of the process.
 */
#include "RelayOrder.h"

#include "ParameterIDs.h"

namespace RelayOrder
{
namespace
{
    namespace IDs = ParameterIDs;

    // A lane's controls in the order the page lays them out: knobs, mode switches, timing,
    // pitch randomisation, then the Euclidean generator.
    const char* const laneSuffixes[] = {
        IDs::repeats, IDs::decay, IDs::pitch, IDs::filter, IDs::probability, IDs::volume, IDs::pan, IDs::swing,
        IDs::enabled, IDs::pingpong, IDs::reverse, IDs::manualTimeEnabled, IDs::subdivision,
        IDs::pitchRandEnabled, IDs::pitchRandMin, IDs::pitchRandMax, IDs::pitchRandQuantize,
        IDs::euclideanEnabled, IDs::euclideanPulses, IDs::euclideanSteps
    };

    const char* const globalIds[] = {
        IDs::tapeSaturation, IDs::tapeWow, IDs::tapeFlutter, IDs::tapeHiss, IDs::tapeRolloff, IDs::tapeDropout,
        IDs::tapeBypass, IDs::mixDry, IDs::mixWet, IDs::midiEnabled, IDs::manualTrigger, IDs::sequencerEnabled
    };

    // Picks the relay from the kind ParameterIDs declares for the ID. An unknown ID trips the
    // assertion in debug builds and becomes a slider in release builds.
    RelayKind kindOf (const juce::String& parameterId)
    {
        const auto* definition = IDs::findDefinition (parameterId);
        jassert (definition != nullptr);

        if (definition == nullptr)
            return RelayKind::slider;

        switch (definition->kind)
        {
            case IDs::ParameterKind::boolean:  return RelayKind::toggle;
            case IDs::ParameterKind::choice:   return RelayKind::comboBox;
            case IDs::ParameterKind::integer:
            case IDs::ParameterKind::floating: return RelayKind::slider;
        }

        // Reached only if the kind holds a value outside its enumerators.
        return RelayKind::slider;
    }

    // The ID strings are collected first and given their kinds afterwards, so the order here is
    // the only thing that sets each relay's position.
    std::vector<Entry> build()
    {
        std::vector<juce::String> ids;

        for (int lane = 1; lane <= IDs::numLanes; ++lane)
            for (const auto* suffix : laneSuffixes)
                ids.push_back (IDs::laneId (lane, suffix));

        for (const auto* id : globalIds)
            ids.push_back (id);

        for (int lane = 1; lane <= IDs::numLanes; ++lane)
            for (int step = 1; step <= IDs::numPatternSteps; ++step)
                ids.push_back (IDs::patternStepId (lane, step));

        std::vector<Entry> entries;
        entries.reserve (ids.size());

        for (auto& id : ids)
            entries.push_back ({ id, kindOf (id) });

        // Checks in debug builds that the order has exactly as many entries as ParameterIDs counts
        // parameters.
        jassert ((int) entries.size() == IDs::numParameters);
        return entries;
    }
} // namespace

const std::vector<Entry>& getEntries()
{
    // The function-local static is built on the first call, with initialisation that C++11 makes
    // thread-safe. Every later call returns that same vector.
    static const auto entries = build();
    return entries;
}
} // namespace RelayOrder
