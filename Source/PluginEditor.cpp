/*
 * Shows the plug-in's page in an embedded browser and ties it to the processor. The initialiser
 * order matters: relays are built from the RelayOrder entries, the browser options then register
 * those relays, the resource provider and ten native functions, and last one attachment per relay
 * binds it to the processor's parameter at the same position. A 30 Hz timer polls the processor's
 * atomic lane values and emits them to the page as an event. The same timer watches for a page
 * that never asks for a file, swapping the browser for a painted message until a later request
 * brings it back. Preset calls forward to NativePresetFunctions, while file dialogs stay alive in
 * openFileChoosers until their callback runs.
 */
#include "PluginEditor.h"

#include "FolderCreation.h"
#include "NativePresetFunctions.h"
#include "RelayOrder.h"
#include "WebResources.h"

namespace
{
    // Merges several lambdas into one visitor, so std::visit calls the lambda whose parameter type
    // matches the alternative the variant holds.
    template <typename... Ts>
    struct Overloaded : Ts... { using Ts::operator()...; };

    // Lets a braced Overloaded { ... } deduce its lambda types without naming them.
    template <typename... Ts>
    Overloaded (Ts...) -> Overloaded<Ts...>;

    const juce::Identifier laneProgressEventId { "laneProgress" };
    // Indexed by lane 0 to 3 in createLaneProgressPayload, so the page sees the keys lane1 to
    // lane4.
    const juce::String laneKeys[] { "lane1", "lane2", "lane3", "lane4" };
} // namespace

//==============================================================================
BQuillabrentAudioProcessorEditor::BQuillabrentAudioProcessorEditor (BQuillabrentAudioProcessor& processorToEdit)
    : AudioProcessorEditor (processorToEdit),
      processorRef (processorToEdit),
      parameterRelays (createRelays()),
      webView (std::make_unique<juce::WebBrowserComponent> (createBrowserOptions())),
      parameterAttachments (createAttachments())
{
    addAndMakeVisible (*webView);
    // The page is loaded from the resource provider root, so its first file request runs through
    // the provider and marks the page as started.
    webView->goToURL (juce::WebBrowserComponent::getResourceProviderRoot());

    setSize (1000, 690);
    // The start timeout is counted from openedAtMs, which is set when the members are built, not
    // from here.
    startTimerHz (30);
}

BQuillabrentAudioProcessorEditor::~BQuillabrentAudioProcessorEditor()
{
    stopTimer();

    // Released explicitly so that every group goes in reverse creation order, position 156
    // first, whatever order a container would pick for its elements.
    openFileChoosers.clear();

    while (! parameterAttachments.empty())
        parameterAttachments.pop_back();

    // The browser goes after the attachments and before the relays, since the relays were
    // registered with it through its options.
    webView.reset();

    while (! parameterRelays.empty())
        parameterRelays.pop_back();
}

//==============================================================================
std::vector<BQuillabrentAudioProcessorEditor::Relay> BQuillabrentAudioProcessorEditor::createRelays()
{
    using RelayOrder::RelayKind;

    std::vector<Relay> relays;
    // One relay is created per entry, in entry order, so position i of parameterRelays matches
    // entry i; createAttachments relies on this.
    relays.reserve (RelayOrder::getEntries().size());

    for (const auto& entry : RelayOrder::getEntries())
    {
        switch (entry.kind)
        {
            // Each relay is named by its parameter ID; the entry's kind decides whether it is a
            // slider, toggle or combo-box relay.
            case RelayKind::slider:   relays.emplace_back (std::make_unique<juce::WebSliderRelay> (entry.parameterId)); break;
            case RelayKind::toggle:   relays.emplace_back (std::make_unique<juce::WebToggleButtonRelay> (entry.parameterId)); break;
            case RelayKind::comboBox: relays.emplace_back (std::make_unique<juce::WebComboBoxRelay> (entry.parameterId)); break;
        }
    }

    return relays;
}

