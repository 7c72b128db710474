// Sample rates a host may pass. VST3's setupProcessing hands the plug-in any double: zero, a
// negative rate, NaN, a few hertz, ten megahertz or a gigahertz. At a rate outside the supported
// range the plug-in passes its input through unchanged, whatever its lanes and tape stage are set
// to, and sets nothing up for that rate; the next preparation at a supported rate plays as usual.
//
// The whole sequence runs in a child process (a death test) with the limits of a host on a
// smaller machine (see ChildProcess::limitResources), so that a preparation that takes gigabytes
// fails the test instead of the machine. The child also measures how far its peak resident
// memory rose, and prints the figures.

#include "HostedPlugin.h"
#include "TestSignal.h"

#include "ChildProcess.h"

#include BQ_PROCESSOR_LIMITS_HEADER

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr double supportedRate = 48000.0;
constexpr int blockSize = 512;
constexpr int blocksPerUnsupportedRate = 8;
constexpr int blocksAtTheSupportedRate = 200; // about two seconds

constexpr unsigned childTimeLimitSeconds = 120;
constexpr rlim_t hostStackBytes = 1 << 20;
constexpr rlim_t spareAddressSpace = 1 << 30;

// The most that the plug-in may hold for any rate is what the top of the range takes: four lanes,
// each with a stereo ring of five seconds. A preparation at an unsupported rate sets nothing up,
// so the peak may rise by no more than that and what JUCE's hosting needs on top.
constexpr double megabyte = 1024.0 * 1024.0;
constexpr double ringsAtTheTopOfTheRange = 4 * 2 * 5.0 * ProcessorLimits::highestSampleRate * sizeof (float);
constexpr double allowedPeakRise = ringsAtTheTopOfTheRange + 64.0 * megabyte;

// At full saturation the tape holds the peaks near a fifth of full scale; its roll-off may add a
// little overshoot and the hiss a little noise.
constexpr float saturatedPeak = 0.3f;

struct UnsupportedRate
{
    const char* name;
    double rate;
};

const std::vector<UnsupportedRate> unsupportedRates{
    {"0 Hz", 0.0},     {"-48 kHz", -48000.0}, {"NaN", std::numeric_limits<double>::quiet_NaN()},
    {"1 Hz", 1.0},     {"50 Hz", 50.0},       {"99 Hz", 99.0},
    {"10 MHz", 1.0e7}, {"1 GHz", 1.0e9},
};

/** A field of /proc/self/status, in bytes; -1 when it cannot be read. */
double readStatusBytes (const std::string& field)
{
    std::ifstream status ("/proc/self/status");

    for (std::string line; std::getline (status, line);)
        if (line.rfind (field + ":", 0) == 0)
        {
            std::istringstream value (line.substr (field.size() + 1));
            double kilobytes = -1.0;
            value >> kilobytes;
            return kilobytes * 1024.0;
        }

    return -1.0;
}

double peakResidentBytes()
{
    return readStatusBytes ("VmHWM");
}

std::string inMegabytes (double bytes)
{
    std::ostringstream text;
    text.precision (1);
    text << std::fixed << bytes / megabyte << " MB";
    return text.str();
}

/** Every lane on and triggered by every means there is, and the tape stage at its maximum. */
void setEverythingOn (HostedPlugin& plugin)
{
    for (int lane = 1; lane <= 4; ++lane)
    {
        const auto prefix = "lane" + juce::String (lane) + "_";
        plugin.setPlain (prefix + "enabled", 1.0f);
        plugin.setPlain (prefix + "probability", 100.0f);
        plugin.setPlain (prefix + "repeats", 16.0f);
    }

    plugin.setPlain ("sequencer_enabled", 0.0f);
    plugin.setPlain ("midi_enabled", 1.0f);
    plugin.setPlain ("mix_dry", 0.0f);
    plugin.setPlain ("mix_wet", 100.0f);

    for (const auto* id : {"tape_saturation", "tape_wow", "tape_flutter", "tape_hiss", "tape_rolloff", "tape_dropout"})
        plugin.setPlain (id, 100.0f);

    plugin.setPlain ("tape_bypass", 0.0f);
    plugin.flushParameters();
}

/** Plays blocks of the test signal, retriggering every lane by the manual trigger's rising edge
    and by the note for all lanes, with the transport running. */
class Player
{
public:
    explicit Player (HostedPlugin& p) : plugin (p) {}

    /** Plays one block; input holds what went in, the result what came out. */
    juce::AudioBuffer<float> play (juce::AudioBuffer<float>& input)
    {
        input.setSize (2, blockSize);
        TestSignal::fill (input, samplesPlayed);

        plugin.getPlayHead().setPosition (ppq, 120.0, true, samplesPlayed);
        plugin.setPlain ("manual_trigger", block % 2 == 0 ? 1.0f : 0.0f);

        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8)100), 0);

        auto output = input;
        plugin.process (output, midi);

        samplesPlayed += blockSize;
        ppq += 0.3; // crosses a grid line of every subdivision now and then
        ++block;
        return output;
    }

private:
    HostedPlugin& plugin;
    juce::int64 samplesPlayed = 0;
    double ppq = 0.0;
    int block = 0;
};

