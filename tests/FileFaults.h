#pragma once

// Faults of the file system for tests: a folder of their own, a write limit that fails writes
// part-way as a full disk does, and special files in place of ours.

#include <juce_core/juce_core.h>

#include <csignal>
#include <sched.h>
#include <sys/mount.h>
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

// A real file system of a few pages, mounted over `at` in a mount namespace of the calling thread's
// own so that nothing else sees it; only root can make one (mounted() is false elsewhere).
class SmallFileSystem
{
public:
    explicit SmallFileSystem(const juce::File& at) : path(at.getFullPathName())
    {
        mountedOk = geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
                    mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                    mount("tmpfs", path.toRawUTF8(), "tmpfs", 0, "size=64k") == 0;
    }
    ~SmallFileSystem()
    {
        if (mountedOk)
            umount2(path.toRawUTF8(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return mountedOk; }

    // Takes every free byte, as a full disk has none.
    void fill() const
    {
        juce::FileOutputStream filler(juce::File(path).getChildFile("filler"));
        const juce::MemoryBlock page(4096, true);
        while (filler.write(page.getData(), page.getSize()) && filler.getStatus().wasOk())
            filler.flush();
    }

    bool makeReadOnly() const
    {
        juce::File(path).getChildFile("filler").deleteFile();
        return mount(nullptr, path.toRawUTF8(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    juce::String path;
    bool mountedOk = false;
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
