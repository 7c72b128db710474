#include "BrindlowPresetManager.h"

#include "FolderCreation.h"
#include "NumberText.h"
#include "PresetFileAccess.h"
#include "PresetJsonScreen.h"
#include "Utf8Validation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

namespace
{
const juce::String logPrefix{"[PresetManager] "};
const juce::String defaultPresetName{"Default"};
const juce::String presetExtension{BrindlowPresetManager::fileExtension.data()};
const juce::Identifier currentPresetAttribute{"currentPreset"};

void log (const juce::String& message)
{
    juce::Logger::writeToLog (logPrefix + message);
}

/** A preset file's object, or why there is none. */
struct PresetFileContent
{
    juce::var preset;
    PresetFileProblem problem = PresetFileProblem::none;
};

/** Reads a preset file as UTF-8 text (a leading byte-order mark is dropped) and parses it. Only
    a JSON object is taken. Anything but a regular file (a device, a named pipe), unreadable or
    non-UTF-8 text, a file past the limits (PresetFileLimits), and text that JUCE's parser cannot
    take safely, is refused unparsed, like malformed JSON; each refusal says why. */
PresetFileContent readPresetFile (const juce::File& file)
{
    const PresetFileLimits limits;
    static_assert (PresetFileLimits{}.maxFileBytes <= (size_t)std::numeric_limits<int>::max(),
                   "the text's size is passed on as an int");

    const auto content = PresetFileAccess::readRegularFile (file, limits.maxFileBytes);

    if (content.problem != PresetFileProblem::none)
        return {{}, content.problem};

    if (content.data.getSize() == 0)
        return {{}, PresetFileProblem::empty};

    auto* bytes = static_cast<const unsigned char*> (content.data.getData());
    auto size = content.data.getSize();

    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
    {
        bytes += 3;
        size -= 3;
    }

    if (!Utf8Validation::isValidUtf8 (bytes, size))
        return {{}, PresetFileProblem::notUtf8};

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes), (int)size);

    if (!PresetJsonScreen::isSafeToParse (text, limits))
        return {{}, PresetFileProblem::unsafeToParse};

    // JUCE's reader takes a JSON text to be an object or an array; blank text parses as nothing.
    juce::var preset;

    if (juce::JSON::parse (text, preset).failed() || preset.isVoid())
        return {{}, PresetFileProblem::notJson};

    // An array counts as an object to juce::var, and holds no DynamicObject.
    if (preset.getDynamicObject() == nullptr)
        return {{}, PresetFileProblem::notAnObject};

    return {preset, PresetFileProblem::none};
}

/** A hidden file beside the target that is not in use yet, named "." and hexadecimal digits. Its
    name is never longer than the target's, so that every preset whose own file name fits can be
    written; and it never ends in ".json": a save cut short by a crash leaves it behind, where it
    must neither list as a preset nor count as a factory file, which would stop the factory presets
    from being written again. An empty File when no free name turns up. */
juce::File temporaryFileFor (const juce::File& target)
{
    // Even the shortest preset file name, "x.json", leaves five digits: a million names.
    constexpr size_t maxTemporaryNameBytes = 16;
    constexpr int maxAttempts = 1000;

    const auto nameBytes = juce::jmin (maxTemporaryNameBytes, std::strlen (target.getFileName().toRawUTF8()));
    auto& random = juce::Random::getSystemRandom();

    for (int attempt = 0; attempt < maxAttempts; ++attempt)
    {
        juce::String name (".");

        while ((size_t)name.length() < nameBytes)
            name << juce::String::toHexString (random.nextInt (16));

        const auto candidate = target.getSiblingFile (name);

        if (!candidate.exists())
            return candidate;
    }

    return {};
}

/** Text is written to a hidden temporary file beside the target, which then replaces the
    target, so a failed or short write (a full disk, say) never leaves a damaged preset behind.
    The temporary file is deleted whenever it has not replaced the target. */
