/*
 * Forwards each page request to the preset manager and hands the outcome to the completion. The
 * name-taking requests go through completeWithNamed, which reads the first argument as text and
 * turns the manager's answer into a boolean. The list and name requests pass the manager's value
 * straight on. The two dialog handlers return their answer instead, an object built by
 * makeDialogAnswer.
 */
#include "NativePresetFunctions.h"

namespace
{
    void complete (NativePresetFunctions::Completion& completion, const juce::var& result)
    {
        // A null completion is only skipped: the argument was evaluated before this call, so the
        // manager call has already run.
        if (completion != nullptr)
            completion (result);
    }

    /** Runs a name-taking operation with the first argument as text, or answers false without one. */
    template <typename Operation>
    void completeWithNamed (const NativePresetFunctions::Arguments& args,
                            NativePresetFunctions::Completion& completion,
                            Operation&& operation)
    {
        // With no arguments the manager is never called and the answer is false. A void or null
        // first argument still goes on, as empty text, and the manager judges it.
        if (args.isEmpty())
        {
            complete (completion, false);
            return;
        }

        const auto name = args.getReference (0).toString();
        // The cast makes the answer a plain boolean whatever type the manager returns, so the page
        // always receives true or false.
        complete (completion, (bool) operation (name));
    }
} // namespace

void NativePresetFunctions::savePreset (BrindlowPresetManager& manager, const Arguments& args, Completion completion)
{
    completeWithNamed (args, completion, [&] (const juce::String& name) { return manager.savePreset (name); });
}

void NativePresetFunctions::loadPreset (BrindlowPresetManager& manager, const Arguments& args, Completion completion)
{
    completeWithNamed (args, completion, [&] (const juce::String& name) { return manager.loadPreset (name); });
}

void NativePresetFunctions::deletePreset (BrindlowPresetManager& manager, const Arguments& args, Completion completion)
{
    completeWithNamed (args, completion, [&] (const juce::String& name) { return manager.deletePreset (name); });
}

void NativePresetFunctions::isFactoryPreset (BrindlowPresetManager& manager, const Arguments& args, Completion completion)
{
    completeWithNamed (args, completion, [&] (const juce::String& name) { return manager.isFactoryPreset (name); });
}

void NativePresetFunctions::getPresetList (BrindlowPresetManager& manager, Completion completion)
{
    // The manager's list is wrapped in a var, keeping the manager's order.
    complete (completion, juce::var (manager.getPresetList()));
}

void NativePresetFunctions::getCurrentPreset (BrindlowPresetManager& manager, Completion completion)
{
    complete (completion, manager.getCurrentPresetName());
}

void NativePresetFunctions::selectNextPreset (BrindlowPresetManager& manager, Completion completion)
{
    // Only the name goes back; nothing is loaded here.
    complete (completion, manager.getNextPresetName());
}

void NativePresetFunctions::selectPreviousPreset (BrindlowPresetManager& manager, Completion completion)
{
    complete (completion, manager.getPreviousPresetName());
}

//==============================================================================
juce::var NativePresetFunctions::saveChosenFile (BrindlowPresetManager& manager, const juce::Array<juce::File>& chosenFiles)
{
    // An empty array means the dialog was cancelled: the answer is success false with an empty
    // name, and the manager is left untouched.
    if (chosenFiles.isEmpty())
        return makeDialogAnswer (false, {});

    // Only the base name is kept, so choosing "Dub.json" in any folder saves the user preset "Dub"
    // wherever the manager keeps user presets.
    const auto name = chosenFiles.getReference (0).getFileNameWithoutExtension();
    const auto saved = manager.savePreset (name);
    return makeDialogAnswer (saved, name);
}

juce::var NativePresetFunctions::loadChosenFile (BrindlowPresetManager& manager, const juce::Array<juce::File>& chosenFiles)
{
    if (chosenFiles.isEmpty())
        return makeDialogAnswer (false, {});

    const auto& file = chosenFiles.getReference (0);
    // Unlike saving, the chosen file itself is read. The answer carries its base name whether or
    // not loading succeeded.
    const auto loaded = manager.loadPresetFromFile (file);
    return makeDialogAnswer (loaded, file.getFileNameWithoutExtension());
}

juce::var NativePresetFunctions::makeDialogAnswer (bool success, const juce::String& name)
{
    // The Ptr holds the object until the var takes its own reference, which keeps it alive after
    // answer goes out of scope. Properties are set in the order the answer's members must appear.
    auto answer = juce::DynamicObject::Ptr (new juce::DynamicObject());
    answer->setProperty ("success", success);
    answer->setProperty ("name", name);
    return juce::var (answer.get());
}
