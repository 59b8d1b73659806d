/*
 * Exercises the harmony settings through a real parameter tree: their layout, the built-in pad
 * progressions and the reading and writing of chord-bank files. Tests build a small processor,
 * drive it through the harmony object, then compare plain parameter values or the gestures its
 * listener counted. File tests write into a folder that is removed when its guard leaves scope, or
 * read fixtures from the test data directory. Another processor usually reopens what one has
 * written, so nothing left in memory can pass for a value loaded from disk.
 */
#include "BareProcessor.h"
#include "Harmony.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <set>
#include <vector>

#include <sys/resource.h>

using discovery::KeySet;
using nimbra::Harmony;

namespace
{

// The smallest processor that owns a parameter tree with the harmony parameters, as the
// plug-in does, and records the change gestures a host would see.
class Host : public nimbra::test::BareProcessor, private juce::AudioProcessorListener
{
public:
    // Listening starts once both members are built, so the counts hold only what a test does and
    // nothing from construction.
    Host() : tree(*this, nullptr, "MirrowenNimbra", layout()), harmony(tree) { addListener(this); }
    ~Host() override { removeListener(this); }

    // Static because the initializer list calls it while the tree is still being built, before any
    // member could be used.
    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout result;
        result.add(Harmony::group());
        return result;
    }

    struct Gestures
    {
        int begins = 0, changes = 0, ends = 0;
    };
    // Keyed by parameter index and filled on the first callback, so its size is the number of
    // parameters touched and an empty map means that the host heard nothing.
    std::map<int, Gestures> gestures;

    // Every parameter's plain value, in layout order.
    std::vector<float> values() const
    {
        std::vector<float> result;
        // The processor stores normalised values from 0 to 1; converting them back gives choice
        // indices and seconds, which tests can compare directly.
        for (auto* p : getParameters())
            result.push_back(static_cast<juce::RangedAudioParameter*>(p)->convertFrom0to1(p->getValue()));
        return result;
    }

    // The id must exist in the tree, because an unknown one yields a null pointer that is
    // dereferenced here.
    float value(const juce::String& id) const { return tree.getRawParameterValue(id)->load(); }

    // Must stay declared before harmony: members are built in this order, and harmony takes the
    // finished tree.
    juce::AudioProcessorValueTreeState tree;
    Harmony harmony;

private:
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
    {
        ++gestures[index].changes;
    }
    // Pure virtual in the listener interface, so it has to be here even though these tests count
    // nothing from it.
    void audioProcessorChanged(juce::AudioProcessor*,
                               const juce::AudioProcessorListener::ChangeDetails&) override
    {
    }
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        ++gestures[index].begins;
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        ++gestures[index].ends;
    }
};

} // namespace

// ---- Parameters ---------------------------------------------------------------------

