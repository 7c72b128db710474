#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <optional>

/**
    The page's files, compiled into the module, and the fixed table of addresses under which
    the embedded browser may fetch them.

    Nothing is read from disk for the user interface: every answer is a fresh copy of an
    embedded file, so a caller may keep or change it freely.
*/
class WebResources
{
public:
    /** One row of the table: an address the page asks for and the embedded file behind it. */
    struct Entry
    {
        const char* path;
        const char* data;
        int size;
        const char* mimeType;
    };

    /** The eight addresses, in the order in which they are compared. */
    static const std::vector<Entry>& getTable();

    /** Answers a request of the browser.

        The path must equal one of the table's addresses exactly, character for character: no
        case folding, no query or fragment removal, no percent-decoding and no default document
        for any folder but the root. Anything else gets an empty answer.
    */
    static std::optional<juce::WebBrowserComponent::Resource> find (const juce::String& path);

private:
    WebResources() = delete;
};