bool writeTextReplacing (const juce::File& target, const juce::String& text)
{
    const auto temporaryFile = temporaryFileFor (target);

    if (temporaryFile == juce::File())
        return false;

    juce::TemporaryFile temporary (target, temporaryFile);

    {
        // With no buffer every write reaches the file at once, so its result is the real outcome.
        juce::FileOutputStream out (temporary.getFile(), 0);

        if (out.failedToOpen())
            return false;

        const auto* utf8 = text.toRawUTF8();
        const auto numBytes = text.getNumBytesAsUTF8();

        if (numBytes > 0 && !out.write (utf8, numBytes))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}

juce::String toJsonText (const juce::var& object)
{
    return juce::JSON::toString (
        object, juce::JSON::FormatOptions{}.withSpacing (juce::JSON::Spacing::singleLine).withMaxDecimalPlaces (15));
}

/** The preset file of that name directly inside a folder. The path is put together by hand
    because File::getChildFile would treat a name beginning with "~" as a path of its own. */
juce::File presetFileIn (const juce::File& folder, const juce::String& name)
{
    return juce::File (folder.getFullPathName() + juce::File::getSeparatorString() + name + presetExtension);
}

/** The members of a preset file, in the order they are written. */
juce::var makePresetObject (std::unique_ptr<juce::DynamicObject> parameters, const juce::String& pluginName,
                            bool isFactory)
{
    auto preset = std::make_unique<juce::DynamicObject>();
    preset->setProperty ("parameters", juce::var (parameters.release()));
    preset->setProperty ("version", "1.0.0");
    preset->setProperty ("plugin", pluginName);

    if (isFactory)
        preset->setProperty ("factory", true);

    return juce::var (preset.release());
}

/** The entries of a preset folder that a load by name could take: those whose file name is a
    usable name followed by ".json", byte for byte, and that are no folder. A file copied in from
    elsewhere whose name cannot name a preset ("Bass: Deep.json", "Upper.JSON", bytes that are no
    UTF-8) could be neither loaded nor stepped past. */
std::vector<PresetFileAccess::NamedEntry> findPresetEntries (const juce::File& folder)
{
    auto entries = PresetFileAccess::findNamedEntries (folder, BrindlowPresetManager::fileExtension);

    entries.erase (std::remove_if (entries.begin(), entries.end(),
                                   [] (const PresetFileAccess::NamedEntry& entry) {
                                       return entry.kind == PresetFileAccess::EntryKind::folder ||
                                              !BrindlowPresetManager::isUsableName (entry.name);
                                   }),
                   entries.end());
    return entries;
}

/** How a refused name shows in a log line. */
juce::String describe (BrindlowPresetManager::NameProblem problem)
{
    using Problem = BrindlowPresetManager::NameProblem;

    switch (problem)
    {
    case Problem::none:
        break;
    case Problem::empty:
        return "is empty";
    case Problem::slash:
        return "holds a slash";
    case Problem::backslash:
        return "holds a backslash";
    case Problem::colon:
        return "holds a colon";
    case Problem::notUtf8:
        return "is not valid UTF-8";
    case Problem::controlCharacter:
        return "holds a control character";
    case Problem::tooLong:
        return "is longer than " + juce::String ((int)BrindlowPresetManager::maxNameBytes) + " bytes";
    }

    return {};
}

/** How a refused preset file shows in a log line. */
juce::String describe (PresetFileProblem problem)
{
    switch (problem)
    {
    case PresetFileProblem::none:
        break;
    case PresetFileProblem::notRegularFile:
        return "is not a regular file";
    case PresetFileProblem::tooLarge:
        return "is larger than " + juce::String ((juce::int64)PresetFileLimits{}.maxFileBytes) + " bytes";
    case PresetFileProblem::unreadable:
        return "cannot be read";
    case PresetFileProblem::empty:
        return "is empty";
    case PresetFileProblem::notUtf8:
        return "is not UTF-8 text";
    case PresetFileProblem::unsafeToParse:
        return "is past the limits of safe JSON parsing";
    case PresetFileProblem::notJson:
        return "holds no JSON";
    case PresetFileProblem::notAnObject:
        return "holds JSON that is no object";
    }

    return {};
}
} // namespace