TEST(HarmonyLayout, AddsTheThirtyThreeParametersInTheirOrder)
{
    Host host;
    const auto& params = host.getParameters();
    ASSERT_EQ(params.size(), 33);

    // Ten choice ids, seven gaps and sixteen pad values make the 33: indices 0 to 9, 10 to 16 and
    // 17 to 32. Later tests rely on these positions.
    std::vector<juce::String> expected(Harmony::ids.begin(), Harmony::ids.end());
    for (int tone = 2; tone <= 8; ++tone)
        expected.push_back("chordGap" + juce::String(tone));
    for (int pad = 1; pad <= 8; ++pad)
    {
        expected.push_back("padDegree" + juce::String(pad));
        expected.push_back("padShape" + juce::String(pad));
    }
    for (int i = 0; i < params.size(); ++i)
    {
        const auto* p = dynamic_cast<juce::RangedAudioParameter*>(params[i]);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getParameterID(), expected[static_cast<std::size_t>(i)]);
        EXPECT_EQ(p->getVersionHint(), 2) << p->getParameterID();
    }

    const juce::StringArray names{"Play mode",     "Tonic",          "Scale",     "Chord formula",
                                  "Chord tones",   "Voicing",        "Inversion", "Outside scale",
                                  "Keyboard size", "Keyboard octave"};
    const int counts[] = {5, 12, 52, 77, 7, 6, 4, 5, 8, 5};
    const char* defaults[] = {"Single notes", "D",     "Natural Minor / Aeolian", "Major triad",
                              "3 tones",      "Close", "Root position",           "Nearest",
                              "49 keys",      "Centre"};
    for (int i = 0; i < Harmony::numChoices; ++i)
    {
        const auto* p = dynamic_cast<juce::AudioParameterChoice*>(params[i]);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getName(100), names[i]);
        EXPECT_EQ(p->choices.size(), counts[i]) << names[i];
        EXPECT_EQ(p->getCurrentChoiceName(), defaults[i]);
        EXPECT_EQ(p->choices, Harmony::choices(i));
    }
    EXPECT_EQ(Harmony::choices(8)[7], "128 keys");
    EXPECT_EQ(Harmony::choices(1)[10], "Bb");
    // An index just past either end of the ten lists gives an empty list.
    EXPECT_TRUE(Harmony::choices(10).isEmpty());
    EXPECT_TRUE(Harmony::choices(-1).isEmpty());

    for (int tone = 2; tone <= 8; ++tone)
    {
        // Tone 2 is the first with a gap before it, so its gap is parameter 10, right after the
        // ten choices, and tone 8 lands on 16.
        const auto* gap = dynamic_cast<juce::AudioParameterFloat*>(params[8 + tone]);
        ASSERT_NE(gap, nullptr);
        EXPECT_EQ(gap->getName(100), "Gap before tone " + juce::String(tone));
        EXPECT_EQ(gap->getLabel(), "s");
        EXPECT_EQ(gap->range.start, 0.0f);
        EXPECT_EQ(gap->range.end, 30.0f);
        EXPECT_FLOAT_EQ(gap->range.interval, 0.001f);
        EXPECT_EQ(gap->get(), 0.0f);
        EXPECT_NEAR(gap->range.convertFrom0to1(0.5f), 2.0f, 1e-3f); // 2 s at the middle of the travel
    }

    // Degrees count from 0 while their labels count from 1, so index 11 reads "Degree 12". A fresh
    // processor holds these values, which are also row 0 of the progressions.
    const int progression[] = {0, 5, 3, 4, 0, 2, 3, 4};
    for (int pad = 0; pad < 8; ++pad)
    {
        // Degree and shape alternate from index 17: pad 0 uses 17 and 18, pad 7 uses 31 and 32.
        const auto* degree = dynamic_cast<juce::AudioParameterChoice*>(params[17 + 2 * pad]);
        const auto* shape = dynamic_cast<juce::AudioParameterChoice*>(params[18 + 2 * pad]);
        ASSERT_NE(degree, nullptr);
        ASSERT_NE(shape, nullptr);
        const auto number = juce::String(pad + 1);
        EXPECT_EQ(degree->getName(100), "Pad " + number + " degree");
        EXPECT_EQ(shape->getName(100), "Pad " + number + " chord");
        EXPECT_EQ(degree->choices.size(), 12);
        EXPECT_EQ(degree->choices[11], "Degree 12");
        EXPECT_EQ(degree->getIndex(), progression[pad]);
        // One entry more than the 77 chord formulas, because "From scale" takes index 0.
        EXPECT_EQ(shape->choices.size(), 78);
        EXPECT_EQ(shape->choices[0], "From scale");
        EXPECT_EQ(shape->choices[77], "Minor sixth without fifth");
        EXPECT_EQ(shape->getIndex(), 0);
        EXPECT_EQ(Harmony::padId(false, pad), "padDegree" + number);
        EXPECT_EQ(Harmony::padId(true, pad), "padShape" + number);
    }
}

