// Chord display names, chord symbols and the simplicity score.
//
// A plain chord asked for in a roman style with a Scale is named through a converted copy, so
// the chord itself keeps its form and flags. A copy whose root has no degree in the Scale (a
// scale without notes) stays plain; it is then named by its note name rather than converted
// again, which would never end.
//
// Accidentals are written as glyphs where they are made (note names, numeral prefixes) and in
// the symbol suffix only where a "#" or "b" is one: suffixes come from user-editable chord
// records, and a quality word such as "sub" keeps its letter b.

#include "music/ChordNames.h"

#include <cstring>
#include <initializer_list>

#include "music/BasicChord.h"
#include "music/MusicPreferences.h"
#include "music/NoteNames.h"
#include "music/Scale.h"

namespace {

#define SHARP "\xE2\x99\xAF"
#define FLAT "\xE2\x99\xAD"
#define WHITE_BULLET "\xE2\x97\xA6"             // U+25E6, the diminished sign
#define SLASHED_O "\xC3\xB8"                    // U+00F8, the half-diminished sign

constexpr const char* kMajorKeyFunctions[12] = {
    "T", "Sp", "Dp", "S", "D", "Tp", "D/7", "!VIII", "!IX", "!X", "!XI", "!XII",
};
constexpr const char* kMinorKeyFunctions[12] = {
    "T", "sP", "dP", "S", "D", "tP", "D/7", "!VIII", "!IX", "!X", "!XI", "!XII",
};

// Weight of each interval above the lowest note; anything beyond weighs kFarInterval.
constexpr int32 kIntervalWeights[24] = {
    0, 80,  12,  2,   1,   13,  22,  1,   9,   6,   4,   9,      // 0 .. 11
    0, 210, 200, 220, 310, 300, 320, 510, 500, 520, 710, 720,  // 12 .. 23
};
constexpr int32 kFarInterval = 1000;
constexpr int32 kPowerChordScore = 4;

int32 PitchClass(int32 value)
{
    const int32 remainder = value % 12;
    return remainder < 0 ? remainder + 12 : remainder;
}

int32 NoteCount(const BasicChord& chord)
{
    const int32 count = chord.fNoteCount;
    return count < 0 ? 0 : (count > BasicChord::kMaxNotes ? BasicChord::kMaxNotes : count);
}

bool IsWithoutRootText(int32 style)
{
    return style >= 4 && style <= 14;
}

bool IsConvertingStyle(int32 style)
{
    return style >= 1 && style <= 14;
}

// True when the chord's intervals above its first note are exactly `intervals`.
bool HasIntervals(const BasicChord& chord, std::initializer_list<int32> intervals)
{
    if (NoteCount(chord) != int32(intervals.size()))
        return false;
    int32 i = 0;
    for (const int32 interval : intervals) {
        if (chord.fNotes[i] - chord.fNotes[0] != interval)
            return false;
        i++;
    }
    return true;
}

// Minor, diminished and unclassified triads read lower case; major and augmented upper.
bool IsLowerCaseTriad(uint8 triadKind)
{
    return triadKind != BasicChord::kTriadMajor && triadKind != BasicChord::kTriadAugmented;
}

void UpdateScaleFit(BasicChord& chord, const Scale& scale, bool withTonic)
{
    int32 flags = chord.fScaleFitFlags & ~(kScaleFitOutsideScale | kScaleFitNotSevenNotes);
    if (!scale.ContainsChord(chord))
        flags |= kScaleFitOutsideScale;
    if (scale.noteCount != 7)
        flags |= kScaleFitNotSevenNotes;
    if (withTonic) {
        flags &= ~kScaleFitNoTonicTriad;
        if (scale.GetTonicTriadKind() == -1)
            flags |= kScaleFitNoTonicTriad;
    }
    chord.fScaleFitFlags = flags;
}

// Without a Scale a key is unknown; the major-key symbols are the closer guess.
const char* FunctionSymbol(const Scale* scale, int32 degree)
{
    const bool minorKey = scale != nullptr && scale->GetTonicTriadKind() == 1;
    return (minorKey ? kMinorKeyFunctions : kMajorKeyFunctions)[PitchClass(degree)];
}

// A scale-degree chord needs its Scale to be spelled by note names; without one the numeral
// is the only thing that can be written.
int32 EffectiveDegreeStyle(int32 style, const Scale* scale)
{
    return scale == nullptr && style == kChordStyleNoteNames ? kChordStyleRoman : style;
}

// The suffix after a lower-case numeral drops the "m" that the case already says.
PString WithoutMinorM(const PString& suffix)
{
    PString rest;
    if (suffix.StartsWith("m") && !suffix.StartsWith("maj"))
        rest = suffix.CharPtrAt(1);            // a copy: the suffix may not outlive it
    else
        rest = suffix;
    return rest;
}

// The quality part of a scale-degree chord in style 2, where the numeral's case already says
// whether the triad is minor.
PString TriadStyleSuffix(const BasicChord& chord, const PString& first)
{
    switch (chord.GetTriadKind()) {
    case BasicChord::kTriadMajor:
        return HasIntervals(chord, {0, 4, 7, 11}) ? PString("M7") : first;
    case BasicChord::kTriadMinor:
        return HasIntervals(chord, {0, 3, 7}) ? PString() : WithoutMinorM(first);
    case BasicChord::kTriadDiminished:
        if (HasIntervals(chord, {0, 3, 6}))
            return PString(WHITE_BULLET);
        if (HasIntervals(chord, {0, 3, 6, 9}))
            return PString(WHITE_BULLET "7");
        if (HasIntervals(chord, {0, 3, 6, 10}))
            return PString(SLASHED_O "7");
        return WithoutMinorM(first);
    case BasicChord::kTriadAugmented:
        if (HasIntervals(chord, {0, 4, 8}))
            return PString("+");
        if (HasIntervals(chord, {0, 4, 8, 10}))
            return PString("+7");
        return first;
    default:
        return first;
    }
}

bool IsASCIILetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Words after which "b" and a digit are a flattened tone: "mb6", "addb9", "7susb9".
bool IsQualityWord(const char* word, int32 length)
{
    static constexpr const char* kWords[] = {
        "m", "mi", "min", "ma", "maj", "madd", "mmaj", "add", "sus", "dim", "aug", "alt",
        "omit", "no",
    };
    for (const char* candidate : kWords) {
        if (int32(std::strlen(candidate)) == length && CompareNoCaseN(word, candidate, length) == 0)
            return true;
    }
    return false;
}

PString ComposeDisplayName(BasicChord& chord, int32 flags, const Scale* scale)
{
    if (chord.fNoteCount == 0)
        return chord.fName;
    const int32 style = flags & kChordStyleMask;

    PString text;
    if (chord.fIsScaleDegree) {
        int32 rootStyle = EffectiveDegreeStyle(style, scale);
        if (scale == nullptr && rootStyle == kChordStyleRomanByTriad)
            rootStyle = kChordStyleRoman;
        if (rootStyle == kChordStyleNoteNames) {
            const int32 pitchClass = scale->GetDegreePitchClass(chord.fRoot, chord.fRootAlteration);
            text = chord.fOctave >= 0
                       ? GetNoteNameWithOctave(int16(pitchClass + 12 * chord.fOctave), scale, true)
                       : GetNoteName(int16(pitchClass), scale, true);
        } else if (rootStyle == kChordStyleRomanByTriad) {
            UpdateScaleFit(chord, *scale, false);
            text = GetRomanNumeralForDegree(chord.fRoot, IsLowerCaseTriad(chord.GetTriadKind()));
        } else if (rootStyle == kChordStyleFunction) {
            if (scale != nullptr)
                UpdateScaleFit(chord, *scale, true);
            text = FunctionSymbol(scale, chord.fRoot);
        } else if (!IsWithoutRootText(rootStyle)) {
            text = GetAccidentalLetters(chord.fRootAlteration);
            text += GetRomanNumeralForDegree(chord.fRoot, false);
        }
        if (rootStyle != kChordStyleNoteNames && !IsWithoutRootText(rootStyle) &&
            (flags & kChordNameWithOctave) != 0 && chord.fOctave >= 0)
            text += PString::Format("%d", int(chord.fOctave));
    } else {
        if (scale != nullptr && IsConvertingStyle(style)) {
            BasicChord copy(chord);
            copy.ConvertToScaleDegrees(scale);
            if (copy.fIsScaleDegree)
                return ComposeDisplayName(copy, (flags & ~kChordStyleMask) | kChordStyleRoman,
                                          scale);
        }
        text = chord.fOctave >= 0
                   ? GetNoteNameWithOctave(int16(chord.fRoot + 12 * chord.fOctave), scale, true)
                   : GetNoteName(chord.fRoot, scale, true);
    }

    if (!text.IsEmpty())
        text += " ";
    text += chord.fName;

    if (chord.fBass >= 0) {
        if (!chord.fIsScaleDegree) {
            text += "/";
            text += GetNoteName(chord.fBass, scale, true);
        } else {
            const int32 bassStyle = EffectiveDegreeStyle(style, scale);
            if (bassStyle == kChordStyleNoteNames) {
                text += "/";
                text += GetNoteName(
                    scale->GetDegreePitchClass(chord.fBass, chord.fBassAlteration), scale, true);
            } else if (bassStyle == kChordStyleRomanByTriad || bassStyle == kChordStyleFunction) {
                text += "/";
                text += GetRomanNumeralForDegree(chord.fBass, false);
            } else if (!IsWithoutRootText(bassStyle)) {
                text += "/";
                text += GetAccidentalLetters(chord.fBassAlteration);
                text += GetRomanNumeralForDegree(chord.fBass, false);
            }
        }
    }

    if (chord.fVoicingCode[0] != 0) {
        text += " [";
        if (chord.fVoicingText.IsEmpty()) {
            text += "Custom";
        } else {
            const char* voicing = chord.fVoicingText.String();
            const char* at = std::strchr(voicing, '@');
            text.AppendN(voicing, at != nullptr ? int32(at - voicing) : -1);
        }
        text += "]";
    }
    return text;
}

// The chord's own buffer keeps a copy for readers of the record; a longer text is cut at a
// character boundary, never inside a UTF-8 sequence.
void StoreDisplayName(BasicChord& chord, const PString& text)
{
    int32 length = text.Length();
    const char* bytes = text.String();
    if (length > BasicChord::kDisplayNameSize - 1) {
        length = BasicChord::kDisplayNameSize - 1;
        while (length > 0 && (uint8(bytes[length]) & 0xC0) == 0x80)
            length--;
    }
    std::memcpy(chord.fDisplayName, bytes, size_t(length));
    chord.fDisplayName[length] = '\0';
}

void ComposeSymbol(BasicChord& chord, PString& out, int32 flags, const Scale* scale,
                   bool withBass, bool withOctave, bool symbols, int32& rootLength)
{
    if (chord.fNoteCount == 0) {
        out = FirstShortName(chord.fShortName);
        rootLength = 0;
        return;
    }
    const int32 style = flags & kChordStyleMask;
    if (!chord.fIsScaleDegree && scale != nullptr && IsConvertingStyle(style)) {
        BasicChord copy(chord);
        copy.ConvertToScaleDegrees(scale);
        if (copy.fIsScaleDegree) {
            ComposeSymbol(copy, out, flags, scale, withBass, withOctave, symbols, rootLength);
            return;
        }
    }
    const bool glyphs = UseAccidentalGlyphs(symbols);
    const auto accidentals = glyphs ? GetAccidentalGlyphs : GetAccidentalLetters;

    PString text;
    const int32 degreeStyle = EffectiveDegreeStyle(style, scale);
    if (!chord.fIsScaleDegree) {
        text = withOctave && chord.fOctave >= 0
                   ? GetNoteNameWithOctave(int16(chord.fRoot + 12 * chord.fOctave), scale, symbols)
                   : GetNoteName(chord.fRoot, scale, symbols);
    } else if (degreeStyle == kChordStyleNoteNames) {
        text = GetNoteName(scale->GetDegreePitchClass(chord.fRoot, chord.fRootAlteration), scale,
                           symbols);
    } else if (degreeStyle == kChordStyleRomanByTriad) {
        if (scale != nullptr)
            UpdateScaleFit(chord, *scale, false);
        text = accidentals(chord.fRootAlteration);
        text += GetRomanNumeralForDegree(chord.fRoot, IsLowerCaseTriad(chord.GetTriadKind()));
    } else if (degreeStyle == kChordStyleFunction) {
        if (scale != nullptr)
            UpdateScaleFit(chord, *scale, true);
        text = FunctionSymbol(scale, chord.fRoot);
    } else if (!IsWithoutRootText(degreeStyle)) {
        text = accidentals(chord.fRootAlteration);
        text += GetRomanNumeralForDegree(chord.fRoot, false);
    }
    rootLength = text.Length();

    PString suffix = FirstShortName(chord.fShortName);
    if (chord.fIsScaleDegree && style == kChordStyleRomanByTriad)
        suffix = TriadStyleSuffix(chord, suffix);
    text += glyphs ? ReplaceSuffixAccidentals(suffix) : suffix;

    if (withBass && chord.fBass >= 0) {
        if (!chord.fIsScaleDegree) {
            text += "/";
            text += GetNoteName(chord.fBass, scale, symbols);
        } else if (degreeStyle == kChordStyleNoteNames) {
            text += "/";
            text += GetNoteName(scale->GetDegreePitchClass(chord.fBass, chord.fBassAlteration),
                                scale, symbols);
        } else if (degreeStyle == kChordStyleRomanByTriad || degreeStyle == kChordStyleFunction) {
            text += "/";
            text += GetRomanNumeralForDegree(chord.fBass, false);
        } else if (!IsWithoutRootText(degreeStyle)) {
            text += "/";
            text += accidentals(chord.fBassAlteration);
            text += GetRomanNumeralForDegree(chord.fBass, false);
        }
    }
    out = text;
}

}  // namespace

