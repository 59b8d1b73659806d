#include "Theory.h"

#include <algorithm>
#include <array>

namespace discovery
{

bool KeySet::has(int key) const
{
    if (key < 0 || key > 127)
        return false;
    const std::uint64_t word = key < 64 ? lo : hi;
    return ((word >> (key & 63)) & 1u) != 0;
}

void KeySet::set(int key, bool on)
{
    const auto k = static_cast<unsigned>(key);
    if (k > 127u)
        return;
    // Without a branch on the word: chords often straddle key 64.
    const std::uint64_t bit = std::uint64_t{1} << (k & 63u);
    const std::uint64_t upper = std::uint64_t{0} - (k >> 6);
    const std::uint64_t inLo = bit & ~upper, inHi = bit & upper;
    lo = on ? (lo | inLo) : (lo & ~inLo);
    hi = on ? (hi | inHi) : (hi & ~inHi);
}

int KeySet::lowest() const
{
    return above(-1);
}

int KeySet::above(int key) const
{
    const int from = key < 0 ? 0 : key + 1;
    if (from > 127)
        return -1;
    if (from < 64)
    {
        const std::uint64_t rest = lo & (~std::uint64_t{0} << from);
        if (rest != 0)
            return __builtin_ctzll(rest);
        return hi != 0 ? 64 + __builtin_ctzll(hi) : -1;
    }
    const std::uint64_t rest = hi & (~std::uint64_t{0} << (from - 64));
    return rest != 0 ? 64 + __builtin_ctzll(rest) : -1;
}

int KeySet::size() const
{
    return __builtin_popcountll(lo) + __builtin_popcountll(hi);
}

int pitchClass(int key)
{
    const int p = key % 12;
    return p < 0 ? p + 12 : p;
}

Mask rotate(Mask mask, int semitones)
{
    const int t = semitones >= 0 && semitones < 12 ? semitones : pitchClass(semitones);
    const unsigned m = mask & 0xFFFu;
    return static_cast<Mask>(((m << t) | (m >> (12 - t))) & 0xFFFu);
}

std::string basicName(int pitch, Spelling spelling)
{
    static constexpr std::array<const char*, 12> sharps{"C", "C\u266F", "D", "D\u266F", "E", "F", "F\u266F",
                                                        "G", "G\u266F", "A", "A\u266F", "B"};
    static constexpr std::array<const char*, 12> flats{"C", "D\u266D", "D", "E\u266D", "E", "F", "G\u266D",
                                                       "G", "A\u266D", "A", "B\u266D", "B"};
    const auto& table = spelling == Spelling::flats ? flats : sharps;
    return table[static_cast<std::size_t>(pitchClass(pitch))];
}

bool inMask(Mask mask, int key)
{
    return ((static_cast<unsigned>(mask) >> static_cast<unsigned>(pitchClass(key))) & 1u) != 0;
}

Mask Scale::mask() const
{
    unsigned m = 0;
    for (const int interval : intervals)
        m |= 1u << static_cast<unsigned>(interval >= 0 && interval < 12 ? interval : pitchClass(interval));
    return static_cast<Mask>(m);
}

int Scale::degree(int d) const
{
    const int n = static_cast<int>(intervals.size());
    if (n == 0 || d < 0)
        return 0;
    return intervals[static_cast<std::size_t>(d % n)] + 12 * (d / n);
}

const std::vector<Scale>& scales()
{
    static const std::vector<Scale> catalogue{
        {"Major / Ionian", {0, 2, 4, 5, 7, 9, 11}},
        {"Natural Minor / Aeolian", {0, 2, 3, 5, 7, 8, 10}},
        {"Dorian", {0, 2, 3, 5, 7, 9, 10}},
        {"Phrygian", {0, 1, 3, 5, 7, 8, 10}},
        {"Lydian", {0, 2, 4, 6, 7, 9, 11}},
        {"Mixolydian", {0, 2, 4, 5, 7, 9, 10}},
        {"Locrian", {0, 1, 3, 5, 6, 8, 10}},
        {"Harmonic Minor", {0, 2, 3, 5, 7, 8, 11}},
        {"Locrian ♮6", {0, 1, 3, 5, 6, 9, 10}},
        {"Ionian ♯5", {0, 2, 4, 5, 8, 9, 11}},
        {"Dorian ♯4", {0, 2, 3, 6, 7, 9, 10}},
        {"Phrygian Dominant", {0, 1, 4, 5, 7, 8, 10}},
        {"Lydian ♯2", {0, 3, 4, 6, 7, 9, 11}},
        {"Ultralocrian", {0, 1, 3, 4, 6, 8, 9}},
        {"Jazz Melodic Minor", {0, 2, 3, 5, 7, 9, 11}},
        {"Dorian ♭2", {0, 1, 3, 5, 7, 9, 10}},
        {"Lydian Augmented", {0, 2, 4, 6, 8, 9, 11}},
        {"Lydian Dominant", {0, 2, 4, 6, 7, 9, 10}},
        {"Mixolydian ♭6", {0, 2, 4, 5, 7, 8, 10}},
        {"Locrian ♮2", {0, 2, 3, 5, 6, 8, 10}},
        {"Altered", {0, 1, 3, 4, 6, 8, 10}},
        {"Harmonic Major", {0, 2, 4, 5, 7, 8, 11}},
        {"Dorian ♭5", {0, 2, 3, 5, 6, 9, 10}},
        {"Phrygian ♭4", {0, 1, 3, 4, 7, 8, 10}},
        {"Lydian ♭3", {0, 2, 3, 6, 7, 9, 11}},
        {"Mixolydian ♭2", {0, 1, 4, 5, 7, 9, 10}},
        {"Lydian Augmented ♯2", {0, 3, 4, 6, 8, 9, 11}},
        {"Locrian ♭♭7", {0, 1, 3, 5, 6, 8, 9}},
        {"Major Pentatonic", {0, 2, 4, 7, 9}},
        {"Minor Pentatonic", {0, 3, 5, 7, 10}},
        {"Major Blues", {0, 2, 3, 4, 7, 9}},
        {"Minor Blues", {0, 3, 5, 6, 7, 10}},
        {"Hirajoshi", {0, 2, 3, 7, 8}},
        {"In Sen", {0, 1, 5, 7, 10}},
        {"Iwato", {0, 1, 5, 6, 10}},
        {"Whole Tone", {0, 2, 4, 6, 8, 10}},
        {"Diminished (Half–Whole)", {0, 1, 3, 4, 6, 7, 9, 10}},
        {"Diminished (Whole–Half)", {0, 2, 3, 5, 6, 8, 9, 11}},
        {"Augmented Hexatonic", {0, 3, 4, 7, 8, 11}},
        {"Chromatic", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"Double Harmonic Major", {0, 1, 4, 5, 7, 8, 11}},
        {"Hungarian Minor", {0, 2, 3, 6, 7, 8, 11}},
        {"Neapolitan Minor", {0, 1, 3, 5, 7, 8, 11}},
        {"Neapolitan Major", {0, 1, 3, 5, 7, 9, 11}},
        {"Enigmatic", {0, 1, 4, 6, 8, 10, 11}},
        {"Prometheus", {0, 2, 4, 6, 9, 10}},
        {"Bebop Dominant", {0, 2, 4, 5, 7, 9, 10, 11}},
        {"Bebop Major", {0, 2, 4, 5, 7, 8, 9, 11}},
        {"Major Hexatonic", {0, 2, 4, 5, 7, 9}},
        {"Minor Hexatonic", {0, 2, 3, 5, 7, 10}},
        {"Tritone Hexatonic", {0, 1, 4, 6, 7, 10}},
        {"Hexatonic ♭2 ♯5", {0, 1, 3, 5, 8, 9}},
    };
    return catalogue;
}

namespace
{

struct ChordRow
{
    const char* symbol;
    const char* name;
    const char* formula;
};

// Semitones of one formula token: its digits give the degree, leading flats and sharps
// move it; degrees above 7 lie an octave up.
int parseDegree(const std::string& token)
{
    static constexpr std::array<int, 7> natural{0, 2, 4, 5, 7, 9, 11};
    static const std::string flat = "\u266D";
    static const std::string sharp = "\u266F";
    int v = 0;
    for (const char c : token)
        if (c >= '0' && c <= '9')
            v = v * 10 + (c - '0');
    v = std::max(v, 1);
    int s = ((v - 1) / 7) * 12 + natural[static_cast<std::size_t>((v - 1) % 7)];
    for (std::size_t at = 0;;)
    {
        if (token.compare(at, flat.size(), flat) == 0)
            --s, at += flat.size();
        else if (token.compare(at, sharp.size(), sharp) == 0)
            ++s, at += sharp.size();
        else
            break;
    }
    return s;
}

Chord parseChord(const ChordRow& row)
{
    Chord chord{row.symbol, row.name, row.formula, {}, 0};
    std::size_t from = 0;
    while (from <= chord.formula.size())
    {
        const auto space = std::min(chord.formula.find(' ', from), chord.formula.size());
        const int s = parseDegree(chord.formula.substr(from, space - from));
        chord.intervals.push_back(s);
        chord.mask = static_cast<Mask>(chord.mask | (1u << pitchClass(s)));
        from = space + 1;
    }
    return chord;
}

} // namespace

const std::vector<Chord>& chords()
{
    static const std::vector<Chord> catalogue = []
    {
        static constexpr ChordRow rows[] = {
            {"", "Major triad", "1 3 5"},
            {"m", "Minor triad", "1 ♭3 5"},
            {"dim", "Diminished triad", "1 ♭3 ♭5"},
            {"aug", "Augmented triad", "1 3 ♯5"},
            {"sus2", "Suspended second", "1 2 5"},
            {"sus4", "Suspended fourth", "1 4 5"},
            {"(♭5)", "Major triad with flat fifth", "1 3 ♭5"},
            {"6", "Major sixth", "1 3 5 6"},
            {"m6", "Minor sixth", "1 ♭3 5 6"},
            {"maj7", "Major seventh", "1 3 5 7"},
            {"7", "Dominant seventh", "1 3 5 ♭7"},
            {"m7", "Minor seventh", "1 ♭3 5 ♭7"},
            {"m(maj7)", "Minor-major seventh", "1 ♭3 5 7"},
            {"m7♭5", "Half-diminished seventh", "1 ♭3 ♭5 ♭7"},
            {"dim7", "Fully diminished seventh", "1 ♭3 ♭5 ♭♭7"},
            {"7sus4", "Dominant seventh sus4", "1 4 5 ♭7"},
            {"7sus2", "Dominant seventh sus2", "1 2 5 ♭7"},
            {"maj7sus4", "Major seventh sus4", "1 4 5 7"},
            {"7♭5", "Dominant seventh with flat fifth", "1 3 ♭5 ♭7"},
            {"7♯5", "Dominant seventh with sharp fifth", "1 3 ♯5 ♭7"},
            {"maj7♯5", "Augmented major seventh", "1 3 ♯5 7"},
            {"maj7♭5", "Major seventh with flat fifth", "1 3 ♭5 7"},
            {"add9", "Major added ninth", "1 3 5 9"},
            {"madd9", "Minor added ninth", "1 ♭3 5 9"},
            {"add11", "Major added eleventh", "1 3 5 11"},
            {"madd11", "Minor added eleventh", "1 ♭3 5 11"},
            {"add♯11", "Major added sharp eleventh", "1 3 5 ♯11"},
            {"6/9", "Major six-nine", "1 3 5 6 9"},
            {"m6/9", "Minor six-nine", "1 ♭3 5 6 9"},
            {"maj9", "Major ninth", "1 3 5 7 9"},
            {"9", "Dominant ninth", "1 3 5 ♭7 9"},
            {"m9", "Minor ninth", "1 ♭3 5 ♭7 9"},
            {"m(maj9)", "Minor-major ninth", "1 ♭3 5 7 9"},
            {"m9♭5", "Half-diminished ninth", "1 ♭3 ♭5 ♭7 9"},
            {"7(♭9)", "Dominant seventh with flat ninth", "1 3 5 ♭7 ♭9"},
            {"7(♯9)", "Dominant seventh with sharp ninth", "1 3 5 ♭7 ♯9"},
            {"9sus4", "Dominant ninth sus4", "1 4 5 ♭7 9"},
            {"7sus4(♭9)", "Dominant sus4 with flat ninth", "1 4 5 ♭7 ♭9"},
            {"9♭5", "Dominant ninth with flat fifth", "1 3 ♭5 ♭7 9"},
            {"9♯5", "Dominant ninth with sharp fifth", "1 3 ♯5 ♭7 9"},
            {"maj9♯5", "Augmented major ninth", "1 3 ♯5 7 9"},
            {"7(♭5♭9)", "Dominant flat fifth and flat ninth", "1 3 ♭5 ♭7 ♭9"},
            {"7(♯5♭9)", "Dominant sharp fifth and flat ninth", "1 3 ♯5 ♭7 ♭9"},
            {"7(♭5♯9)", "Dominant flat fifth and sharp ninth", "1 3 ♭5 ♭7 ♯9"},
            {"7(♯5♯9)", "Dominant sharp fifth and sharp ninth", "1 3 ♯5 ♭7 ♯9"},
            {"7(♭9♯9)", "Dominant with both altered ninths", "1 3 5 ♭7 ♭9 ♯9"},
            {"7(♯11)", "Dominant seventh with sharp eleventh", "1 3 5 ♭7 ♯11"},
            {"maj7(♯11)", "Major seventh with sharp eleventh", "1 3 5 7 ♯11"},
            {"m7(add11)", "Minor seventh added eleventh", "1 ♭3 5 ♭7 11"},
            {"11", "Dominant eleventh", "1 3 5 ♭7 9 11"},
            {"m11", "Minor eleventh", "1 ♭3 5 ♭7 9 11"},
            {"maj11", "Major eleventh", "1 3 5 7 9 11"},
            {"9(♯11)", "Dominant ninth with sharp eleventh", "1 3 5 ♭7 9 ♯11"},
            {"maj9(♯11)", "Major ninth with sharp eleventh", "1 3 5 7 9 ♯11"},
            {"7(add13)", "Dominant seventh added thirteenth", "1 3 5 ♭7 13"},
            {"7(♭13)", "Dominant seventh with flat thirteenth", "1 3 5 ♭7 ♭13"},
            {"7(♭9♭13)", "Dominant flat ninth and flat thirteenth", "1 3 5 ♭7 ♭9 ♭13"},
            {"13", "Dominant thirteenth", "1 3 5 ♭7 9 13"},
            {"13sus4", "Dominant thirteenth sus4", "1 4 5 ♭7 9 13"},
            {"m13", "Minor thirteenth", "1 ♭3 5 ♭7 9 11 13"},
            {"maj13", "Major thirteenth", "1 3 5 7 9 13"},
            {"13(♯11)", "Dominant thirteenth with sharp eleventh", "1 3 5 ♭7 9 ♯11 13"},
            {"maj13(♯11)", "Major thirteenth with sharp eleventh", "1 3 5 7 9 ♯11 13"},
            {"5", "Power chord", "1 5"},
            {"quartal", "Quartal chord", "1 4 ♭7"},
            {"quartal4", "Four-note quartal chord", "1 4 ♭7 ♭10"},
            {"quintal", "Quintal chord", "1 5 9"},
            {"sus2(♭5)", "Suspended second with flat fifth", "1 2 ♭5"},
            {"sus4(♭5)", "Suspended fourth with flat fifth", "1 4 ♭5"},
            {"sus2(♯5)", "Suspended second with sharp fifth", "1 2 ♯5"},
            {"sus4(♯5)", "Suspended fourth with sharp fifth", "1 4 ♯5"},
            {"maj7(no5)", "Major seventh without fifth", "1 3 7"},
            {"7(no5)", "Dominant seventh without fifth", "1 3 ♭7"},
            {"m7(no5)", "Minor seventh without fifth", "1 ♭3 ♭7"},
            {"m(maj7)(no5)", "Minor-major seventh without fifth", "1 ♭3 7"},
            {"6(no5)", "Major sixth without fifth", "1 3 6"},
            {"m6(no5)", "Minor sixth without fifth", "1 ♭3 6"},
        };
        std::vector<Chord> parsed;
        parsed.reserve(std::size(rows));
        for (const auto& row : rows)
            parsed.push_back(parseChord(row));
        return parsed;
    }();
    return catalogue;
}

int moveIntoScale(int key, Mask scaleMask, OutsideScale outside)
{
    if (inMask(scaleMask, key))
        return key;
    const bool upward = outside == OutsideScale::nearest || outside == OutsideScale::up;
    const bool downward = outside == OutsideScale::nearest || outside == OutsideScale::down;
    for (int d = 1; d <= 11; ++d)
    {
        if (upward && key + d <= 127 && inMask(scaleMask, key + d))
            return key + d;
        if (downward && key - d >= 0 && inMask(scaleMask, key - d))
            return key - d;
    }
    return -1;
}

namespace
{

// First catalogue chord that fits inside a scale seen from one of its degrees, for every
// such 12-bit mask and every tone count (0: three or more, else exactly 1..7), so choosing
// a chord on the audio thread is a lookup instead of a scan of the catalogue.
class FirstFit
{
public:
    FirstFit()
    {
        const auto& catalogue = chords();
        for (unsigned m = 0; m < 4096; ++m)
            for (int tones = 0; tones < 8; ++tones)
            {
                std::int8_t found = -1;
                for (std::size_t c = 0; c < catalogue.size() && found < 0; ++c)
                {
                    const int size = static_cast<int>(catalogue[c].intervals.size());
                    if ((tones == 0 ? size >= 3 : size == tones) && (catalogue[c].mask & ~m) == 0)
                        found = static_cast<std::int8_t>(c);
                }
                table[m * 8 + static_cast<unsigned>(tones)] = found;
            }
    }

