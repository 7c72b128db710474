// The real editor in a real window: WebKitGTK renders the page served from the module, and the
// tests talk to it through evaluateJavascript and the page's own JUCE library.
//
// The tests run on a worker thread while the main thread runs JUCE's message loop, because the
// browser, its relays and the editor's timer only work while messages are dispatched.

#include "ChildProcess.h"
#include "FactoryPresets.h"
#include "FolderCreation.h"
#include "HostAudioThread.h"
#include "HostileInput.h"
#include "MessageThreadCalls.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "ProcessTree.h"
#include "RelayOrder.h"
#include "ScopedTestHome.h"
#include "ScreenArea.h"
#include "XDisplayWindows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <thread>
#include <type_traits>
#include <unistd.h>

// Xlib defines macros such as None and Bool: after every other header.
#include "DesktopAtoms.h"

extern "C" int juce_gtkWebkitMain (int argc, const char* const* argv);

namespace
{
    using namespace std::chrono_literals;
    using MessageThreadCalls::defaultTimeoutMs;
    using MessageThreadCalls::eventually;

    /** How long opening or closing an editor may take: the browser waits for its child process
        to start WebKit and to end, which a loaded machine can make slow. */
    constexpr int browserTimeoutMs = 60000;

    /** Runs a function on the message thread and waits for it; a test failure when it did not run in time. */
    void onMessageThread (std::function<void()> function, int timeoutMs = defaultTimeoutMs)
    {
        ASSERT_TRUE (MessageThreadCalls::onMessageThread (std::move (function), timeoutMs)) << "the message thread did not answer";
    }

    int countOwnThreads()
    {
        return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
    }

    const juce::String browserChildFlag { "--juce-gtkwebkitfork-child" };

    /** The browser's processes below this program that still run: its child, started by running
        this program again, and WebKit's helpers, which this program adopts once their parent has
        gone (see main). Other programs on the machine are not listed. */
    std::vector<ProcessTree::Process> livingBrowserProcesses()
    {
        auto processes = ProcessTree::livingDescendantsOf ((int) ::getpid());
        processes.erase (std::remove_if (processes.begin(), processes.end(), [] (const ProcessTree::Process& p)
                         {
                             return ! (p.commandLine.contains ("WebKit") || p.commandLine.contains (browserChildFlag));
                         }),
                         processes.end());
        return processes;
    }

    int countWebKitProcesses()
    {
        return (int) livingBrowserProcesses().size();
    }

    /** The browser child of the open editor, or 0. */
    int findBrowserChild()
    {
        for (const auto& p : livingBrowserProcesses())
            if (p.commandLine.contains (browserChildFlag))
                return p.pid;

        return 0;
    }

    /** Waits until an editor has been closed. A message thread that never comes back from closing
        an editor is a host frozen for good, and no later test could run on it: the program ends,
        after saying where each thread of it and of the browser waits. */
    void waitUntilClosed (juce::WaitableEvent& closed)
    {
        if (! closed.wait (browserTimeoutMs))
        {
            auto where = "this program:\n" + ProcessTree::describeThreads ((int) ::getpid());

            for (const auto& p : livingBrowserProcesses())
                where << "\n" << p.commandLine << " (" << p.pid << ", state " << p.state << "):\n" << ProcessTree::describeThreads (p.pid);

            ADD_FAILURE() << "closing the editor did not return: the message thread is stuck\n" << where;
            std::cout << std::flush;
            std::_Exit (1);
        }
    }

    /** The X window that stands for a component on the desktop. */
    unsigned long getXWindow (juce::Component& component)
    {
        return (unsigned long) (juce::pointer_sized_uint) component.getPeer()->getNativeHandle();
    }

    //==============================================================================
    /**
        A host's plug-in window: a top-level window with the editor inside. Like a host, it deletes
        the editor as soon as the user clicks the window's close box, within the handling of that
        click, whatever else is still pending.
    */
    class HostWindow final : public juce::Component
    {
    public:
        explicit HostWindow (juce::AudioProcessorEditor* editorToShow)
            : editor (editorToShow)
        {
            addAndMakeVisible (*editor);
            setBounds (20, 20, editor->getWidth(), editor->getHeight());
            addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowHasCloseButton);
            setVisible (true);
        }

        void userTriedToCloseWindow() override
        {
            editor.reset();
            editorClosed.signal();
        }

        /** The editor while the window shows it; message thread only. */
        juce::AudioProcessorEditor* getEditor() const noexcept { return editor.get(); }

        juce::WaitableEvent editorClosed;

