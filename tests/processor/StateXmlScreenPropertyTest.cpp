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

#include "ChildProcessChecks.h"
#include "CraftedStates.h"
#include "StateBlobReader.h"
#include "Utf8Validation.h"
#include "XmlTreeShape.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace
{
    using CraftedStates::repeated;

    constexpr int maxDepth = StateBlobReader::maxElementDepth;

    std::optional<StateXmlScreen::Shape> screen (const std::string& text)
    {
        if (! Utf8Validation::isValidUtf8 (reinterpret_cast<const unsigned char*> (text.data()), text.size()))
            return {};

        return StateXmlScreen::screen (text.data(), text.size(), maxDepth);
    }

    //==============================================================================
    // Pieces the documents are made of.

    const std::vector<std::string> validReferences {
        "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&#233;", "&#x1F600;", "&#60;", "&#x3c;", "&#38;",
        "&#1114111;", "&#9;", "&#10;", "&#0000065;", "&#x00003E;", "&#1;"
    };

    const std::vector<std::string> otherReferences {
        "&AMP;", "&amp", "&e;", "&e", "&#;", "&#x;", "&#0;", "&#x110000;", "&#99999999;", "&#xFFFFFFFFF;",
        "&#X41;", "&#1", "&#x<", "&<a>;", "&<a><a><a>;", "&#1</a>;", "&e</a>;", "&#12345678901234;", "& ",
        "&#-1;", "&#x3c", "&lt", "&quot", "&#1114112;", "&#xD800;", "&", "&;", "&#1<a>;"
    };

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

    const std::vector<std::string> declarations {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ", "<?xml version=\"1.0\"?>", "<?xml version='1.0' encoding='utf-8' standalone='no'?>\n",
        "<?xml version=\"2.0\"?>", "<?xml encoding=\"UTF-8\"?>", "<?xml version=\"1.0\" encoding=\"latin1\"?>", "<?xml?>",
        " <?xml version=\"1.0\"?>", "<?xml version=\"1.0\" ?>", "<?xml version = \"1.1\"?>"
    };

    const std::vector<std::string> names { "a", "b", "PARAM", "Parameters", "x:y", "_n.1-2", "A", "a", "r" };
    const std::vector<std::string> otherNames { "1a", "", "a b", "\xc3\xa9", "-a", ".", "a/b", "a\"" };

    //==============================================================================
    class Generator
    {
    public:
        explicit Generator (std::uint32_t seed) : random (seed) {}

        /** A document built from the grammar, with a share of foreign pieces chosen per document. */
        std::string randomDocument()
        {
            hostility = pick (std::vector<double> { 0.0, 0.0, 0.005, 0.02, 0.1, 0.3 });
            budget = 400;
            std::string doc;

            if (chance (0.7))
                doc += chance (0.8) ? declarations[0] : pick (declarations);

            if (chance (0.2))
                doc += pick (std::vector<std::string> { " ", "\n", "\r\n\t" });

            if (hostile())
                doc += foreignPiece();

            doc += element (1);

            if (chance (0.1))
                doc += pick (std::vector<std::string> { " ", "\n", "x", "<r/>", foreignPiece() });

            return doc;
        }

        /** The real state with one to four changes, made where they matter most: in content, in
            attribute values or anywhere. */
        std::string mutated (std::string doc)
        {
            hostility = 0.05;
            budget = 100;

            for (int n = 1 + below (4); --n >= 0;)
            {
                const auto at = position (doc);

                switch (below (7))
                {
                    case 0: doc.insert (at, foreignPiece()); break;
                    case 1: doc.insert (at, pick (chance (0.5) ? validReferences : otherReferences)); break;
                    case 2: doc.erase (at, (size_t) below (20)); break;
                    case 3: if (! doc.empty()) doc[std::min (at, doc.size() - 1)] = pickByte(); break;
                    case 4: doc.insert (at, doc.substr (position (doc), (size_t) below (200))); break;
                    case 5: doc.insert (at, element (1 + below (3))); break;
                    default:
                    {
                        // A run of nested elements around the limit, closed at a later place.
                        const auto levels = maxDepth - 3 + below (6);
                        const auto later = std::max (at, position (doc));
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
            const auto at = real.find ('>', real.find ("<Parameters")) + 1;
            auto doc = real;
            doc.insert (at, opens ? repeated (hidden, levels) : repeated ("<a>" + hidden, levels));
            return doc;
        }

    private:
        std::mt19937 random;
        double hostility = 0.0;
        int budget = 0;

        int below (int n) { return n <= 0 ? 0 : (int) (random() % (std::uint32_t) n); }
        bool chance (double p) { return std::uniform_real_distribution<double> (0.0, 1.0) (random) < p; }
        bool hostile() { return chance (hostility); }

        template <typename T>
        const T& pick (const std::vector<T>& from) { return from[(size_t) below ((int) from.size())]; }

        char pickByte()
        {
            static const char bytes[] = "<>&;\"'/?!#x-[] =\0\xc3\xa9\xff\x01\t";
            return bytes[(size_t) below ((int) sizeof (bytes) - 1)];
        }

        std::string foreignPiece()
        {
            switch (below (4))
            {
                case 0: return pick (otherReferences);
                case 1: return pick (otherConstructs);
                case 2: return repeated ("<a>" + pick (hidingCloses), 1 + below (40));
                default: return repeated (pick (hidingOpens), 1 + below (40));
            }
        }

        /** Somewhere in the document: after a '>' (in content), after a quote (in an attribute
            value) or at any byte. */
        size_t position (const std::string& doc)
        {
            const auto anywhere = (size_t) below ((int) doc.size() + 1);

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
            s += hostile() ? pick (std::vector<std::string> { "", " = ", "==" }) : (chance (0.9) ? "=" : " = ");

            if (! hostile())
                s += quote;

            return s + attributeValue (quote) + quote;
        }

        std::string element (int level)
        {
            --budget;
            const auto tagName = name();
            std::string s = (hostile() ? pick (std::vector<std::string> { "< ", "<<", "<" }) : "<") + tagName;

            for (int n = below (4); --n >= 0;)
                s += (hostile() ? "" : pick (std::vector<std::string> { " ", "  ", "\n", "\t" })) + attribute();

            if (hostile())
                s += foreignPiece();

            if (budget <= 0 || level > maxDepth + 2 || chance (0.3))
                return s + (chance (0.9) ? "/>" : " />");

            s += ">";

            // Now and then a chain of single children, to reach the limit and pass it.
            if (chance (0.15))
            {
                const auto levels = std::max (0, maxDepth - level - 2 + below (5));
                return s + repeated ("<a>", levels) + content (level + levels) + repeated ("</a>", levels) + closingTag (tagName);
            }

            return s + content (level) + closingTag (tagName);
        }

        std::string closingTag (const std::string& tagName)
        {
            if (hostile())
                return pick (std::vector<std::string> { "</b>", "</a junk>", "</>", "", "</" + tagName });

            return "</" + tagName + (chance (0.9) ? ">" : " >");
        }

        std::string content (int level)
        {
            std::string s;

            for (int n = below (5); --n >= 0;)
            {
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
        ProcessorTest::setParameter (processor, "lane1_decay", 42.5f);
        ProcessorTest::setParameter (processor, "tape_hiss", 12.3f);

        if (auto xml = processor.presetManager.createStateXml())
        {
            xml->setAttribute ("currentPreset", juce::String::fromUTF8 ("Tom & Jerry's <\"Loop\"> \xc3\xa9\t\xf0\x9f\x98\x80"));
            processor.presetManager.restoreStateXml (*xml);
        }

        juce::MemoryBlock blob;
        processor.getStateInformation (blob);
        return std::string (StateBlobReader::getTextBytes (blob.getData(), (int) blob.getSize()));
    }

    //==============================================================================
    // The child: parses every document of the file, writing the number of the document it is at
    // to the progress file first, and reports any that parses to something the screen did not see.

    int parseDocuments (const char* documentsPath, const char* progressPath)
    {
        std::ifstream in (documentsPath, std::ios::binary);
        const int progress = ::open (progressPath, O_WRONLY);

        if (! in || progress < 0)
            return 2;

        int failures = 0;

        for (std::uint32_t index = 0;; ++index)
        {
            std::uint32_t size = 0;

            if (! in.read (reinterpret_cast<char*> (&size), sizeof (size)))
                break;

            std::string doc (size, '\0');
            in.read (doc.data(), size);

            if (::pwrite (progress, &index, sizeof (index), 0) != (ssize_t) sizeof (index))
                return 2;

            const auto expected = screen (doc);
            const auto blob = CraftedStates::framed (doc);
            const auto xml = StateBlobReader::readXml (blob.data(), (int) blob.size());

            if (xml == nullptr || ! expected.has_value() || shapeOf (*xml) != *expected)
            {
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
        int generated = 0, accepted = 0, atTheLimit = 0;
    };

    class Documents
    {
    public:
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
    constexpr std::uint32_t seed = 20250611;
    constexpr int documentsPerGenerator = 30000;

    const auto real = realStateText();
    ASSERT_TRUE (screen (real).has_value()) << "the screen refuses the plug-in's own state";

    Documents documents;
    Tally randomTally, mutatedTally, hiddenTally;
    Generator generator (seed);

    for (int i = 0; i < documentsPerGenerator; ++i)
        documents.consider (generator.randomDocument(), randomTally);

    for (int i = 0; i < documentsPerGenerator; ++i)
        documents.consider (generator.mutated (real), mutatedTally);

    for (const auto& hidden : hidingCloses)
        for (const int levels : { 1, maxDepth - 1, maxDepth, maxDepth + 1, 1000, 20000 })
            documents.consider (Generator::withHiddenNesting (real, hidden, levels, false), hiddenTally);

    for (const auto& hidden : hidingOpens)
        for (const int levels : { 1, maxDepth, maxDepth + 1, 1000, 20000 })
            documents.consider (Generator::withHiddenNesting (real, hidden, levels, true), hiddenTally);

    // The generators must reach both sides of the screen, and its limit, for the property to say much.
    for (const auto* tally : { &randomTally, &mutatedTally })
    {
        EXPECT_GT (tally->accepted, tally->generated / 10);
        EXPECT_LT (tally->accepted, tally->generated - tally->generated / 10);
        EXPECT_GT (tally->atTheLimit, 0);
    }

    EXPECT_GT (hiddenTally.accepted, 0) << "references that decode to markup are plain text";

    std::cout << "seed " << seed << ": accepted " << randomTally.accepted << " of " << randomTally.generated
              << " random, " << mutatedTally.accepted << " of " << mutatedTally.generated << " mutated, "
              << hiddenTally.accepted << " of " << hiddenTally.generated << " with hidden nesting\n";

    // Hand the accepted ones to the parser, in a child process with a time limit.
    const juce::TemporaryFile documentsFile, progressFile;
    {
        juce::FileOutputStream out (documentsFile.getFile());
        ASSERT_TRUE (out.openedOk());

        for (const auto& doc : documents.accepted)
        {
            out.writeInt ((int) doc.size());
            out.write (doc.data(), doc.size());
        }
    }
    ASSERT_TRUE (progressFile.getFile().replaceWithData ("\0\0\0\0", 4));

    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    const auto outcome = ChildProcessChecks::run ({ executable.toStdString(),
                                                    "--parse-documents=" + documentsFile.getFile().getFullPathName().toStdString(),
                                                    "--progress=" + progressFile.getFile().getFullPathName().toStdString() },
                                                  std::chrono::seconds (60));

    if (! outcome.succeeded())
    {
        juce::MemoryBlock progress;
        progressFile.getFile().loadFileAsData (progress);
        const auto index = progress.getSize() >= 4 ? (size_t) juce::ByteOrder::littleEndianInt (progress.getData()) : 0;
        const auto doc = index < documents.accepted.size() ? documents.accepted[index] : std::string();

        FAIL() << "the parser child " << outcome.describe() << "; it was at document " << index << " of "
               << documents.accepted.size() << " (" << doc.size() << " bytes):\n"
               << doc.substr (0, 400) << (doc.size() > 400 ? "..." : "");
    }
}

int main (int argc, char** argv)
{
    if (argc == 3 && juce::String (argv[1]).startsWith ("--parse-documents=") && juce::String (argv[2]).startsWith ("--progress="))
        return parseDocuments (std::strchr (argv[1], '=') + 1, std::strchr (argv[2], '=') + 1);

    testing::InitGoogleTest (&argc, argv);
    [[maybe_unused]] auto* const juceEnvironment = testing::AddGlobalTestEnvironment (new ProcessorTest::JuceEnvironment());
    return RUN_ALL_TESTS();
}