TEST(HarmonyParameters, SettingsHoldEveryParameterAsTheTreeDoes)
{
    Host host;
    auto& h = host.harmony;
    // The last index of each list, such as 51 of 52 scales, except for the keyboard octave, which
    // takes its first.
    const std::array<int, Harmony::numChoices> choices{4, 11, 51, 76, 6, 5, 3, 4, 7, 0};
    for (int i = 0; i < Harmony::numChoices; ++i)
        h.set(i, choices[static_cast<std::size_t>(i)]);
    for (int p = 0; p < Harmony::numPads; ++p)
    {
        // Degrees run down from 11 to 4 and shapes up from 70 to 77, so a mix-up between pads or
        // between the two kinds shows as a wrong number.
        h.setPad(false, p, 11 - p);
        h.setPad(true, p, 70 + p);
    }
    for (int tone = 2; tone <= 8; ++tone)
        h.setGap(tone, 0.25 * tone);

    const auto settings = h.settings();
    for (int i = 0; i < Harmony::numChoices; ++i)
        EXPECT_EQ(settings.choices[static_cast<std::size_t>(i)],
                  host.value(Harmony::ids[static_cast<std::size_t>(i)]))
            << Harmony::ids[static_cast<std::size_t>(i)];
    for (int p = 0; p < Harmony::numPads; ++p)
    {
        EXPECT_EQ(settings.degrees[static_cast<std::size_t>(p)], 11.0f - static_cast<float>(p));
        EXPECT_EQ(settings.shapes[static_cast<std::size_t>(p)], 70.0f + static_cast<float>(p));
    }
    // Gaps are stored from tone 2 on, so tone 8 is found at index 6.
    for (int tone = 2; tone <= 8; ++tone)
        EXPECT_EQ(settings.gaps[static_cast<std::size_t>(tone - 2)], host.value(Harmony::gapId(tone)));
    EXPECT_EQ(settings.choice(Harmony::playMode), Harmony::padBank);
    EXPECT_EQ(h.padName(3), settings.padName(3));

    // Each parameter has a place of its own, and placing the tree's values gives what settings() read.
    nimbra::HarmonySettings placed;
    // A set drops duplicates, so two parameters that shared a place would leave it smaller than
    // numSettings.
    std::set<int> places;
    for (auto* base : host.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(base);
        const int place = Harmony::settingOf(parameter->getParameterID());
        ASSERT_GE(place, 0) << parameter->getParameterID();
        places.insert(place);
        placed.set(place, parameter->convertFrom0to1(parameter->getValue()));
    }
    EXPECT_EQ(places.size(), static_cast<std::size_t>(Harmony::numSettings));
    // Compared with a tolerance because the placed values have gone through the normalised range
    // and back, which can cost the last bits of a float.
    const auto same = [](const auto& a, const auto& b)
    {
        for (std::size_t i = 0; i < a.size(); ++i)
            EXPECT_FLOAT_EQ(a[i], b[i]) << i;
    };
    same(placed.choices, settings.choices);
    same(placed.gaps, settings.gaps);
    same(placed.degrees, settings.degrees);
    same(placed.shapes, settings.shapes);
    // An id that is not a harmony parameter has no place.
    EXPECT_EQ(Harmony::settingOf("cutoff"), -1);
}

// ---- Progressions -------------------------------------------------------------------

TEST(HarmonyProgressions, LoadAndRecogniseEveryRow)
{
    Host host;
    EXPECT_EQ(host.harmony.currentProgression(), 0);
    // Runs downwards because a fresh processor already matches row 0; loading that row last makes
    // it a real change from row 1.
    for (int row = 11; row >= 0; --row)
    {
        // Gives one pad a shape of its own first, so the load has to put it back to "From scale"
        // as well as set the degrees.
        host.harmony.setPad(true, 3, 5);
        host.harmony.loadProgression(row);
        EXPECT_EQ(host.harmony.currentProgression(), row);
        for (int pad = 0; pad < 8; ++pad)
        {
            EXPECT_EQ(
                host.value(Harmony::padId(false, pad)),
                Harmony::progressions[static_cast<std::size_t>(row)].degrees[static_cast<std::size_t>(pad)]);
            EXPECT_EQ(host.value(Harmony::padId(true, pad)), 0.0f);
        }
    }
    // The degrees still match the row, but one pad with its own shape is enough for no progression
    // to be recognised.
    host.harmony.setPad(true, 7, 1);
    EXPECT_EQ(host.harmony.currentProgression(), -1);

    // Rows run from 0 to 11, so 12 and -1 are the nearest invalid ones and must leave all values
    // as they were.
    const auto before = host.values();
    host.harmony.loadProgression(12);
    host.harmony.loadProgression(-1);
    EXPECT_EQ(host.values(), before);
}

TEST(HarmonyGestures, EveryProgramChangeIsOneGesturePerParameter)
{
    Host host;
    host.harmony.loadProgression(3);
    // Eight degrees and eight shapes. The shapes already hold 0 in a fresh processor, yet each is
    // still announced once.
    ASSERT_EQ(host.gestures.size(), 16u);
    for (const auto& [index, g] : host.gestures)
    {
        EXPECT_GE(index, 17);
        EXPECT_EQ(g.begins, 1);
        EXPECT_EQ(g.changes, 1);
        EXPECT_EQ(g.ends, 1);
    }

    Host loaded;
    ASSERT_TRUE(loaded.harmony.readBank(juce::File(NIMBRA_TEST_DATA "/harmony/valid.rq58bank")));
    // All 33 parameters except the three that a bank leaves out.
    EXPECT_EQ(loaded.gestures.size(), 30u); // gaps, seven choices, sixteen pad values
    for (const auto& [index, g] : loaded.gestures)
    {
        // These choice numbers can be compared with parameter indices because the choices are the
        // first ten parameters.
        const bool partOfBank =
            index != Harmony::playMode && index != Harmony::keyboardKeys && index != Harmony::keyboardOctave;
        EXPECT_TRUE(partOfBank) << index;
        EXPECT_EQ(g.begins, 1);
        EXPECT_EQ(g.ends, 1);
    }
}