    private:
        std::unique_ptr<juce::AudioProcessorEditor> editor;
    };

    /** The moments at which the closing test closes the editor, as it observes them. */
    enum class CloseStage
    {
        editorCreated,  // as soon as the editor exists
        browserStarted, // its browser process runs
        pageArrived,    // the page's first resource has been served: its document is the plug-in's
        pageLoaded,     // the page has loaded, with JUCE's front-end library
        progressEvents  // the page has had a number of "laneProgress" events
    };

    constexpr int numCloseStages = 5;

    juce::String describe (CloseStage stage, int progressEvents)
    {
        switch (stage)
        {
            case CloseStage::editorCreated:  return "the editor was created";
            case CloseStage::browserStarted: return "its browser process started";
            case CloseStage::pageArrived:    return "the page arrived";
            case CloseStage::pageLoaded:     return "the page loaded";
            case CloseStage::progressEvents: return juce::String (progressEvents) + " progress events reached the page";
        }

        return {};
    }

    /** Evaluates a script in the page of the window's editor; the result, or a void var after an
        error, a time-out or when the editor is gone. */
    juce::var evaluateIn (HostWindow& window, const juce::String& script)
    {
        struct Outcome
        {
            juce::WaitableEvent done;
            juce::var result;
        };

        auto outcome = std::make_shared<Outcome>();

        const auto posted = MessageThreadCalls::onMessageThread ([&window, script, outcome]
        {
            auto* editor = window.getEditor();
            auto* webView = editor != nullptr ? dynamic_cast<juce::WebBrowserComponent*> (editor->getChildComponent (0)) : nullptr;

            if (webView == nullptr)
            {
                outcome->done.signal();
                return;
            }

            webView->evaluateJavascript (script, [outcome] (juce::WebBrowserComponent::EvaluationResult result)
            {
                if (const auto* value = result.getResult())
                    outcome->result = *value;

                outcome->done.signal();
            });
        });

        if (posted)
            outcome->done.wait (defaultTimeoutMs);

        return outcome->result;
    }

    /** Waits until the window's editor has reached the stage; false when it did not in time. */
    bool waitForStage (HostWindow& window, CloseStage stage, int progressEvents)
    {
        const auto pageIs = [&window] (const juce::String& condition)
        {
            return eventually ([&] { return (bool) evaluateIn (window, condition); });
        };

        switch (stage)
        {
            case CloseStage::editorCreated:
                return true;

            case CloseStage::browserStarted:
                return eventually ([] { return findBrowserChild() != 0; });

            case CloseStage::pageArrived:
                return pageIs ("location.protocol === 'juce:'");

            case CloseStage::pageLoaded:
                return pageIs ("location.protocol === 'juce:' && document.readyState === 'complete' && window.__JUCE__ !== undefined");

            case CloseStage::progressEvents:
                return waitForStage (window, CloseStage::pageLoaded, 0)
                    && (bool) evaluateIn (window, "window.bqProgressEvents = 0;"
                                                  "window.__JUCE__.backend.addEventListener('laneProgress', () => ++window.bqProgressEvents); true")
                    && pageIs ("window.bqProgressEvents >= " + juce::String (progressEvents));
        }

        return false;
    }

    //==============================================================================
    class EditorWindowTest : public ::testing::Test
    {
    protected:
        static inline std::unique_ptr<BQuillabrentAudioProcessor> processor;

        static void SetUpTestSuite()
        {
            onMessageThread ([] { processor = std::make_unique<BQuillabrentAudioProcessor>(); });
        }

        static void TearDownTestSuite()
        {
            onMessageThread ([] { processor.reset(); });
        }

        void TearDown() override
        {
            closeEditor();

            // WebKit's helpers that this program adopted and that have ended since; the browser's
            // own child has been reaped by the editor's browser by now.
            ProcessTree::reapExited (ProcessTree::exitedChildren());
        }

        /** Sets every lane bursting on the host's grid and starts audio playing, so that the
            editor has progress to send for as long as the result lives. */
        std::unique_ptr<HostAudioThread> startBurstingAudio() const
        {
            std::unique_ptr<HostAudioThread> audio;
            onMessageThread ([&]
            {
                for (const auto& [id, plainValue] : HostileInput::busySettings (false))
                {
                    auto& p = parameter (id.toRawUTF8());
                    p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
                }

                audio = std::make_unique<HostAudioThread> (*processor);
            });
            return audio;
        }

        void openEditor()
        {
            // The opening hands its editor over only while the test still waits for it: an opening
            // that comes too late deletes what it made, instead of writing into a test that has
            // moved on.
            struct Opening
            {
                std::mutex mutex;
                bool abandoned = false;
            };

            auto opening = std::make_shared<Opening>();
            const auto opened = MessageThreadCalls::onMessageThread ([this, opening]
            {
                std::unique_ptr<juce::AudioProcessorEditor> made (processor->createEditor());
                made->setTopLeftPosition (20, 20);
                made->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
                made->setVisible (true);

                const std::lock_guard<std::mutex> lock (opening->mutex);

                if (! opening->abandoned)
                    editor = std::move (made);
            }, browserTimeoutMs);

            if (! opened)
            {
                const std::lock_guard<std::mutex> lock (opening->mutex);
                opening->abandoned = true;
                FAIL() << "opening the editor did not return";
            }
        }

        /** Closes the window at once, as a host does whenever the user asks, whatever is pending. */
        void closeEditor()
        {
            auto closed = std::make_shared<juce::WaitableEvent>();
            juce::MessageManager::callAsync ([this, closed]
            {
                editor.reset();
                closed->signal();
            });

            waitUntilClosed (*closed);
        }

        juce::WebBrowserComponent* browser() const
        {
            return editor != nullptr ? dynamic_cast<juce::WebBrowserComponent*> (editor->getChildComponent (0)) : nullptr;
        }

        /** The editor's message in place of a page that could not start; empty while it has none. */
        juce::String startFailureText()
        {
            juce::String shown;
            onMessageThread ([&]
            {
                auto* ours = dynamic_cast<BQuillabrentAudioProcessorEditor*> (editor.get());
                shown = ours != nullptr ? ours->getStartFailureText() : juce::String();
            });
            return shown;
        }

        /** Evaluates a script in the page; the result, or a void var after an error or time-out. */
        juce::var evaluate (const juce::String& script)
        {
            struct Outcome
            {
                juce::WaitableEvent done;
                juce::var result;
            };

            auto outcome = std::make_shared<Outcome>();

            onMessageThread ([this, script, outcome]
            {
                if (auto* webView = browser())
                    webView->evaluateJavascript (script, [outcome] (juce::WebBrowserComponent::EvaluationResult result)
                    {
                        if (const auto* value = result.getResult())
                            outcome->result = *value;

                        outcome->done.signal();
                    });
                else
                    outcome->done.signal();
            });

            outcome->done.wait (defaultTimeoutMs);
            return outcome->result;
        }

        /** Evaluates a script that returns JSON text, and parses it. */
        juce::var evaluateJson (const juce::String& expression)
        {
            return juce::JSON::fromString (evaluate ("JSON.stringify(" + expression + ")").toString());
        }

        /** Waits until the page has loaded and the page's JUCE library is reachable as window.bqJuce. */
        void waitForPage()
        {
            ASSERT_TRUE (eventually ([this] { return (bool) evaluate ("location.protocol === 'juce:' && document.readyState === 'complete' && window.__JUCE__ !== undefined"); }))
                << "the page did not load";

            // The same module instance the page uses: module scripts share one map per page.
            evaluate ("var bqScript = document.createElement('script'); bqScript.type = 'module';"
                      "bqScript.textContent = \"import * as J from './js/juce/index.js'; window.bqJuce = J;\";"
                      "document.head.appendChild(bqScript); true");
            ASSERT_TRUE (eventually ([this] { return (bool) evaluate ("window.bqJuce !== undefined"); }))
                << "JUCE's front-end module did not load from the module";
        }

        /** Calls a native function from the page; its answer as JSON text, once it arrives. */
        juce::var callNative (const juce::String& name, const juce::String& argumentList = {})
        {
            const auto slot = "window.bqAnswer_" + name;
            evaluate (slot + " = undefined; window.bqJuce.getNativeFunction('" + name + "')(" + argumentList + ")"
                      ".then(r => { " + slot + " = JSON.stringify(r); }); true");

            juce::var answer;
            EXPECT_TRUE (eventually ([&] { answer = evaluate (slot); return answer.isString(); }))
                << name << " did not answer";

            return juce::JSON::fromString (answer.toString());
        }

        /** Returns once everything the page sent before now has been handled: the page's
            messages arrive in order, so the answer to a native function called now comes after
            them. */
        void waitForThePagesMessagesSoFar()
        {
            EXPECT_TRUE (callNative ("getCurrentPreset").isString()) << "the page did not answer";
        }

        /** Reads the processor's preset manager on the message thread, where the editor's native
            functions use it: a call from the page may change its current name at any moment. */
        template <typename Read>
        static auto fromPresetManager (Read&& read)
        {
            std::invoke_result_t<Read&, BrindlowPresetManager&> result {};
            onMessageThread ([&] { result = read (processor->presetManager); });
            return result;
        }

        static juce::String currentPresetName()
        {
            return fromPresetManager ([] (BrindlowPresetManager& manager) { return manager.getCurrentPresetName(); });
        }

        static juce::File userPresetFolder()
        {
            return fromPresetManager ([] (BrindlowPresetManager& manager) { return manager.getUserDirectory(); });
        }

        juce::RangedAudioParameter& parameter (const char* id) const
        {
            return *processor->apvts.getParameter (id);
        }

        /** The plain value of a parameter, as the page shows it. */
        float plainValue (const char* id) const
        {
            auto& p = parameter (id);
            return p.convertFrom0to1 (p.getValue());
        }

        /**
            Drags a knob of the page as a mouse would: a press on whatever element lies under the
            knob's centre, then moves of dy pixels each on whatever lies under the pointer, then a
            release. The page's own listeners turn these into relay values. Answers "ok", or what
            the press hit instead of the knob.
        */
        juce::String dragKnob (const juce::String& knobId, int moves, int dy)
        {
            return evaluate ("(() => {"
                             "  const knob = document.getElementById('" + knobId + "');"
                             "  const r = knob.getBoundingClientRect();"
                             "  const x = r.left + r.width / 2; let y = r.top + r.height / 2;"
                             "  const fire = (type, buttons) => {"
                             "    const target = document.elementFromPoint(x, y) || document.body;"
                             "    target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, view: window,"
                             "                                                clientX: x, clientY: y, screenX: x, screenY: y, button: 0, buttons }));"
                             "    return target; };"
                             "  const hit = document.elementFromPoint(x, y);"
                             "  if (hit !== knob) return 'the press would land on ' + (hit ? hit.id || hit.className : 'nothing');"
                             "  fire('mousedown', 1);"
                             "  for (let i = 0; i < " + juce::String (moves) + "; ++i) { y += " + juce::String (dy) + "; fire('mousemove', 1); }"
                             "  fire('mouseup', 0);"
                             "  return 'ok';"
                             "})()").toString();
        }

        /** Clicks whatever element lies under the centre of the given one's visible part, as a
            mouse click would. */
        juce::String clickCentreOf (const juce::String& elementExpression)
        {
            return evaluate ("(() => {"
                             "  const element = " + elementExpression + ";"
                             "  if (! element) return 'no such element';"
                             "  element.scrollIntoView({ block: 'nearest' });"
                             "  const r = element.getBoundingClientRect();"
                             "  const x = (Math.max(r.left, 0) + Math.min(r.right, innerWidth)) / 2;"
                             "  const y = (Math.max(r.top, 0) + Math.min(r.bottom, innerHeight)) / 2;"
                             "  const hit = document.elementFromPoint(x, y);"
                             "  if (! hit || ! element.contains(hit)) return 'the click would land on ' + (hit ? hit.id || hit.className : 'nothing');"
                             "  for (const [type, buttons] of [['mousedown', 1], ['mouseup', 0], ['click', 0]])"
                             "    hit.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, view: window, clientX: x, clientY: y, button: 0, buttons }));"
                             "  return 'ok';"
                             "})()").toString();
        }

        /**
            Saves what the X display shows of the editor's window as a PNG. The browser draws in a
            window of its own process, which no JUCE snapshot can see, so the picture comes from
            the X server.
        */
        juce::File captureWindow (const juce::String& fileName)
        {
            juce::Rectangle<int> area;
            onMessageThread ([&] { area = editor->getScreenBounds(); });

            const auto target = artifactFolder().getChildFile (fileName);
            target.deleteFile();

            const auto crop = juce::String (area.getWidth()) + "x" + juce::String (area.getHeight())
                            + "+" + juce::String (area.getX()) + "+" + juce::String (area.getY());
            auto importer = ChildProcess::start ({ "import", "-window", "root", "-crop", crop.toStdString(),
                                                   "+repage", target.getFullPathName().toStdString() });

            const auto outcome = importer.waitForExit (std::chrono::milliseconds (defaultTimeoutMs));
            EXPECT_TRUE (outcome.succeeded()) << "ImageMagick's import " << outcome.describe() << ":\n" << importer.getOutput();
            return target;
        }

        /** Shared with the table writers and the page tests, which may create it at the same moment. */
        static juce::File artifactFolder()
        {
            const juce::File folder (BQ_ARTIFACT_DIR);
            const auto created = FolderCreation::createFolder (folder);
            EXPECT_TRUE (created.wasOk()) << created.getErrorMessage();
            return folder;
        }

        std::unique_ptr<juce::AudioProcessorEditor> editor;
    };

    /** The file dialog JUCE shows when the platform has none of its own. */
    juce::FileChooserDialogBox* findOpenDialog()
    {
        auto& modal = *juce::ModalComponentManager::getInstance();

        for (int i = 0; i < modal.getNumModalComponents(); ++i)
            if (auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (modal.getModalComponent (i)))
                return dialog;

        return nullptr;
    }

    juce::FileBrowserComponent* findFileBrowser (juce::Component& parent)
    {
        if (auto* browser = dynamic_cast<juce::FileBrowserComponent*> (&parent))
            return browser;

        for (auto* child : parent.getChildren())
            if (auto* browser = findFileBrowser (*child))
                return browser;

        return nullptr;
    }
} // namespace

//==============================================================================
TEST_F (EditorWindowTest, TheBrowserFillsTheFixedSizeEditor)
{
    openEditor();

    onMessageThread ([this]
    {
        EXPECT_EQ (editor->getWidth(), 1000);
        EXPECT_EQ (editor->getHeight(), 690);
        EXPECT_FALSE (editor->isResizable());
        ASSERT_EQ (editor->getNumChildComponents(), 1);
        ASSERT_NE (browser(), nullptr);
        EXPECT_TRUE (browser()->isVisible());
        EXPECT_EQ (browser()->getBounds(), juce::Rectangle<int> (0, 0, 1000, 690));
    });
}

TEST_F (EditorWindowTest, ThePageGetsTheRelaysInRelayOrderAndTheTenFunctions)
{
    openEditor();
    waitForPage();

    juce::StringArray sliders, toggles, combos;

    for (const auto& entry : RelayOrder::getEntries())
    {
        switch (entry.kind)
        {
            case RelayOrder::RelayKind::slider:   sliders.add (entry.parameterId); break;
            case RelayOrder::RelayKind::toggle:   toggles.add (entry.parameterId); break;
            case RelayOrder::RelayKind::comboBox: combos.add (entry.parameterId); break;
        }
    }

    const auto asStrings = [] (const juce::var& array)
    {
        juce::StringArray result;

        if (const auto* values = array.getArray())
            for (const auto& value : *values)
                result.add (value.toString());

        return result;
    };

    const auto pageSliders = asStrings (evaluateJson ("window.__JUCE__.initialisationData.__juce__sliders"));
    const auto pageToggles = asStrings (evaluateJson ("window.__JUCE__.initialisationData.__juce__toggles"));
    const auto pageCombos = asStrings (evaluateJson ("window.__JUCE__.initialisationData.__juce__comboBoxes"));

    EXPECT_EQ (pageSliders.size(), 56);
    EXPECT_EQ (pageToggles.size(), 96);
    EXPECT_EQ (pageCombos.size(), 4);
    EXPECT_EQ (pageSliders, sliders);
    EXPECT_EQ (pageToggles, toggles);
    EXPECT_EQ (pageCombos, combos);
    EXPECT_EQ (pageSliders[0], "lane1_repeats");
    EXPECT_EQ (pageToggles[0], "lane1_enabled");
    EXPECT_EQ (pageCombos, juce::StringArray ({ "lane1_subdivision", "lane2_subdivision", "lane3_subdivision", "lane4_subdivision" }));

    auto functions = asStrings (evaluateJson ("window.__JUCE__.initialisationData.__juce__functions"));
    functions.sort (false);
    auto expected = BQuillabrentAudioProcessorEditor::getNativeFunctionNames();
    expected.sort (false);
    EXPECT_EQ (functions, expected);
}

