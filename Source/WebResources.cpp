#include "WebResources.h"

#include "BinaryData.h"

#include <cstring>

const std::vector<WebResources::Entry>& WebResources::getTable()
{
    static const std::vector<Entry> table {
        { "/",                                BinaryData::index_html,              BinaryData::index_htmlSize,              "text/html" },
        { "/index.html",                      BinaryData::index_html,              BinaryData::index_htmlSize,              "text/html" },
        { "/js/juce/index.js",                BinaryData::index_js,                BinaryData::index_jsSize,                "text/javascript" },
        { "/js/juce/check_native_interop.js", BinaryData::check_native_interop_js, BinaryData::check_native_interop_jsSize, "text/javascript" },
        { "/js/parameter-bindings.js",        BinaryData::parameterbindings_js,    BinaryData::parameterbindings_jsSize,    "text/javascript" },
        { "/modules/preset-manager.js",       BinaryData::presetmanager_js,        BinaryData::presetmanager_jsSize,        "text/javascript" },
        { "/img/paper-background.jpg",        BinaryData::paperbackground_jpg,     BinaryData::paperbackground_jpgSize,     "image/jpeg" },
        { "/img/botanical-bug.png",           BinaryData::botanicalbug_png,        BinaryData::botanicalbug_pngSize,        "image/png" },
    };

    return table;
}

std::optional<juce::WebBrowserComponent::Resource> WebResources::find (const juce::String& path)
{
    for (const auto& entry : getTable())
    {
        // Exact, case-sensitive equality of the whole address: the page only ever asks for
        // these, and anything looser would let odd addresses reach the embedded files.
        if (path != entry.path)
            continue;

        juce::WebBrowserComponent::Resource resource;
        resource.data.resize ((size_t) entry.size);

        // The generator appends a zero byte after each file; the size excludes it, so it is
        // never served.
        if (entry.size > 0)
            std::memcpy (resource.data.data(), entry.data, (size_t) entry.size);

        resource.mimeType = entry.mimeType;
        return resource;
    }

    return std::nullopt;
}
