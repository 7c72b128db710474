// A property test of the state screen against JUCE's XML parser.
//
// Many documents are generated: random ones, mutations of a real saved state, and nesting hidden
// behind every construct the parser treats in its own way (character references, undeclared
// entities, comments, CDATA, processing instructions, DOCTYPE entities, attribute values), with
// processing instructions, entities and references placed in tags, attributes and text. For
// every document the screen accepts, JUCE's parser, reached the way the plug-in reaches it
// (StateBlobReader::readXml), must return promptly with a document that holds exactly the
// elements the screen counted: as many, and no deeper than the limit.
//
// The parsing runs in a child process (this program, started again with --parse-documents) under
// a time limit, so that a hang or a crash is reported with the document that caused it.

#include "ProcessorTestSupport.h"

#include "ChildProcess.h"
#include "CraftedStates.h"
#include "StateBlobReader.h"
#include "Utf8Validation.h"
#include "XmlTreeShape.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace
{
    using CraftedStates::repeated;

    // The depth limit of the plug-in's own settings. The generators aim their nesting chains
    // around it, and the tallies count the accepted documents that reach exactly this depth.
    const int maxDepth = StateXmlLimits().maxElementDepth;

    // Gives a shape only when the text is valid UTF-8 and the screen accepts it, and an empty
    // optional otherwise. The parent uses it to choose what to hand on, and the child uses it
    // again to get the expected shape, so both sides judge each document the same way.
    std::optional<StateXmlScreen::Shape> screen (const std::string& text)
    {
        // Bytes that fail UTF-8 validation are refused here, before the screen sees them.
        if (! Utf8Validation::isValidUtf8 (reinterpret_cast<const unsigned char*> (text.data()), text.size()))
            return {};

        return StateXmlScreen::screen (text.data(), text.size());
    }

    //==============================================================================
    // Pieces the documents are made of.

    const std::vector<std::string> validReferences {
        "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&#233;", "&#x1F600;", "&#60;", "&#x3c;", "&#38;",
        "&#1114111;", "&#9;", "&#10;", "&#0000065;", "&#x00003E;", "&#1;"
    };

    // Malformed, out-of-range or oddly cased references, and some with markup inside them. A
    // reader may end these at a different place than the parser does.
    const std::vector<std::string> otherReferences {
        "&AMP;", "&amp", "&e;", "&e", "&#;", "&#x;", "&#0;", "&#x110000;", "&#99999999;", "&#xFFFFFFFFF;",
        "&#X41;", "&#1", "&#x<", "&<a>;", "&<a><a><a>;", "&#1</a>;", "&e</a>;", "&#12345678901234;", "& ",
        "&#-1;", "&#x3c", "&lt", "&quot", "&#1114112;", "&#xD800;", "&", "&;", "&#1<a>;"
    };

    // Pieces and fragments of non-element constructs, lone delimiters, control bytes, an embedded
    // NUL and bytes that are not valid UTF-8 on their own.
    const std::vector<std::string> otherConstructs {
        "<?p?>", "<?p x?>", "<?xml version=\"1.0\"?>", "<? ?>", "<?p", "?>", "<!-- c -->", "<!--<a>-->", "<!--",
        "-->", "<![CDATA[<a>]]>", "<![CDATA[", "]]>", "<!DOCTYPE r [<!ENTITY e \"<a><a>\">]>", "<!DOCTYPE r>",
        "<!ENTITY e \"x\">", "<!x>", "<", ">", "/>", "</", "</a>", "</a junk>", "</>", "< a>", "<a", "=", "\"",
        "'", ";", "#", "\x01", std::string (1, '\0'), "\xc3", "\xff", "\r\n", "\t"
    };

    // Each hides the closing tag of the element around it from one reading or the other.
    const std::vector<std::string> hidingCloses {
        "&#1</a>;", "&e</a>;", "<!--</a>-->", "<?p </a>?>", "<![CDATA[</a>]]>", "<b v=\"</a>\"/>", "&#x</a>;",
        "<b v='&#1'/></a>;'/>", "<?p?></a>", "<!DOCTYPE a [</a>]>"
    };

    // Each holds markup for the parser that a screen reading plain tags would not see.
    const std::vector<std::string> hidingOpens {
        "&<a>;", "&e<a>;", "&#1<a>;", "<!-- --><a>", "<?p?><a>", "&#60;a&#62;", "&lt;a&gt;"
    };

    // Declarations with unusual versions, encodings, quotes or spacing. randomDocument takes the
    // first one for 80% of the documents that get a declaration.
    const std::vector<std::string> declarations {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ", "<?xml version=\"1.0\"?>", "<?xml version='1.0' encoding='utf-8' standalone='no'?>\n",
        "<?xml version=\"2.0\"?>", "<?xml encoding=\"UTF-8\"?>", "<?xml version=\"1.0\" encoding=\"latin1\"?>", "<?xml?>",
        " <?xml version=\"1.0\"?>", "<?xml version=\"1.0\" ?>", "<?xml version = \"1.1\"?>"
    };

    // "a" is listed twice, so pick draws it twice as often as any other name.
    const std::vector<std::string> names { "a", "b", "PARAM", "Parameters", "x:y", "_n.1-2", "A", "a", "r" };
    // Names that are not legal XML names. They are used only on hostile draws.
    const std::vector<std::string> otherNames { "1a", "", "a b", "\xc3\xa9", "-a", ".", "a/b", "a\"" };

    //==============================================================================
    class Generator
    {
    public:
        // Every draw comes from this one engine, so the same seed gives the same documents in the
        // same order.
        explicit Generator (std::uint32_t seed) : random (seed) {}

        /** A document built from the grammar, with a share of foreign pieces chosen per document. */
        std::string randomDocument()
        {
            // Set once per document. Two of the six values are zero, so about a third of the
            // documents get no foreign pieces at all, because chance (0.0) is never true.
            hostility = pick (std::vector<double> { 0.0, 0.0, 0.005, 0.02, 0.1, 0.3 });
            // element() lowers this on each call. Once it reaches zero, elements close themselves
            // and content() adds no more child elements. This bounds the elements built from the
            // grammar, but not the "<a>" chains.
            budget = 400;
            std::string doc;

            // 70% of documents get a declaration, and 80% of those get the standard one.
            if (chance (0.7))
                doc += chance (0.8) ? declarations[0] : pick (declarations);

            if (chance (0.2))
                doc += pick (std::vector<std::string> { " ", "\n", "\r\n\t" });

            // A foreign piece can sit between the prolog and the root element.
            if (hostile())
                doc += foreignPiece();

            // The root is level 1. Levels are counted the same way as the screen's depth.
            doc += element (1);

            // For 10% of documents, trailing material follows the root, which may be a second
            // element or a foreign piece.
            if (chance (0.1))
                doc += pick (std::vector<std::string> { " ", "\n", "x", "<r/>", foreignPiece() });

            return doc;
        }

        /** The real state with one to four changes, made where they matter most: in content, in
            attribute values or anywhere. */
        std::string mutated (std::string doc)
        {
            // A fixed low hostility applies to what the insertions contain. The smaller budget
            // keeps the inserted elements small next to the real state.
            hostility = 0.05;
            budget = 100;

            // 1 + below (4) gives one to four changes. The --n >= 0 test runs the body exactly n
            // times.
            for (int n = 1 + below (4); --n >= 0;)
            {
                // position() returns at most doc.size(), so every insert, erase and substr below
                // gets a valid index.
                const auto at = position (doc);

                switch (below (7))
                {
                    case 0: doc.insert (at, foreignPiece()); break;
                    case 1: doc.insert (at, pick (chance (0.5) ? validReferences : otherReferences)); break;
                    // std::string::erase stops at the end of the string, so asking for up to 19
                    // bytes near the end is fine.
                    case 2: doc.erase (at, (size_t) below (20)); break;
                    // The position may be one past the last byte, so it is clamped to the last
                    // byte before the byte is replaced.
                    case 3: if (! doc.empty()) doc[std::min (at, doc.size() - 1)] = pickByte(); break;
                    // Copies up to 199 bytes from a second random place. substr stops at the end
                    // of the string.
                    case 4: doc.insert (at, doc.substr (position (doc), (size_t) below (200))); break;
                    case 5: doc.insert (at, element (1 + below (3))); break;
                    default:
                    {
                        // A run of nested elements around the limit, closed at a later place.
                        const auto levels = maxDepth - 3 + below (6);
                        // The closing tags go at the later of the two places, so they follow the
                        // openings.
                        const auto later = std::max (at, position (doc));
                        // The closings are inserted first. An insertion at a later place does not
                        // shift the earlier place, so `at` still points where the openings belong.
                        doc.insert (later, repeated ("</a>", levels));
                        doc.insert (at, repeated ("<a>", levels));
                        break;
                    }
                }
            }

            return doc;
        }

        /** The real state with nesting hidden inside it, levels deep, behind one construct. */
        static std::string withHiddenNesting (const std::string& real, const std::string& hidden, int levels, bool opens)
        {
            // The insertion point is just after the '>' that ends the start tag of Parameters.
            // This needs the real state to hold that element.
            const auto at = real.find ('>', real.find ("<Parameters")) + 1;
            auto doc = real;
            // With opens, each copy of the piece holds its own markup. Otherwise each copy follows
            // an "<a>", so the closing tags sit inside the pieces. For example, with "<!--</a>-->"
            // and levels 2 the result is "<a><!--</a>--><a><!--</a>-->". A parser that skips
            // comments sees two "<a>" elements still open.
            doc.insert (at, opens ? repeated (hidden, levels) : repeated ("<a>" + hidden, levels));
            return doc;
        }

    private:
        std::mt19937 random;
        // The chance, on each hostile() call, that a foreign piece or a broken form is used.
        double hostility = 0.0;
        int budget = 0;

        // Gives a value in [0, n) by modulo, and 0 for any n that is zero or negative.
        int below (int n) { return n <= 0 ? 0 : (int) (random() % (std::uint32_t) n); }
        // A draw from [0, 1) is never below 0.0 and is always below 1.0, so chance (0.0) is never
        // true and chance (1.0) always is.
        bool chance (double p) { return std::uniform_real_distribution<double> (0.0, 1.0) (random) < p; }
        bool hostile() { return chance (hostility); }

        // pick needs a vector that is not empty. below (0) would give index 0.
        template <typename T>
        const T& pick (const std::vector<T>& from) { return from[(size_t) below ((int) from.size())]; }

        char pickByte()
        {
            // Only the terminating NUL of the literal is left out by the - 1. The NUL written into
            // the literal can still be drawn.
            static const char bytes[] = "<>&;\"'/?!#x-[] =\0\xc3\xa9\xff\x01\t";
            return bytes[(size_t) below ((int) sizeof (bytes) - 1)];
        }

        std::string foreignPiece()
        {
            // Each of the four kinds is equally likely. The last two repeat constructs that hide
            // nesting, 1 to 40 times.
            switch (below (4))
            {
                case 0: return pick (otherReferences);
                case 1: return pick (otherConstructs);
                // Each copy opens an <a> and then adds a construct that holds that element's
                // closing tag.
                case 2: return repeated ("<a>" + pick (hidingCloses), 1 + below (40));
                default: return repeated (pick (hidingOpens), 1 + below (40));
            }
        }

        /** Somewhere in the document: after a '>' (in content), after a quote (in an attribute
            value) or at any byte. */
        size_t position (const std::string& doc)
        {
            // Ranges from 0 to doc.size() inclusive, so the end of the document can be chosen.
            const auto anywhere = (size_t) below ((int) doc.size() + 1);

            // Half the time the result is just after a '>' (in content), a quarter of the time
            // just inside an attribute value after =", and a quarter of the time at any byte. When
            // the search finds nothing, the result is the end of the document.
            switch (below (4))
            {
                case 0:
                case 1:
                {
                    const auto found = doc.find ('>', anywhere);
                    return found == std::string::npos ? doc.size() : found + 1;
                }
                case 2:
                {
                    const auto found = doc.find ("=\"", anywhere);
                    return found == std::string::npos ? doc.size() : found + 2;
                }
                default:
                    return anywhere;
            }
        }

        std::string name() { return hostile() ? pick (otherNames) : pick (names); }

        // Makes up to eleven characters. An entry that starts with the quote character is kept
        // only on a hostile draw, so a plain value never closes its own attribute early. Neither
        // '<' nor '&' is in the list, so content, which passes '<', gets plain text that opens no
        // markup or reference of its own.
        std::string text (char quote)
        {
            static const std::vector<std::string> characters {
                "a", "Z", "0", " ", ".", "-", "_", ";", "#", "=", "/", "?", "!", "'", "\"", "\t", "\n", "\r", ">",
                "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"
            };
            std::string s;

            for (int n = below (12); --n >= 0;)
            {
                const auto& c = pick (characters);

                if (c[0] != quote || hostile())
                    s += c;
            }

            return s;
        }

        std::string attributeValue (char quote)
        {
            std::string value;

            // Zero to three parts, each a stretch of text, a valid reference or, on hostile draws,
            // a foreign piece.
            for (int n = below (4); --n >= 0;)
            {
                if (hostile())
                    value += foreignPiece();
                else
                    value += chance (0.6) ? text (quote) : pick (validReferences);
            }

            return value;
        }

        std::string attribute()
        {
            const char quote = chance (0.8) ? '"' : '\'';
            std::string s = name();
            // A hostile draw can drop the '=' or double it.
            s += hostile() ? pick (std::vector<std::string> { "", " = ", "==" }) : (chance (0.9) ? "=" : " = ");

            // A hostile draw can drop the opening quote and leave only the closing one.
            if (! hostile())
                s += quote;

            return s + attributeValue (quote) + quote;
        }

        std::string element (int level)
        {
            --budget;
            const auto tagName = name();
            // A hostile draw can put a space after the '<' or write the '<' twice.
            std::string s = (hostile() ? pick (std::vector<std::string> { "< ", "<<", "<" }) : "<") + tagName;

            // Up to three attributes. On a hostile draw an attribute is glued to the token before
            // it, with no blank between them.
            for (int n = below (4); --n >= 0;)
                s += (hostile() ? "" : pick (std::vector<std::string> { " ", "  ", "\n", "\t" })) + attribute();

            if (hostile())
                s += foreignPiece();

            // Self-closes when the budget is spent, when the level is more than two past the
            // limit, or 30% of the time. Only the chains below and the foreign pieces go deeper
            // than that.
            if (budget <= 0 || level > maxDepth + 2 || chance (0.3))
                return s + (chance (0.9) ? "/>" : " />");

            s += ">";

            // Now and then a chain of single children, to reach the limit and pass it.
            if (chance (0.15))
            {
                // Chooses the chain so that its deepest "<a>" lands from two levels above the
                // limit to two below it. For example, at level 1 there are maxDepth - 3 to
                // maxDepth + 1 copies. The value is clamped at zero when the element is already
                // deep.
                const auto levels = std::max (0, maxDepth - level - 2 + below (5));
                return s + repeated ("<a>", levels) + content (level + levels) + repeated ("</a>", levels) + closingTag (tagName);
            }

            return s + content (level) + closingTag (tagName);
        }

        std::string closingTag (const std::string& tagName)
        {
            // A hostile draw gives a wrong, junk, empty, missing or unterminated closing tag.
            if (hostile())
                return pick (std::vector<std::string> { "</b>", "</a junk>", "</>", "", "</" + tagName });

            return "</" + tagName + (chance (0.9) ? ">" : " >");
        }

        std::string content (int level)
        {
            std::string s;

            for (int n = below (5); --n >= 0;)
            {
                // Of each draw, 35 in 100 give text, 25 give a valid reference and 40 give a child
                // element while budget remains.
                const auto r = below (100);

                if (hostile())
                    s += foreignPiece();
                else if (r < 35)
                    s += text ('<');
                else if (r < 60)
                    s += pick (validReferences);
                else if (budget > 0)
                    s += element (level + 1);
            }

            return s;
        }
    };

    //==============================================================================
    /** The text of a state the processor saves, with values off their defaults and a preset name
        that needs escaping. */
    std::string realStateText()
    {
        BQuillabrentAudioProcessor processor;
        // Two parameters are moved off their defaults, so the saved state carries values that are
        // not the defaults.
        ProcessorTest::setParameter (processor, "lane1_decay", 42.5f);
        ProcessorTest::setParameter (processor, "tape_hiss", 12.3f);

        // The preset name goes in through a state restore. It holds an ampersand, both quotes,
        // angle brackets, a tab and multi-byte UTF-8, so saving it must escape them.
        if (auto xml = processor.presetManager.createStateXml())
        {
            xml->setAttribute ("currentPreset", juce::String::fromUTF8 ("Tom & Jerry's <\"Loop\"> \xc3\xa9\t\xf0\x9f\x98\x80"));
            processor.presetManager.restoreStateXml (*xml);
        }

        juce::MemoryBlock blob;
        processor.getStateInformation (blob);
        // Keeps only the XML text of the blob. The child frames it again with
        // CraftedStates::framed before reading it.
        return std::string (StateBlobReader::getTextBytes (blob.getData(), (int) blob.getSize()));
    }

    //==============================================================================
    // The child: parses every document of the file, writing the number of the document it is at
    // to the progress file first, and reports any that parses to something the screen did not see.

    int parseDocuments (const char* documentsPath, const char* progressPath)
    {
        std::ifstream in (documentsPath, std::ios::binary);
        // A raw descriptor, so pwrite can overwrite the same four bytes for each document. Without
        // O_CREAT the file must already exist, so the parent creates it first.
        const int progress = ::open (progressPath, O_WRONLY);

        // Exit status 2 means the files could not be opened, 1 means at least one document failed,
        // and 0 means every document passed.
        if (! in || progress < 0)
            return 2;

        int failures = 0;

        // Each record is a four-byte length followed by that many bytes. The loop ends when a
        // length can no longer be read.
        for (std::uint32_t index = 0;; ++index)
        {
            std::uint32_t size = 0;

            if (! in.read (reinterpret_cast<char*> (&size), sizeof (size)))
                break;

            std::string doc (size, '\0');
            in.read (doc.data(), size);

            // The index is written before the parse. If readXml hangs or crashes, the file still
            // names the document that caused it.
            if (::pwrite (progress, &index, sizeof (index), 0) != (ssize_t) sizeof (index))
                return 2;

            const auto expected = screen (doc);
            // The text is framed the way a saved state is, so the parse takes the path the plug-in
            // takes when loading a state.
            const auto blob = CraftedStates::framed (doc);
            const auto xml = StateBlobReader::readXml (blob.data(), (int) blob.size());

            // A failure is any case where the parser returns nothing, the screen refuses the text,
            // or the two shapes differ. When only the screen refuses, just the index and the text
            // are printed.
            if (xml == nullptr || ! expected.has_value() || shapeOf (*xml) != *expected)
            {
                // Every failure is counted, but only the first five are described.
                if (++failures <= 5)
                {
                    std::cerr << "document " << index << ": ";

                    if (xml == nullptr)
                        std::cerr << "the parser gave no document";
                    else if (expected.has_value())
                        std::cerr << "the parser read " << shapeOf (*xml) << ", the screen saw " << *expected;

                    std::cerr << "\n  " << doc.substr (0, 300) << (doc.size() > 300 ? "..." : "") << "\n";
                }
            }
        }

        ::close (progress);
        return failures == 0 ? 0 : 1;
    }

    //==============================================================================
    struct Tally
    {
        // The number of documents made, the number the screen accepted, and the number accepted at
        // exactly the depth limit.
        int generated = 0, accepted = 0, atTheLimit = 0;
    };

    class Documents
    {
    public:
        // Only accepted documents are kept for the child. Refused ones only move the counts.
        void consider (const std::string& doc, Tally& tally)
        {
            ++tally.generated;

            if (const auto shape = screen (doc))
            {
                ++tally.accepted;
                tally.atTheLimit += shape->depth == maxDepth ? 1 : 0;
                accepted.push_back (doc);
            }
        }

        std::vector<std::string> accepted;
    };
} // namespace