TEST_F (EditorWindowTest, RelaysCarryValuesBothWays)
{
    onMessageThread ([this]
    {
        parameter ("mix_wet").setValueNotifyingHost (1.0f);
        parameter ("lane1_pingpong").setValueNotifyingHost (0.0f);
        parameter ("lane3_subdivision").setValueNotifyingHost (0.0f);
        parameter ("lane2_decay").setValueNotifyingHost (0.9f);
    });

    openEditor();
    waitForPage();

    // The page starts from the parameters' current values.
    EXPECT_TRUE (eventually ([this] { return std::abs ((double) evaluate ("window.bqJuce.getSliderState('lane2_decay').getNormalisedValue()") - 0.9) < 1.0e-3; }));

    // From the page to the parameters.
    evaluate ("window.bqJuce.getSliderState('mix_wet').setNormalisedValue(0.25); true");
    evaluate ("window.bqJuce.getToggleState('lane1_pingpong').setValue(true); true");
    EXPECT_TRUE (eventually ([this] { return std::abs (parameter ("mix_wet").getValue() - 0.25f) < 1.0e-3f; }));
    EXPECT_TRUE (eventually ([this] { return parameter ("lane1_pingpong").getValue() > 0.5f; }));

    ASSERT_TRUE (eventually ([this] { return (int) evaluate ("window.bqJuce.getComboBoxState('lane3_subdivision').properties.choices.length") == 6; }));
    evaluate ("window.bqJuce.getComboBoxState('lane3_subdivision').setChoiceIndex(4); true");
    EXPECT_TRUE (eventually ([this] { return std::abs (parameter ("lane3_subdivision").getValue() - 0.8f) < 1.0e-3f; }));

    // From the parameters to the page.
    onMessageThread ([this]
    {
        parameter ("lane2_decay").setValueNotifyingHost (0.4f);
        parameter ("lane4_reverse").setValueNotifyingHost (1.0f);
        parameter ("lane2_subdivision").setValueNotifyingHost (1.0f);
    });

    EXPECT_TRUE (eventually ([this] { return std::abs ((double) evaluate ("window.bqJuce.getSliderState('lane2_decay').getNormalisedValue()") - 0.4) < 1.0e-3; }));
    EXPECT_TRUE (eventually ([this] { return (bool) evaluate ("window.bqJuce.getToggleState('lane4_reverse').getValue()"); }));
    EXPECT_TRUE (eventually ([this] { return (int) evaluate ("window.bqJuce.getComboBoxState('lane2_subdivision').getChoiceIndex()") == 5; }));
}

TEST_F (EditorWindowTest, NativePresetFunctionsAnswerThePage)
{
    openEditor();
    waitForPage();

    const auto list = callNative ("getPresetList");
    ASSERT_TRUE (list.isArray());
    EXPECT_EQ (list.size(), 15);

    const auto managerList = fromPresetManager ([] (BrindlowPresetManager& manager) { return manager.getPresetList(); });

    for (int i = 0; i < list.size(); ++i)
        EXPECT_EQ (list[i].toString(), managerList[i]);

    EXPECT_EQ (callNative ("getCurrentPreset").toString(), currentPresetName());
    EXPECT_EQ (callNative ("selectNextPreset").toString(), fromPresetManager ([] (BrindlowPresetManager& manager) { return manager.getNextPresetName(); }));
    EXPECT_EQ (callNative ("isFactoryPreset", "'" + managerList[0] + "'"), juce::var (true));
    EXPECT_EQ (callNative ("savePreset"), juce::var (false));
    EXPECT_EQ (callNative ("deletePreset", "null"), juce::var (false));
    EXPECT_EQ (callNative ("savePreset", "'../Escaped'"), juce::var (false));

    // A control character in a name is refused; a name whose file takes the most bytes a file
    // name can is taken.
    const auto userFolder = userPresetFolder();
    EXPECT_EQ (callNative ("savePreset", "'Page\\u0001Preset'"), juce::var (false));
    EXPECT_FALSE (userFolder.getChildFile ("Page\x01Preset.json").exists());
    const auto longest = juce::String::repeatedString ("a", 250);
    EXPECT_EQ (callNative ("savePreset", "'" + longest + "'"), juce::var (true));
    EXPECT_EQ (callNative ("savePreset", "'" + longest + "a'"), juce::var (false));
    EXPECT_EQ (callNative ("deletePreset", "'" + longest + "'"), juce::var (true));

    EXPECT_EQ (callNative ("savePreset", "'Page Preset', 'ignored'"), juce::var (true));
    EXPECT_TRUE (userFolder.getChildFile ("Page Preset.json").existsAsFile());
    EXPECT_EQ (callNative ("loadPreset", "'Page Preset'"), juce::var (true));
    EXPECT_EQ (callNative ("deletePreset", "'Page Preset'"), juce::var (true));
    EXPECT_EQ (callNative ("getCurrentPreset").toString(), "Default");
}

TEST_F (EditorWindowTest, KnobDragsOnThePageReachTheProcessor)
{
    onMessageThread ([this]
    {
        auto& decay = parameter ("lane2_decay");
        decay.setValueNotifyingHost (decay.convertTo0to1 (50.0f));
        auto& repeats = parameter ("lane1_repeats");
        repeats.setValueNotifyingHost (repeats.convertTo0to1 (4.0f));
        parameter ("lane1_enabled").setValueNotifyingHost (1.0f);
        parameter ("lane2_enabled").setValueNotifyingHost (1.0f);
        parameter ("lane3_enabled").setValueNotifyingHost (0.0f);
    });

    openEditor();
    waitForPage();

    const auto shownText = [this] (const char* id) { return evaluate ("document.getElementById('" + juce::String (id) + "').textContent").toString(); };
    ASSERT_TRUE (eventually ([&] { return shownText ("lane2_decay_value") == "50%" && shownText ("lane1_repeats_value") == "4"; }))
        << shownText ("lane2_decay_value") << " " << shownText ("lane1_repeats_value");

    // Upwards raises the value; 200 pixels cover the whole range, so 40 pixels add a fifth.
    EXPECT_EQ (dragKnob ("lane2_decay", 8, -5), "ok");
    EXPECT_TRUE (eventually ([this] { return std::abs (plainValue ("lane2_decay") - 70.0f) < 0.05f; })) << plainValue ("lane2_decay");
    EXPECT_EQ (shownText ("lane2_decay_value"), "70%");
    EXPECT_NEAR ((double) evaluate ("parseFloat(document.getElementById('lane2_decay').style.transform.replace('rotate(', ''))"),
                 -135.0 + 270.0 * 0.7, 0.01);

    // Downwards lowers it, and the value stops at the bottom of the range.
    EXPECT_EQ (dragKnob ("lane2_decay", 30, 10), "ok");
    EXPECT_TRUE (eventually ([this] { return plainValue ("lane2_decay") == 0.0f; })) << plainValue ("lane2_decay");
    EXPECT_EQ (shownText ("lane2_decay_value"), "0%");

    // The repeats knob steps by the whole repeat that the parameter reports: slow moves are
    // absorbed by the snap, and each move of 10 pixels adds one repeat.
    EXPECT_EQ (dragKnob ("lane1_repeats", 20, -3), "ok");
    waitForThePagesMessagesSoFar();
    EXPECT_EQ (plainValue ("lane1_repeats"), 4.0f);
    EXPECT_EQ (dragKnob ("lane1_repeats", 3, -10), "ok");
    EXPECT_TRUE (eventually ([this] { return plainValue ("lane1_repeats") == 7.0f; })) << plainValue ("lane1_repeats");
    EXPECT_EQ (shownText ("lane1_repeats_value"), "7");

    // A switched-off lane is dimmed and takes no pointer: the press lands on what lies beneath.
    EXPECT_NE (dragKnob ("lane3_repeats", 3, -10), "ok");
}

TEST_F (EditorWindowTest, APresetPickedFromTheBarsMenuReachesTheProcessorAndTheName)
{
    // Every parameter at its default, then a factory preset that changes some of them.
    onMessageThread ([]
    {
        for (auto* p : processor->getParameters())
            p->setValueNotifyingHost (p->getDefaultValue());
    });

    const auto factoryPresets = createFactoryPresets();
    const auto preset = std::find_if (factoryPresets.begin(), factoryPresets.end(), [this] (const FactoryPreset& candidate)
    {
        return candidate.name != currentPresetName()
            && parameter ("lane1_repeats").getDefaultValue() != candidate.parameterValues.at ("lane1_repeats");
    });
    ASSERT_NE (preset, factoryPresets.end());
    const auto name = preset->name;

    openEditor();
    waitForPage();
    ASSERT_TRUE (eventually ([this] { return (bool) evaluate ("window.presetManager !== undefined"); })) << "the preset bar did not start";

    const auto menuState = [this]
    {
        return evaluate ("(() => { const m = document.getElementById('preset-dropdown-menu');"
                         " return (m.classList.contains('open') ? 'open ' : 'closed ') + (m.offsetHeight > 0 ? 'shown ' : 'hidden ')"
                         "        + m.querySelectorAll('.preset-dropdown-item').length; })()").toString();
    };

    // The menu is rebuilt while the bar starts: wait for its last rebuild.
    EXPECT_TRUE (eventually ([&] { return menuState() == "closed hidden 15"; })) << menuState();
    EXPECT_EQ (clickCentreOf ("document.getElementById('preset-name-display')"), "ok");
    EXPECT_EQ (menuState(), "open shown 15");

    captureWindow ("editor-preset-menu.png");

    EXPECT_EQ (clickCentreOf ("[...document.querySelectorAll('.preset-item-name')].find(e => e.textContent === " + juce::JSON::toString (name) + ")"), "ok");

    EXPECT_TRUE (eventually ([&] { return currentPresetName() == name; })) << currentPresetName();
    EXPECT_TRUE (eventually ([&] { return evaluate ("document.getElementById('preset-name-text').textContent").toString() == name; }));
    EXPECT_TRUE (eventually ([&] { return menuState().startsWith ("closed hidden"); })) << menuState();

    for (const auto& [id, value] : preset->parameterValues)
        EXPECT_NEAR (parameter (id.toRawUTF8()).getValue(), value, 1.0e-4f) << id;

    // The page's controls follow the parameters the load changed.
    const auto repeats = juce::String (juce::roundToInt (plainValue ("lane1_repeats")));
    EXPECT_TRUE (eventually ([&] { return evaluate ("document.getElementById('lane1_repeats_value').textContent").toString() == repeats; }))
        << evaluate ("document.getElementById('lane1_repeats_value').textContent").toString() << ", expected " << repeats;

    // Reopened, the menu marks the loaded preset.
    EXPECT_EQ (clickCentreOf ("document.getElementById('preset-name-display')"), "ok");
    EXPECT_TRUE (eventually ([&] { return evaluate ("(document.querySelector('.preset-dropdown-item.selected .preset-item-name') || {}).textContent").toString() == name; }));
}

