#pragma once

// Faults of the file system for tests: a folder of their own, a write limit that fails writes
// part-way as a full disk does, and special files in place of ours.

#include <juce_core/juce_core.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbra::test
{
// A temporary folder removed with the test.
struct TemporaryFolder
{
    TemporaryFolder() { folder.createDirectory(); }
    ~TemporaryFolder() { folder.deleteRecursively(); }
    juce::File folder =
        juce::File::getSpecialLocation(juce::File::tempDirectory)
            .getNonexistentChildFile("nimbra-" + juce::String::toHexString(juce::Random().nextInt64()), "");
};

// Limits the size of any file this process writes, so that a write fails part-way as on a
// full disk; restored when it goes out of scope.
struct FileSizeLimit
{
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limited = saved;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved); }
    rlimit saved{};
};

inline bool makeFifo(const juce::File& file)
{
    return mkfifo(file.getFullPathName().toRawUTF8(), 0600) == 0;
}

inline bool makeLink(const juce::String& target, const juce::File& link)
{
    return symlink(target.toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0;
}
} // namespace nimbra::test