TEST (StateXmlScreenProperty, EveryAcceptedDocumentParsesPromptlyToWhatTheScreenSaw)
{
    // A fixed seed, printed with the results, makes any failure repeatable.
    constexpr std::uint32_t seed = 20250611;
    constexpr int documentsPerGenerator = 30000;

    const auto real = realStateText();
    // Mutations and the hidden nesting both start from this text, so it must pass first.
    ASSERT_TRUE (screen (real).has_value()) << "the screen refuses the plug-in's own state";

    Documents documents;
    Tally randomTally, mutatedTally, hiddenTally;
    Generator generator (seed);

    for (int i = 0; i < documentsPerGenerator; ++i)
        documents.consider (generator.randomDocument(), randomTally);

    for (int i = 0; i < documentsPerGenerator; ++i)
        documents.consider (generator.mutated (real), mutatedTally);

    // Each piece that hides a closing tag is placed at depths around the limit and far beyond it,
    // up to 20000 levels.
    for (const auto& hidden : hidingCloses)
        for (const int levels : { 1, maxDepth - 1, maxDepth, maxDepth + 1, 1000, 20000 })
            documents.consider (Generator::withHiddenNesting (real, hidden, levels, false), hiddenTally);

    for (const auto& hidden : hidingOpens)
        for (const int levels : { 1, maxDepth, maxDepth + 1, 1000, 20000 })
            documents.consider (Generator::withHiddenNesting (real, hidden, levels, true), hiddenTally);

    // The generators must reach both sides of the screen, and its limit, for the property to say much.
    for (const auto* tally : { &randomTally, &mutatedTally })
    {
        // Both generators must land on both sides of the screen. For 30000 documents, acceptances
        // must be more than 3000 and fewer than 27000, and at least one must reach the limit
        // exactly.
        EXPECT_GT (tally->accepted, tally->generated / 10);
        EXPECT_LT (tally->accepted, tally->generated - tally->generated / 10);
        EXPECT_GT (tally->atTheLimit, 0);
    }

    // At least one document with hidden nesting must pass the screen, so that the child gets to
    // parse these constructs.
    EXPECT_GT (hiddenTally.accepted, 0) << "references that decode to markup are plain text";

    std::cout << "seed " << seed << ": accepted " << randomTally.accepted << " of " << randomTally.generated
              << " random, " << mutatedTally.accepted << " of " << mutatedTally.generated << " mutated, "
              << hiddenTally.accepted << " of " << hiddenTally.generated << " with hidden nesting\n";

    // Hand the accepted ones to the parser, in a child process with a time limit.
    const juce::TemporaryFile documentsFile, progressFile;
    {
        // Records are written as the four-byte length and the bytes that parseDocuments reads. The
        // block closes the stream before the child opens the file.
        juce::FileOutputStream out (documentsFile.getFile());
        ASSERT_TRUE (out.openedOk());

        for (const auto& doc : documents.accepted)
        {
            out.writeInt ((int) doc.size());
            out.write (doc.data(), doc.size());
        }
    }
    // Creates the progress file, which the child's open needs. Its four zero bytes make the index
    // read 0 if the child dies before writing.
    ASSERT_TRUE (progressFile.getFile().replaceWithData ("\0\0\0\0", 4));

    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    // Starts this same program with exactly the two arguments that main looks for.
    auto parser = ChildProcess::start ({ executable.toStdString(),
                                         "--parse-documents=" + documentsFile.getFile().getFullPathName().toStdString(),
                                         "--progress=" + progressFile.getFile().getFullPathName().toStdString() });
    const auto outcome = parser.waitForExit (std::chrono::seconds (60));

    if (! outcome.succeeded())
    {
        juce::MemoryBlock progress;
        progressFile.getFile().loadFileAsData (progress);
        // Reads the last index the child wrote. With fewer than four bytes it uses 0.
        const auto index = progress.getSize() >= 4 ? (size_t) juce::ByteOrder::littleEndianInt (progress.getData()) : 0;
        // An index outside the list gives an empty text in the message.
        const auto doc = index < documents.accepted.size() ? documents.accepted[index] : std::string();

        FAIL() << "the parser child " << outcome.describe() << "; it was at document " << index << " of "
               << documents.accepted.size() << " (" << doc.size() << " bytes):\n"
               << doc.substr (0, 400) << (doc.size() > 400 ? "..." : "");
    }
}