TEST_F (EditorWindowTest, PresetNamesInAnyScriptCrossToThePageAndBack)
{
    // Accents, CJK, emoji (beyond the 16-bit range), and a name of 200 characters.
    const juce::StringArray names { juce::CharPointer_UTF8 ("Caf\xc3\xa9 cr\xc3\xa8me"),
                                    juce::CharPointer_UTF8 ("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x83\x97\xe3\x83\xaa\xe3\x82\xbb\xe3\x83\x83\xe3\x83\x88"),
                                    juce::CharPointer_UTF8 ("Echo \xf0\x9f\x8e\x9b\xef\xb8\x8f\xf0\x9f\x94\x81"),
                                    juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\x89" "chos lointains "), 12)
                                        + juce::String (juce::CharPointer_UTF8 ("\xe9\x9f\xb3\xe6\xa5\xbd \xe2\x98\x95 \xf0\x9f\x94\x81!!")) };
    ASSERT_EQ (names[3].length(), 200);

    openEditor();
    waitForPage();
    ASSERT_TRUE (eventually ([this] { return (bool) evaluate ("window.presetManager !== undefined"); })) << "the preset bar did not start";

    const auto userFolder = userPresetFolder();

    // From the page to the plug-in: the names arrive as the page wrote them.
    for (const auto& name : names)
    {
        EXPECT_EQ (callNative ("savePreset", juce::JSON::toString (name)), juce::var (true)) << name;
        EXPECT_TRUE (userFolder.getChildFile (name + ".json").existsAsFile()) << name;
    }

    // From the plug-in to the page: the list, the preset bar's menu and the shown name.
    const auto list = callNative ("getPresetList");
    ASSERT_TRUE (list.isArray()) << "the page got no preset list";
    juce::StringArray listed;

    for (const auto& value : *list.getArray())
        listed.add (value.toString());

    EXPECT_EQ (listed, fromPresetManager ([] (BrindlowPresetManager& manager) { return manager.getPresetList(); }));

    // The bar rebuilds its menu one item at a time after each refresh and each load.
    const auto menuNames = [this]
    {
        juce::StringArray shown;
        const auto items = evaluateJson ("[...document.querySelectorAll('#preset-dropdown-menu .preset-item-name')].map(e => e.textContent)");

        if (items.isArray())
            for (const auto& item : *items.getArray())
                shown.add (item.toString());

        return shown;
    };

    evaluate ("window.presetManager.refresh(); true");
    EXPECT_TRUE (eventually ([&] { return menuNames() == listed; })) << menuNames().joinIntoString (" | ");

    const auto shownName = [this] { return evaluate ("document.getElementById('preset-name-text').textContent").toString(); };

    for (const auto& name : names)
    {
        // Picked from the menu.
        EXPECT_EQ (clickCentreOf ("document.getElementById('preset-name-display')"), "ok");
        const auto item = "[...document.querySelectorAll('.preset-dropdown-item')].find(e => e.querySelector('.preset-item-name').textContent === "
                        + juce::JSON::toString (name) + ")";
        EXPECT_TRUE (eventually ([&] { return clickCentreOf (item) == "ok"; })) << name << ": " << clickCentreOf (item);
        EXPECT_TRUE (eventually ([&] { return currentPresetName() == name && shownName() == name; })) << name << ": " << currentPresetName() << " / " << shownName();

        // Stepped to with the bar's arrows, from the presets on either side of it.
        const auto index = listed.indexOf (name);
        const auto before = listed[(index + listed.size() - 1) % listed.size()];
        const auto after = listed[(index + 1) % listed.size()];

        EXPECT_EQ (callNative ("loadPreset", juce::JSON::toString (before)), juce::var (true)) << before;
        EXPECT_EQ (clickCentreOf ("document.getElementById('preset-next')"), "ok");
        EXPECT_TRUE (eventually ([&] { return currentPresetName() == name && shownName() == name; })) << "next from " << before << ": " << currentPresetName();

        EXPECT_EQ (callNative ("loadPreset", juce::JSON::toString (after)), juce::var (true)) << after;
        EXPECT_EQ (clickCentreOf ("document.getElementById('preset-prev')"), "ok");
        EXPECT_TRUE (eventually ([&] { return currentPresetName() == name && shownName() == name; })) << "previous from " << after << ": " << currentPresetName();

        EXPECT_EQ (callNative ("getCurrentPreset").toString(), name);
        EXPECT_EQ (callNative ("isFactoryPreset", juce::JSON::toString (name)), juce::var (false));
    }

    // The page still answers, and the names go as they came.
    for (const auto& name : names)
        EXPECT_EQ (callNative ("deletePreset", juce::JSON::toString (name)), juce::var (true)) << name;

    EXPECT_EQ (callNative ("getPresetList").size(), 15);
}

TEST_F (EditorWindowTest, TheWindowShowsTheWholePageAndAPictureIsSaved)
{
    // A user preset, so that the menu holds a delete cross.
    onMessageThread ([]
    {
        for (auto* p : processor->getParameters())
            p->setValueNotifyingHost (p->getDefaultValue());

        EXPECT_TRUE (processor->presetManager.savePreset ("Picture Test"));
    });

    openEditor();
    waitForPage();
    ASSERT_TRUE (eventually ([this] { return (bool) evaluate ("window.presetManager !== undefined"); })) << "the preset bar did not start";

    // The page's few characters beyond ASCII show as written, whichever encoding WebKit picks for
    // a page whose answer names no charset.
    EXPECT_EQ (evaluate ("Array.from(document.querySelector('.preset-dropdown-arrow').textContent, c => c.codePointAt(0)).join(',')").toString(), "9660");
    ASSERT_TRUE (eventually ([this] { return (bool) evaluate ("document.querySelector('.delete-btn') !== null"); }));
    EXPECT_EQ (evaluate ("Array.from(document.querySelector('.delete-btn').textContent, c => c.codePointAt(0)).join(',')").toString(), "215");

    // WebKit lays the sections out where the page puts them: the frame fills the view, the top
    // row, the lanes, the sequencer and the tape strip keep apart, and the four lanes sit side by side.
    const auto layout = evaluateJson ("(() => {"
        " const box = (s) => { const r = document.querySelector(s).getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };"
        " return { view: [innerWidth, innerHeight], frame: box('.plugin-frame'), title: box('.plugin-title'), bar: box('.preset-bar'),"
        "          lanes: [1, 2, 3, 4].map(n => box('.lane-container.lane' + n)), sequencer: box('.sequencer-section'),"
        "          tape: box('.tape-section'), laneControlsBottom: Math.max(...[...document.querySelectorAll('.lane-container .toggle-row')].map(e => e.getBoundingClientRect().bottom)) };"
        "})()");

    const auto rect = [] (const juce::var& v) { return juce::Rectangle<double>::leftTopRightBottom ((double) v[0], (double) v[1], (double) v[2], (double) v[3]); };

    EXPECT_EQ ((int) layout["view"][0], 1000);
    EXPECT_EQ ((int) layout["view"][1], 690);
    EXPECT_EQ (rect (layout["frame"]), juce::Rectangle<double> (0, 0, 1000, 690));

    const auto bar = rect (layout["bar"]);
    const auto title = rect (layout["title"]);
    const auto sequencer = rect (layout["sequencer"]);
    const auto tape = rect (layout["tape"]);
    EXPECT_FALSE (bar.intersects (title));
    EXPECT_LE (bar.getBottom(), rect (layout["lanes"][0]).getY() + 1);
    EXPECT_LE (sequencer.getBottom(), tape.getY());
    EXPECT_LE ((double) layout["laneControlsBottom"], sequencer.getY());

    for (int i = 0; i < 4; ++i)
    {
        const auto lane = rect (layout["lanes"][i]);
        EXPECT_NEAR (lane.getX(), 2.0 + 250.0 * i, 0.5) << "lane " << i + 1;
        EXPECT_NEAR (lane.getWidth(), 250.0, 0.5) << "lane " << i + 1;

        if (i > 0)
        {
            EXPECT_FALSE (lane.intersects (rect (layout["lanes"][i - 1]))) << "lane " << i + 1;
        }
    }

    // The frame's dark border runs round the edge, and inside it lies the cream paper, not the
    // black of an empty window.
    const auto isBorder = [] (juce::Colour c) { return std::abs (c.getRed() - 0x44) < 12 && std::abs (c.getGreen() - 0x44) < 12 && std::abs (c.getBlue() - 0x44) < 12; };
    const juce::Point<int> borderPoints[] { { 0, 0 }, { 999, 0 }, { 0, 689 }, { 999, 689 }, { 500, 1 } };
    int creamPixels = 0;
    int sampled = 0;

    const auto countPaperSamples = [&] (const juce::Image& picture)
    {
        creamPixels = 0;
        sampled = 0;

        for (int y = 10; y < 680; y += 10)
        {
            for (int x = 10; x < 990; x += 10)
            {
                const auto c = picture.getPixelAt (x, y);
                ++sampled;

                if (c.getRed() > 150 && c.getRed() > c.getBlue() + 20 && c.getGreen() > c.getBlue())
                    ++creamPixels;
            }
        }
    };

    // The two images and the first progress frames reach the screen a little after the page has
    // loaded: the picture is taken again until it shows them, or the time runs out.
    juce::File picture;
    juce::Image image;
    eventually ([&]
    {
        picture = captureWindow ("editor.png");
        image = juce::ImageFileFormat::loadFrom (picture);

        if (! image.isValid())
            return false;

        countPaperSamples (image);
        return creamPixels > sampled / 2
            && std::all_of (std::begin (borderPoints), std::end (borderPoints), [&] (auto point) { return isBorder (image.getPixelAt (point.x, point.y)); });
    }, defaultTimeoutMs, 200);

    ASSERT_TRUE (image.isValid()) << picture.getFullPathName();
    EXPECT_EQ (image.getWidth(), 1000);
    EXPECT_EQ (image.getHeight(), 690);

    for (const auto& point : borderPoints)
        EXPECT_TRUE (isBorder (image.getPixelAt (point.x, point.y))) << point.toString() << ": " << image.getPixelAt (point.x, point.y).toDisplayString (false);

    EXPECT_GT (creamPixels, sampled / 2) << creamPixels << " of " << sampled << " samples look like paper";

    onMessageThread ([] { processor->presetManager.deletePreset ("Picture Test"); });
}