// ---- Chord-bank files -----------------------------------------------------------------

namespace
{

// Owns a freshly named folder under the system's temporary directory and deletes it with its
// contents at the end of the scope, also when a failed assertion returns early.
struct TemporaryFolder
{
    TemporaryFolder()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getNonexistentChildFile(
                         "harmony-" + juce::String::toHexString(juce::Random().nextInt64()), ""))
    {
        folder.createDirectory();
    }
    ~TemporaryFolder() { folder.deleteRecursively(); }
    juce::File folder;
};

juce::File fixture(const char* name)
{
    // NIMBRA_TEST_DATA has to be a string literal, as it is joined to the next one at compile
    // time.
    return juce::File(NIMBRA_TEST_DATA "/harmony").getChildFile(name);
}

// Settings away from every default, so a load that applies nothing shows.
Harmony::Bank unusual()
{
    Harmony::Bank b;
    // Covers both ends of the range, 0 and 30 seconds, and 29.999, which is one step of 0.001
    // below the top.
    b.gaps = {0.125, 2.0, 0.0, 29.999, 0.75, 1.5, 30.0};
    // The last index of each list, in the order tonic, scale, formula, tones, voicing, inversion,
    // outside scale.
    b.choices = {11, 51, 76, 6, 5, 3, 4};
    b.degrees = {11, 10, 9, 8, 7, 6, 5, 4};
    b.shapes = {77, 0, 1, 40, 0, 63, 12, 2};
    return b;
}

void expectSameBank(const Harmony::Bank& a, const Harmony::Bank& b)
{
    // Gaps pass through float parameters, so they may differ slightly; the tolerance is a tenth of
    // their 0.001 step. The indices below must match exactly. The message adds 2 because the first
    // gap belongs to tone 2.
    for (std::size_t i = 0; i < a.gaps.size(); ++i)
        EXPECT_NEAR(a.gaps[i], b.gaps[i], 1e-4) << "gap " << i + 2;
    EXPECT_EQ(a.choices, b.choices);
    EXPECT_EQ(a.degrees, b.degrees);
    EXPECT_EQ(a.shapes, b.shapes);
}

} // namespace

TEST(ChordBanks, SaveAndReopenEveryPadAndGap)
{
    TemporaryFolder temp;
    const auto file = temp.folder.getChildFile("Chord Banks").getChildFile("Orindel bank.rq58bank");
    Host saved;
    saved.harmony.apply(unusual());
    saved.harmony.set(Harmony::playMode, Harmony::padBank);
    ASSERT_TRUE(saved.harmony.writeBank(file)); // creates the missing folder
    // Exactly one entry shows that the save left no temporary file beside the bank.
    EXPECT_EQ(
        temp.folder.getChildFile("Chord Banks").getNumberOfChildFiles(juce::File::findFilesAndDirectories),
        1);

    Host opened;
    ASSERT_TRUE(opened.harmony.readBank(file));
    expectSameBank(opened.harmony.bank(), unusual());
    EXPECT_EQ(opened.value("playMode"), 0.0f); // the play mode is not part of a bank
    // The names agree although the two processors have different play modes, the one setting
    // changed here that the file does not carry.
    for (int pad = 0; pad < 8; ++pad)
        EXPECT_EQ(opened.harmony.padName(pad), saved.harmony.padName(pad));

    // Saving over an existing bank replaces it.
    opened.harmony.loadProgression(5);
    ASSERT_TRUE(opened.harmony.writeBank(file));
    Host again;
    ASSERT_TRUE(again.harmony.readBank(file));
    EXPECT_EQ(again.harmony.currentProgression(), 5);
}

