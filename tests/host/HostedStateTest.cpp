// Saving and restoring the plug-in's state through the host, the way a DAW stores it in a project
// and opens the project again in another instance.

#include "ExpectedParameters.h"
#include "HostedPlugin.h"
#include "StateBlob.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ExpectedParameters;

// The saved component stream is split into the plug-in's framed blob and the wrapper's trailer,
// and each part's layout is checked byte by byte before the XML inside is parsed.
TEST (HostedState, SavedBlobIsOneLineOfBinaryXmlHoldingTheParameterTree)
{
    HostedPlugin plugin (48000.0, 512);
    ASSERT_TRUE (plugin.isValid());

    const auto stream = StateBlob::getComponentStream (plugin.saveState());
    ASSERT_TRUE (stream.has_value()) << "the host state holds no component state";
    const auto parts = StateBlob::split (*stream);
    ASSERT_TRUE (parts.has_value()) << "the component state does not start with a framed blob";

    const auto& blob = parts->pluginBlob;
    const auto* bytes = static_cast<const unsigned char*> (blob.getData());
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "VC2!");
    // The size field covers only the text: 4 tag bytes, 4 size bytes and the final zero byte make
    // the 9, so a 1009-byte blob carries 1000 here.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    const auto text = StateBlob::getXmlText (blob);
    // containsAnyOf tests each character on its own, so a lone carriage return or line feed
    // anywhere fails the check.
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    // The XML declaration and the root element are separated by a space, not a line break.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters currentPreset=\"Default\">")) << text.substring (0, 120);
    EXPECT_TRUE (text.contains ("<PARAM id=\"lane1_decay\" value=\"90.0\"/>"));
    EXPECT_TRUE (text.endsWith ("<PARAM id=\"tape_wow\" value=\"0.0\"/></Parameters>")) << text.getLastCharacters (80);

    // The wrapper keeps its own bypass state after the plug-in's blob.
    const juce::String marker ("JUCEPrivateData");
    // The trailer must be at least as long as the marker, so that the pointer arithmetic below
    // stays inside it.
    ASSERT_GE (parts->trailer.getSize(), (size_t) marker.length());
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (parts->trailer.getData())
                                           + parts->trailer.getSize() - (size_t) marker.length(),
                                       marker.length()),
               marker);

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Parameters"));
    ASSERT_EQ (xml->getNumAttributes(), 1);
    EXPECT_EQ (xml->getAttributeName (0), "currentPreset");
    // There is one child per own parameter; the bypass has no entry in this tree and travels in
    // the wrapper's trailer.
    ASSERT_EQ (xml->getNumChildElements(), numOwnParameters);

    juce::String previousId;

    for (auto* child : xml->getChildIterator())
    {
        const auto id = child->getStringAttribute ("id");
        SCOPED_TRACE (id.toStdString());
        EXPECT_TRUE (child->hasTagName ("PARAM"));
        EXPECT_EQ (child->getNumAttributes(), 2);
        // Strict less-than rejects a duplicate ID as well as one out of order.
        EXPECT_LT (previousId.compare (id), 0) << "a fresh tree lists its parameters by ID";
        // The parsed double is cast to float so it compares exactly with the float default.
        EXPECT_EQ ((float) child->getDoubleAttribute ("value"), byId (id).defaultPlain) << "values are plain, not normalised";
        previousId = id;
    }
}