PString GetChordDisplayName(BasicChord& chord, int32 flags, const Scale* scale)
{
    PString text = ComposeDisplayName(chord, flags, scale);
    StoreDisplayName(chord, text);
    return text;
}

PString& BuildChordSymbol(BasicChord& chord, PString& out, int32 flags, const Scale* scale,
                          bool withBass, bool withOctave, int32* rootLength, bool symbols,
                          int32* textLength)
{
    int32 root = 0;
    ComposeSymbol(chord, out, flags, scale, withBass, withOctave, symbols, root);
    if (rootLength != nullptr)
        *rootLength = root;
    if (textLength != nullptr)
        *textLength = out.Length();
    return out;
}

int32 GetChordSimplicity(const BasicChord& chord)
{
    const int32 count = NoteCount(chord);
    if (count == 2 && chord.fNotes[0] == 0 && chord.fNotes[1] == 7)
        return kPowerChordScore;
    if (count == 0)
        return 0;
    int32 lowest = chord.fNotes[0];
    for (int32 i = 1; i < count; i++) {
        if (chord.fNotes[i] < lowest)
            lowest = chord.fNotes[i];
    }
    int32 score = 0;
    for (int32 i = 0; i < count; i++) {
        const int32 interval = chord.fNotes[i] - lowest;
        score += interval < 24 ? kIntervalWeights[interval] : kFarInterval;
    }
    return score;
}