//==============================================================================
// The limits and the rule on repeated attributes. The documents here are all of the grammar the
// screen admits, written in its many ways (references, entities, raw characters, either quote,
// blanks), and each one sits near one limit, or repeats an attribute, or nearly does. For each, the
// screen's verdict must be what the rule gives for what JUCE's parser reads from the text. These
// documents hold nothing but that grammar, so the parser runs in this process.
namespace
{
    /** The rule, applied to what JUCE's parser read from a text of textBytes bytes. */
    bool ruleAccepts (const juce::XmlElement& root, size_t textBytes, const StateXmlLimits& limits)
    {
        const auto shape = shapeOf (root);

        // The size limits are checked first, on the text's byte count and on the depth and element
        // count the parser read.
        if (textBytes > limits.maxTextBytes || shape.depth > limits.maxElementDepth || shape.numElements > limits.maxElements)
            return false;

        // Collects names across the whole tree: tag names, attribute names, and for "base64:"
        // attributes the name without that prefix too.
        std::set<juce::String> namesSeen;
        // An explicit stack instead of recursion, so deep trees cannot exhaust the call stack. The
        // order of visits does not matter, because only sets and counts are kept.
        std::vector<const juce::XmlElement*> pending { &root };

        while (! pending.empty())
        {
            const auto* element = pending.back();
            pending.pop_back();

            // Text nodes carry no tag or attributes to count.
            if (element->isTextElement())
                continue;

            namesSeen.insert (element->getTagName());

            if (element->getNumAttributes() > limits.maxAttributesPerElement)
                return false;

            // An attribute "base64:x" may become the property x in JUCE's tree.
            std::set<juce::String> properties;

            for (int i = 0; i < element->getNumAttributes(); ++i)
            {
                const auto name = element->getAttributeName (i);

                // The length is counted in the parsed value's characters, after references are
                // decoded, not in the bytes of the text.
                if (element->getAttributeValue (i).length() > limits.maxAttributeValueLength)
                    return false;

                // "base64:x" counts as both itself and x. For example, "value" followed by
                // "base64:value" inserts "value" twice, and "base64:v" followed by
                // "base64:base64:v" inserts "base64:v" twice. Either one is a repeat, so the rule
                // refuses it.
                for (const auto& property : name.startsWith ("base64:") ? juce::StringArray { name, name.substring (7) } : juce::StringArray { name })
                {
                    namesSeen.insert (property);

                    if (! properties.insert (property).second)
                        return false;
                }
            }

            for (const auto* child : element->getChildIterator())
                pending.push_back (child);
        }

        // The name limit covers the whole document, not each element.
        return (int) namesSeen.size() <= limits.maxDistinctNames;
    }

