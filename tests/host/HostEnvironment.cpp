/*
 * Locates the plug-in's bundle and library from a path naming either, then describes and
 * instantiates the plug-in through the member format, caching the description after the first
 * successful scan. One object at a time registers itself so tests reach it through get().
 */
#include "HostEnvironment.h"

#include <gtest/gtest.h>

namespace
{
    // The live environment, set by the constructor and cleared by the destructor.
    HostEnvironment* current = nullptr;

    juce::File findBundle (const juce::File& moduleFileOrBundle)
    {
        // Walks up to the root, where a folder is its own parent, returning the nearest .vst3
        // directory at or above the path.
        for (auto f = moduleFileOrBundle; f != f.getParentDirectory(); f = f.getParentDirectory())
            if (f.getFileExtension().equalsIgnoreCase (".vst3") && f.isDirectory())
                return f;

        return moduleFileOrBundle;
    }

    juce::File findModuleBinary (const juce::File& moduleFileOrBundle, const juce::File& bundle)
    {
        if (moduleFileOrBundle.existsAsFile())
            return moduleFileOrBundle;

        // A bundle keeps its library in Contents/<architecture>/<name>.so on Linux.
        for (const auto& entry : juce::RangedDirectoryIterator (bundle.getChildFile ("Contents"), true, "*.so"))
            return entry.getFile();

        // Neither a file nor a bundle holding a .so gives an empty File.
        return {};
    }
}

// moduleBinary reads bundle, so bundle must be declared first: members initialise in declaration
// order.
HostEnvironment::HostEnvironment (const juce::File& moduleFileOrBundle, const juce::File& homeFolder)
    : bundle (findBundle (moduleFileOrBundle)),
      moduleBinary (findModuleBinary (moduleFileOrBundle, bundle)),
      home (homeFolder)
{
    jassert (current == nullptr);
    current = this;
}

HostEnvironment::~HostEnvironment()
{
    current = nullptr;
}

HostEnvironment& HostEnvironment::get()
{
    jassert (current != nullptr);
    return *current;
}

juce::PluginDescription HostEnvironment::getDescription()
{
    if (description == nullptr)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle.getFullPathName());

        if (found.isEmpty())
        {
            ADD_FAILURE() << "no plug-in found in " << bundle.getFullPathName();
            // Nothing is cached on failure, so the next call scans again.
            return {};
        }

        description = std::make_unique<juce::PluginDescription> (*found.getFirst());
    }

    return *description;
}

std::unique_ptr<juce::AudioPluginInstance> HostEnvironment::createInstance (double sampleRate, int blockSize)
{
    juce::String error;
    auto instance = format.createInstanceFromDescription (getDescription(), sampleRate, blockSize, error);

    // The null instance is still returned, so callers must check it.
    if (instance == nullptr)
        ADD_FAILURE() << "could not create the plug-in: " << error;

    return instance;
}
