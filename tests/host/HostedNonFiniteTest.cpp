// Values that are not numbers, sent the way a host sends them to the real module: parameter
// values through JUCE's VST3 hosting and the plug-in's VST3 wrapper, and play-head fields through
// the VST3 process context. Nothing may crash, the output stays finite, and once the host sends
// numbers again the plug-in sounds like an instance that never met the value. A parameter sent
// such a value keeps the one it had: that is what the host reads back and what the project saves.

#include "ExpectedParameters.h"
#include "HostedPlugin.h"
#include "HostileInput.h"
#include "StateBlob.h"
#include "TestSignal.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using namespace HostileInput;

namespace
{
    /** Two hosted instances with the same settings, fed the same input. */
    struct HostedTwin
    {
        explicit HostedTwin (const Settings& settings)
        {
            for (auto* plugin : { &exposed, &reference })
                for (const auto& [id, value] : settings)
                    plugin->setPlain (id, value);
        }

        bool isValid() const noexcept { return exposed.isValid() && reference.isValid(); }

        BufferPair play (Position forExposed, Position forReference)
        {
            // JUCE's hosting expects every position to carry the time in samples.
            forExposed.setTimeInSamples (samplesPlayed);
            forReference.setTimeInSamples (samplesPlayed);
            exposed.getPlayHead().setPosition (forExposed);
            reference.getPlayHead().setPosition (forReference);

            BufferPair out { Buffer (2, blockSize), Buffer (2, blockSize) };
            TestSignal::fill (out.first, samplesPlayed);
            TestSignal::fill (out.second, samplesPlayed);
            samplesPlayed += blockSize;

            juce::MidiBuffer midi;
            exposed.process (out.first, midi);
            reference.process (out.second, midi);
            return out;
        }

        /** One block on both, with the transport running on from where the last one left it. */
        BufferPair play()
        {
            const auto position = transport.next();
            return play (position, position);
        }

        HostedPlugin exposed { sampleRate, blockSize }, reference { sampleRate, blockSize };
        RunningTransport transport;
        juce::int64 samplesPlayed = 0;
    };

    /** A pair that has been playing for a second. The parameter cases share it, one after the
        other: each leaves the two instances alike again, or fails. */
    HostedTwin& warmTwin()
    {
        static const auto twin = []
        {
            auto t = std::make_unique<HostedTwin> (busySettings (true));

            if (t->isValid())
                for (int block = 0; block < 94; ++block)
                    t->play();

            return t;
        }();

        return *twin;
    }

    std::vector<juce::String> allIds()
    {
        std::vector<juce::String> ids;

        for (const auto& p : ExpectedParameters::all())
            ids.push_back (p.id);

        return ids;
    }
} // namespace

//==============================================================================
class HostedNonFiniteParameter : public ::testing::TestWithParam<juce::String>
{
};

TEST_P (HostedNonFiniteParameter, KeepsTheOutputFiniteAndRecovers)
{
    const auto id = GetParam();
    auto& twin = warmTwin();
    ASSERT_TRUE (twin.isValid());
    auto& parameter = twin.exposed.parameter (id);

    for (const auto& bad : badValues)
    {
        // Only the host's own way in: the tree inside the module is out of a host's reach.
        if (! bad.fromHost)
            continue;

        const auto normalisedBefore = parameter.getValue();
        const auto problem = playThroughBadValue ([&] { return twin.play(); },
                                                  [&] { parameter.setValue (bad.value); },
                                                  [&] { parameter.setValue (normalisedBefore); });

        ASSERT_EQ (problem, "") << id << ", " << bad.what;
    }
}

INSTANTIATE_TEST_SUITE_P (Every, HostedNonFiniteParameter, ::testing::ValuesIn (allIds()),
                          [] (const auto& testInfo) { return testInfo.param.toStdString(); });

//==============================================================================
class HostedNonFinitePosition : public ::testing::TestWithParam<PositionCase>
{
};

TEST_P (HostedNonFinitePosition, OutOfRangeTimingCountsAsMissing)
{
    // A fresh pair for each case: a case that fails leaves its pair apart.
    HostedTwin twin (busySettings (false));
    ASSERT_TRUE (twin.isValid());
    EXPECT_EQ (playThroughBadPositions (GetParam(), [&] (auto& a, auto& b) { return twin.play (a, b); }), "");
}

