// Hostile documents through every reader as a host meets them: on a thread with a host's small
// stack, from files really written, with the processor's state compared before and after.

#include "FileFaults.h"
#include "LibraryPanel.h"
#include "Processor.h"
#include "Xml.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/resource.h>

namespace
{
using nimbra::test::TemporaryFolder;

// Hosts load sessions and files on threads with far less stack than a program's main thread.
constexpr std::size_t hostStackBytes = 256 * 1024;

void onHostThread(std::function<void()> work)
{
    struct Worker : juce::Thread
    {
        explicit Worker(std::function<void()> w) : juce::Thread("host", hostStackBytes), work(std::move(w)) {}
        void run() override { work(); }
        std::function<void()> work;
    } worker(std::move(work));
    ASSERT_TRUE(worker.startThread());
    worker.waitForThreadToExit(-1);
}

struct Reader
{
    const char* what;
    const char* extension;
    std::size_t limit;
    std::function<bool(NimbraProcessor&, const juce::File&)> write, read;
};

const std::array<Reader, 3>& readers()
{
    static const std::array<Reader, 3> all{{
        {"sound", ".rq58", static_cast<std::size_t>(NimbraProcessor::maxSoundFileBytes),
         [](NimbraProcessor& p, const juce::File& f) { return p.writePatch(f); },
         [](NimbraProcessor& p, const juce::File& f) { return p.readPatch(f); }},
        {"chord bank", ".rq58bank", static_cast<std::size_t>(nimbra::Harmony::maxBankBytes),
         [](NimbraProcessor& p, const juce::File& f) { return p.harmony.writeBank(f); },
         [](NimbraProcessor& p, const juce::File& f) { return p.harmony.readBank(f); }},
        {"pattern", ".rq58seq", nimbra::Sequence::maxFileBytes,
         [](NimbraProcessor& p, const juce::File& f) { return p.sequence.write(f); },
         [](NimbraProcessor& p, const juce::File& f) { return p.sequence.read(f); }},
    }};
    return all;
}

void setPlain(NimbraProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.tree.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

// A processor away from its defaults in everything the readers load.
void changeSomething(NimbraProcessor& processor)
{
    setPlain(processor, "cutoff", 5123.0f);
    setPlain(processor, "chordGap5", 1.25f);
    setPlain(processor, "seqTempo", 97.0f);
}

std::string stateOf(NimbraProcessor& processor)
{
    return processor.snapshot().toXmlString().toStdString();
}

// A document of ours with a chain of `depth` elements added as the root's last child: closed
// where it is short, unclosed where only its depth matters.
std::string withChain(const std::string& document, int depth)
{
    const auto rootEnd = document.rfind("</");
    std::string chain;
    for (int i = 0; i < depth; ++i)
        chain += "<a>";
    if (depth <= 100)
        for (int i = 0; i < depth; ++i)
            chain += "</a>";
    return document.substr(0, rootEnd) + chain + document.substr(rootEnd);
}

std::string textOf(const juce::File& file)
{
    return file.loadFileAsString().toStdString();
}

void store(const juce::File& file, const std::string& text)
{
    ASSERT_TRUE(file.replaceWithData(text.data(), text.size()));
}

// The framework's binary form of a state chunk around any text.
juce::MemoryBlock chunkOf(const std::string& text)
{
    juce::MemoryOutputStream chunk;
    chunk.writeInt(0x21324356);
    chunk.writeInt(static_cast<int>(text.size()));
    chunk.write(text.data(), text.size());
    chunk.writeByte(0);
    return chunk.getMemoryBlock();
}

constexpr std::array<int, 4> depths{nimbra::maxNesting + 1, 100, 20000, 300000};

// Every writer of our files: the readers' and the MIDI export.
std::vector<Reader> writers()
{
    auto all = std::vector<Reader>(readers().begin(), readers().end());
    all.push_back({"MIDI export",
                   ".mid",
                   0,
                   [](NimbraProcessor& p, const juce::File& f) { return p.sequence.exportMidi(f); },
                   {}});
    return all;
}

long peakResidentKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
} // namespace

TEST(HostileFiles, DeepNestingIsRefusedByEveryReaderAndChangesNothing)
{
    TemporaryFolder temp;
    NimbraProcessor author, reader;
    changeSomething(author);
    const auto before = stateOf(reader);
    for (const auto& r : readers())
    {
        const auto good = temp.folder.getChildFile(juce::String("good") + r.extension);
        ASSERT_TRUE(r.write(author, good)) << r.what;
        for (const int depth : depths)
        {
            const auto text = withChain(textOf(good), depth);
            if (text.size() > r.limit)
                continue;
            const auto file = temp.folder.getChildFile(juce::String(depth) + r.extension);
            store(file, text);
            bool read = true;
            onHostThread([&] { read = r.read(reader, file); });
            EXPECT_FALSE(read) << r.what << " nested " << depth << " deep";
            EXPECT_TRUE(stateOf(reader) == before) << r.what << " nested " << depth << " deep";
        }
    }

    juce::MemoryBlock saved;
    author.getStateInformation(saved);
    const auto session = nimbra::parseXmlChunk(saved.getData(), saved.getSize())->toString().toStdString();
    for (const int depth : depths)
    {
        const auto chunk = chunkOf(withChain(session, depth));
        onHostThread([&] { reader.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize())); });
        EXPECT_TRUE(stateOf(reader) == before) << "session state nested " << depth << " deep";
    }
}

