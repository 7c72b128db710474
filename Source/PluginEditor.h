#pragma once

#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <array>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

/**
    The plug-in's window: an embedded browser showing the page served from inside the module.

    The editor paints nothing itself while its page runs; only a page that could not start is
    replaced by a one-line message saying so. It binds every parameter to the page through one web relay
    and one parameter attachment, offers the page ten native functions for presets and file
    dialogs, serves the page's files, and sends each lane's repeat progress to the page thirty
    times a second as the "laneProgress" event.

    Everything here runs on the message thread.
*/
class BQuillabrentAudioProcessorEditor : public juce::AudioProcessorEditor,
                                         public juce::Timer
{
public:
    /** Builds the relays, the browser, the attachments, opens the page and starts the timer. */
    explicit BQuillabrentAudioProcessorEditor (BQuillabrentAudioProcessor& processorToEdit);

    /** Stops the timer, drops open dialogs unanswered, then releases attachments, browser and relays. */
    ~BQuillabrentAudioProcessorEditor() override;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;

    //==============================================================================
    /** The page's files by address; empty for any address outside the table. Reads no editor state. */
    static std::optional<juce::WebBrowserComponent::Resource> getResource (const juce::String& path);

    /** The "laneProgress" payload for lanes 1 to 4: {"lane1": {"progress", "active"}, ... "lane4"}. */
    static juce::var createLaneProgressPayload (const std::array<float, 4>& progressValues,
                                                const std::array<bool, 4>& repeatingFlags);

    /** The names of the native functions, in the order they are registered. */
    static const juce::StringArray& getNativeFunctionNames();

    using Arguments = juce::Array<juce::var>;
    using Completion = juce::WebBrowserComponent::NativeFunctionCompletion;

    using Relay = std::variant<std::unique_ptr<juce::WebSliderRelay>,
                               std::unique_ptr<juce::WebToggleButtonRelay>,
                               std::unique_ptr<juce::WebComboBoxRelay>>;

    using Attachment = std::variant<std::unique_ptr<juce::WebSliderParameterAttachment>,
                                    std::unique_ptr<juce::WebToggleButtonParameterAttachment>,
                                    std::unique_ptr<juce::WebComboBoxParameterAttachment>>;

    void timerCallback() override;

    /** What the editor shows in place of its page when the page did not start in time (one
        line); empty while the page is starting or has started. */
    const juce::String& getStartFailureText() const noexcept { return startFailureText; }

    /** How long the page may take to ask for its first file before the editor says that it
        could not start. Longer than the browser gives its process to start, so that by then a
        process that never started has been ended. */
    static constexpr juce::uint32 pageStartTimeoutMs = 50000;

private:
    static std::vector<Relay> createRelays();
    juce::WebBrowserComponent::Options createBrowserOptions();
    std::vector<Attachment> createAttachments();

    void handleSavePreset (const Arguments&, Completion);
    void handleSavePresetWithDialog (const Arguments&, Completion);
    void handleLoadPreset (const Arguments&, Completion);
    void handleLoadPresetFromFile (const Arguments&, Completion);
    void handleGetPresetList (const Arguments&, Completion);
    void handleGetCurrentPreset (const Arguments&, Completion);
    void handleSelectNextPreset (const Arguments&, Completion);
    void handleSelectPreviousPreset (const Arguments&, Completion);
    void handleDeletePreset (const Arguments&, Completion);
    void handleIsFactoryPreset (const Arguments&, Completion);

    void handleSaveChooserResult (const juce::FileChooser&, Completion&);
    void handleLoadChooserResult (const juce::FileChooser&, Completion&);
    void launchChooser (std::unique_ptr<juce::FileChooser>, int launchFlags, bool isSaveDialog, Completion);
    void forgetChooser (const juce::FileChooser*);

    void noteResourceRequest();
    void showStartFailure();

    //==============================================================================
    // Declaration order is creation order and, reversed, destruction order: the relays register
    // with the browser and must outlive it; each attachment listens to its relay and must go
    // before it; open dialogs go first of all, so none can call back into anything released.
    BQuillabrentAudioProcessor& processorRef;
    std::vector<Relay> parameterRelays;
    std::unique_ptr<juce::WebBrowserComponent> webView;
    std::vector<Attachment> parameterAttachments;
    std::vector<std::unique_ptr<juce::FileChooser>> openFileChoosers;

    // Where the browser cannot start (its process cannot run, or never answers), the editor says
    // so in its own area instead of leaving an empty one.
    const juce::uint32 openedAtMs = juce::Time::getMillisecondCounter();
    bool pageRequested = false;
    juce::String startFailureText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BQuillabrentAudioProcessorEditor)
};