    int operator()(Mask fromDegree, int tones) const
    {
        if (tones < 0 || tones > 7)
            return -1;
        return table[(fromDegree & 0xFFFu) * 8 + static_cast<unsigned>(tones)];
    }

private:
    std::array<std::int8_t, 4096 * 8> table{};
};

const FirstFit& firstFit()
{
    static const FirstFit table;
    return table;
}

} // namespace

void prepareCatalogues()
{
    scales();
    chords();
    firstFit();
}

namespace
{

// chooseChord on a scale mask relative to the tonic and the key's degree above the tonic.
int chooseOnDegree(Mask relative, int degree, int index, int tones)
{
    if (!inMask(relative, degree))
        return -1;
    // The scale seen from this degree, so a chord fits when its own mask lies inside.
    const Mask fromDegree = rotate(relative, 12 - degree);
    const auto& catalogue = chords();
    if (index >= 0 && index < static_cast<int>(catalogue.size()))
    {
        const Chord& preferred = catalogue[static_cast<std::size_t>(index)];
        if ((tones == 0 || static_cast<int>(preferred.intervals.size()) == tones) &&
            (preferred.mask & ~fromDegree) == 0)
            return index;
    }
    return firstFit()(fromDegree, tones);
}

} // namespace

int chooseChord(int key, int tonic, const Scale& scale, int index, int tones)
{
    return chooseOnDegree(scale.mask(), pitchClass(key - tonic), index, tones);
}

namespace
{

// Offsets above a root, moved down whole octaves until the top one fits below 128.
KeySet place(const int* offsets, int count, int root)
{
    int top = 0;
    for (int i = 0; i < count; ++i)
        top = std::max(top, offsets[i]);
    const int overflow = std::max(0, root + top - 127);
    const int base = root - 12 * ((overflow + 11) / 12);
    KeySet keys;
    for (int i = 0; i < count; ++i)
        keys.set(base + offsets[i], true);
    return keys;
}

// Calls f for every key of the set in ascending order.
template <typename F>
void forEachKey(const KeySet& keys, F&& f)
{
    for (std::uint64_t w = keys.lo; w != 0; w &= w - 1)
        f(__builtin_ctzll(w));
    for (std::uint64_t w = keys.hi; w != 0; w &= w - 1)
        f(64 + __builtin_ctzll(w));
}

// The key set moved up (or down, for a negative shift); keys leaving 0..127 are dropped.
KeySet shifted(const KeySet& keys, int shift)
{
    if (shift == 0)
        return keys;
    if (shift <= -128 || shift >= 128)
        return {};
    const auto s = static_cast<unsigned>(shift > 0 ? shift : -shift);
    if (shift > 0)
        return s >= 64 ? KeySet{0, keys.lo << (s - 64)}
                       : KeySet{keys.lo << s, (keys.hi << s) | (keys.lo >> (64 - s))};
    return s >= 64 ? KeySet{keys.hi >> (s - 64), 0}
                   : KeySet{(keys.lo >> s) | (keys.hi << (64 - s)), keys.hi >> s};
}

// Distinct keys that may leave 0..127 until they are folded back: those within the range
// in a key set, the few others in a list.
struct Spread
{
    KeySet inside;
    std::array<int, 130> outside; // only the first `outsideCount` entries are meaningful
    int outsideCount = 0;
    int size = 0;
    int lo = 0, hi = 0;