TEST (HostedState, RestoringIntoASecondInstanceGivesBackEveryParameterAndThePresetName)
{
    HostedPlugin original (48000.0, 512);
    ASSERT_TRUE (original.isValid());
    // A fixed seed keeps the random values the same on every run.
    juce::Random random (20240611);
    original.setRandomValues (random);
    original.setBypassed (true);
    original.flushParameters();

    const auto saved = original.saveState();
    const auto expected = original.getSavedParameterValues();
    // The extra value is the bypass, which comes last; the message at the comparison below names
    // any index past all() "Bypass".
    ASSERT_EQ ((int) expected.size(), numOwnParameters + 1);
    EXPECT_EQ (StateBlob::getPresetName (saved), "Default");

    // A different sample rate and block size show that the restored state does not depend on them.
    HostedPlugin restored (44100.0, 256);
    ASSERT_TRUE (restored.isValid());
    restored.restoreState (saved);

    const auto compareValues = [&]
    {
        const auto values = restored.getSavedParameterValues();
        ASSERT_EQ (values.size(), expected.size());

        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_NEAR (values[i], expected[i], 1.0e-5f)
                << (i < all().size() ? all()[i].id : juce::String ("Bypass"));
    };

    compareValues();
    EXPECT_EQ (StateBlob::getPresetName (restored.saveState()), "Default");

    // A project saved while a preset with XML's special characters in its name was loaded.
    const juce::String presetName ("Tom & Jerry's <\"Loop\">");
    const auto stream = StateBlob::getComponentStream (saved);
    ASSERT_TRUE (stream.has_value());
    const auto parts = StateBlob::split (*stream);
    ASSERT_TRUE (parts.has_value());
    auto xml = juce::parseXML (StateBlob::getXmlText (parts->pluginBlob));
    ASSERT_NE (xml, nullptr);
    xml->setAttribute ("currentPreset", presetName);

    // The edited tree is framed again and the original trailer is appended, so the wrapper still
    // finds its bypass data after the plug-in's blob.
    juce::MemoryBlock renamed (StateBlob::frame (*xml));
    renamed.append (parts->trailer.getData(), parts->trailer.getSize());

    HostedPlugin reopened (48000.0, 512);
    ASSERT_TRUE (reopened.isValid());
    reopened.restoreState (StateBlob::withComponentStream (renamed, saved));
    EXPECT_EQ (StateBlob::getPresetName (reopened.saveState()), presetName);

    const auto values = reopened.getSavedParameterValues();
    ASSERT_EQ (values.size(), expected.size());

    // Only the preset attribute was edited, so every value, bypass included, must match the first
    // save.
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR (values[i], expected[i], 1.0e-5f) << i;

    // The restored instance hands the same state on.
    restored.restoreState (reopened.saveState());
    compareValues();
    EXPECT_EQ (StateBlob::getPresetName (restored.saveState()), presetName);
}

// A project whose current preset name could name no preset file (a control character, a surrogate
// standing alone, both written as character references) restores every value, and the instance
// keeps the preset name it had, which is also what it saves next.
TEST (HostedState, APresetNameThatCannotNameAPresetFileIsNotTakenFromAProject)
{
    HostedPlugin original (48000.0, 512);
    ASSERT_TRUE (original.isValid());
    juce::Random random (20250114);
    original.setRandomValues (random);

    const auto saved = original.saveState();
    const auto expected = original.getSavedParameterValues();
    const auto stream = StateBlob::getComponentStream (saved);
    ASSERT_TRUE (stream.has_value());
    const auto parts = StateBlob::split (*stream);
    ASSERT_TRUE (parts.has_value());
    const auto text = StateBlob::getXmlText (parts->pluginBlob);
    ASSERT_TRUE (text.contains ("currentPreset=\"Default\""));

    // The project's state with its preset name written as it stands in the text.
    const auto projectNaming = [&] (const juce::String& writtenName)
    {
        // A plain text replacement keeps the character references exactly as written, so they
        // reach the plug-in's parser undecoded; setAttribute would escape the ampersand.
        const auto renamed = text.replace ("currentPreset=\"Default\"", "currentPreset=\"" + writtenName + "\"").toStdString();
        auto component = StateBlob::frameText (renamed.data(), renamed.size());
        component.append (parts->trailer.getData(), parts->trailer.getSize());
        return StateBlob::withComponentStream (component, saved);
    };

    HostedPlugin reopened (48000.0, 512);
    ASSERT_TRUE (reopened.isValid());
    // This first restore sets "Before" as the name the instance must keep through the cases below.
    reopened.restoreState (projectNaming ("Before"));
    ASSERT_EQ (StateBlob::getPresetName (reopened.saveState()), "Before");

    // The references decode to U+0001, a line feed, U+007F and the lone surrogates U+D800 and
    // U+DFFF.
    for (const auto* writtenName : { "a&#x1;b", "line&#10;break", "del&#x7F;", "a&#xD800;b", "&#xDFFF;" })
    {
        SCOPED_TRACE (writtenName);
        // Moving mix_dry before each restore means the value check below fails unless the restore
        // really sets every value again.
        reopened.parameter ("mix_dry").setValue (random.nextFloat());
        reopened.flushParameters();

        reopened.restoreState (projectNaming (writtenName));

        // The name is refused while the values in the same document are still taken.
        EXPECT_EQ (StateBlob::getPresetName (reopened.saveState()), "Before");
        const auto values = reopened.getSavedParameterValues();
        ASSERT_EQ (values.size(), expected.size());

        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_NEAR (values[i], expected[i], 1.0e-5f) << i;
    }
}
