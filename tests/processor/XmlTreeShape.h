#pragma once

#include "StateXmlScreen.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <ostream>
#include <utility>
#include <vector>

/** The shape of a parsed element tree, counted the way StateXmlScreen counts a text: elements
    only (JUCE keeps text as child elements of its own, which are left out), the root at level 1. */
inline StateXmlScreen::Shape shapeOf (const juce::XmlElement& root)
{
    StateXmlScreen::Shape shape;
    std::vector<std::pair<const juce::XmlElement*, int>> pending { { &root, 1 } };

    while (! pending.empty())
    {
        const auto [element, level] = pending.back();
        pending.pop_back();

        if (element->isTextElement())
            continue;

        ++shape.numElements;
        shape.depth = std::max (shape.depth, level);

        for (const auto* child : element->getChildIterator())
            pending.emplace_back (child, level + 1);
    }

    return shape;
}

// Beside the type, so that tests find them by argument-dependent lookup.
namespace StateXmlScreen
{
    inline bool operator== (const Shape& a, const Shape& b)
    {
        return a.numElements == b.numElements && a.depth == b.depth;
    }

    inline bool operator!= (const Shape& a, const Shape& b)
    {
        return ! (a == b);
    }

    inline std::ostream& operator<< (std::ostream& out, const Shape& s)
    {
        return out << "{ elements " << s.numElements << ", depth " << s.depth << " }";
    }
}
