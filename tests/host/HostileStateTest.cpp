// Crafted project states that once took the host down while it opened the project: they crashed
// it or froze it inside the plug-in's restore. Each restore runs in a child process (a death
// test), so that a crash or a hang there fails the test instead of the test program.

#include "ExpectedParameters.h"
#include "HostedPlugin.h"
#include "StateBlob.h"

#include "ChildProcess.h"
#include "CraftedStates.h"
#include "StatesAtTheLimits.h"

// The plug-in's limits on a state document: a plain struct, the one thing this host takes from
// the plug-in's sources (the build names the header).
#include BQ_STATE_XML_LIMITS_HEADER

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

namespace
{
    constexpr unsigned childTimeLimitSeconds = 60;

    juce::MemoryBlock framed (const std::string& text)
    {
        return StateBlob::frameText (text.data(), text.size());
    }

    bool nearlyEqual (const std::vector<float>& a, const std::vector<float>& b)
    {
        return a.size() == b.size()
            && std::equal (a.begin(), a.end(), b.begin(), [] (float x, float y) { return std::abs (x - y) <= 1.0e-5f; });
    }

    juce::MemoryBlock joined (juce::MemoryBlock a, const juce::MemoryBlock& b)
    {
        a.append (b.getData(), b.getSize());
        return a;
    }

    /** An instance away from its defaults, with bypass on, and the host state it saves. */
    struct PreparedInstance
    {
        explicit PreparedInstance (const juce::String& presetName)
        {
            if (! plugin.isValid())
                return;

            plugin.setPlain ("lane1_decay", 42.0f);
            plugin.setPlain ("mix_dry", 33.0f);
            plugin.setPlain ("lane3_enabled", 1.0f);
            plugin.setBypassed (true);
            plugin.flushParameters();

            // A restore is the one way to set the current preset name from the host's side.
            auto state = plugin.saveState();
            const auto parts = StateBlob::split (StateBlob::getComponentStream (state).value_or (juce::MemoryBlock()));

            if (parts.has_value())
                if (auto xml = juce::parseXML (StateBlob::getXmlText (parts->pluginBlob)))
                {
                    xml->setAttribute ("currentPreset", presetName);
                    plugin.restoreState (StateBlob::withComponentStream (joined (StateBlob::frame (*xml), parts->trailer), state));
                }

            savedState = plugin.saveState();
        }

        HostedPlugin plugin { 48000.0, 512 };
        juce::MemoryBlock savedState;
    };

    /** The restore of a crafted component stream, judged in the child: true when the instance
        keeps every value, its bypass and its preset name. */
    bool restoringChangesNothing (const juce::MemoryBlock& componentStream)
    {
        PreparedInstance target ("Before");
        const auto valuesBefore = target.plugin.getSavedParameterValues();
        const auto nameBefore = StateBlob::getPresetName (target.savedState);

        target.plugin.restoreState (StateBlob::withComponentStream (componentStream, target.savedState));

        const auto nameAfter = StateBlob::getPresetName (target.plugin.saveState());
        const bool unchanged = target.plugin.getSavedParameterValues() == valuesBefore && nameAfter == nameBefore;

        if (! unchanged)
            std::cerr << "the restore changed the state (preset name now '" << nameAfter << "')\n";

        return unchanged && nameBefore == "Before";
    }
} // namespace

TEST (HostileStateDeathTest, BlobsThatBrokeTheXmlParserChangeNothing)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    auto cases = CraftedStates::parserBreakers();
    cases.emplace_back ("text ending in the middle of a UTF-8 sequence", CraftedStates::documentStart + CraftedStates::documentEnd + "\xe2\x82");
    cases.emplace_back ("a byte that is not UTF-8 in the preset name", "<Parameters currentPreset=\"\xc0\xaf\"/>");

    // A real trailer after the crafted blob, as a host stores it.
    const auto trailer = [&]
    {
        PreparedInstance source ("Source");
        const auto parts = StateBlob::split (StateBlob::getComponentStream (source.savedState).value_or (juce::MemoryBlock()));
        return parts.has_value() ? parts->trailer : juce::MemoryBlock();
    }();

    ASSERT_FALSE (trailer.isEmpty());

    for (const auto& [what, text] : cases)
    {
        const auto stream = joined (framed (text), trailer);
        EXPECT_EXIT (ChildProcess::exitWithResult ([&] { return restoringChangesNothing (stream); }, childTimeLimitSeconds),
                     testing::ExitedWithCode (0), "")
            << what;
    }
}

