// Values that are not numbers, sent the way a host sends them to the real module: parameter
// values through JUCE's VST3 hosting and the plug-in's VST3 wrapper, and play-head fields through
// the VST3 process context. Nothing may crash, the output stays finite, and once the host sends
// numbers again the plug-in sounds like an instance that never met the value.

#include "ExpectedParameters.h"
#include "HostedPlugin.h"
#include "HostileInput.h"
#include "TestSignal.h"

#include <gtest/gtest.h>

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