//==============================================================================
BrindlowPresetManager::BrindlowPresetManager (juce::AudioProcessorValueTreeState& parameterTree,
                                              const juce::String& name)
    : apvts (parameterTree), pluginName (name)
{
}

BrindlowPresetManager::~BrindlowPresetManager() = default;

//==============================================================================
juce::File BrindlowPresetManager::getPresetsDirectory() const
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
        .getChildFile ("Library")
        .getChildFile (pluginName)
        .getChildFile ("Presets");
}

juce::File BrindlowPresetManager::getFactoryDirectory() const
{
    return getPresetsDirectory().getChildFile ("Factory");
}

juce::File BrindlowPresetManager::getUserDirectory() const
{
    return getPresetsDirectory().getChildFile ("User");
}

BrindlowPresetManager::NameProblem BrindlowPresetManager::findNameProblem (const juce::String& name)
{
    if (name.isEmpty())
        return NameProblem::empty;

    if (name.containsChar ('/'))
        return NameProblem::slash;

    if (name.containsChar ('\\'))
        return NameProblem::backslash;

    if (name.containsChar (':'))
        return NameProblem::colon;

    // The bytes as they go to the file system. A juce::String can hold bytes that are no UTF-8,
    // such as a surrogate that JUCE's XML reader makes of a character reference like "&#xD800;",
    // or a file name's own bytes.
    const auto* bytes = reinterpret_cast<const unsigned char*> (name.toRawUTF8());
    const auto numBytes = std::strlen (name.toRawUTF8());

    if (!Utf8Validation::isValidUtf8 (bytes, numBytes))
        return NameProblem::notUtf8;

    if (std::any_of (bytes, bytes + numBytes, [] (unsigned char byte) { return byte < 0x20 || byte == 0x7f; }))
        return NameProblem::controlCharacter;

    return numBytes > maxNameBytes ? NameProblem::tooLong : NameProblem::none;
}

bool BrindlowPresetManager::isFactoryPreset (const juce::String& name) const
{
    return isUsableName (name) && presetFileIn (getFactoryDirectory(), name).existsAsFile();
}

bool BrindlowPresetManager::savePreset (const juce::String& name)
{
    if (!isUsableName (name))
        return false;

    if (isFactoryPreset (name))
    {
        log ("Cannot overwrite factory preset: " + name);
        return false;
    }

    const auto userDirectory = getUserDirectory();
    FolderCreation::createFolder (userDirectory); // a failure shows up as a failed write

    if (!writePresetFile (createPresetObject(), presetFileIn (userDirectory, name)))
        return false;

    setCurrentPresetName (name);
    log ("Preset saved: " + name);
    return true;
}

bool BrindlowPresetManager::loadPreset (const juce::String& name)
{
    // The arrows step on from here even when the load is refused, so that a damaged preset is
    // passed rather than asked for again and again.
    presetNameToStepFrom = name;

    if (!isUsableName (name))
        return false;

    auto file = presetFileIn (getFactoryDirectory(), name);

    if (!file.existsAsFile())
        file = presetFileIn (getUserDirectory(), name);

    if (!file.existsAsFile())
    {
        log ("Preset not found: " + name);
        return false;
    }

    if (const auto problem = applyPresetFile (file); problem != PresetFileProblem::none)
    {
        log ("Cannot load preset whose file " + describe (problem) + ": " + name);
        return false;
    }

    setCurrentPresetName (name);
    log ("Preset loaded: " + name);
    return true;
}

bool BrindlowPresetManager::loadPresetFromFile (const juce::File& file)
{
    const auto path = file.getFullPathName();

    if (path.isEmpty() || !file.existsAsFile())
    {
        log ("File not found: " + path);
        return false;
    }

    // The file's name becomes the current preset name, so it must be one.
    const auto name = file.getFileNameWithoutExtension();

    if (const auto problem = findNameProblem (name); problem != NameProblem::none)
    {
        log ("Cannot load preset file whose name " + describe (problem) + ": " + path);
        return false;
    }

    if (applyPresetFile (file) != PresetFileProblem::none)
    {
        log ("Failed to parse preset file: " + path);
        return false;
    }

    setCurrentPresetName (name);
    log ("Preset loaded from file: " + path);
    return true;
}