TEST(ChordBanks, WriteTheDocumentInItsOrder)
{
    TemporaryFolder temp;
    const auto file = temp.folder.getChildFile("order.rq58bank");
    Host host;
    host.harmony.apply(unusual());
    ASSERT_TRUE(host.harmony.writeBank(file));
    EXPECT_TRUE(file.loadFileAsString().startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));

    const auto root = juce::XmlDocument::parse(file);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getTagName(), "OrindelChordBank");
    // The version comes first, then seven gaps and seven choices, 15 attributes in all. The count
    // is checked before the names, so an extra attribute cannot slip through.
    const juce::StringArray order{"version",      "chordGap2",      "chordGap3",   "chordGap4",
                                  "chordGap5",    "chordGap6",      "chordGap7",   "chordGap8",
                                  "tonic",        "scale",          "chordShape",  "chordTones",
                                  "chordVoicing", "chordInversion", "outsideScale"};
    ASSERT_EQ(root->getNumAttributes(), order.size());
    for (int i = 0; i < order.size(); ++i)
        EXPECT_EQ(root->getAttributeName(i), order[i]);
    EXPECT_EQ(root->getIntAttribute("version"), 2);
    EXPECT_EQ(root->getIntAttribute("scale"), 51);
    EXPECT_DOUBLE_EQ(root->getDoubleAttribute("chordGap8"), 30.0);
    ASSERT_EQ(root->getNumChildElements(), 8);
    int pad = 0;
    for (const auto* child : root->getChildIterator())
    {
        EXPECT_EQ(child->getTagName(), "Pad");
        ASSERT_EQ(child->getNumAttributes(), 2);
        EXPECT_EQ(child->getAttributeName(0), "degree");
        EXPECT_EQ(child->getAttributeName(1), "shape");
        EXPECT_EQ(child->getIntAttribute("degree"), unusual().degrees[static_cast<std::size_t>(pad)]);
        EXPECT_EQ(child->getIntAttribute("shape"), unusual().shapes[static_cast<std::size_t>(pad)]);
        ++pad;
    }
}

TEST(ChordBanks, ReadCurrentVersionOneAndLegacyFiles)
{
    // The arrays follow the order of the bank's own members, so they can be passed on in braces
    // for the comparison.
    struct Case
    {
        const char* file;
        std::array<double, 7> gaps;
        std::array<int, 7> choices;
        std::array<int, 8> degrees;
        std::array<int, 8> shapes;
    };
    // Empty braces stand for zeros: version 1 is expected to give no gaps, and the legacy file
    // neither gaps nor pad shapes, with every pad on degree index 1.
    const Case cases[] = {
        {"valid.rq58bank",
         {0.25, 0.5, 0.0, 1.5, 0.0, 2.75, 30.0},
         {9, 7, 11, 3, 1, 1, 3},
         {0, 3, 5, 4, 11, 2, 6, 7},
         {0, 12, 0, 1, 77, 0, 3, 0}},
        {"version1.rq58bank",
         {},
         {9, 7, 11, 3, 1, 1, 3},
         {0, 3, 5, 4, 11, 2, 6, 7},
         {0, 12, 0, 1, 77, 0, 3, 0}},
        {"legacy.w86bank", {}, {4, 35, 11, 3, 1, 1, 3}, {1, 1, 1, 1, 1, 1, 1, 1}, {}},
    };
    for (const auto& c : cases)
    {
        Host host;
        // The same holds for the legacy file, which must also clear the pad shapes set here.
        host.harmony.apply(unusual()); // version 1 must set the gaps back to zero
        ASSERT_TRUE(host.harmony.readBank(fixture(c.file))) << c.file;
        expectSameBank(host.harmony.bank(), {c.gaps, c.choices, c.degrees, c.shapes});
    }
}

TEST(ChordBanks, BrokenFilesAreRefusedAndChangeNothing)
{
    const auto files = fixture("broken").findChildFiles(juce::File::findFiles, false);
    // Without a minimum, an empty or misplaced folder would let the loop below pass without
    // testing a single file.
    ASSERT_GE(files.size(), 40);
    for (const auto& file : files)
    {
        // A new processor for each file keeps one wrongly accepted file from disturbing the checks
        // on the next.
        Host host;
        const auto before = host.values();
        EXPECT_FALSE(host.harmony.readBank(file)) << file.getFileName();
        EXPECT_EQ(host.values(), before) << file.getFileName();
        // Equal values alone would also fit a load that was applied and then undone; no gestures
        // means that the parameters were never touched.
        EXPECT_TRUE(host.gestures.empty()) << file.getFileName();

        juce::MemoryBlock bytes;
        file.loadFileAsData(bytes);
        // Parsing the same bytes from memory shows that the contents are refused, not just the
        // file access.
        EXPECT_FALSE(Harmony::parseBank(bytes.getData(), bytes.getSize())) << file.getFileName();
    }
    EXPECT_EQ(Harmony::bankStatus(false, files[0]), "Could not read or write this bank.");
    EXPECT_EQ(Harmony::bankStatus(true, fixture("valid.rq58bank")), "valid.rq58bank");

    Host host;
    EXPECT_FALSE(host.harmony.readBank(fixture("missing.rq58bank")));
    // A folder in place of a file is refused like a missing one.
    EXPECT_FALSE(host.harmony.readBank(fixture("broken")));
    EXPECT_FALSE(Harmony::parseBank(nullptr, 10));
}

