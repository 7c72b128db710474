// Values that are not numbers, from the host's parameters and from its play head: the processor
// keeps them from the engine and the mix, stays finite throughout, and sounds as before once the
// host sends numbers again.
//
// Every case runs in a child process that starts from a pair of warmed-up instances, so that a
// crash on the audio path fails that case (and names it) instead of ending the test program.

#include "ChildProcess.h"
#include "HostileInput.h"
#include "ProcessorTestSupport.h"

#include "ParameterIDs.h"

using namespace ProcessorTest;
using namespace HostileInput;

namespace
{
    [[maybe_unused]] auto* const juceEnvironment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment());

    /** Two processors with the same settings, each with its own play head, fed the same input. */
    struct Twin
    {
        explicit Twin (const Settings& settings)
        {
            for (auto* h : { &exposed, &reference })
                for (const auto& [id, value] : settings)
                    h->set (id, value);
        }

        BufferPair play (const Position& forExposed, const Position& forReference)
        {
            exposed.playHead.position = forExposed;
            reference.playHead.position = forReference;
            return { exposed.runBlock (blockSize), reference.runBlock (blockSize) };
        }

        /** One block on both, with the transport running on from where the last one left it. */
        BufferPair play()
        {
            const auto position = transport.next();
            return play (position, position);
        }

        Harness exposed { sampleRate, blockSize }, reference { sampleRate, blockSize };
        RunningTransport transport;
    };

    /** A pair that has been playing for a second, built once in each process that uses it. */
    Twin& warmTwin (bool withHiss)
    {
        static const auto make = [] (bool hiss)
        {
            auto twin = std::make_unique<Twin> (busySettings (hiss));

            for (int block = 0; block < 94; ++block)
                twin->play();

            return twin;
        };

        // Each built only when asked for: a check runs in a fresh copy of its test, which uses one.
        if (withHiss)
        {
            static const auto withHissTwin = make (true);
            return *withHissTwin;
        }

        static const auto withoutHissTwin = make (false);
        return *withoutHissTwin;
    }
} // namespace

//==============================================================================
class ProcessorNonFiniteParameter : public ::testing::TestWithParam<juce::String>
{
};

TEST_P (ProcessorNonFiniteParameter, KeepsTheOutputFiniteAndRecovers)
{
    const auto id = GetParam();
    auto& twin = warmTwin (true);

    // The values one after the other, each followed by its recovery, in one child process.
    const auto problem = ChildProcess::runCheck ([&]() -> std::string
    {
        auto& processor = *twin.exposed.processor;
        auto* parameter = processor.apvts.getParameter (id);
        auto* plain = processor.apvts.getRawParameterValue (id);

        for (const auto& bad : badValues)
        {
            const auto normalisedBefore = parameter->getValue();
            const auto plainBefore = plain->load();

            const auto found = playThroughBadValue ([&] { return twin.play(); },
                                                    [&]
                                                    {
                                                        if (bad.fromHost)
                                                            parameter->setValueNotifyingHost (bad.value);
                                                        else
                                                            plain->store (bad.value);
                                                    },
                                                    [&]
                                                    {
                                                        if (bad.fromHost)
                                                            parameter->setValueNotifyingHost (normalisedBefore);
                                                        else
                                                            plain->store (plainBefore);
                                                    });

            if (! found.empty())
                return bad.what + std::string (": ") + found;
        }

        return {};
    });

    EXPECT_EQ (problem, "") << id;
}

INSTANTIATE_TEST_SUITE_P (Every, ProcessorNonFiniteParameter, ::testing::ValuesIn (ParameterIDs::getAllIds().begin(), ParameterIDs::getAllIds().end()),
                          [] (const auto& testInfo) { return testInfo.param.toStdString(); });

//==============================================================================
class ProcessorHostPosition : public ::testing::TestWithParam<PositionCase>
{
};

TEST_P (ProcessorHostPosition, OutOfRangeTimingCountsAsMissing)
{
    auto& twin = warmTwin (false);
    const auto problem = ChildProcess::runCheck ([&] { return playThroughBadPositions (GetParam(), [&] (auto& a, auto& b) { return twin.play (a, b); }); });
    EXPECT_EQ (problem, "");
}

INSTANTIATE_TEST_SUITE_P (Cases, ProcessorHostPosition, ::testing::ValuesIn (positionCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