bool BrindlowPresetManager::deletePreset (const juce::String& name)
{
    if (!isUsableName (name))
        return false;

    if (isFactoryPreset (name))
    {
        log ("Cannot delete factory preset: " + name);
        return false;
    }

    const auto file = presetFileIn (getUserDirectory(), name);

    if (!file.existsAsFile() || !file.deleteFile())
        return false;

    if (currentPresetName == name)
        setCurrentPresetName (defaultPresetName);

    return true;
}

juce::StringArray BrindlowPresetManager::getPresetList() const
{
    // A name is listed when the file that a load by name takes is a regular file: a factory entry
    // is taken before a user file of the same name (compared exactly, as juce::String compares),
    // even one that is then refused. The names taken are kept in a set: searching the list for
    // each name made listing grow with the square of the number of presets.
    juce::StringArray names;
    std::set<juce::String> takenNames;

    for (const auto& folder : {getFactoryDirectory(), getUserDirectory()})
        for (auto& entry : findPresetEntries (folder))
            if (takenNames.insert (entry.name).second && entry.kind == PresetFileAccess::EntryKind::regularFile)
                names.add (std::move (entry.name));

    names.sort (true);
    return names;
}

juce::String BrindlowPresetManager::getNextPresetName() const
{
    return getNeighbourPresetName (1);
}

juce::String BrindlowPresetManager::getPreviousPresetName() const
{
    return getNeighbourPresetName (-1);
}

juce::String BrindlowPresetManager::getNeighbourPresetName (int step) const
{
    const auto names = getPresetList();

    if (names.isEmpty())
        return currentPresetName;

    // A name asked for that is no longer listed (deleted since, or never there) gives way to the
    // current name. A name that is not in the list either (a preset loaded from elsewhere, or
    // "Default") starts over at the first entry, in both directions.
    auto index = names.indexOf (presetNameToStepFrom);

    if (index < 0)
        index = names.indexOf (currentPresetName);

    if (index < 0)
        return names[0];

    return names[(index + names.size() + step) % names.size()];
}

//==============================================================================
juce::var BrindlowPresetManager::createPresetObject() const
{
    auto parameters = std::make_unique<juce::DynamicObject>();

    for (auto* parameter : apvts.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            parameters->setProperty (ranged->getParameterID(), (double)ranged->getValue());

    return makePresetObject (std::move (parameters), pluginName, false);
}

bool BrindlowPresetManager::applyPresetObject (const juce::var& preset)
{
    auto* object = preset.getDynamicObject();

    if (object == nullptr)
        return false;

    if (auto* parameters = object->getProperty ("parameters").getDynamicObject())
    {
        for (const auto& member : parameters->getProperties())
        {
            auto* parameter = apvts.getParameter (member.name.toString());

            if (parameter == nullptr)
                continue;

            // An entry with no number in it (null, an object, words) is skipped like an unknown
            // ID, so the parameter keeps its value rather than dropping to 0; so is NaN or an
            // infinity, which would pass every range clamp.
            const auto value = NumberText::toFiniteNumber (member.value);

            if (!value.has_value())
                continue;

            // JUCE's bool parameter stores whatever it is given and every parameter reports the
            // given value to the host, so a value outside 0..1 would live on in the host's
            // automation and in the next saved preset.
            parameter->setValueNotifyingHost ((float)juce::jlimit (0.0, 1.0, *value));
        }
    }

    return true;
}

void BrindlowPresetManager::initializeFactoryPresets (const std::vector<FactoryPreset>& factoryPresets)
{
    const auto factoryDirectory = getFactoryDirectory();
    FolderCreation::createFolder (factoryDirectory); // a failure shows up as missing files

    for (const auto& factoryPreset : factoryPresets)
    {
        auto parameters = std::make_unique<juce::DynamicObject>();

        for (const auto& [id, value] : factoryPreset.parameterValues)
            parameters->setProperty (id, (double)value);

        // A file that cannot be written is simply missing afterwards.
        writePresetFile (makePresetObject (std::move (parameters), pluginName, true),
                         presetFileIn (factoryDirectory, factoryPreset.name));
    }

    log ("Factory presets initialized: " + juce::String ((int)factoryPresets.size()));
}

//==============================================================================
std::unique_ptr<juce::XmlElement> BrindlowPresetManager::createStateXml()
{
    auto xml = apvts.copyState().createXml();

    if (xml != nullptr)
        xml->setAttribute (currentPresetAttribute, currentPresetName);

    return xml;
}

std::unique_ptr<juce::XmlElement> BrindlowPresetManager::createOwnStateXml() const
{
    auto xml = std::make_unique<juce::XmlElement> (apvts.state.getType());

    for (auto* parameter : apvts.processor.getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            auto* entry = xml->createNewChildElement ("PARAM");
            entry->setAttribute ("id", ranged->getParameterID());
            entry->setAttribute ("value", (double)ranged->convertFrom0to1 (ranged->getValue()));
        }
    }

    xml->setAttribute (currentPresetAttribute, currentPresetName);
    return xml;
}