// The wrapper's trailer ends in the size of its private data. A size that does not fit in the
// stream is ignored as if there were no trailer: the plug-in's own state is restored and the
// bypass is left as it is.
TEST (HostileStateDeathTest, TrailerSizeThatDoesNotFitIsIgnored)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    PreparedInstance source ("Source");
    const auto expectedValues = source.plugin.getSavedParameterValues();
    const auto stream = StateBlob::getComponentStream (source.savedState);
    ASSERT_TRUE (stream.has_value());
    const auto parts = StateBlob::split (*stream);
    ASSERT_TRUE (parts.has_value());
    ASSERT_EQ (expectedValues.size(), (size_t) ExpectedParameters::numOwnParameters + 1);
    ASSERT_EQ (expectedValues.back(), 1.0f) << "the source is bypassed";

    struct Case
    {
        const char* what;
        juce::uint64 sizeField;
    };

    const Case cases[] {
        { "a size that wraps the data pointer out of the address space", (1ull << 63) + 256 },
        { "the largest size", ~0ull },
        { "the size of the whole stream", (juce::uint64) stream->getSize() },
    };

    for (const auto& c : cases)
    {
        auto trailer = parts->trailer;
        StateBlob::setTrailerSizeField (trailer, c.sizeField);
        const auto crafted = joined (parts->pluginBlob, trailer);

        const auto restoresOwnStateOnly = [&]
        {
            HostedPlugin target (44100.0, 256);
            target.restoreState (StateBlob::withComponentStream (crafted));

            auto expected = expectedValues;
            expected.back() = 0.0f; // the target's own bypass, untouched
            const auto values = target.getSavedParameterValues();

            const bool restored = nearlyEqual (values, expected);

            if (! restored)
                std::cerr << "the values differ from the source's, with the target's bypass\n";

            return restored && StateBlob::getPresetName (target.saveState()) == "Source";
        };

        EXPECT_EXIT (ChildProcess::exitWithResult (restoresOwnStateOnly, childTimeLimitSeconds),
                     testing::ExitedWithCode (0), "")
            << c.what;
    }
}

//==============================================================================
namespace
{
    /** The target's own component stream with its plug-in blob's text changed. */
    juce::MemoryBlock withText (const juce::MemoryBlock& componentStream, const std::string& text)
    {
        const auto parts = StateBlob::split (componentStream);
        return joined (framed (text), parts.has_value() ? parts->trailer : juce::MemoryBlock());
    }

    /** What a host sees of an instance: its parameter values, bypass included, its preset name and
        the component state it saves. */
    struct HostView
    {
        explicit HostView (HostedPlugin& plugin)
            : values (plugin.getSavedParameterValues()),
              presetName (StateBlob::getPresetName (plugin.saveState())),
              componentStream (StateBlob::getComponentStream (plugin.saveState()).value_or (juce::MemoryBlock()))
        {
        }

        bool operator== (const HostView& other) const
        {
            return values == other.values && presetName == other.presetName && componentStream == other.componentStream;
        }

        std::vector<float> values;
        juce::String presetName;
        juce::MemoryBlock componentStream;
    };
} // namespace

// XML forbids an element to repeat an attribute. The plug-in's tree would take the first value,
// and its next saved state the last: such a document is refused whole.
TEST (HostileState, ElementThatRepeatsAnAttributeChangesNothing)
{
    const std::pair<const char*, const char*> repeats[] {
        { "a number, then a value that is not one", "<PARAM id=\"mix_dry\" value=\"50\" value=\"nan\"/>" },
        { "two numbers", "<PARAM id=\"mix_dry\" value=\"50\" value=\"60\"/>" },
    };

    for (const auto& [what, entry] : repeats)
    {
        SCOPED_TRACE (what);
        PreparedInstance target ("Before");
        ASSERT_TRUE (target.plugin.isValid());
        const HostView before (target.plugin);

        // The target's own state, with its "mix_dry" entry changed.
        auto text = StateBlob::getXmlText (StateBlob::split (before.componentStream)->pluginBlob).toStdString();
        const std::string own = "<PARAM id=\"mix_dry\" value=\"33.0\"/>";
        const auto at = text.find (own);
        ASSERT_NE (at, std::string::npos) << text.substr (0, 300);
        text.replace (at, own.size(), entry);

        target.plugin.restoreState (StateBlob::withComponentStream (withText (before.componentStream, text), target.savedState));

        EXPECT_TRUE (HostView (target.plugin) == before);
    }
}

// A document right at each of the state's limits is restored; one a step past it changes nothing,
// and the next saved state is the one from before.
TEST (HostileState, StatesAtTheLimitsAreRestoredAndPastThemChangeNothing)
{
    for (const auto& c : StatesAtTheLimits::cases (StateXmlLimits()))
    {
        SCOPED_TRACE (c.what);
        PreparedInstance target ("Before");
        ASSERT_TRUE (target.plugin.isValid());
        const HostView before (target.plugin);

        target.plugin.restoreState (StateBlob::withComponentStream (withText (before.componentStream, c.pastTheLimit), target.savedState));
        EXPECT_TRUE (HostView (target.plugin) == before);

        target.plugin.restoreState (StateBlob::withComponentStream (withText (before.componentStream, c.atTheLimit), target.savedState));
        EXPECT_EQ (StateBlob::getPresetName (target.plugin.saveState()), juce::String (StatesAtTheLimits::presetName));
        EXPECT_FLOAT_EQ (target.plugin.parameter ("mix_dry").getValue(),
                         ExpectedParameters::byId ("mix_dry").normalise (StatesAtTheLimits::markerValue));
    }
}
