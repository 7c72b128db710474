#include "PresetFileAccess.h"

#include "Utf8Validation.h"

#include <algorithm>

#if !JUCE_WINDOWS
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace PresetFileAccess
{
#if JUCE_WINDOWS

// Windows keeps devices and pipes out of folders, and its file names are UTF-16 and ignore case,
// as the loader's own look-up then does.
std::vector<NamedEntry> findNamedEntries (const juce::File& folder, std::string_view extension)
{
    std::vector<NamedEntry> entries;
    const juce::String extensionText (extension.data(), extension.size());

    if (!folder.isDirectory())
        return entries;

    for (const auto& entry :
         juce::RangedDirectoryIterator (folder, false, "*" + extensionText, juce::File::findFilesAndDirectories))
    {
        const auto fileName = entry.getFile().getFileName();

        if (fileName.endsWithIgnoreCase (extensionText))
            entries.push_back ({fileName.dropLastCharacters (extensionText.length()),
                                entry.isDirectory() ? EntryKind::folder : EntryKind::regularFile});
    }

    return entries;
}

FileContent readRegularFile (const juce::File& file, size_t maxBytes)
{
    if (!file.existsAsFile())
        return {{}, PresetFileProblem::notRegularFile};

    if (file.getSize() > (juce::int64)maxBytes)
        return {{}, PresetFileProblem::tooLarge};

    juce::FileInputStream in (file);

    if (in.failedToOpen())
        return {{}, PresetFileProblem::unreadable};

    FileContent content;
    in.readIntoMemoryBlock (content.data, (juce::pointer_sized_int)maxBytes + 1);

    if (in.getStatus().failed())
        return {{}, PresetFileProblem::unreadable};

    if (content.data.getSize() > maxBytes)
        return {{}, PresetFileProblem::tooLarge};

    return content;
}

#else

namespace
{
EntryKind kindOf (mode_t mode)
{
    if (S_ISREG (mode))
        return EntryKind::regularFile;

    return S_ISDIR (mode) ? EntryKind::folder : EntryKind::other;
}

EntryKind kindOf (int folderDescriptor, const dirent& entry)
{
    switch (entry.d_type)
    {
    case DT_REG:
        return EntryKind::regularFile;
    case DT_DIR:
        return EntryKind::folder;
    case DT_LNK:
    case DT_UNKNOWN:
    {
        struct stat info
        {
        };
        return ::fstatat (folderDescriptor, entry.d_name, &info, 0) == 0 ? kindOf (info.st_mode) : EntryKind::missing;
    }
    default:
        return EntryKind::other;
    }
}

struct ClosedOnExit
{
    int descriptor;

    ~ClosedOnExit() { ::close (descriptor); }
};
} // namespace

std::vector<NamedEntry> findNamedEntries (const juce::File& folder, std::string_view extension)
{
    std::vector<NamedEntry> entries;
    const auto path = folder.getFullPathName();

    if (path.isEmpty())
        return entries;

    auto* directory = ::opendir (path.toRawUTF8());

    if (directory == nullptr)
        return entries;

    while (const auto* entry = ::readdir (directory))
    {
        // JUCE's own listing decodes each file name, and a name that is no UTF-8 comes out as
        // other text, the name of some other file or of none; so the bytes are looked at here.
        const auto* fileName = entry->d_name;
        const auto length = std::strlen (fileName);

        if (length < extension.size() ||
            std::memcmp (fileName + length - extension.size(), extension.data(), extension.size()) != 0)
            continue;

        const auto nameBytes = length - extension.size();

        if (!Utf8Validation::isValidUtf8 (reinterpret_cast<const unsigned char*> (fileName), nameBytes))
            continue;

        auto name = juce::String::fromUTF8 (fileName, (int)nameBytes);
        const auto* nameUtf8 = name.toRawUTF8();

        if (std::strlen (nameUtf8) != nameBytes || std::memcmp (nameUtf8, fileName, nameBytes) != 0)
            continue;

        const auto kind = kindOf (::dirfd (directory), *entry);

        if (kind != EntryKind::missing)
            entries.push_back ({std::move (name), kind});
    }

    ::closedir (directory);
    return entries;
}

FileContent readRegularFile (const juce::File& file, size_t maxBytes)
{
    const auto path = file.getFullPathName();
    struct stat info
    {
    };

    if (path.isEmpty() || ::stat (path.toRawUTF8(), &info) != 0)
        return {{}, PresetFileProblem::unreadable};

    // A device or a pipe is never opened: opening one can block until a writer comes, or act
    // on the device.
    if (!S_ISREG (info.st_mode))
        return {{}, PresetFileProblem::notRegularFile};

    if ((juce::uint64)info.st_size > maxBytes)
        return {{}, PresetFileProblem::tooLarge};

    // Not blocking, and no terminal taken as this process's own: the entry may have been
    // replaced since it was looked at, and what was opened is what counts.
    const auto descriptor = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (descriptor < 0)
        return {{}, PresetFileProblem::unreadable};

    const ClosedOnExit closer{descriptor};

    if (::fstat (descriptor, &info) != 0)
        return {{}, PresetFileProblem::unreadable};

    if (!S_ISREG (info.st_mode))
        return {{}, PresetFileProblem::notRegularFile};

    // The stated size is a hint only: a file may grow while it is read, and the kernel's own
    // files state 0 and hold any amount.
    const auto limit = maxBytes + 1;
    FileContent content;
    auto& data = content.data;
    data.setSize (std::min (limit, std::max ((size_t)info.st_size + 1, (size_t)4096)));
    size_t size = 0;

    while (size < limit)
    {
        if (size == data.getSize())
            data.setSize (std::min (limit, 2 * size));

        const auto numRead = ::read (descriptor, static_cast<char*> (data.getData()) + size, data.getSize() - size);

        if (numRead == 0)
            break;

        if (numRead < 0)
        {
            if (errno == EINTR)
                continue;

            return {{}, PresetFileProblem::unreadable};
        }

        size += (size_t)numRead;
    }

    if (size > maxBytes)
        return {{}, PresetFileProblem::tooLarge};

    data.setSize (size);
    return content;
}

#endif
} // namespace PresetFileAccess