/** Empty when the output is the input bit for bit, else where it is not. */
std::string differenceFromInput (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output)
{
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            if (const auto x = input.getSample (ch, i), y = output.getSample (ch, i);
                std::memcmp (&x, &y, sizeof (float)) != 0)
            {
                std::ostringstream text;
                text << "channel " << ch << ", sample " << i << " is " << y << " where the input was " << x;
                return text.str();
            }

    return {};
}

/** What the sequence found, each told as soon as it is found, so that a crash later on does not
    hide it: problems, and the peak resident memory's rise after each rate. */
struct Findings
{
    void problem (const std::string& text)
    {
        problems.push_back (text);
        std::cerr << text << std::endl;
    }

    void peakRose (const char* rateName, double rise)
    {
        largestRise = juce::jmax (largestRise, rise);
        std::cout << "peak resident memory after " << rateName << ", over the peak at 48 kHz: +" << inMegabytes (rise)
                  << std::endl;
    }

    std::vector<std::string> problems;
    double largestRise = 0.0;
};

/** At each unsupported rate, then at the supported one: what a host would hear, and memory. */
Findings playAtEachRate (HostedPlugin& plugin)
{
    Findings found;
    Player player (plugin);
    juce::AudioBuffer<float> input;

    // A second at the supported rate first, so that the peak taken as the baseline holds what the
    // plug-in needs to play there.
    for (int b = 0; b < blocksAtTheSupportedRate / 2; ++b)
        player.play (input);

    const auto baseline = peakResidentBytes();

    for (const auto& r : unsupportedRates)
    {
        plugin.get().prepareToPlay (r.rate, blockSize);

        for (int b = 0; b < blocksPerUnsupportedRate; ++b)
        {
            const auto output = player.play (input);

            if (const auto difference = differenceFromInput (input, output); !difference.empty())
            {
                found.problem (std::string ("at ") + r.name + ", block " + std::to_string (b) + ": " + difference);
                break;
            }
        }

        // The kernel updates the peak in batches, so it may read a little below the baseline.
        found.peakRose (r.name, juce::jmax (0.0, peakResidentBytes() - baseline));
    }

    // The supported rate again: the lanes repeat, the tape saturates, hisses and drops out.
    plugin.get().prepareToPlay (supportedRate, blockSize);

    double sumOfSquares = 0.0;
    float peak = 0.0f;
    int silentRun = 0, longestSilentRun = 0;

    for (int b = 0; b < blocksAtTheSupportedRate; ++b)
    {
        const auto output = player.play (input);

        for (int i = 0; i < blockSize; ++i)
        {
            const auto left = output.getSample (0, i), right = output.getSample (1, i);

            if (!std::isfinite (left) || !std::isfinite (right))
            {
                found.problem ("back at 48 kHz, block " + std::to_string (b) + ", sample " + std::to_string (i) +
                               " is not finite");
                return found;
            }

            peak = juce::jmax (peak, std::abs (left), std::abs (right));
            sumOfSquares += (double)left * left + (double)right * right;

            // Only a drop-out silences both channels: the hiss is everywhere else.
            silentRun = (left == 0.0f && right == 0.0f) ? silentRun + 1 : 0;
            longestSilentRun = juce::jmax (longestSilentRun, silentRun);
        }
    }

    const auto rms = std::sqrt (sumOfSquares / (2.0 * blocksAtTheSupportedRate * blockSize));

    // The hiss alone stays below 0.002; repeats of the test signal are far above it.
    if (!(rms > 0.01))
        found.problem ("back at 48 kHz the lanes are not heard: RMS " + std::to_string (rms));

    if (!(peak <= saturatedPeak))
        found.problem ("back at 48 kHz the output reaches " + std::to_string (peak) +
                       ", past what the saturation lets through");

    // Two seconds at full drop-out amount hold some twenty drop-outs, most with silent stretches
    // of hundreds of samples.
    if (longestSilentRun < 100)
        found.problem ("back at 48 kHz no drop-out is heard: the longest silence is " +
                       std::to_string (longestSilentRun) + " samples");

    return found;
}
} // namespace

TEST (HostedSampleRatesDeathTest, UnsupportedRatesPassTheInputThroughAndASupportedRatePlaysAgain)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    const auto playInSmallHost = []
    {
        HostedPlugin plugin (supportedRate, blockSize);

        if (!plugin.isValid())
            return false;

        setEverythingOn (plugin);

        if (!ChildProcess::limitResources (hostStackBytes, spareAddressSpace))
        {
            std::cerr << "could not limit the child's resources\n";
            return false;
        }

        const auto found = playAtEachRate (plugin);

        if (found.largestRise > allowedPeakRise)
            std::cerr << "the peak resident memory rose by " << inMegabytes (found.largestRise) << ", more than "
                      << inMegabytes (allowedPeakRise) << '\n';

        return found.problems.empty() && found.largestRise <= allowedPeakRise;
    };

    EXPECT_EXIT (ChildProcess::exitWithResult (playInSmallHost, childTimeLimitSeconds), testing::ExitedWithCode (0),
                 "");
}