juce::WebBrowserComponent::Options BQuillabrentAudioProcessorEditor::createBrowserOptions()
{
    using Options = juce::WebBrowserComponent::Options;

    auto resourceProvider = [this] (const juce::String& path)
    {
        // Every file request marks the page as started before serving it, which turns the timer's
        // timeout check off.
        noteResourceRequest();
        return getResource (path);
    };

    // The WebView2 settings take effect on Windows only; other platforms use their own engine.
    // Plug-in hosts often deny WebView2 its default profile folder, so the profile goes to the
    // system temporary folder.
    auto options = Options()
                       .withBackend (Options::Backend::webview2)
                       .withWinWebView2Options (Options::WinWebView2()
                                                    .withUserDataFolder (juce::File::getSpecialLocation (juce::File::tempDirectory)))
                       .withNativeIntegrationEnabled (true)
                       .withResourceProvider (resourceProvider, std::nullopt);

    for (auto& relay : parameterRelays)
        std::visit ([&options] (auto& owned) { options = options.withOptionsFrom (*owned); }, relay);

    // Wraps a handler member function in a native-function lambda that captures this and moves the
    // completion on to the handler.
    const auto bind = [this] (void (BQuillabrentAudioProcessorEditor::* handler) (const Arguments&, Completion))
    {
        return [this, handler] (const Arguments& args, Completion completion)
        {
            (this->*handler) (args, std::move (completion));
        };
    };

    using Editor = BQuillabrentAudioProcessorEditor;
    const auto& names = getNativeFunctionNames();

    // names[0] to names[9] must stay in the same order as the handlers below, since
    // getNativeFunctionNames lists them in that order.
    return options.withNativeFunction (juce::Identifier (names[0]), bind (&Editor::handleSavePreset))
                  .withNativeFunction (juce::Identifier (names[1]), bind (&Editor::handleSavePresetWithDialog))
                  .withNativeFunction (juce::Identifier (names[2]), bind (&Editor::handleLoadPreset))
                  .withNativeFunction (juce::Identifier (names[3]), bind (&Editor::handleLoadPresetFromFile))
                  .withNativeFunction (juce::Identifier (names[4]), bind (&Editor::handleGetPresetList))
                  .withNativeFunction (juce::Identifier (names[5]), bind (&Editor::handleGetCurrentPreset))
                  .withNativeFunction (juce::Identifier (names[6]), bind (&Editor::handleSelectNextPreset))
                  .withNativeFunction (juce::Identifier (names[7]), bind (&Editor::handleSelectPreviousPreset))
                  .withNativeFunction (juce::Identifier (names[8]), bind (&Editor::handleDeletePreset))
                  .withNativeFunction (juce::Identifier (names[9]), bind (&Editor::handleIsFactoryPreset));
}

std::vector<BQuillabrentAudioProcessorEditor::Attachment> BQuillabrentAudioProcessorEditor::createAttachments()
{
    std::vector<Attachment> attachments;
    attachments.reserve (parameterRelays.size());

    // The same position indexes the relays and the RelayOrder entries, so the attachments end up
    // in the same order as both.
    for (size_t position = 0; position < parameterRelays.size(); ++position)
    {
        // Every relay ID is a parameter of the layout; a test keeps the two lists in step.
        auto& parameter = *processorRef.apvts.getParameter (RelayOrder::getEntries()[position].parameterId);

        // The visitor picks the attachment type that matches the relay type; the nullptr undo
        // manager means edits from the page do not enter any undo history.
        std::visit (Overloaded {
                        [&] (std::unique_ptr<juce::WebSliderRelay>& relay)
                        {
                            attachments.emplace_back (std::make_unique<juce::WebSliderParameterAttachment> (parameter, *relay, nullptr));
                        },
                        [&] (std::unique_ptr<juce::WebToggleButtonRelay>& relay)
                        {
                            attachments.emplace_back (std::make_unique<juce::WebToggleButtonParameterAttachment> (parameter, *relay, nullptr));
                        },
                        [&] (std::unique_ptr<juce::WebComboBoxRelay>& relay)
                        {
                            attachments.emplace_back (std::make_unique<juce::WebComboBoxParameterAttachment> (parameter, *relay, nullptr));
                        } },
                    parameterRelays[position]);
    }

    return attachments;
}

const juce::StringArray& BQuillabrentAudioProcessorEditor::getNativeFunctionNames()
{
    // Built once, on the first call, and shared by every later call.
    static const juce::StringArray names {
        "savePreset", "savePresetWithDialog", "loadPreset", "loadPresetFromFile", "getPresetList",
        "getCurrentPreset", "selectNextPreset", "selectPreviousPreset", "deletePreset", "isFactoryPreset"
    };

    return names;
}

//==============================================================================
void BQuillabrentAudioProcessorEditor::paint (juce::Graphics& g)
{
    // Otherwise the browser covers the whole editor.
    if (startFailureText.isEmpty())
        return;

    // Dark background, light text, inset 24 pixels, fitted to at most one line.
    g.fillAll (juce::Colour (0xff2b2b2b));
    g.setColour (juce::Colour (0xfff2f2f2));
    g.setFont (juce::FontOptions (17.0f));
    g.drawFittedText (startFailureText, getLocalBounds().reduced (24), juce::Justification::centred, 1);
}