    /** Documents of the screen's grammar, each aimed at one limit or at the rule on repeats. */
    class GrammarGenerator
    {
    public:
        // Each aim builds one part of a document that sits near one limit. numAims gives the
        // number of aims and sizes the tallies.
        enum Aim
        {
            textBytes,
            elements,
            depth,
            attributesOnOneElement,
            distinctNames,
            valueLength,
            repeatedAttribute,
            numAims
        };

        GrammarGenerator (std::uint32_t seed, const StateXmlLimits& limitsToUse) : random (seed), limits (limitsToUse) {}

        std::string next (Aim aim)
        {
            // Fresh names restart at zero in each document, so they are unique only within it.
            freshNames = 0;

            // A small document well inside every limit, then the part aimed at one of them.
            Element root { "Parameters", { { "currentPreset", shortValue() } }, {} };

            // A few PARAM children, kept to at most a third of the element limit and never more
            // than three. For the small limits of 10 elements this gives 0 to 2 children.
            for (int n = below (std::min (4, limits.maxElements / 3)); --n >= 0;)
                root.children.push_back ({ "PARAM", { { "id", shortValue() }, { "value", shortValue() } }, {} });

            // Gives limit - 1, limit or limit + 1, never below zero. For a limit of 10 that is 9,
            // 10 or 11.
            const auto near = [this] (int limit) { return std::max (0, limit - 1 + below (3)); };

            switch (aim)
            {
                case elements:
                {
                    const auto wanted = near (limits.maxElements);

                    // Sibling elements are added until the count, which includes the root, reaches
                    // the target. If the base part already exceeds it, nothing is added.
                    while (countElements (root) < wanted)
                        root.children.push_back ({ pick ({ "PARAM", "x", "Other" }), { { "id", shortValue() } }, {} });

                    break;
                }
                case depth:
                {
                    // The chain starts below the root, at the second level.
                    auto* parent = &root;

                    // near() is drawn again at each test. With a depth limit of 4, levels 2 and 3
                    // are always added, level 4 is added two times in three and level 5 one time
                    // in three. The chain therefore ends at depth 3, 4 or 5.
                    for (int level = 2; level <= near (limits.maxElementDepth); ++level)
                    {
                        parent->children.push_back ({ pick ({ "a", "PARAM" }), {}, {} });
                        // Each pass adds one element to the newest element's own empty vector. The
                        // pointer into the vector of the element above it never moves.
                        parent = &parent->children.back();
                    }

                    break;
                }
                case attributesOnOneElement:
                {
                    Element wide { "PARAM", {}, {} };

                    // Each attribute gets a fresh name, so the only limit this part reaches is the
                    // count per element.
                    for (int n = near (limits.maxAttributesPerElement); --n >= 0;)
                        wide.attributes.push_back ({ freshName(), shortValue() });

                    root.children.push_back (wide);
                    break;
                }
                case distinctNames:
                {
                    const auto wanted = near (limits.maxDistinctNames);
                    // Keeping each new element one attribute under the per-element limit means
                    // only the name limit is approached. For the small limits, each new element
                    // has 3 attributes and the target is 13 to 15 names.
                    const auto perElement = std::max (1, limits.maxAttributesPerElement - 1);

                    for (int seen = countNames (root); seen < wanted;)
                    {
                        Element spread { "PARAM", {}, {} };

                        // seen counts each added attribute as a new name, because fresh names
                        // never repeat within a document.
                        for (int n = std::min (perElement, wanted - seen); --n >= 0; ++seen)
                            spread.attributes.push_back ({ freshName(), shortValue() });

                        root.children.push_back (spread);
                    }

                    break;
                }
                case valueLength:
                    // One value whose length sits near the limit, in code points.
                    root.children.push_back ({ "PARAM", { { "id", shortValue() }, { "note", value (near (limits.maxAttributeValueLength)) } }, {} });
                    break;
                case repeatedAttribute:
                {
                    // Mostly a real repeat, in one of its forms; otherwise names that only look alike.
                    static const std::vector<std::pair<const char*, const char*>> pairs {
                        { "value", "value" }, { "id", "id" }, { "value", "base64:value" }, { "base64:v", "v" },
                        { "base64:v", "base64:v" }, { "base64:v", "base64:base64:v" },
                        { "value", "Value" }, { "value", "values" }, { "v", "base64:w" }, { "base64", "v" }
                    };
                    const auto& [first, second] = pairs[(size_t) below ((int) pairs.size())];
                    Element element { "PARAM", { { first, shortValue() } }, {} };
                    // "other" goes before or after the first name, so the repeat is not always
                    // next to it.
                    element.attributes.insert (element.attributes.begin() + below (2), { "other", shortValue() });
                    element.attributes.push_back ({ second, shortValue() });
                    root.children.push_back (element);
                    break;
                }
                default:
                    break;
            }

            auto text = (chance (0.7) ? std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + pick ({ " ", "\n", "" }) : std::string())
                      + render (root, aim == textBytes);

            if (aim == textBytes && text.size() < limits.maxTextBytes)
            {
                // Blanks and text between the root's elements, up to around the limit.
                const auto wanted = limits.maxTextBytes - 2 + (size_t) below (5);
                const auto at = text.rfind ("</Parameters");
                text.insert (at, wanted > text.size() ? wanted - text.size() : 0, chance (0.5) ? ' ' : 'x');
            }

            return text;
        }