INSTANTIATE_TEST_SUITE_P (Cases, HostedNonFinitePosition, ::testing::ValuesIn (positionCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
namespace
{
    /** A value that is not a number, sent to every parameter at once along one of the host's two
        ways in: through the edit controller while the transport stands, when the controller
        passes it on to the parameter at once; or while the transport plays, when the controller
        keeps it to itself and the value reaches the parameter as automation with the next block. */
    struct HostValueCase
    {
        const char* name;
        bool asAutomation;
        float value;
    };

    void PrintTo (const HostValueCase& c, std::ostream* os) { *os << c.name; }

    const HostValueCase hostValueCases[] {
        { "nan_through_the_controller", false, HostileInput::nan },
        { "plus_infinity_through_the_controller", false, infinity },
        { "minus_infinity_through_the_controller", false, -infinity },
        { "nan_as_automation", true, HostileInput::nan },
        { "plus_infinity_as_automation", true, infinity },
        { "minus_infinity_as_automation", true, -infinity },
    };

    /** The "value" attribute of every PARAM element in the state a host blob holds, as written,
        by parameter ID. */
    std::map<juce::String, juce::String> savedValueTexts (const juce::MemoryBlock& hostState)
    {
        std::map<juce::String, juce::String> values;
        const auto stream = StateBlob::getComponentStream (hostState);
        const auto parts = stream.has_value() ? StateBlob::split (*stream) : std::nullopt;

        if (! parts.has_value())
        {
            ADD_FAILURE() << "the host state holds no plug-in blob";
            return values;
        }

        if (const auto xml = juce::parseXML (StateBlob::getXmlText (parts->pluginBlob)))
            for (auto* child : xml->getChildIterator())
                values[child->getStringAttribute ("id")] = child->getStringAttribute ("value");

        return values;
    }

    /** The parameters whose saved text differs from the expected one, the first few of them with
        both texts; empty when there are none. */
    std::string differences (const std::map<juce::String, juce::String>& saved, const std::map<juce::String, juce::String>& expected)
    {
        std::string found;
        int count = 0;

        for (const auto& [id, text] : expected)
        {
            const auto entry = saved.find (id);
            const auto savedText = entry != saved.end() ? entry->second : juce::String ("(missing)");

            if (savedText != text && ++count <= 5)
                found += (id + " is " + savedText + " instead of " + text + "; ").toStdString();
        }

        return count > 0 ? std::to_string (count) + " differ: " + found : std::string();
    }

    /** The value of every parameter the host lists, as it last asked the controller for them, by
        name. */
    std::map<juce::String, float> readAllValues (HostedPlugin& plugin)
    {
        std::map<juce::String, float> values;

        for (auto* parameter : plugin.get().getParameters())
            values[parameter->getName (100)] = parameter->getValue();

        return values;
    }

    /** The parameters whose value differs from the expected one, the first few of them with both
        values; empty when there are none. */
    std::string differences (const std::map<juce::String, float>& read, const std::map<juce::String, float>& expected)
    {
        std::ostringstream found;
        int count = 0;

        for (const auto& [name, value] : expected)
        {
            const auto entry = read.find (name);

            if (entry != read.end() && entry->second == value)
                continue;

            if (++count > 5)
                continue;

            // Streamed as floats: JUCE's own number-to-text conversion is not meant for NaN.
            found << name << " is ";

            if (entry != read.end())
                found << entry->second;
            else
                found << "missing";

            found << " instead of " << value << "; ";
        }

        return count > 0 ? std::to_string (count) + " differ: " + found.str() : std::string();
    }

    /** Plays one block of silence with the transport playing or standing. */
    void playOneBlock (HostedPlugin& plugin, bool playing)
    {
        plugin.getPlayHead().setPosition (0.0, tempo, playing, 0);
        Buffer buffer (2, blockSize);
        buffer.clear();
        juce::MidiBuffer midi;
        plugin.process (buffer, midi);
    }
} // namespace

class HostedNonFiniteValue : public ::testing::TestWithParam<HostValueCase>
{
};

TEST_P (HostedNonFiniteValue, LeavesEveryParameterAsItWasForTheHostAndTheProject)
{
    const auto& c = GetParam();
    HostedPlugin plugin (sampleRate, blockSize);
    ASSERT_TRUE (plugin.isValid());

    juce::Random random (20250314);
    plugin.setRandomValues (random);
    playOneBlock (plugin, c.asAutomation);

    // What the project holds and what the host reads back, before the host sends the values. A
    // restore makes JUCE's hosting ask the plug-in for every parameter's value.
    const auto savedBefore = plugin.saveState();
    const auto textsBefore = savedValueTexts (savedBefore);
    ASSERT_EQ ((int) textsBefore.size(), ExpectedParameters::numOwnParameters);
    plugin.restoreState (savedBefore);
    const auto readBefore = readAllValues (plugin);
    ASSERT_EQ ((int) readBefore.size(), ExpectedParameters::numHostParameters);

    // Every parameter the host lists: the plug-in's own, the wrapper's bypass and the MIDI
    // controllers the wrapper offers in place of controller events.
    for (auto* parameter : plugin.get().getParameters())
        parameter->setValue (c.value);

    if (c.asAutomation)
        playOneBlock (plugin, true);

    const auto saved = plugin.saveState();
    EXPECT_EQ (differences (savedValueTexts (saved), textsBefore), "") << "in the saved state";

    plugin.restoreState (saved);
    const auto readBack = readAllValues (plugin);
    EXPECT_EQ (differences (readBack, readBefore), "") << "in the values the host reads back";

    // A project opened in a second instance.
    HostedPlugin reopened (sampleRate, blockSize);
    ASSERT_TRUE (reopened.isValid());
    reopened.restoreState (saved);
    EXPECT_EQ (differences (savedValueTexts (reopened.saveState()), textsBefore), "") << "in the state of a second instance";
}

INSTANTIATE_TEST_SUITE_P (Cases, HostedNonFiniteValue, ::testing::ValuesIn (hostValueCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
namespace
{
    /** A number outside 0..1, sent to every parameter at once along one of the host's two ways
        in. The plug-in takes it as the nearer end of the range. */
    struct OutOfRangeCase
    {
        const char* name;
        bool asAutomation;
        float value;
    };

    void PrintTo (const OutOfRangeCase& c, std::ostream* os) { *os << c.name; }

    const OutOfRangeCase outOfRangeCases[] {
        { "above_through_the_controller", false, 7.5f },
        { "below_through_the_controller", false, -3.0f },
        { "just_above_through_the_controller", false, 1.0000001f },
        { "far_above_through_the_controller", false, 1.0e30f },
        { "above_as_automation", true, 7.5f },
        { "below_as_automation", true, -3.0f },
        { "just_above_as_automation", true, 1.0000001f },
        { "far_above_as_automation", true, 1.0e30f },
        { "far_below_as_automation", true, -1.0e30f },
    };

    /** Every parameter the host lists set to the same value along one way in, then one block. */
    void sendToEveryParameter (HostedPlugin& plugin, float value, bool asAutomation)
    {
        for (auto* parameter : plugin.get().getParameters())
            parameter->setValue (value);

        playOneBlock (plugin, asAutomation);
    }

    /** The parameters whose value lies outside 0..1, the first few of them; empty when none. */
    std::string outsideTheRange (const std::map<juce::String, float>& read)
    {
        std::ostringstream found;
        int count = 0;

        for (const auto& [name, value] : read)
            if (! (value >= 0.0f && value <= 1.0f) && ++count <= 5)
                found << name << " is " << value << "; ";

        return count > 0 ? std::to_string (count) + " outside: " + found.str() : std::string();
    }
} // namespace

class HostedOutOfRangeValue : public ::testing::TestWithParam<OutOfRangeCase>
{
};

TEST_P (HostedOutOfRangeValue, IsTakenAsTheNearerEndForTheHostAndTheProject)
{
    const auto& c = GetParam();
    const auto limited = juce::jlimit (0.0f, 1.0f, c.value);

    // The same parameters sent the end of the range itself, the same way.
    HostedPlugin reference (sampleRate, blockSize);
    ASSERT_TRUE (reference.isValid());
    playOneBlock (reference, c.asAutomation);
    sendToEveryParameter (reference, limited, c.asAutomation);
    const auto expectedTexts = savedValueTexts (reference.saveState());
    ASSERT_EQ ((int) expectedTexts.size(), ExpectedParameters::numOwnParameters);

    HostedPlugin plugin (sampleRate, blockSize);
    ASSERT_TRUE (plugin.isValid());
    playOneBlock (plugin, c.asAutomation);
    sendToEveryParameter (plugin, c.value, c.asAutomation);

    const auto saved = plugin.saveState();
    EXPECT_EQ (differences (savedValueTexts (saved), expectedTexts), "") << "in the saved state";

    // A restore makes JUCE's hosting ask the plug-in for every parameter's value.
    plugin.restoreState (saved);
    const auto readBack = readAllValues (plugin);
    ASSERT_EQ ((int) readBack.size(), ExpectedParameters::numHostParameters);
    EXPECT_EQ (outsideTheRange (readBack), "") << "in the values the host reads back";

    std::map<juce::String, float> expectedValues;

    for (const auto& [name, value] : readBack)
        expectedValues[name] = limited;

    EXPECT_EQ (differences (readBack, expectedValues), "") << "in the values the host reads back";

    HostedPlugin reopened (sampleRate, blockSize);
    ASSERT_TRUE (reopened.isValid());
    reopened.restoreState (saved);
    EXPECT_EQ (differences (savedValueTexts (reopened.saveState()), expectedTexts), "") << "in the state of a second instance";
}

INSTANTIATE_TEST_SUITE_P (Cases, HostedOutOfRangeValue, ::testing::ValuesIn (outOfRangeCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