void BrindlowPresetManager::restoreStateXml (const juce::XmlElement& xml)
{
    if (xml.hasTagName (apvts.state.getType().toString()))
    {
        auto newState = juce::ValueTree::fromXml (xml);

        // A damaged project can hold "nan", "inf", 1e999 or a number with more digits than any
        // state has (NumberText). The tree would store it as it is and hand it to the audio path;
        // and an entry that is simply dropped is reset to its default by the tree, as every
        // parameter the document lacks is. So such an entry is given the parameter's current
        // value: the parameter keeps it. Such an entry of no parameter is dropped.
        std::vector<juce::ValueTree> entriesKept;
        entriesKept.reserve ((size_t)newState.getNumChildren());

        for (auto entry : newState)
        {
            const auto value = entry.getProperty ("value");

            if (value.isVoid() || std::isfinite (NumberText::toDouble (value)))
            {
                entriesKept.push_back (entry);
            }
            else if (auto* parameter = apvts.getParameter (entry.getProperty ("id").toString()))
            {
                entry.setProperty ("value", parameter->convertFrom0to1 (parameter->getValue()), nullptr);
                entriesKept.push_back (entry);
            }
        }

        // The entries kept are put back in one pass: dropping each from the middle of the list
        // would move all those after it, every time.
        if ((int)entriesKept.size() != newState.getNumChildren())
        {
            newState.removeAllChildren (nullptr);

            for (const auto& entry : entriesKept)
                newState.appendChild (entry, nullptr);
        }

        apvts.replaceState (newState);
    }

    // A project may hold any text as the name. One that could name no preset file (a control
    // character, a surrogate standing alone, a path) is not taken: the current name stays. An
    // empty name stands for none and is taken as it is.
    auto restoredName = defaultPresetName;

    if (xml.hasAttribute (currentPresetAttribute.toString()))
    {
        restoredName = xml.getStringAttribute (currentPresetAttribute);

        if (restoredName.isNotEmpty() && !isUsableName (restoredName))
            restoredName = currentPresetName;
    }

    setCurrentPresetName (restoredName);
}

//==============================================================================
bool BrindlowPresetManager::writePresetFile (const juce::var& preset, const juce::File& target) const
{
    return writeTextReplacing (target, toJsonText (preset));
}

PresetFileProblem BrindlowPresetManager::applyPresetFile (const juce::File& file)
{
    const auto content = readPresetFile (file);

    if (content.problem == PresetFileProblem::none)
        applyPresetObject (content.preset); // an object, which is always applied

    return content.problem;
}

void BrindlowPresetManager::setCurrentPresetName (const juce::String& name)
{
    currentPresetName = name;
    presetNameToStepFrom = name;
}
