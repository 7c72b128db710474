#pragma once

#include "StateXmlLimits.h"

#include <cstddef>
#include <optional>

/**
    Decides whether an XML text may be handed to JUCE's XML parser.

    The state text comes from a project file, which may be damaged or crafted, and JUCE's parser
    is not safe on arbitrary input: it recurses once per element level, gives undeclared entities
    and malformed character references meanings of its own (they can swallow markup, or turn their
    name into elements), and loops forever on a processing instruction followed by text inside an
    element. So only the grammar that the plug-in itself writes passes, and on that grammar the
    parser reads exactly the elements seen here:

    - an optional XML declaration at the very start (version 1.x, optionally the encoding UTF-8
      and a standalone flag);
    - then one root element, with only whitespace before and after it;
    - elements: a name of ASCII letters, digits and "_:.-", attributes separated by whitespace,
      each a name, '=' and a value in double or single quotes; then "/>", or '>', the content and
      a closing tag with the same name;
    - content and attribute values: any characters but '<', '&', NUL and the control characters
      other than tab, line feed and carriage return; '&' only as one of the five predefined
      entities (&amp; &lt; &gt; &quot; &apos;) or as a character reference "&#" 1 to 7 decimal
      digits ';' or "&#x" 1 to 6 hex digits ';' of a code point from 1 to 0x10FFFF.

    Everything else is refused: DOCTYPE, CDATA sections, comments, processing instructions, other
    entities, text outside the root, an element that repeats an attribute, and a document that
    passes one of the limits (StateXmlLimits) on its size, its elements and their levels,
    attributes, names and attribute values.

    XML forbids a repeated attribute, and JUCE would keep both: the parameter tree reads the first,
    and the next save writes the last. A name "base64:x" counts also as the name x here, since
    JUCE's tree reads such an attribute as the property x.

    The text is taken as bytes, whatever they are; what passes is fit for the parser only when it
    is also valid UTF-8, which is the caller's to check.
*/
namespace StateXmlScreen
{
    /** What a passing document holds: its number of elements and its deepest element level
        (the root is level 1). */
    struct Shape
    {
        int numElements = 0;
        int depth = 0;
    };

    /** The document's shape when the text passes, nothing when it is refused. */
    std::optional<Shape> screen (const char* text, size_t numBytes, const StateXmlLimits& limits = {});
}