TEST_F (EditorWindowTest, LaneProgressArrivesAboutThirtyTimesASecond)
{
    onMessageThread ([]
    {
        processor->laneProgressValues[0] = 0.25f;
        processor->laneProgressValues[1] = 0.3f;
        processor->laneProgressValues[2] = 1.0f;
        processor->laneProgressValues[3] = 0.0f;
        processor->laneRepeatingFlags[0] = true;
        processor->laneRepeatingFlags[1] = false;
        processor->laneRepeatingFlags[2] = true;
        processor->laneRepeatingFlags[3] = false;
    });

    openEditor();
    waitForPage();

    // The page notes when each event arrives, by its own clock. The rate is taken over sixty
    // intervals, however long a busy machine takes to deliver them, after the first thirty
    // events, which may arrive bunched while the freshly loaded page is still busy.
    evaluate ("window.bqEvents = []; window.bqEventTimes = [];"
              "window.__JUCE__.backend.addEventListener('laneProgress', e => { window.bqEvents.push(e); window.bqEventTimes.push(performance.now()); }); true");
    ASSERT_TRUE (eventually ([this] { return (int) evaluate ("window.bqEvents.length") >= 91; })) << (int) evaluate ("window.bqEvents.length") << " events";

    const auto seconds = (double) evaluate ("(window.bqEventTimes[90] - window.bqEventTimes[30]) / 1000");
    const auto rate = 60.0 / seconds;
    EXPECT_GT (rate, 15.0) << "60 intervals in " << seconds << " s";
    EXPECT_LT (rate, 35.0) << "60 intervals in " << seconds << " s";

    EXPECT_EQ (evaluate ("JSON.stringify(Object.keys(window.bqEvents[window.bqEvents.length - 1]))").toString(),
               R"(["lane1","lane2","lane3","lane4"])");
    EXPECT_EQ (evaluate ("JSON.stringify(window.bqEvents[window.bqEvents.length - 1])").toString(),
               R"({"lane1":{"progress":0.25,"active":true},"lane2":{"progress":0.300000011920929,"active":false},)"
               R"("lane3":{"progress":1,"active":true},"lane4":{"progress":0,"active":false}})");

    onMessageThread ([] { processor->laneProgressValues[0] = 0.0f; processor->laneRepeatingFlags[0] = false; });
    EXPECT_TRUE (eventually ([this] { return evaluate ("window.bqEvents[window.bqEvents.length - 1].lane1.active").isBool()
                                             && ! (bool) evaluate ("window.bqEvents[window.bqEvents.length - 1].lane1.active"); }));
}

TEST_F (EditorWindowTest, SaveAndLoadDialogsAnswerThePage)
{
    if (juce::File ("/usr/bin/zenity").exists() || juce::File ("/usr/bin/kdialog").exists())
        GTEST_SKIP() << "the platform's own dialog would open; only JUCE's built-in dialog can be driven here";

    openEditor();
    waitForPage();

    const auto userFolder = userPresetFolder();

    const auto runDialog = [this] (const juce::String& function, const juce::String& fileName, bool confirm)
    {
        const auto slot = "window.bqAnswer_" + function;
        evaluate (slot + " = undefined; window.bqJuce.getNativeFunction('" + function + "')().then(r => { " + slot + " = JSON.stringify(r); }); true");

        bool found = false;
        EXPECT_TRUE (eventually ([&]
        {
            onMessageThread ([&] { found = findOpenDialog() != nullptr; });
            return found;
        })) << "no dialog opened";

        onMessageThread ([&]
        {
            if (auto* dialog = findOpenDialog())
            {
                if (auto* fileBrowser = findFileBrowser (*dialog); fileBrowser != nullptr && fileName.isNotEmpty())
                    fileBrowser->setFileName (fileName);

                dialog->exitModalState (confirm ? 1 : 0);
            }
        });

        juce::var answer;
        EXPECT_TRUE (eventually ([&] { answer = evaluate (slot); return answer.isString(); })) << function << " did not answer";
        return answer.toString();
    };

    EXPECT_TRUE (userFolder.isDirectory()) << "the save dialog opens on the user folder, created beforehand";

    EXPECT_EQ (runDialog ("savePresetWithDialog", "Dialog Bass.json", true), R"({"success":true,"name":"Dialog Bass"})");
    EXPECT_TRUE (userFolder.getChildFile ("Dialog Bass.json").existsAsFile());
    EXPECT_EQ (runDialog ("savePresetWithDialog", {}, false), R"({"success":false,"name":""})");

    EXPECT_EQ (runDialog ("loadPresetFromFile", "User/Dialog Bass.json", true), R"({"success":true,"name":"Dialog Bass"})");
    EXPECT_EQ (currentPresetName(), "Dialog Bass");
    EXPECT_EQ (runDialog ("loadPresetFromFile", {}, false), R"({"success":false,"name":""})");

    userFolder.getChildFile ("Dialog Bass.json").deleteFile();
}

TEST_F (EditorWindowTest, ClosingTheEditorWithADialogOpenSavesNothing)
{
    openEditor();
    waitForPage();

    const auto userFolder = userPresetFolder();
    const auto filesBefore = userFolder.getNumberOfChildFiles (juce::File::findFiles);

    evaluate ("window.bqJuce.getNativeFunction('savePresetWithDialog')(); true");

    if (! juce::File ("/usr/bin/zenity").exists() && ! juce::File ("/usr/bin/kdialog").exists())
    {
        bool found = false;
        ASSERT_TRUE (eventually ([&] { onMessageThread ([&] { found = findOpenDialog() != nullptr; }); return found; }));

        onMessageThread ([&]
        {
            if (auto* fileBrowser = findFileBrowser (*findOpenDialog()))
                fileBrowser->setFileName ("Never Saved.json");
        });
    }

    closeEditor();

    onMessageThread ([] { EXPECT_EQ (findOpenDialog(), nullptr); });

    // A save that the closing had left pending would run in a message queued before this one.
    onMessageThread ([] {});
    EXPECT_EQ (userFolder.getNumberOfChildFiles (juce::File::findFiles), filesBefore);
    EXPECT_FALSE (userFolder.getChildFile ("Never Saved.json").exists());
}

TEST_F (EditorWindowTest, ClosingAtAnyMomentWhileAudioPlaysLeavesNothingBehind)
{
    // One open and close first, so that everything JUCE keeps for the program's lifetime exists.
    openEditor();
    waitForPage();
    unsigned long peerWindow = 0;
    onMessageThread ([&] { peerWindow = getXWindow (*editor); });
    closeEditor();

    int desktopBefore = 0;
    onMessageThread ([&] { desktopBefore = juce::Desktop::getInstance().getNumComponents(); });
    ASSERT_TRUE (eventually ([] { return countWebKitProcesses() == 0; }));
    const auto threadsBefore = countOwnThreads();
    const auto windowsBefore = countTopLevelXWindowsOfClient (peerWindow);
    ASSERT_GE (windowsBefore, 0) << "the X display cannot be reached";

    // The user closes the window whenever they like. Each cycle closes it at a stage it has seen
    // the editor reach (see CloseStage), in turn, a random few milliseconds later; the seed picks
    // those delays and how many progress events to wait for, so a failing cycle comes back with
    // the same seed.
    const auto seedText = juce::SystemStats::getEnvironmentVariable ("BQ_CLOSE_SEED", {});
    const auto seed = seedText.isNotEmpty() ? seedText.getLargeIntValue() : (juce::int64) 20240611;
    std::cout << "[   seed   ] BQ_CLOSE_SEED=" << seed << std::endl;
    RecordProperty ("BQ_CLOSE_SEED", juce::String (seed).toStdString());
    SCOPED_TRACE ("BQ_CLOSE_SEED=" + juce::String (seed).toStdString());
    juce::Random random (seed);

    // Audio plays all along, every lane bursting on the host's grid, so that the editor has
    // progress to send while it opens and closes.
    const auto audio = startBurstingAudio();

    for (int i = 0; i < 20; ++i)
    {
        const auto stage = (CloseStage) (i % numCloseStages);
        const auto progressEvents = 1 + random.nextInt (30);
        const auto delayMs = random.nextInt (51);
        std::cout << "[  cycle   ] " << i + 1 << ": close " << delayMs << " ms after " << describe (stage, progressEvents) << std::endl;

        // The opening hands its window over only while the cycle still waits for it: an opening
        // that comes too late closes what it made, instead of writing into a finished cycle.
        struct Cycle
        {
            std::mutex mutex;
            bool abandoned = false;
            std::unique_ptr<HostWindow> window;
            unsigned long windowHandle = 0;
        };

        auto cycle = std::make_shared<Cycle>();
        const auto opened = MessageThreadCalls::onMessageThread ([cycle]
        {
            auto window = std::make_unique<HostWindow> (processor->createEditor());
            const std::lock_guard<std::mutex> lock (cycle->mutex);

            if (cycle->abandoned)
                return;

            cycle->windowHandle = getXWindow (*window);
            cycle->window = std::move (window);
        }, browserTimeoutMs);

        if (! opened)
        {
            const std::lock_guard<std::mutex> lock (cycle->mutex);
            cycle->abandoned = true;
            ADD_FAILURE() << "cycle " << i + 1 << ": opening the editor did not return";
            break;
        }

        if (! waitForStage (*cycle->window, stage, progressEvents))
            ADD_FAILURE() << "cycle " << i + 1 << ": the editor never reached " << describe (stage, progressEvents) << "; closed anyway";

        std::this_thread::sleep_for (std::chrono::milliseconds (delayMs));

        if (sendCloseRequest (cycle->windowHandle))
            waitUntilClosed (cycle->window->editorClosed);
        else
            ADD_FAILURE() << "the close request could not be sent";

        onMessageThread ([&] { cycle->window.reset(); });
    }

    const auto blocksDuringCycles = audio->getBlocksProcessed();
    onMessageThread ([&] { audio->stop(); });
    EXPECT_GT (blocksDuringCycles, 0) << "no audio went through the processor";
    EXPECT_FALSE (audio->hadNonFiniteOutput());

    int desktopAfter = 0;
    onMessageThread ([&] { desktopAfter = juce::Desktop::getInstance().getNumComponents(); });
    EXPECT_EQ (desktopAfter, desktopBefore);
    EXPECT_TRUE (eventually ([] { return countWebKitProcesses() == 0; }))
        << "browser processes left:\n" << ProcessTree::describe (livingBrowserProcesses());
    EXPECT_TRUE (eventually ([&] { return countOwnThreads() <= threadsBefore; }))
        << countOwnThreads() << " threads, " << threadsBefore << " before";
    EXPECT_TRUE (eventually ([&] { return countTopLevelXWindowsOfClient (peerWindow) == windowsBefore; }))
        << countTopLevelXWindowsOfClient (peerWindow) << " top-level X windows of this program, " << windowsBefore << " before";

    // No attachment is left listening: changing every parameter reaches only the processor.
    onMessageThread ([]
    {
        for (auto* p : processor->getParameters())
            p->setValueNotifyingHost (1.0f - p->getValue());
    });

    // And a fresh editor still works.
    openEditor();
    waitForPage();
    EXPECT_EQ (callNative ("getPresetList").size(), 15);
}

