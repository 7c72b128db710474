#pragma once

#include <cstddef>

/**
    Strict UTF-8 validation for text that arrives from outside (preset files, state blobs) before
    a juce::String is made from it.

    JUCE's own check (CharPointer_UTF8::isValidString) lets malformed continuation bytes through,
    and its decoder reads past the end of a sequence cut short at the end of the data.
*/
namespace Utf8Validation
{
    /** True when the bytes are well-formed UTF-8: every continuation byte present, no overlong
        forms, no surrogates, nothing above U+10FFFF. An empty range is valid. */
    bool isValidUtf8 (const unsigned char* bytes, size_t size) noexcept;
}