void BQuillabrentAudioProcessorEditor::resized()
{
    // The browser fills the whole editor, which starts at 1000 by 690.
    if (webView != nullptr)
        webView->setBounds (0, 0, getWidth(), getHeight());
}

//==============================================================================
std::optional<juce::WebBrowserComponent::Resource> BQuillabrentAudioProcessorEditor::getResource (const juce::String& path)
{
    // Static and stateless, so it can be called without an editor; an address that is not in the
    // table gives an empty optional.
    return WebResources::find (path);
}

//==============================================================================
juce::var BQuillabrentAudioProcessorEditor::createLaneProgressPayload (const std::array<float, 4>& progressValues,
                                                                      const std::array<bool, 4>& repeatingFlags)
{
    // Built fresh on each tick: lane 1 with progress 0.25 and its flag set gives {"lane1":
    // {"progress": 0.25, "active": true}, ...}.
    auto root = juce::DynamicObject::Ptr (new juce::DynamicObject());

    for (size_t lane = 0; lane < progressValues.size(); ++lane)
    {
        auto laneObject = juce::DynamicObject::Ptr (new juce::DynamicObject());
        // Stored as a double, since juce::var holds doubles rather than floats.
        laneObject->setProperty ("progress", (double) progressValues[lane]);
        laneObject->setProperty ("active", repeatingFlags[lane]);
        // The var holding the object keeps it alive by reference count after laneObject goes out
        // of scope.
        root->setProperty (laneKeys[lane], juce::var (laneObject.get()));
    }

    return juce::var (root.get());
}

void BQuillabrentAudioProcessorEditor::noteResourceRequest()
{
    // Never reset, so once any file has been asked for, the timeout can no longer fire.
    pageRequested = true;

    // A page that started after all (its browser process was merely slow) takes its place back.
    if (startFailureText.isNotEmpty())
    {
        startFailureText.clear();
        // The browser is added back, resized() restores its bounds, and repaint clears the painted
        // message.
        addAndMakeVisible (*webView);
        resized();
        repaint();
    }
}

void BQuillabrentAudioProcessorEditor::showStartFailure()
{
    // With the 50000 ms timeout, the text reads "within 50 seconds".
    startFailureText = "The page could not start: its browser did not load it within "
                     + juce::String (pageStartTimeoutMs / 1000) + " seconds.";

    // The browser would cover the message with its own empty area. That area is a window of its
    // own on the display, which stays on the screen while the browser is merely hidden: only
    // taking the browser out of the editor takes the window off the screen too.
    webView->setVisible (false);
    removeChildComponent (webView.get());
    repaint();
}

void BQuillabrentAudioProcessorEditor::timerCallback()
{
    // Unsigned subtraction keeps the elapsed time right across a wrap of the millisecond counter:
    // opened at 10000 and now 60000 gives 50000, which fires. The empty-text check keeps it from
    // firing twice.
    if (! pageRequested && startFailureText.isEmpty() && juce::Time::getMillisecondCounter() - openedAtMs >= pageStartTimeoutMs)
        showStartFailure();

    std::array<float, 4> progressValues {};
    std::array<bool, 4> repeatingFlags {};

    for (size_t lane = 0; lane < progressValues.size(); ++lane)
        progressValues[lane] = processorRef.laneProgressValues[lane].load (std::memory_order_relaxed);

    for (size_t lane = 0; lane < repeatingFlags.size(); ++lane)
        repeatingFlags[lane] = processorRef.laneRepeatingFlags[lane].load (std::memory_order_relaxed);

    const auto payload = createLaneProgressPayload (progressValues, repeatingFlags);

    if (webView != nullptr)
        webView->emitEventIfBrowserIsVisible (laneProgressEventId, payload);
}

//==============================================================================
void BQuillabrentAudioProcessorEditor::handleSavePreset (const Arguments& args, Completion completion)
{
    // Each handler forwards the preset manager, the page's arguments and the completion to
    // NativePresetFunctions, which decides how the page is answered.
    NativePresetFunctions::savePreset (processorRef.presetManager, args, std::move (completion));
}

void BQuillabrentAudioProcessorEditor::handleLoadPreset (const Arguments& args, Completion completion)
{
    NativePresetFunctions::loadPreset (processorRef.presetManager, args, std::move (completion));
}

void BQuillabrentAudioProcessorEditor::handleGetPresetList (const Arguments&, Completion completion)
{
    NativePresetFunctions::getPresetList (processorRef.presetManager, std::move (completion));
}

