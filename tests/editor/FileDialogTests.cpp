// File dialogs answered the way a user would, but held by the test: an answer that arrives
// after the editor (and its panels) closed must do nothing, while the same answer to an open
// editor is carried out.

#include "EditorFixture.h"
#include "PanelTests.h"

#include <vector>

namespace
{
using FileDialog = NimbraEditor::FileDialog;

// Takes every request of one editor's dialogs and its answer instead of opening a dialog.
struct HeldDialogs
{
    explicit HeldDialogs(NimbraEditor& editor)
    {
        EditorProbe::fileDialog(editor).intercept =
            [this](const FileDialog::Request& request, FileDialog::Answer answer)
        {
            requests.push_back(request);
            answers.push_back(std::move(answer));
        };
    }

    std::vector<FileDialog::Request> requests;
    std::vector<FileDialog::Answer> answers;
};

juce::MemoryBlock state(NimbraProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

// One dialog of the editor: the button that opens it, where it lives, the file it is answered
// with, and whether that file exists once the answer was carried out.
struct Case
{
    const char* button;
    enum Owner
    {
        editor,
        chords,
        steps
    } owner;
    bool save;
    const char* file;
};

const std::vector<Case> cases{{"Open", Case::editor, false, "Sounds/Other.rq58"},
                              {"Save as", Case::editor, true, "Out/Sound.rq58"},
                              {"Open bank", Case::chords, false, "Banks/Other.rq58bank"},
                              {"Save bank", Case::chords, true, "Out/Bank.rq58bank"},
                              {"Open", Case::steps, false, "Patterns/Other.rq58seq"},
                              {"Save", Case::steps, true, "Out/Pattern.rq58seq"},
                              {"MIDI...", Case::steps, true, "Out/Clip.mid"}};

juce::Button& buttonOf(NimbraEditor& e, const Case& c)
{
    if (c.owner == Case::editor)
        return EditorProbe::button(e, c.button);
    juce::Component& panel = c.owner == Case::chords ? static_cast<juce::Component&>(EditorProbe::harmony(e))
                                                     : EditorProbe::sequence(e);
    return *panels::findButton(panel, c.button);
}

// Files to open that differ from the state of a fresh processor in sound, pads and steps.
void writeOtherFiles(const juce::File& root)
{
    NimbraProcessor other;
    other.factory(7);
    other.harmony.setPad(true, 1, 5);
    other.sequence.load(3);
    for (const auto* folder : {"Sounds", "Banks", "Patterns", "Out"})
        root.getChildFile(folder).createDirectory();
    ASSERT_TRUE(other.writePatch(root.getChildFile("Sounds/Other.rq58")));
    ASSERT_TRUE(other.harmony.writeBank(root.getChildFile("Banks/Other.rq58bank")));
    ASSERT_TRUE(other.sequence.write(root.getChildFile("Patterns/Other.rq58seq")));
}
} // namespace

TEST(FileDialogs, AnswerAfterTheEditorClosedOrCancelledDoesNothingWhileAnOpenEditorCarriesItOut)
{
    clearUserFolders();
    const auto root = testHome().getChildFile("dialog answers");
    root.deleteRecursively();
    writeOtherFiles(root);
    enum Answer
    {
        chosen,
        chosenAfterClosing,
        cancelled
    };
    for (const auto answer : {chosen, chosenAfterClosing, cancelled})
        for (const auto& c : cases)
        {
            static constexpr const char* how[]{", answered", ", answered after closing", ", cancelled"};
            SCOPED_TRACE(juce::String(c.button) + how[answer]);
            const auto file = root.getChildFile(c.file);
            if (c.save)
                file.deleteFile();
            EditorHarness h;
            HeldDialogs dialogs(*h.editor);
            const auto before = state(h.processor);
            buttonOf(*h.editor, c).triggerClick();
            panels::pump(30);
            ASSERT_EQ(dialogs.answers.size(), 1u);
            EXPECT_EQ(dialogs.requests[0].save, c.save);
            if (answer == chosenAfterClosing)
                h.editor.reset();
            dialogs.answers[0](answer == cancelled ? juce::File() : file);
            panels::pump(30);
            const bool done = answer == chosen;
            if (c.save)
            {
                EXPECT_EQ(file.existsAsFile(), done);
            }
            if (done && !c.save)
            {
                EXPECT_NE(state(h.processor), before) << "the opened file is loaded";
            }
            if (!done)
            {
                EXPECT_EQ(state(h.processor), before);
            }
            if (h.editor != nullptr && !done)
            {
                EXPECT_TRUE(EditorProbe::status(*h.editor).isEmpty());
            }
        }
    root.deleteRecursively();
}