    private:
        // Values are kept as code points, so each character can be rendered in its own way.
        struct Element
        {
            std::string tag;
            std::vector<std::pair<std::string, std::u32string>> attributes;
            std::vector<Element> children;
        };

        std::mt19937 random;
        const StateXmlLimits limits;
        int freshNames = 0;

        int below (int n) { return n <= 0 ? 0 : (int) (random() % (std::uint32_t) n); }
        bool chance (double p) { return std::uniform_real_distribution<double> (0.0, 1.0) (random) < p; }

        std::string pick (std::initializer_list<const char*> options)
        {
            // The options are C string literals copied into a std::string.
            return *(options.begin() + below ((int) options.size()));
        }

        std::string freshName()
        {
            // A prefix plus a counter, so no two fresh names in one document are the same.
            return pick ({ "n", "_n", "a:b", "x.y-" }) + std::to_string (freshNames++);
        }

        std::u32string value (int length)
        {
            // Includes markup characters, both quotes, line breaks, controls and the highest code
            // point, so rendering has to escape or encode each of them.
            static const std::u32string characters = U"aZ09 .-_;#=/?!'\"<>&\t\n\r\u00e9\u20ac\U0001F600\U0010FFFF\u0001\u001f\u007f";
            std::u32string v;

            for (int i = 0; i < length; ++i)
                v += characters[(size_t) below ((int) characters.size())];

            return v;
        }