TEST_F (EditorWindowTest, ClosingWhileTheBrowserProcessDoesNotAnswerReturns)
{
    openEditor();
    waitForPage();

    const auto browserChild = findBrowserChild();
    ASSERT_GT (browserChild, 0) << "no browser child among this program's processes:\n"
                                << ProcessTree::describe (ProcessTree::livingDescendantsOf ((int) ::getpid()));

    // A browser process too busy to take the request to quit: it neither reads it nor ends,
    // so the editor has to end it. Closing must still return, and leave no process behind.
    ASSERT_EQ (::kill (browserChild, SIGSTOP), 0);
    closeEditor();

    EXPECT_TRUE (eventually ([] { return countWebKitProcesses() == 0; }))
        << "browser processes left:\n" << ProcessTree::describe (livingBrowserProcesses());

    // The program can open a working editor again.
    openEditor();
    waitForPage();
    EXPECT_EQ (callNative ("getPresetList").size(), 15);
}

//==============================================================================
namespace
{
    /** The browser child of the open editor, if there is one. */
    std::optional<ProcessTree::Process> findBrowserChildProcess()
    {
        for (const auto& p : livingBrowserProcesses())
            if (p.commandLine.contains (browserChildFlag))
                return p;

        return std::nullopt;
    }

    /** How many bytes wait in the pipe that carries the editor's messages to a browser child, and how many it holds. */
    struct ChannelFill
    {
        int waiting = -1;
        int capacity = -1;
    };

    /**
        The fill of the pipe that a browser child reads the editor's messages from, or -1s when it
        cannot be found. The child's command line names its descriptor for that pipe, right after
        the flag; this program holds the pipe's other end.
    */
    ChannelFill channelToBrowserChild (const ProcessTree::Process& child)
    {
        const auto arguments = juce::StringArray::fromTokens (child.commandLine, " ", {});
        const auto flagIndex = arguments.indexOf (browserChildFlag);

        if (flagIndex < 0 || flagIndex + 1 >= arguments.size())
            return {};

        const auto pipe = ProcessTree::openDescriptors (child.pid)[arguments[flagIndex + 1].getIntValue()];

        if (! pipe.startsWith ("pipe:"))
            return {};

        ChannelFill fill;

        for (const auto& [fd, target] : ProcessTree::openDescriptors ((int) ::getpid()))
        {
            if (target == pipe && (::fcntl (fd, F_GETFL) & O_ACCMODE) == O_WRONLY)
            {
                ::ioctl (fd, FIONREAD, &fill.waiting);
                fill.capacity = ::fcntl (fd, F_GETPIPE_SZ);
            }
        }

        return fill;
    }

    /**
        Waits until the pipe to a stopped browser child takes no more: nearly full, and unchanged
        for half a second while the editor sends its progress thirty times a second. A host that
        wrote to it with blocking writes would stand still from here on.
    */
    bool waitUntilChannelIsFull (const ProcessTree::Process& child, int timeoutMs)
    {
        ChannelFill last;
        auto unchangedSince = juce::Time::getMillisecondCounterHiRes();

        return eventually ([&]
        {
            const auto fill = channelToBrowserChild (child);
            const auto now = juce::Time::getMillisecondCounterHiRes();

            if (fill.waiting != last.waiting)
                unchangedSince = now;

            last = fill;
            return fill.capacity > 0 && fill.waiting > fill.capacity - 8192 && now - unchangedSince >= 500.0;
        }, timeoutMs);
    }

    /**
        A timer on the message thread that notes the longest time between two of its ticks: a
        message thread that stands still shows as a long gap. Make and delete it on the message
        thread; read it from anywhere.
    */
    class TickGapMeter final : private juce::Timer
    {
    public:
        TickGapMeter() { startTimer (10); }
        ~TickGapMeter() override { stopTimer(); }

        double getLongestGapMs() const noexcept { return longestGapMs; }
        double getLastTickMs() const noexcept { return lastTickMs; }

        /** Starts measuring afresh; call it on the message thread. */
        void restart() noexcept { longestGapMs = 0.0; }

    private:
        void timerCallback() override
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();

            if (lastTickMs > 0.0)
                longestGapMs = std::max (longestGapMs.load(), now - lastTickMs);

            lastTickMs = now;
        }

        std::atomic<double> lastTickMs { 0.0 }, longestGapMs { 0.0 };
    };
} // namespace

TEST_F (EditorWindowTest, ABrowserProcessThatStopsReadingNeverHoldsUpTheMessageThread)
{
    // Audio plays all along, every lane bursting on the host's grid, so that the editor has
    // progress to send.
    const auto audio = startBurstingAudio();

    openEditor();
    waitForPage();

    // The page keeps the last progress it got, and the scripts that ran, in order.
    evaluate ("window.bqLastProgress = null; window.bqScriptsRun = [];"
              "window.__JUCE__.backend.addEventListener('laneProgress', e => { window.bqLastProgress = e; }); true");

    const auto child = findBrowserChildProcess();
    ASSERT_TRUE (child.has_value()) << "no browser child among this program's processes:\n"
                                    << ProcessTree::describe (ProcessTree::livingDescendantsOf ((int) ::getpid()));

    std::unique_ptr<TickGapMeter> meter;
    onMessageThread ([&] { meter = std::make_unique<TickGapMeter>(); });
    const juce::ScopeGuard deleteMeter { [&] { MessageThreadCalls::onMessageThread ([&] { meter.reset(); }); } };

    // The browser process stops reading for fifteen seconds, as a stopped or swapped-out one does.
    const auto stoppedAt = std::chrono::steady_clock::now();
    ASSERT_EQ (::kill (child->pid, SIGSTOP), 0);
    const juce::ScopeGuard resumeChild { [&] { ::kill (child->pid, SIGCONT); } };

    EXPECT_TRUE (waitUntilChannelIsFull (*child, 30000)) << "the pipe to the stopped browser process did not fill";

    // Scripts sent while the pipe is full are calls: every one of them must reach the page, in
    // order, and bring back its own answer, however many events are dropped around them.
    constexpr int scriptCount = 5;
    struct Answers
    {
        std::mutex lock;
        std::vector<std::pair<int, juce::var>> received;
    };
    auto answers = std::make_shared<Answers>();

    for (int i = 0; i < scriptCount; ++i)
    {
        juce::MessageManager::callAsync ([this, i, answers]
        {
            if (auto* webView = browser())
                webView->evaluateJavascript ("window.bqScriptsRun.push(" + juce::String (i) + "); " + juce::String (i),
                                             [i, answers] (juce::WebBrowserComponent::EvaluationResult result)
                                             {
                                                 const std::lock_guard lock { answers->lock };
                                                 answers->received.emplace_back (i, result.getResult() != nullptr ? *result.getResult() : juce::var());
                                             });
        });
    }

    std::this_thread::sleep_until (stoppedAt + 15s);

    const auto resumedAt = juce::Time::getMillisecondCounterHiRes();
    ASSERT_EQ (::kill (child->pid, SIGCONT), 0);

    // The timer kept its pace all along: no tick came late by anything near a second.
    ASSERT_TRUE (eventually ([&] { return meter->getLastTickMs() > resumedAt; }, browserTimeoutMs))
        << "the message thread did not tick after the browser process resumed";
    const auto longestGapMs = meter->getLongestGapMs();
    std::cout << "[  figures ] longest gap between ticks of a 10 ms timer while the browser process was stopped: "
              << longestGapMs << " ms" << std::endl;
    EXPECT_LT (longestGapMs, 500.0) << "the message thread stood still while the browser process did not read";

    // The lanes stop at a state of their own, which the page catches up with.
    onMessageThread ([&]
    {
        audio->stop();
        const float progress[] { 0.125f, 0.375f, 0.625f, 0.875f };

        for (size_t lane = 0; lane < 4; ++lane)
        {
            processor->laneProgressValues[lane] = progress[lane];
            processor->laneRepeatingFlags[lane] = lane % 2 == 0;
        }
    });

    const juce::String currentState { R"({"lane1":{"progress":0.125,"active":true},"lane2":{"progress":0.375,"active":false},)"
                                      R"("lane3":{"progress":0.625,"active":true},"lane4":{"progress":0.875,"active":false}})" };
    juce::String shown;
    EXPECT_TRUE (eventually ([&] { shown = evaluate ("JSON.stringify(window.bqLastProgress)").toString(); return shown == currentState; }, 30000))
        << "the page did not catch up with the current progress; it shows " << shown;

    // Every script ran once, in order, and each answer went to its own caller.
    EXPECT_EQ (evaluate ("JSON.stringify(window.bqScriptsRun)").toString(), "[0,1,2,3,4]");
    EXPECT_TRUE (eventually ([&] { const std::lock_guard lock { answers->lock }; return (int) answers->received.size() == scriptCount; }))
        << "not every script sent while the browser process was stopped was answered";

    const std::lock_guard lock { answers->lock };

    for (const auto& [caller, answer] : answers->received)
        EXPECT_EQ (answer, juce::var (caller)) << "script " << caller << " got another script's answer";
}

TEST_F (EditorWindowTest, ClosingWhileTheBrowserProcessLeavesItsChannelFullReturnsPromptly)
{
    openEditor();
    waitForPage();

    const auto child = findBrowserChildProcess();
    ASSERT_TRUE (child.has_value()) << "no browser child among this program's processes:\n"
                                    << ProcessTree::describe (ProcessTree::livingDescendantsOf ((int) ::getpid()));

    // A browser process that stopped reading long enough ago for its channel to fill: the request
    // to quit cannot reach it, so the editor has to end it without waiting on the channel.
    ASSERT_EQ (::kill (child->pid, SIGSTOP), 0);
    const juce::ScopeGuard resumeChild { [&] { ::kill (child->pid, SIGCONT); } };
    ASSERT_TRUE (waitUntilChannelIsFull (*child, 30000)) << "the pipe to the stopped browser process did not fill";

    const auto closed = std::make_shared<juce::WaitableEvent>();
    const auto closingAt = juce::Time::getMillisecondCounterHiRes();
    juce::MessageManager::callAsync ([this, closed]
    {
        editor.reset();
        closed->signal();
    });

    // The editor gives a browser process that does not quit a grace period of 1.5 s. Ten seconds
    // is far more than that and the rest of the close take on a loaded machine, while a close
    // that waits on the full channel does not return for as long as the browser process is stopped.
    const auto closedInTime = closed->wait (10000);
    const auto closingMs = juce::Time::getMillisecondCounterHiRes() - closingAt;

    if (! closedInTime)
    {
        // Let the browser read again, so that the program gets its message thread back.
        ::kill (child->pid, SIGCONT);
        waitUntilClosed (*closed);
    }

    std::cout << "[  figures ] closing with the channel full took " << closingMs << " ms" << std::endl;
    EXPECT_TRUE (closedInTime) << "closing the editor waited on the browser process's full channel";

    EXPECT_TRUE (eventually ([] { return countWebKitProcesses() == 0; }))
        << "browser processes left:\n" << ProcessTree::describe (livingBrowserProcesses());
}

