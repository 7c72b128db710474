// The private data in the VST3 wrapper's trailer, as a damaged or crafted project may hold it.
// The wrapper reads it as a binary tree before any of the plug-in's own code runs, to find its
// bypass state, so nothing of ours can screen it: whatever it holds, the host must come back at
// once from the restore with the plug-in's state as it was.
//
// Each crafted restore runs in a child process (a death test), so that a crash or a hang fails
// the case instead of the test program, with the limits of a host on a smaller machine (see
// ChildProcess::limitResources).

#include "ExpectedParameters.h"
#include "HostedPlugin.h"
#include "PrivateDataBytes.h"
#include "StateBlob.h"

#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace
{
namespace bytes = PrivateDataBytes;

constexpr unsigned childTimeLimitSeconds = 60;

// A Windows program's main thread, on which hosts open projects, has a stack of 1 MiB.
constexpr rlim_t hostStackBytes = 1 << 20;
constexpr rlim_t spareAddressSpace = 1 << 30;

// The most private data the wrapper reads; it writes a few dozen bytes itself.
constexpr size_t privateDataLimit = 64 * 1024;

/** An instance away from its defaults, and the plug-in's own blob from its saved state. */
struct PreparedInstance
{
    explicit PreparedInstance (bool bypassed)
    {
        if (!plugin.isValid())
            return;

        plugin.setPlain ("lane2_decay", 37.0f);
        plugin.setPlain ("tape_saturation", 61.0f);
        plugin.setPlain ("lane4_enabled", 1.0f);
        plugin.setBypassed (bypassed);
        plugin.flushParameters();

        savedState = plugin.saveState();
        values = plugin.getSavedParameterValues();

        if (const auto parts =
                StateBlob::split (StateBlob::getComponentStream (savedState).value_or (juce::MemoryBlock())))
        {
            pluginBlob = parts->pluginBlob;
            trailer = parts->trailer;
        }
    }

    /** The host state this instance saved, with other private data in the trailer. */
    juce::MemoryBlock withPrivateData (const std::string& privateData) const
    {
        auto stream = pluginBlob;
        const auto crafted = StateBlob::trailerAround (privateData.data(), privateData.size());
        stream.append (crafted.getData(), crafted.getSize());
        return StateBlob::withComponentStream (stream, savedState);
    }

    /** Empty when the instance holds the values it saved, with its bypass as given. */
    std::string differences (bool expectBypassed)
    {
        auto expected = values;
        expected.back() = expectBypassed ? 1.0f : 0.0f;
        const auto now = plugin.getSavedParameterValues();

        if (now.size() != expected.size())
            return "the host sees " + std::to_string (now.size()) + " values";

        std::string found;

        for (size_t i = 0; i < now.size(); ++i)
        {
            if (std::abs (now[i] - expected[i]) <= 1.0e-5f)
                continue;

            const auto& all = ExpectedParameters::all();
            const auto id = i < all.size() ? all[i].id.toStdString() : std::string ("Bypass");
            found += " " + id + "=" + std::to_string (now[i]) + " (was " + std::to_string (expected[i]) + ")";
        }

        if (StateBlob::getPresetName (plugin.saveState()) != "Default")
            found += " preset name";

        return found.empty() ? found : "changed:" + found;
    }

    HostedPlugin plugin{48000.0, 512};
    juce::MemoryBlock savedState, pluginBlob, trailer;
    std::vector<float> values;
};

struct Case
{
    const char* what;
    std::function<std::string()> privateData;
    bool bypassedAfter;
};

/** Restores each case into a bypassed instance in a child process of its own and expects it
    to come back with every value as it was and its bypass as the case says. */
void expectEachRestoreReturnsWithTheState (const std::vector<Case>& cases)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    for (const auto& c : cases)
    {
        const auto restoreInSmallHost = [&]
        {
            PreparedInstance target (true);
            const auto state = target.withPrivateData (c.privateData());

            if (!ChildProcess::limitResources (hostStackBytes, spareAddressSpace))
            {
                std::cerr << "could not limit the child's resources\n";
                return false;
            }

            target.plugin.restoreState (state);
            const auto problem = target.differences (c.bypassedAfter);

            if (!problem.empty())
                std::cerr << problem << '\n';

            return problem.empty();
        };

        EXPECT_EXIT (ChildProcess::exitWithResult (restoreInSmallHost, childTimeLimitSeconds),
                     testing::ExitedWithCode (0), "")
            << c.what;
    }
}

/** The wrapper's tree, then children as the caller writes them. */
std::string withChildren (std::int64_t claimedCount, const std::string& children)
{
    return bytes::rootHead (true) + bytes::count (claimedCount) + children;
}

/** The wrapper's tree, then one more property as the caller writes its value, and no children. */
std::string withProperty (const std::string& value)
{
    return bytes::rootHead (true, 1) + bytes::text ("a") + value + bytes::count (0);
}

/** The private data of a shape with as many of its parts (nested trees, names) as fit in
    what the wrapper reads. */