TEST(ChordBanks, ReadCharacterReferencesAndComments)
{
    // The guards against the parser's faults still let well-formed documents through.
    auto text = fixture("valid.rq58bank").loadFileAsString().toStdString();
    // Both references spell the digit already there: hexadecimal 39 is the character 9 and decimal
    // 55 is the character 7, so the expected values stay those of the fixture.
    text.replace(text.find("tonic=\"9\""), 9, "tonic=\"&#x39;\"");
    text.replace(text.find("scale=\"7\""), 9, "scale=\"&#55;\"");
    // The comment holds a character outside ASCII and an entity, neither of which may upset the
    // reading of the pads that follow.
    text.insert(text.find("<Pad"), "<!-- D\u266D by hand &amp; checked -->\n  ");
    const auto bank = Harmony::parseBank(text.data(), text.size());
    ASSERT_TRUE(bank);
    EXPECT_EQ(bank->choices[0], 9);
    EXPECT_EQ(bank->choices[1], 7);
}

TEST(ChordBanks, RefuseFilesOverSixtyFourKilobytesWithoutParsing)
{
    TemporaryFolder temp;
    auto text = fixture("valid.rq58bank").loadFileAsString();
    // Fills the valid document up to an exact size with trailing spaces, which XML allows after
    // the root. The text must be shorter than the size asked for, or the unsigned subtraction
    // wraps around.
    const auto padded = [&](int size)
    {
        auto file = temp.folder.getChildFile(juce::String(size) + ".rq58bank");
        // No UTF-16, no byte order mark and no line-ending conversion, as any of these would
        // change the byte count.
        file.replaceWithText(text + juce::String::repeatedString(" ", static_cast<std::size_t>(size) -
                                                                          text.getNumBytesAsUTF8()),
                             false, false, nullptr);
        EXPECT_EQ(file.getSize(), size);
        return file;
    };
    Host host;
    // The limit is inclusive: 65536 bytes still load, and one more is refused although the
    // document itself is the same.
    EXPECT_TRUE(host.harmony.readBank(padded(65536)));
    Host refused;
    EXPECT_FALSE(refused.harmony.readBank(padded(65537)));
    EXPECT_TRUE(refused.gestures.empty());
}

TEST(ChordBanks, AFailedWriteLeavesTheOldFileIntact)
{
    TemporaryFolder temp;
    const auto file = temp.folder.getChildFile("kept.rq58bank");
    Host host;
    ASSERT_TRUE(host.harmony.writeBank(file));
    const auto old = file.loadFileAsString();
    host.harmony.apply(unusual());

    // A file system that takes only a few bytes: the temporary copy is cut short.
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error that writeBank can report.
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    // Only the soft limit is lowered; the hard one stays, so the old value can be restored without
    // special rights.
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked later because the limit applies to the whole process,
    // including anything the test framework writes, and must be lifted first.
    const bool written = host.harmony.writeBank(file);
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, handler);

    EXPECT_FALSE(written);
    EXPECT_EQ(file.loadFileAsString(), old);
    // Counted before the blocker file below is made, which would add a second entry.
    EXPECT_EQ(temp.folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1); // no stray copy

    // A parent that is a file cannot become a folder.
    const auto blocker = temp.folder.getChildFile("blocker");
    ASSERT_TRUE(blocker.replaceWithText("x"));
    EXPECT_FALSE(host.harmony.writeBank(blocker.getChildFile("bank.rq58bank")));
    EXPECT_EQ(blocker.loadFileAsString(), "x");
}

TEST(ChordBanks, LiveBesideTheSoundFolder)
{
    const juce::File sounds("/home/someone/Corvane Audio/Orindel RQ58 II/Sounds");
    // The last folder of the path is exchanged, so banks lie next to the sounds and not inside
    // their folder.
    EXPECT_EQ(Harmony::bankFolder(sounds).getFullPathName(),
              "/home/someone/Corvane Audio/Orindel RQ58 II/Chord Banks");
}