TEST_F (EditorWindowTest, AnEditorOpenedWithNoDescriptorsLeftStartsNoBrowserProcess)
{
    // Opened once first, so that everything the program keeps for its lifetime is there.
    openEditor();
    waitForPage();
    closeEditor();
    ASSERT_TRUE (eventually ([] { return countWebKitProcesses() == 0; }))
        << "browser processes left:\n" << ProcessTree::describe (livingBrowserProcesses());
    ProcessTree::reapExited (ProcessTree::exitedChildren());

    // With the lowest free descriptor number as the limit, the program can open no descriptor
    // at all, as a host that has run out of them.
    const auto lowestFree = ::open ("/dev/null", O_RDONLY);
    ASSERT_GE (lowestFree, 0);
    ::close (lowestFree);

    rlimit original {};
    ASSERT_EQ (::getrlimit (RLIMIT_NOFILE, &original), 0);
    auto exhausted = original;
    exhausted.rlim_cur = (rlim_t) lowestFree;

    rusage childrenBefore {};
    ::getrusage (RUSAGE_CHILDREN, &childrenBefore);

    ASSERT_EQ (::setrlimit (RLIMIT_NOFILE, &exhausted), 0);
    const auto made = MessageThreadCalls::onMessageThread ([this] { editor.reset (processor->createEditor()); }, browserTimeoutMs);
    ::setrlimit (RLIMIT_NOFILE, &original);
    ASSERT_TRUE (made) << "the message thread did not come back from making the editor";

    // Without the descriptors for its channel the browser starts no process: none runs, and none
    // ran and was reaped meanwhile (a process that ran adds its page faults to this program's
    // count for its ended children).
    rusage childrenAfter {};
    ::getrusage (RUSAGE_CHILDREN, &childrenAfter);
    EXPECT_EQ (countWebKitProcesses(), 0) << ProcessTree::describe (livingBrowserProcesses());
    EXPECT_EQ (childrenAfter.ru_minflt, childrenBefore.ru_minflt) << "a browser process ran without the descriptors for its channel";

    // The editor without a browser closes, and the next one shows its page.
    closeEditor();
    openEditor();
    waitForPage();
    EXPECT_EQ (callNative ("getPresetList").size(), 15);
}

//==============================================================================
namespace
{
    /** While it exists, every WebKit web process below this program is sent a signal as soon as
        it is seen: SIGKILL, as a web process that crashes at its launch ends, or SIGSTOP, as one
        that hangs from its start stands still. */
    class WebProcessesSignalledAtStart
    {
    public:
        explicit WebProcessesSignalledAtStart (int signalToSend)
            : watcher ([this, signalToSend] { watch (signalToSend); })
        {
        }

        ~WebProcessesSignalledAtStart()
        {
            stopWatching = true;
            watcher.join();
        }

        /** The web processes signalled so far. */
        std::vector<int> getSignalled()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return signalled;
        }

    private:
        void watch (int signalToSend)
        {
            while (! stopWatching)
            {
                for (const auto& p : livingBrowserProcesses())
                {
                    if (! p.commandLine.contains ("WebKitWebProcess"))
                        continue;

                    const std::lock_guard<std::mutex> lock (mutex);

                    if (std::find (signalled.begin(), signalled.end(), p.pid) == signalled.end())
                    {
                        ::kill (p.pid, signalToSend);
                        signalled.push_back (p.pid);
                    }
                }

                std::this_thread::sleep_for (1ms);
            }
        }

        std::mutex mutex;
        std::vector<int> signalled;
        std::atomic<bool> stopWatching { false };
        std::thread watcher;
    };

    /** The share of the pixels of a picture that the screen shows alike (each channel within a
        few steps), the picture's top-left corner at the area's. */
    double shareShownAlike (const juce::Image& picture, const std::vector<std::uint32_t>& screen)
    {
        if (picture.isNull() || screen.size() != (size_t) (picture.getWidth() * picture.getHeight()))
            return 0.0;

        size_t alike = 0;

        for (int y = 0; y < picture.getHeight(); ++y)
        {
            for (int x = 0; x < picture.getWidth(); ++x)
            {
                const auto painted = picture.getPixelAt (x, y);
                const auto shown = screen[(size_t) (y * picture.getWidth() + x)];
                const auto near = [] (int a, std::uint32_t b) { return std::abs (a - (int) (b & 0xff)) <= 8; };

                if (near (painted.getRed(), shown >> 16) && near (painted.getGreen(), shown >> 8) && near (painted.getBlue(), shown))
                    ++alike;
            }
        }

        return (double) alike / (double) screen.size();
    }

    /** How many colours the pixels hold, the most common one, and the share of the pixels it takes. */
    struct ColourCount
    {
        size_t colours = 0;
        std::uint32_t mostCommon = 0;
        double largestShare = 1.0;
    };

    ColourCount countColours (const std::vector<std::uint32_t>& screen)
    {
        std::map<std::uint32_t, size_t> counts;
        ColourCount result;
        size_t largest = 0;

        for (const auto pixel : screen)
        {
            if (const auto count = ++counts[pixel]; count > largest)
            {
                largest = count;
                result.mostCommon = pixel;
            }
        }

        result.colours = counts.size();

        if (! screen.empty())
            result.largestShare = (double) largest / (double) screen.size();

        return result;
    }

    /** The colours of the pixels, for failure messages. */
    juce::String describeScreen (const std::vector<std::uint32_t>& screen)
    {
        if (screen.empty())
            return "nothing could be read from the screen";

        const auto count = countColours (screen);
        return juce::String (count.colours) + " colours, the most common #" + juce::String::toHexString ((int) count.mostCommon).paddedLeft ('0', 6)
             + " in " + juce::String (100.0 * count.largestShare, 1) + "% of the area";
    }

    /** What the editor paints of itself, and where on the screen it stands. */
    struct EditorPicture
    {
        juce::Image painted;
        juce::Rectangle<int> screenArea;

        std::vector<std::uint32_t> readScreen() const
        {
            return readScreenArea (screenArea.getX(), screenArea.getY(), screenArea.getWidth(), screenArea.getHeight());
        }
    };

    EditorPicture takePicture (std::unique_ptr<juce::AudioProcessorEditor>& editor)
    {
        EditorPicture picture;
        onMessageThread ([&]
        {
            picture.painted = editor->createComponentSnapshot (editor->getLocalBounds());
            picture.screenArea = editor->getScreenBounds();
        });
        return picture;
    }

    /** The editor paints its message that the page could not start (light text on its dark
        ground), and the screen, whichever windows cover the editor's area, shows just that.
        Answers the picture. */
    EditorPicture expectScreenShowsTheMessage (std::unique_ptr<juce::AudioProcessorEditor>& editor)
    {
        const auto picture = takePicture (editor);
        const auto& painted = picture.painted;
        const auto ground = painted.getPixelAt (2, 2);
        int textPixels = 0;

        for (int y = 0; y < painted.getHeight(); y += 2)
            for (int x = 0; x < painted.getWidth(); x += 2)
                if (std::abs (painted.getPixelAt (x, y).getBrightness() - ground.getBrightness()) > 0.4f)
                    ++textPixels;

        EXPECT_GT (textPixels, 50) << "the editor paints no message";

        std::vector<std::uint32_t> screen;
        const auto shown = eventually ([&]
        {
            screen = picture.readScreen();
            return shareShownAlike (painted, screen) > 0.99;
        });

        EXPECT_TRUE (shown) << "the screen does not show the message: " << describeScreen (screen) << ", "
                            << 100.0 * shareShownAlike (painted, screen) << "% of the pixels as the editor paints them";
        return picture;
    }
} // namespace

//==============================================================================
namespace
{
    /** While it exists, every browser child that starts stops itself at its first moment (see
        main), as a process does that the system stops or swaps out before it has run at all. */
    class BrowserChildStopsAtStart
    {
    public:
        BrowserChildStopsAtStart() { EXPECT_TRUE (flagFile().replaceWithText ("stop")); }
        ~BrowserChildStopsAtStart() { flagFile().deleteFile(); }

        static juce::File flagFile()
        {
            return juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {})).getChildFile ("stop-browser-child-at-start");
        }

        /** The browser child, once it has started and stopped itself; 0 when none did in time. */
        static int waitForStoppedChild()
        {
            int stopped = 0;
            eventually ([&]
            {
                const auto child = findBrowserChildProcess();
                stopped = child.has_value() && child->state == 'T' ? child->pid : 0;
                return stopped != 0;
            });
            return stopped;
        }
    };

    /** Opens the editor on the message thread while every browser child stops itself at its
        first moment, and answers that child once it has stopped (0 when none did in time). This
        thread stays free to resume it: an opening that waited for the browser process would
        otherwise never return. opened, when given, is signalled once the opening has returned. */
    int openEditorWithItsBrowserStoppedAtStart (std::unique_ptr<juce::AudioProcessorEditor>& editor,
                                                juce::AudioProcessor& processor,
                                                std::shared_ptr<juce::WaitableEvent> opened = {})
    {
        const BrowserChildStopsAtStart stopsAtStart;
        juce::MessageManager::callAsync ([&editor, &processor, opened]
        {
            editor.reset (processor.createEditor());
            editor->setTopLeftPosition (20, 20);
            editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            editor->setVisible (true);

            if (opened != nullptr)
                opened->signal();
        });

        return BrowserChildStopsAtStart::waitForStoppedChild();
    }

    /** Whether a process has ended (it is gone, or a zombie that nobody has reaped). */
    bool processHasEnded (int pid)
    {
        const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
        return stat.isEmpty() || stat.fromLastOccurrenceOf (")", false, false).trimStart().startsWith ("Z");
    }

    /** Whether a child of this program has ended and been reaped, not left as a zombie. */
    bool hasBeenReaped (int pid)
    {
        return eventually ([pid] { return ! juce::File ("/proc/" + juce::String (pid)).exists(); });
    }
} // namespace

