#pragma once

#include "BrindlowPresetManager.h"

#include <juce_gui_extra/juce_gui_extra.h>

/**
    The preset work behind the page's native functions, kept apart from the editor so that it
    can run without a browser.

    The editor's handlers pass the page's arguments and completion straight through. Every
    function here runs on the message thread and calls its completion exactly once, before it
    returns. A function that takes a name reads only the first argument, as text (a number becomes
    its decimal text, null becomes empty text), and answers false at once when there is none. The
    name then goes to the preset manager unchanged, whose name rule keeps it inside the presets
    folders.
*/
class NativePresetFunctions
{
public:
    using Arguments = juce::Array<juce::var>;
    using Completion = juce::WebBrowserComponent::NativeFunctionCompletion;

    /** "savePreset": saves the current settings as the user preset named by the first argument. */
    static void savePreset (BrindlowPresetManager& manager, const Arguments& args, Completion completion);

    /** "loadPreset": loads the preset named by the first argument. */
    static void loadPreset (BrindlowPresetManager& manager, const Arguments& args, Completion completion);

    /** "deletePreset": deletes the user preset named by the first argument. */
    static void deletePreset (BrindlowPresetManager& manager, const Arguments& args, Completion completion);

    /** "isFactoryPreset": whether the first argument names a factory preset. */
    static void isFactoryPreset (BrindlowPresetManager& manager, const Arguments& args, Completion completion);

    /** "getPresetList": every preset name, as an array of strings in the manager's order. */
    static void getPresetList (BrindlowPresetManager& manager, Completion completion);

    /** "getCurrentPreset": the manager's current preset name. */
    static void getCurrentPreset (BrindlowPresetManager& manager, Completion completion);

    /** "selectNextPreset": the name after the one to step from (see
        BrindlowPresetManager::getNextPresetName); nothing is loaded. */
    static void selectNextPreset (BrindlowPresetManager& manager, Completion completion);

    /** "selectPreviousPreset": the name before the one to step from; nothing is loaded. */
    static void selectPreviousPreset (BrindlowPresetManager& manager, Completion completion);

    //==============================================================================
    /** Saves the user preset named after the first file the save dialog returned and gives the
        dialog's answer. Only the file's name is used: the folder and extension chosen in the
        dialog are ignored. No files means the dialog was cancelled.
    */
    static juce::var saveChosenFile (BrindlowPresetManager& manager, const juce::Array<juce::File>& chosenFiles);

    /** Loads the first file the load dialog returned, where it lies, and gives the dialog's answer. */
    static juce::var loadChosenFile (BrindlowPresetManager& manager, const juce::Array<juce::File>& chosenFiles);

    /** The dialog answer {"success", "name"}, members in that order. */
    static juce::var makeDialogAnswer (bool success, const juce::String& name);

private:
    NativePresetFunctions() = delete;
};