        // Gives a length of 0 to 3, and never more than the value-length limit. With a limit of 6,
        // min (4, 7) is 4, so below gives 0 to 3.
        std::u32string shortValue() { return value (below (std::min (4, limits.maxAttributeValueLength + 1))); }

        static int countElements (const Element& e)
        {
            int n = 1;

            for (const auto& child : e.children)
                n += countElements (child);

            return n;
        }

        static void collectNames (const Element& e, std::set<std::string>& found)
        {
            found.insert (e.tag);

            for (const auto& attribute : e.attributes)
                found.insert (attribute.first);

            for (const auto& child : e.children)
                collectNames (child, found);
        }

        static int countNames (const Element& e)
        {
            std::set<std::string> found;
            collectNames (e, found);
            return (int) found.size();
        }

        static std::string utf8 (char32_t c)
        {
            return juce::String::charToString ((juce::juce_wchar) c).toStdString();
        }

        /** A character reference, now and then with leading zeros up to the digits allowed. */
        std::string reference (char32_t c)
        {
            const bool hex = chance (0.5);
            const auto digits = hex ? juce::String::toHexString ((int) c).toStdString() : std::to_string ((std::uint32_t) c);
            // Pads the digits with zeros up to 6 hex digits or 7 decimal digits. For example,
            // U+00E9 written as decimal "233" gets 0 to 4 zeros, giving at most "&#0000233;".
            const auto zeros = (size_t) below ((hex ? 6 : 7) - (int) digits.size() + 1);
            return (hex ? "&#x" : "&#") + std::string (zeros, '0') + digits + ";";
        }