TEST_F (EditorWindowTest, ABrowserProcessStoppedFromItsStartNeverHoldsUpTheMessageThread)
{
    std::unique_ptr<TickGapMeter> meter;
    onMessageThread ([&] { meter = std::make_unique<TickGapMeter>(); });
    const juce::ScopeGuard deleteMeter { [&] { MessageThreadCalls::onMessageThread ([&] { meter.reset(); }); } };
    ASSERT_TRUE (eventually ([&] { return meter->getLastTickMs() > 0.0; })) << "the meter never ticked";

    auto opened = std::make_shared<juce::WaitableEvent> (true);
    const auto child = openEditorWithItsBrowserStoppedAtStart (editor, *processor, opened);
    ASSERT_NE (child, 0) << "no browser child stopped at its start:\n" << ProcessTree::describe (livingBrowserProcesses());
    const juce::ScopeGuard resumeChild { [&] { ::kill (child, SIGCONT); } };

    // Stopped for ten seconds from its first moment, then resumed. The opening returns while the
    // process is stopped, and from then on the message thread never stands still: building the
    // editor is the only long task it has meanwhile, which the first figure includes.
    const auto stoppedAt = std::chrono::steady_clock::now();
    const auto resumeAt = stoppedAt + 10s;
    const auto openedWhileStopped = opened->wait ((int) std::chrono::duration_cast<std::chrono::milliseconds> (resumeAt - std::chrono::steady_clock::now()).count());

    // (An opening that waits for the process holds the message thread until the resume.)
    double longestGapWithOpeningMs = 0.0, longestGapMs = 0.0;

    if (openedWhileStopped)
    {
        onMessageThread ([&] { longestGapWithOpeningMs = meter->getLongestGapMs(); meter->restart(); });
        std::this_thread::sleep_until (resumeAt);
        onMessageThread ([&] { longestGapMs = meter->getLongestGapMs(); });
    }

    const auto resumedAt = juce::Time::getMillisecondCounterHiRes();
    ASSERT_EQ (::kill (child, SIGCONT), 0);
    ASSERT_TRUE (opened->wait (browserTimeoutMs)) << "opening the editor did not return";

    if (! openedWhileStopped)
        onMessageThread ([&] { longestGapWithOpeningMs = longestGapMs = meter->getLongestGapMs(); });

    std::cout << "[  figures ] longest gap between ticks of a 10 ms timer while the browser process was stopped from its start: "
              << longestGapWithOpeningMs << " ms until the opening returned, " << longestGapMs << " ms after it" << std::endl;
    EXPECT_TRUE (openedWhileStopped) << "opening the editor waited for the browser process to start";
    EXPECT_LT (longestGapMs, 1000.0) << "the message thread waited for the browser process to start";

    // Once resumed, the browser process shows the page.
    waitForPage();
    std::cout << "[  figures ] the page loaded " << juce::Time::getMillisecondCounterHiRes() - resumedAt
              << " ms after the browser process resumed" << std::endl;
    EXPECT_EQ (callNative ("getPresetList").size(), 15);
    EXPECT_EQ (findBrowserChild(), child);
}

TEST_F (EditorWindowTest, ClosingWhileTheBrowserProcessIsStoppedFromItsStartReturnsAtOnce)
{
    const auto child = openEditorWithItsBrowserStoppedAtStart (editor, *processor);
    ASSERT_NE (child, 0) << "no browser child stopped at its start:\n" << ProcessTree::describe (livingBrowserProcesses());
    const juce::ScopeGuard resumeChild { [&] { ::kill (child, SIGCONT); } };

    const auto closed = std::make_shared<juce::WaitableEvent>();
    const auto closingAt = juce::Time::getMillisecondCounterHiRes();
    std::atomic<double> closedAt { 0.0 };
    juce::MessageManager::callAsync ([this, closed, &closedAt]
    {
        editor.reset();
        closedAt = juce::Time::getMillisecondCounterHiRes();
        closed->signal();
    });

    // A process that never started has nothing to finish: it is ended without the grace period
    // that a running one gets to quit (the figure shows it). Ten seconds is far more than a close
    // takes on a loaded machine, while one that waits for the process to start never returns.
    const auto closedInTime = closed->wait (10000);

    if (! closedInTime)
    {
        ::kill (child, SIGCONT);
        waitUntilClosed (*closed);
    }

    const auto closingMs = closedAt - closingAt;
    std::cout << "[  figures ] closing while the browser process was stopped from its start took " << closingMs << " ms" << std::endl;
    ASSERT_TRUE (closedInTime) << "closing the editor waited for the browser process";

    EXPECT_TRUE (hasBeenReaped (child)) << "the stopped browser process was not ended and reaped";
    EXPECT_TRUE (eventually ([] { return countWebKitProcesses() == 0; }))
        << "browser processes left:\n" << ProcessTree::describe (livingBrowserProcesses());

    // The program opens a working editor again.
    openEditor();
    waitForPage();
    EXPECT_EQ (callNative ("getPresetList").size(), 15);
}

TEST_F (EditorWindowTest, ABrowserProcessThatNeverStartsIsEndedAndTheEditorSaysSo)
{
    std::unique_ptr<TickGapMeter> meter;
    onMessageThread ([&] { meter = std::make_unique<TickGapMeter>(); });
    const juce::ScopeGuard deleteMeter { [&] { MessageThreadCalls::onMessageThread ([&] { meter.reset(); }); } };
    ASSERT_TRUE (eventually ([&] { return meter->getLastTickMs() > 0.0; })) << "the meter never ticked";

    const auto openingAt = juce::Time::getMillisecondCounterHiRes();
    const auto child = openEditorWithItsBrowserStoppedAtStart (editor, *processor);
    ASSERT_NE (child, 0) << "no browser child stopped at its start:\n" << ProcessTree::describe (livingBrowserProcesses());
    const juce::ScopeGuard resumeChild { [&] { ::kill (child, SIGCONT); } };

    // The process stays stopped for good: past its deadline the editor says that the page could
    // not start, by which time the process has been ended.
    juce::String shown;
    const auto said = eventually ([&]
    {
        shown = startFailureText();
        return shown.isNotEmpty();
    }, (int) BQuillabrentAudioProcessorEditor::pageStartTimeoutMs + browserTimeoutMs, 100);
    const auto saidAfterMs = juce::Time::getMillisecondCounterHiRes() - openingAt;

    ASSERT_TRUE (said) << "the editor never said that its page could not start";
    std::cout << "[  figures ] the editor said \"" << shown << "\" " << saidAfterMs << " ms after it opened" << std::endl;
    EXPECT_TRUE (shown.contains ("could not start")) << shown;
    EXPECT_TRUE (processHasEnded (child)) << "the browser process that never started still runs";
    std::cout << "[  figures ] longest gap between ticks of a 10 ms timer meanwhile: " << meter->getLongestGapMs() << " ms" << std::endl;

    // What the screen shows where the editor is: its message, with no empty area of the browser over it.
    expectScreenShowsTheMessage (editor);

    // Nothing of the browser is left, and the closing returns at once.
    EXPECT_TRUE (hasBeenReaped (child)) << "the ended browser process was not reaped";
    EXPECT_EQ (countWebKitProcesses(), 0) << ProcessTree::describe (livingBrowserProcesses());
    closeEditor();

    openEditor();
    waitForPage();
    EXPECT_EQ (callNative ("getPresetList").size(), 15);
}

TEST_F (EditorWindowTest, TheScreenShowsTheMessageWhenTheWebProcessFailsAsItStarts)
{
    // The browser process starts and answers, but its web process, which renders the page, is
    // killed or stopped as it appears: the page never asks for a file.
    for (const auto signalToSend : { SIGKILL, SIGSTOP })
    {
        const auto killed = signalToSend == SIGKILL;
        SCOPED_TRACE (killed ? "web processes killed as they appear" : "web processes stopped as they appear");

        auto signaller = std::make_unique<WebProcessesSignalledAtStart> (signalToSend);
        const auto openingAt = juce::Time::getMillisecondCounterHiRes();
        openEditor();

        ASSERT_TRUE (eventually ([] { return findBrowserChild() != 0; })) << "no browser process started";
        const auto browserChild = findBrowserChild();

        const auto said = eventually ([this] { return startFailureText().isNotEmpty(); },
                                      (int) BQuillabrentAudioProcessorEditor::pageStartTimeoutMs + browserTimeoutMs, 100);
        std::cout << "[  figures ] the editor said that its page could not start "
                  << juce::Time::getMillisecondCounterHiRes() - openingAt << " ms after it opened" << std::endl;
        ASSERT_TRUE (said) << "the editor never said that its page could not start";
        ASSERT_FALSE (signaller->getSignalled().empty()) << "no web process appeared";

        // What the screen shows where the editor is: its message, with no empty area of the
        // browser over it.
        const auto message = expectScreenShowsTheMessage (editor);
        captureWindow (killed ? "editor-web-process-killed.png" : "editor-web-process-stopped.png");

        // A browser process that dies is reaped when it dies, not when the editor closes. Whether
        // WebKit ends it when its web process dies depends on the moment of the kill; if it
        // lives on, it dies now.
        if (killed)
        {
            std::cout << "[  figures ] the browser process " << (processHasEnded (browserChild) ? "had ended" : "still ran") << std::endl;
            ::kill (browserChild, SIGKILL);
            EXPECT_TRUE (hasBeenReaped (browserChild)) << "the browser process that died is left a zombie";
            expectScreenShowsTheMessage (editor);
        }

        signaller.reset();

        // A web process that resumes shows its page after all, on the screen too.
        if (! killed)
        {
            for (const auto& p : livingBrowserProcesses())
                if (p.commandLine.contains ("WebKitWebProcess"))
                    ::kill (p.pid, SIGCONT);

            waitForPage();
            EXPECT_TRUE (eventually ([this] { return startFailureText().isEmpty(); })) << "the message stayed after the page started";
            std::vector<std::uint32_t> screen;
            EXPECT_TRUE (eventually ([&]
            {
                screen = message.readScreen();
                return shareShownAlike (message.painted, screen) < 0.5 && countColours (screen).largestShare < 0.9;
            })) << "the screen does not show the page: " << describeScreen (screen);
            captureWindow ("editor-web-process-resumed.png");
        }

        closeEditor();
        EXPECT_TRUE (eventually ([] { ProcessTree::reapExited (ProcessTree::exitedChildren()); return countWebKitProcesses() == 0; }))
            << "browser processes left:\n" << ProcessTree::describe (livingBrowserProcesses());
        ProcessTree::killAll (livingBrowserProcesses());
    }

    // The next editor shows its page.
    openEditor();
    waitForPage();
    EXPECT_EQ (callNative ("getPresetList").size(), 15);
}

//==============================================================================
int main (int argc, char** argv)
{
    // The browser runs WebKitGTK in a child process, started by running this program again with
    // this flag; JUCE does that only for programs that count as applications, hence createInstance.
    if (argc >= 2 && browserChildFlag == argv[1])
    {
        // A test may have this child stop itself before it does anything (BrowserChildStopsAtStart).
        if (const auto* home = std::getenv ("HOME"); home != nullptr && ::access ((std::string (home) + "/stop-browser-child-at-start").c_str(), F_OK) == 0)
            ::raise (SIGSTOP);

        return juce_gtkWebkitMain (argc, argv);
    }

    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };

    ::testing::InitGoogleTest (&argc, argv);

    // WebKit's helper processes stay this program's descendants when the browser child that
    // started them ends, so that the tests can see whether any of them outlives its editor.
    if (! ProcessTree::adoptOrphans())
        return 1;

    ScopedTestHome home;

    const DesktopAtoms desktopAtoms;

    if (! desktopAtoms.isValid())
    {
        std::cerr << "no X display: run this under tests/support/run-in-xvfb.sh\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    int result = 1;
    std::thread runner ([&result]
    {
        result = RUN_ALL_TESTS();
        juce::MessageManager::getInstance()->stopDispatchLoop();
    });

    juce::MessageManager::getInstance()->runDispatchLoop();
    runner.join();
    return result;
}
