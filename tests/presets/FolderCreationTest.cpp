// Creating folders that others may create at the same moment.
#include "FolderCreation.h"
#include "ScopedTestHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace
{
/** Calls task(i) on `count` threads at once: each waits at a gate until all have started, so
    that they reach the file system together. */
void runTogether (int count, const std::function<void (int)>& task)
{
    // waiting counts the threads that have reached the gate, and open releases them all at once.
    std::atomic<int> waiting{0};
    std::atomic<bool> open{false};
    std::vector<std::thread> threads;

    for (int i = 0; i < count; ++i)
        threads.emplace_back (
            [&, i]
            {
                ++waiting;

                // Spins with yield rather than blocking, so each thread starts its task as soon as
                // open turns true.
                while (!open.load())
                    std::this_thread::yield();

                task (i);
            });

    // The gate opens only once every thread has started, so none can finish its task before the
    // last one exists.
    while (waiting.load() < count)
        std::this_thread::yield();

    open = true;

    for (auto& thread : threads)
        thread.join();
}

constexpr int threadCount = 8;

class FolderCreationTest : public ::testing::Test
{
protected:
    juce::File scratch() const { return home.getFolder().getChildFile ("scratch"); }

    ScopedTestHome home;
};

TEST_F (FolderCreationTest, MakesWhatIsMissingAndRefusesWhatIsNoFolder)
{
    ASSERT_TRUE (scratch().getChildFile ("existing").createDirectory());
    ASSERT_TRUE (scratch().getChildFile ("a file").replaceWithText ("x"));
    // createSymbolicLink is called on the target: "link to folder" points at "existing", and "link
    // to file" at "a file".
    ASSERT_TRUE (
        scratch().getChildFile ("existing").createSymbolicLink (scratch().getChildFile ("link to folder"), true));
    ASSERT_TRUE (scratch().getChildFile ("a file").createSymbolicLink (scratch().getChildFile ("link to file"), true));

    struct Case
    {
        const char* path;
        bool succeeds;
        const char* pathInMessage; // the path the failure names
    };

    // A link to a folder counts as a folder. A file, or a link to a file, anywhere on the path
    // makes the call fail. The message then starts with the path of that first non-folder and a
    // colon, not with the requested path.
    const Case cases[] = {
        {"existing", true, ""},
        {"new", true, ""},
        {"new/deeper/and deeper", true, ""},
        {"existing/new", true, ""},
        {"link to folder", true, ""},
        {"link to folder/new", true, ""},
        {"a file", false, "a file"},
        {"a file/new", false, "a file"},
        {"link to file", false, "link to file"},
        {"link to file/new/deeper", false, "link to file"},
    };

    for (const auto& c : cases)
    {
        const auto folder = scratch().getChildFile (c.path);
        const auto result = FolderCreation::createFolder (folder);

        EXPECT_EQ (result.wasOk(), c.succeeds) << c.path << ": " << result.getErrorMessage();
        EXPECT_EQ (folder.isDirectory(), c.succeeds) << c.path;

        if (!c.succeeds)
        {
            EXPECT_TRUE (
                result.getErrorMessage().startsWith (scratch().getChildFile (c.pathInMessage).getFullPathName() + ":"))
                << c.path << ": " << result.getErrorMessage();
        }
    }

    // The failed calls leave the blocking file as it was.
    EXPECT_TRUE (scratch().getChildFile ("a file").existsAsFile());
}

TEST_F (FolderCreationTest, ThreadsCreatingTheSameNestedFolderAtOnceAllSucceed)
{
    const auto folder = scratch().getChildFile ("one/two/three/four");

    // Twenty rounds, each starting from a deleted scratch folder, so in every round all eight
    // threads race to create all four levels.
    for (int round = 0; round < 20; ++round)
    {
        ASSERT_TRUE (scratch().deleteRecursively());
        std::vector<juce::Result> results (threadCount, juce::Result::ok());

        // Each thread writes only its own slot of results, so no two threads share an element.
        runTogether (threadCount, [&] (int i) { results[(size_t)i] = FolderCreation::createFolder (folder); });

        for (const auto& result : results)
            ASSERT_TRUE (result.wasOk()) << "round " << round << ": " << result.getErrorMessage();

        ASSERT_TRUE (folder.isDirectory());
    }
}
} // namespace