        /** One character of an attribute value in one of the ways the grammar allows. */
        std::string character (char32_t c, char quote)
        {
            // '&' and '<' are always escaped. '>' stays raw 30% of the time. The quote that
            // matches the delimiter is always escaped, and the other quote is escaped half the
            // time.
            switch (c)
            {
                case '&': return chance (0.7) ? "&amp;" : reference (c);
                case '<': return chance (0.7) ? "&lt;" : reference (c);
                case '>': return chance (0.4) ? "&gt;" : (chance (0.5) ? ">" : reference (c));
                case '"': return quote == '"' || chance (0.5) ? (chance (0.7) ? "&quot;" : reference (c)) : "\"";
                case '\'': return quote == '\'' || chance (0.5) ? (chance (0.7) ? "&apos;" : reference (c)) : "'";
                default: break;
            }

            // Controls other than tab, line feed and carriage return are always written as
            // references. Every other character is written as raw UTF-8 70% of the time.
            const bool mayStandAsItIs = c >= 0x20 || c == '\t' || c == '\n' || c == '\r';
            return mayStandAsItIs && chance (0.7) ? utf8 (c) : reference (c);
        }

        std::string blank() { return pick ({ " ", " ", "  ", "\n", "\t", "\r\n" }); }

        std::string render (const Element& e, bool withText)
        {
            std::string s = "<" + e.tag;

            for (const auto& [name, v] : e.attributes)
            {
                const char quote = chance (0.8) ? '"' : '\'';
                s += blank() + name + (chance (0.9) ? "=" : " = ") + quote;

                for (const auto c : v)
                    s += character (c, quote);

                s += quote;
            }

            // An empty element is written as "/>" 80% of the time, as " />" 10% and as an explicit
            // pair 10%.
            if (e.children.empty() && ! withText)
                return s + (chance (0.8) ? "/>" : (chance (0.5) ? " />" : "></" + e.tag + ">"));

            s += ">";

            for (const auto& child : e.children)
                s += (chance (0.2) ? blank() : std::string()) + render (child, false);

            // The fixed text holds a named reference and a numeric reference.
            if (withText)
                s += "text &amp; more &#233;";

            return s + "</" + e.tag + (chance (0.9) ? ">" : " >");
        }
    };