TEST(HostileFiles, EveryReaderTakesAByteOrderMark)
{
    TemporaryFolder temp;
    NimbraProcessor author;
    changeSomething(author);
    for (const auto& r : readers())
    {
        const auto file = temp.folder.getChildFile(juce::String("marked") + r.extension);
        ASSERT_TRUE(r.write(author, file)) << r.what;
        NimbraProcessor plain, marked;
        ASSERT_TRUE(r.read(plain, file)) << r.what;
        store(file, "\xEF\xBB\xBF" + textOf(file));
        EXPECT_TRUE(r.read(marked, file)) << r.what;
        EXPECT_TRUE(stateOf(marked) == stateOf(plain)) << r.what;
    }
}

// Files that report no size and never end, or never open: each reader refuses them at once,
// with its memory bounded by its format's limit. A link to a real file still reads.
TEST(HostileFiles, DevicesPipesAndEndlessFilesAreRefusedWithoutWaiting)
{
    TemporaryFolder temp;
    NimbraProcessor author, reader;
    changeSomething(author);
    const auto before = stateOf(reader);
    auto all = std::vector<Reader>(readers().begin(), readers().end());
    all.push_back({"favourite marker", ".star", 16,
                   [](NimbraProcessor&, const juce::File& f) { return f.replaceWithText("1"); },
                   [](NimbraProcessor&, const juce::File& f) { return LibraryPanel::readStar(f); }});

    const auto linkTo = [](const char* target)
    { return [target](const juce::File& f) { return nimbra::test::makeLink(target, f); }; };
    const std::array<std::pair<const char*, std::function<bool(const juce::File&)>>, 4> specials{{
        {"a link to /dev/zero", linkTo("/dev/zero")},
        {"a link to /dev/urandom", linkTo("/dev/urandom")},
        // A kernel file that reports 0 bytes and holds gigabytes.
        {"a link to /proc/self/pagemap", linkTo("/proc/self/pagemap")},
        {"a named pipe", nimbra::test::makeFifo},
    }};
    const auto peakBefore = peakResidentKilobytes();
    for (const auto& r : all)
    {
        for (const auto& [what, make] : specials)
        {
            const auto file = temp.folder.getChildFile(juce::File::createLegalFileName(what) + r.extension);
            ASSERT_TRUE(make(file)) << what;
            EXPECT_FALSE(r.read(reader, file)) << r.what << ", " << what;
        }
        const auto real = temp.folder.getChildFile(juce::String("real") + r.extension);
        const auto linked = temp.folder.getChildFile(juce::String("linked") + r.extension);
        ASSERT_TRUE(r.write(author, real) && nimbra::test::makeLink(real.getFullPathName(), linked))
            << r.what;
        NimbraProcessor fresh;
        EXPECT_TRUE(r.read(fresh, linked)) << r.what << " through a link";
    }
    EXPECT_TRUE(stateOf(reader) == before);
    EXPECT_LT(peakResidentKilobytes() - peakBefore, 64 * 1024);

    // A pipe where the drag clip of this pattern would go: the clip is written beside it.
    const auto clips = temp.folder.getChildFile("MIDI Clips");
    const juce::File clip(author.sequence.makeDragClip(clips));
    ASSERT_TRUE(clip.deleteFile() && nimbra::test::makeFifo(clip));
    const juce::File beside(author.sequence.makeDragClip(clips));
    EXPECT_TRUE(beside.existsAsFile() && beside != clip) << beside.getFullPathName();
}

// A folder where a file is to be saved is never replaced, empty or not.
TEST(HostileFiles, SavingOverAFolderIsRefusedAndKeepsTheFolder)
{
    TemporaryFolder temp;
    NimbraProcessor author;
    for (const auto& w : writers())
        for (const bool empty : {true, false})
        {
            const auto folder =
                temp.folder.getChildFile(juce::String(empty ? "empty " : "full ") + w.what + w.extension);
            ASSERT_TRUE(folder.createDirectory());
            if (!empty)
            {
                ASSERT_TRUE(folder.getChildFile("inside").replaceWithText("kept"));
            }
            EXPECT_FALSE(w.write(author, folder)) << folder.getFileName();
            EXPECT_TRUE(folder.isDirectory()) << folder.getFileName();
            EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), empty ? 0 : 1)
                << folder.getFileName();
        }
}

// Every writer on a real full, then read-only file system (where the tests may mount one): each
// save is refused and the old file kept byte for byte, with no temporary copy left.
TEST(HostileFiles, FullAndReadOnlyFileSystemsKeepEveryOldFile)
{
    TemporaryFolder temp;
    const nimbra::test::SmallFileSystem disk(temp.folder);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small file system needs root";
    NimbraProcessor first, second;
    changeSomething(second);
    const auto all = writers();
    std::vector<juce::MemoryBlock> saved(all.size());
    const auto fileOf = [&temp](const Reader& w)
    { return temp.folder.getChildFile(juce::String("saved") + w.extension); };
    for (size_t i = 0; i < all.size(); ++i)
        ASSERT_TRUE(all[i].write(first, fileOf(all[i])) && fileOf(all[i]).loadFileAsData(saved[i]))
            << all[i].what;

    const auto saveAgain = [&](const char* fault)
    {
        for (size_t i = 0; i < all.size(); ++i)
        {
            EXPECT_FALSE(all[i].write(second, fileOf(all[i]))) << all[i].what << " on " << fault;
            juce::MemoryBlock now;
            fileOf(all[i]).loadFileAsData(now);
            EXPECT_TRUE(now == saved[i]) << all[i].what << " on " << fault;
        }
    };
    disk.fill();
    saveAgain("a full file system");
    ASSERT_TRUE(disk.makeReadOnly());
    saveAgain("a read-only file system");
    EXPECT_EQ(temp.folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories),
              static_cast<int>(all.size()));
}