    bool has(int key) const
    {
        if (key >= 0 && key <= 127)
            return inside.has(key);
        for (int i = 0; i < outsideCount; ++i)
            if (outside[static_cast<std::size_t>(i)] == key)
                return true;
        return false;
    }

    // Adds key, moved by whole octaves in the given direction while it collides.
    void add(int key, int octave)
    {
        while (has(key))
            key += octave;
        lo = size == 0 ? key : std::min(lo, key);
        hi = size == 0 ? key : std::max(hi, key);
        ++size;
        if (key >= 0 && key <= 127)
            inside.set(key, true);
        else
            outside[static_cast<std::size_t>(outsideCount++)] = key;
    }

    // Shifts by octaves so the top fits below 128, then up so the bottom is not negative;
    // raising wins when the spread is wider than the key range.
    KeySet fold() const
    {
        const int down = 12 * ((std::max(0, hi - 127) + 11) / 12);
        const int up = 12 * ((std::max(0, down - lo) + 11) / 12);
        const int shift = up - down;
        KeySet result = shifted(inside, shift);
        for (int i = 0; i < outsideCount; ++i)
            result.set(outside[static_cast<std::size_t>(i)] + shift, true);
        return result;
    }
};

// The scale pitch `count` steps strictly above key (the mask must not be empty).
int scaleStepAbove(int key, Mask scaleMask, int count)
{
    // Whole octaves first: each holds every scale pitch once.
    const int perOctave = __builtin_popcount(scaleMask & 0xFFFu);
    const int octaves = (count - 1) / perOctave;
    int t = key + 12 * octaves;
    count -= octaves * perOctave;
    unsigned pc = static_cast<unsigned>(pitchClass(key));
    while (count > 0)
    {
        ++t;
        pc = pc == 11 ? 0 : pc + 1;
        if (((scaleMask >> pc) & 1u) != 0)
            --count;
    }
    return t;
}

} // namespace

KeySet voicing(const Chord& chord, int root)
{
    return place(chord.intervals.data(), static_cast<int>(chord.intervals.size()), root);
}

KeySet shapeVoicing(const KeySet& keys, Mask scaleMask, VoicingOptions options)
{
    if (!(options.open || options.octaveBass || options.colourTone))
        return keys;
    Spread spread;
    int j = 0;
    forEachKey(keys, [&](int k) { spread.add(options.open && (j++ % 2) == 1 ? k + 12 : k, 12); });
    const int count = spread.size;
    if (count < 2)
        return keys;
    const int bass = keys.lowest();
    if (options.octaveBass)
        spread.add(bass - 12, -12);
    if (options.colourTone && (scaleMask & 0xFFFu) != 0)
        spread.add(scaleStepAbove(bass, scaleMask, 2 * count + 2), 12);
    return spread.fold();
}

GeneratedChord generateChord(int key, int tonic, const Scale& scale, int index, int tones,
                             OutsideScale outside, VoicingOptions options)
{
    const Mask relative = scale.mask();
    const Mask s = rotate(relative, tonic);
    GeneratedChord result;
    if (!inMask(s, key))
    {
        if (outside == OutsideScale::asPlayed)
        {
            result.keys.set(key, true);
            return result;
        }
        key = moveIntoScale(key, s, outside);
        if (key < 0)
        {
            result.muted = true;
            return result;
        }
    }
    result.root = key;
    result.chord = chooseOnDegree(relative, pitchClass(key - tonic), index, tones);
    if (result.chord >= 0)
    {
        result.keys =
            shapeVoicing(voicing(chords()[static_cast<std::size_t>(result.chord)], key), s, options);
        return result;
    }
    // Stacked thirds: each tone two scale steps above the previous one.
    const int n = tones == 0 ? 3 : std::clamp(tones, 2, 7);
    std::array<int, 7> offsets{};
    for (int i = 1; i < n; ++i)
        offsets[static_cast<std::size_t>(i)] =
            scaleStepAbove(key + offsets[static_cast<std::size_t>(i - 1)], s, 2) - key;
    result.keys = shapeVoicing(place(offsets.data(), n, key), s, options);
    return result;
}

} // namespace discovery