PString FirstShortName(const PString& shortNames)
{
    const char* names = shortNames.String();
    const char* comma = std::strchr(names, ',');
    PString first;
    first.SetTo(names, comma != nullptr ? int32(comma - names) : -1);
    return first;
}

PString ReplaceSuffixAccidentals(const PString& suffix)
{
    const char* text = suffix.String();
    const int32 length = suffix.Length();
    PString out;
    int32 i = 0;
    while (i < length) {
        if (text[i] == '#') {
            out += SHARP;
            i++;
            continue;
        }
        if (text[i] != 'b') {
            int32 end = i + 1;
            while (end < length && text[end] != '#' && text[end] != 'b')
                end++;
            out.AppendN(text + i, end - i);
            i = end;
            continue;
        }
        int32 end = i;
        while (end < length && text[end] == 'b')
            end++;
        int32 wordStart = i;
        while (wordStart > 0 && IsASCIILetter(text[wordStart - 1]))
            wordStart--;
        const bool beforeDigit = end < length && text[end] >= '0' && text[end] <= '9';
        const bool afterQuality = wordStart == i || IsQualityWord(text + wordStart, i - wordStart);
        if (beforeDigit && afterQuality) {
            for (int32 k = i; k < end; k++)
                out += FLAT;
        } else {
            out.AppendN(text + i, end - i);
        }
        i = end;
    }
    return out;
}

PString BasicChord::GetName(int32 flags, const Scale* scale)
{
    return GetChordDisplayName(*this, flags, scale);
}

PString& BasicChord::BuildChordText(PString& out, int32 flags, const Scale* scale, bool withBass,
                                    bool withOctave, int32* rootLength, bool symbols,
                                    int32* textLength)
{
    return BuildChordSymbol(*this, out, flags, scale, withBass, withOctave, rootLength, symbols,
                            textLength);
}

int32 BasicChord::GetSimplicity() const
{
    return GetChordSimplicity(*this);
}