    struct AimTally
    {
        int accepted = 0, refused = 0;
    };

    /** Screens the documents and checks each verdict against the rule; counts the verdicts per aim. */
    void checkVerdicts (std::uint32_t seed, const StateXmlLimits& limits, int documentsPerAim)
    {
        GrammarGenerator generator (seed, limits);
        std::vector<AimTally> tallies (GrammarGenerator::numAims);
        int mismatches = 0;

        for (int i = 0; i < documentsPerAim; ++i)
        {
            for (int aim = 0; aim < GrammarGenerator::numAims; ++aim)
            {
                // All aims are taken in turn within each round, so every aim gets the same number
                // of documents.
                const auto doc = generator.next ((GrammarGenerator::Aim) aim);
                const auto shape = StateXmlScreen::screen (doc.data(), doc.size(), limits);
                // JUCE parses the same bytes in this process. An ASSERT that fails here ends
                // checkVerdicts at once.
                const auto xml = juce::parseXML (juce::String::fromUTF8 (doc.data(), (int) doc.size()));
                ASSERT_NE (xml, nullptr) << "the generator wrote what JUCE cannot read:\n" << doc.substr (0, 400);

                auto& tally = tallies[(size_t) aim];
                // The conditional gives a reference to one of the two counters, and that counter
                // is raised.
                ++(shape.has_value() ? tally.accepted : tally.refused);

                const bool expected = ruleAccepts (*xml, doc.size(), limits);

                // Beyond a matching verdict, an accepted document must also have the shape that
                // the parser read.
                if (shape.has_value() != expected || (shape.has_value() && *shape != shapeOf (*xml)))
                    if (++mismatches <= 5)
                        ADD_FAILURE() << "aim " << aim << ": the screen " << (shape.has_value() ? "accepts" : "refuses")
                                      << " what the rule " << (expected ? "accepts" : "refuses") << " (" << doc.size()
                                      << " bytes):\n" << doc.substr (0, 400) << (doc.size() > 400 ? "..." : "");
            }
        }

        // Every aim must land on both sides of the screen for the property to say much.
        for (int aim = 0; aim < GrammarGenerator::numAims; ++aim)
        {
            // Every aim needs both acceptances and refusals, which shows that its documents land
            // on both sides of the limit it targets.
            EXPECT_GT (tallies[(size_t) aim].accepted, 0) << "aim " << aim;
            EXPECT_GT (tallies[(size_t) aim].refused, 0) << "aim " << aim;
        }

        std::cout << "seed " << seed << ", limits of " << limits.maxTextBytes << " bytes: " << mismatches
                  << " verdicts against the rule among " << documentsPerAim * GrammarGenerator::numAims << " documents\n";
    }
} // namespace

TEST (StateXmlScreenProperty, LimitsAndRepeatedAttributesDecideTheVerdictAsTheRuleSays)
{
    // Small limits, so that many documents cross them; then the plug-in's own, on fewer.
    StateXmlLimits small;
    // Small limits let most documents be built near a limit and cross it cheaply.
    small.maxTextBytes = 1500;
    small.maxElementDepth = 4;
    small.maxElements = 10;
    small.maxAttributesPerElement = 4;
    small.maxDistinctNames = 14;
    small.maxAttributeValueLength = 6;

    checkVerdicts (20250612, small, 2000);
    // The plug-in's own limits need much larger documents, so each aim gets only 12.
    checkVerdicts (20250613, StateXmlLimits(), 12);
}

int main (int argc, char** argv)
{
    // Child mode needs exactly these two arguments in this order. strchr finds the first '=', so
    // each path is everything after it.
    if (argc == 3 && juce::String (argv[1]).startsWith ("--parse-documents=") && juce::String (argv[2]).startsWith ("--progress="))
        return parseDocuments (std::strchr (argv[1], '=') + 1, std::strchr (argv[2], '=') + 1);

    // A normal test run. Google Test owns the environment from here on. The child mode above
    // returns before this point, so the child parses without JUCE's initialiser or a temporary
    // home.
    testing::InitGoogleTest (&argc, argv);
    [[maybe_unused]] auto* const juceEnvironment = testing::AddGlobalTestEnvironment (new ProcessorTest::JuceEnvironment());
    return RUN_ALL_TESTS();
}