std::string asManyAsFit (const std::function<std::string (size_t)>& shape)
{
    size_t count = privateDataLimit / 4;

    while (shape (count).size() > privateDataLimit)
        count -= count / 64 + 1;

    return shape (count);
}

/** The wrapper's tree with distinct property names after "Bypass". */
std::string distinctNames (bool bypassed, size_t numNames)
{
    std::string data = bytes::rootHead (bypassed, (int)numNames);

    for (size_t i = 0; i < numNames; ++i)
        data += bytes::text (std::to_string (i)) + bytes::count (0);

    return data + bytes::count (0);
}
} // namespace

// The bytes of the wrapper's own trailer are what PrivateDataBytes writes, so the crafted cases
// below differ from it only where they mean to; and a trailer written with them reaches the
// wrapper, which takes its bypass state from it, both ways.
TEST (HostilePrivateData, TheWrappersOwnPrivateDataIsReadAsBefore)
{
    for (const bool bypassed : {false, true})
    {
        SCOPED_TRACE (bypassed ? "saved bypassed" : "saved playing");
        PreparedInstance source (bypassed);
        ASSERT_TRUE (source.plugin.isValid());
        const auto own = bytes::wrappersOwn (bypassed);
        EXPECT_EQ (source.trailer, StateBlob::trailerAround (own.data(), own.size()));

        PreparedInstance target (!bypassed);
        target.plugin.restoreState (source.withPrivateData (own));
        EXPECT_EQ (target.differences (bypassed), "");
    }
}

// Trees nested past what a host's stack holds, and counts that no bytes back: each once crashed
// the host, froze it, or had JUCE reserve gigabytes or overflow its array sizes. The wrapper's
// tree holds "Bypass" first, as the wrapper writes it, and the crafted part after it.
TEST (HostilePrivateDataDeathTest, CraftedTreesReturnAtOnceAndChangeNothing)
{
    const auto deepTrees = [] { return asManyAsFit ([] (size_t n) { return bytes::nestedTrees (true, n); }); };
    const auto deepArrays = [] { return asManyAsFit ([] (size_t n) { return bytes::nestedArrays (true, n); }); };
    const auto eightByteChild = bytes::text ("abcde") + bytes::count (0) + bytes::count (0);

    expectEachRestoreReturnsWithTheState ({
        {"trees nested as deep as the private data holds", deepTrees, true},
        {"arrays nested as deep as the private data holds", deepArrays, true},
        {"a child count near 2^31", [] { return withChildren (INT_MAX, {}); }, true},
        {"a child count of -2^31", [] { return withChildren ((std::int64_t)INT_MIN, {}); }, true},
        {"a child count of 1.3e9 with one child of 8 bytes",
         [=] { return withChildren (1'300'000'000, eightByteChild); }, true},
        {"a child whose property count is near 2^31",
         [] { return withChildren (1, bytes::text ("a") + bytes::count (INT_MAX)); }, true},
        {"an array whose count is 2^26 with no values",
         [] { return withProperty (bytes::count (6) + (char)bytes::array + bytes::count (1 << 26)); }, true},
        {"binary data of a size near 2^31 with 8 bytes",
         [] { return withProperty (bytes::count (INT_MAX) + (char)bytes::binary + "01234567"); }, true},
    });
}

// A section larger than the wrapper ever writes is not read at all, as if it were not there: the
// instance keeps its bypass state. Reading the names in such a section takes time that grows with
// the square of their number or faster (each distinct one goes into JUCE's pool of names and the
// tree's list of properties), so a few megabytes froze the host for the better part of an hour;
// as many as fit under the limit are read at once.
TEST (HostilePrivateDataDeathTest, PrivateDataPastTheLimitIsIgnored)
{
    // The wrapper's tree with a text property that brings the private data to a given size.
    const auto paddedTo = [] (size_t size)
    {
        const auto withPadding = [] (const std::string& padding)
        { return bytes::rootHead (false, 1) + bytes::text ("pad") + bytes::stringValue (padding) + bytes::count (0); };

        auto padding = std::string (size - withPadding ({}).size(), 'x');

        // The text's size field takes more bytes once the text is long.
        while (withPadding (padding).size() > size)
            padding.pop_back();

        return withPadding (padding);
    };

    ASSERT_EQ (paddedTo (privateDataLimit).size(), privateDataLimit);

    expectEachRestoreReturnsWithTheState ({
        {"a million nested trees (5 MB)", [] { return bytes::nestedTrees (false, 1'000'000); }, true},
        {"a million distinct property names", [] { return distinctNames (false, 1'000'000); }, true},
        {"as many distinct names as fit, which are read",
         [] { return asManyAsFit ([] (size_t n) { return distinctNames (false, n); }); }, false},
        {"a section one byte past the limit", [=] { return paddedTo (privateDataLimit + 1); }, true},
        {"a section at the limit, which is read", [=] { return paddedTo (privateDataLimit); }, false},
    });
}