void BQuillabrentAudioProcessorEditor::handleGetCurrentPreset (const Arguments&, Completion completion)
{
    NativePresetFunctions::getCurrentPreset (processorRef.presetManager, std::move (completion));
}

void BQuillabrentAudioProcessorEditor::handleSelectNextPreset (const Arguments&, Completion completion)
{
    NativePresetFunctions::selectNextPreset (processorRef.presetManager, std::move (completion));
}

void BQuillabrentAudioProcessorEditor::handleSelectPreviousPreset (const Arguments&, Completion completion)
{
    NativePresetFunctions::selectPreviousPreset (processorRef.presetManager, std::move (completion));
}

void BQuillabrentAudioProcessorEditor::handleDeletePreset (const Arguments& args, Completion completion)
{
    NativePresetFunctions::deletePreset (processorRef.presetManager, args, std::move (completion));
}

void BQuillabrentAudioProcessorEditor::handleIsFactoryPreset (const Arguments& args, Completion completion)
{
    NativePresetFunctions::isFactoryPreset (processorRef.presetManager, args, std::move (completion));
}

//==============================================================================
void BQuillabrentAudioProcessorEditor::handleSavePresetWithDialog (const Arguments&, Completion completion)
{
    const auto userFolder = processorRef.presetManager.getPresetsDirectory().getChildFile ("User");
    // The save dialog opens in the User subfolder of the presets directory, so that folder is
    // created first.
    FolderCreation::createFolder (userFolder); // a failure shows up later as a failed save

    // The chooser uses the native dialog, filters for *.json, does not treat file packages as
    // folders and has no parent component; the true flag sends its result to the save path.
    launchChooser (std::make_unique<juce::FileChooser> ("Save Preset", userFolder, "*.json", true, false, nullptr),
                   juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                   true,
                   std::move (completion));
}

void BQuillabrentAudioProcessorEditor::handleLoadPresetFromFile (const Arguments&, Completion completion)
{
    // The load dialog opens at the presets directory itself, not its User subfolder.
    launchChooser (std::make_unique<juce::FileChooser> ("Load Preset", processorRef.presetManager.getPresetsDirectory(),
                                                        "*.json", true, false, nullptr),
                   juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                   false,
                   std::move (completion));
}

void BQuillabrentAudioProcessorEditor::launchChooser (std::unique_ptr<juce::FileChooser> chooser,
                                                      int launchFlags,
                                                      bool isSaveDialog,
                                                      Completion completion)
{
    // The raw pointer is taken before ownership moves into openFileChoosers, so the callback can
    // find its chooser and remove it.
    auto* chooserPtr = chooser.get();
    openFileChoosers.push_back (std::move (chooser));

    // The chooser owns this callback; destroying the chooser (with the editor) drops it unanswered.
    chooserPtr->launchAsync (launchFlags, [this, chooserPtr, isSaveDialog, completion = std::move (completion)] (const juce::FileChooser& fc) mutable
    {
        // The completion is moved into the mutable callback, and the result handlers take it by
        // reference, so it is answered exactly once from here.
        if (isSaveDialog)
            handleSaveChooserResult (fc, completion);
        else
            handleLoadChooserResult (fc, completion);

        // Once the answer is given, the chooser is removed from openFileChoosers, which releases
        // it.
        forgetChooser (chooserPtr);
    });
}

void BQuillabrentAudioProcessorEditor::handleSaveChooserResult (const juce::FileChooser& chooser, Completion& completion)
{
    // A cancelled dialog gives an empty result list; whatever answer saveChosenFile builds for it
    // goes back to the page.
    const auto answer = NativePresetFunctions::saveChosenFile (processorRef.presetManager, chooser.getResults());

    // The completion may be empty, and calling an empty one is skipped.
    if (completion != nullptr)
        completion (answer);
}

void BQuillabrentAudioProcessorEditor::handleLoadChooserResult (const juce::FileChooser& chooser, Completion& completion)
{
    const auto answer = NativePresetFunctions::loadChosenFile (processorRef.presetManager, chooser.getResults());

    if (completion != nullptr)
        completion (answer);
}

void BQuillabrentAudioProcessorEditor::forgetChooser (const juce::FileChooser* chooser)
{
    // Searches by pointer identity; a chooser that is no longer in the list leaves nothing to
    // erase.
    const auto it = std::find_if (openFileChoosers.begin(), openFileChoosers.end(),
                                  [chooser] (const auto& owned) { return owned.get() == chooser; });

    if (it != openFileChoosers.end())
        openFileChoosers.erase (it);
}
