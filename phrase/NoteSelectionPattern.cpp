// The reader of note-selection texts such as "#1,#2,(#3)" or "V+II-1": a hand-written scanner
// over the characters, one element with its offsets at a time. The text comes from a user's
// entry or a stored generator setting, so nothing in it is trusted: every number saturates
// into the byte field it lands in, fixed pitches stay in 0..127, and every turn of the loop
// consumes at least one character, so the parse always ends.
#include "phrase/NoteSelectionPattern.h"

#include "music/MusicPreferences.h"
#include "music/NoteNames.h"
#include "phrase/PhraseNoteEvent.h"

namespace {

constexpr uint32 kChordNoteFlags = kNoteChordMode | kNoteCountFromTop;
constexpr uint32 kOptionalChordNoteFlags = kChordNoteFlags | kNoteMayWrap;
constexpr uint32 kBassFlags = kNoteBassMode;
constexpr uint32 kScaleDegreeFlags = kNoteScaleDegreeMode;
constexpr uint32 kFixedPitchFlags = kNoteFixedPitch;
constexpr int32 kPitchOfH = 60;
constexpr int32 kInitialCapacity = 16;

// What one element yields, before it becomes an event.
struct Element {
    uint32 flags = 0;
    int32 noteIndex = 0;
    int32 scaleSteps = 0;
    int32 semitones = 0;
    int32 octave = 0;
};

int8 SaturateToInt8(int32 value)
{
    return int8(value < -128 ? -128 : (value > 127 ? 127 : value));
}

class PatternScanner {
public:
    explicit PatternScanner(const char* text) : fCursor(text != nullptr ? text : "") {}

    bool AtEnd() const { return *fCursor == '\0'; }
    char Peek(int32 ahead = 0) const
    {
        // Never looks past the terminator: each step checks the character before it.
        for (int32 i = 0; i < ahead; i++) {
            if (fCursor[i] == '\0')
                return '\0';
        }
        return fCursor[ahead];
    }
    void Skip(int32 count = 1)
    {
        for (int32 i = 0; i < count && *fCursor != '\0'; i++)
            fCursor++;
    }
    bool SkipIf(char c)
    {
        if (*fCursor != c || c == '\0')
            return false;
        fCursor++;
        return true;
    }

    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
    static bool IsRomanLetter(char c)
    {
        return c == 'I' || c == 'i' || c == 'V' || c == 'v' || c == 'X' || c == 'x';
    }

    // Decimal digits at the cursor; false (nothing consumed) when there are none. Long runs
    // saturate rather than overflow.
    bool ReadDigits(int32& value)
    {
        if (!IsDigit(*fCursor))
            return false;
        int64 number = 0;
        while (IsDigit(*fCursor)) {
            if (number < 1000000)
                number = number * 10 + (*fCursor - '0');
            fCursor++;
        }
        value = int32(number);
        return true;
    }

    // An integer with an optional sign; nothing is consumed when no digit follows.
    bool ReadSignedInteger(int32& value)
    {
        int32 sign = 1;
        int32 skip = 0;
        if (*fCursor == '+' || *fCursor == '-') {
            sign = *fCursor == '-' ? -1 : 1;
            skip = 1;
        }
        if (!IsDigit(Peek(skip)))
            return false;
        Skip(skip);
        int32 magnitude = 0;
        ReadDigits(magnitude);
        value = sign * magnitude;
        return true;
    }

    // A roman numeral of I, V and X in either case ("IV", "xiii"), read by the music model's
    // ParseRomanNumeral; the whole run of such letters is consumed. False when no such letter
    // is at the cursor; 0 for a run that is no numeral ("IIII").
    bool ReadRomanNumeral(int32& value)
    {
        if (!IsRomanLetter(*fCursor))
            return false;
        value = ParseRomanNumeral(fCursor);
        while (IsRomanLetter(*fCursor))
            fCursor++;
        return true;
    }

    const char* Position() const { return fCursor; }

private:
    const char* fCursor;
};

int32 NotePitchClass(char letter)
{
    switch (letter) {
        case 'C': case 'c': return 0;
        case 'D': case 'd': return 2;
        case 'E': case 'e': return 4;
        case 'F': case 'f': return 5;
        case 'G': case 'g': return 7;
        case 'A': case 'a': return 9;
        case 'B': case 'b': return 11;
        default: return -1;
    }
}

bool IsNoteLetter(char c)
{
    return NotePitchClass(c) >= 0;
}

// "+II", "-V": a scale-step offset.
bool ReadScaleStepOffset(PatternScanner& scanner, int32& steps)
{
    const char sign = scanner.Peek();
    if ((sign != '+' && sign != '-') || !PatternScanner::IsRomanLetter(scanner.Peek(1)))
        return false;
    PatternScanner probe = scanner;
    probe.Skip();
    int32 value = 0;
    probe.ReadRomanNumeral(value);
    if (value <= 0)
        return false;
    scanner = probe;
    steps = sign == '-' ? -value : value;
    return true;
}

// "+3", "-12" not followed by "oct": a semitone offset.
bool ReadSemitoneOffset(PatternScanner& scanner, int32& semitones)
{
    const char sign = scanner.Peek();
    if ((sign != '+' && sign != '-') || !PatternScanner::IsDigit(scanner.Peek(1)))
        return false;
    return scanner.ReadSignedInteger(semitones);
}

// Whether "oct" or "OCT" (not mixed case) starts at the cursor.
bool IsOctaveWordAt(const PatternScanner& scanner)
{
    const char o = scanner.Peek();
    if (o == 'o')
        return scanner.Peek(1) == 'c' && scanner.Peek(2) == 't';
    if (o == 'O')
        return scanner.Peek(1) == 'C' && scanner.Peek(2) == 'T';
    return false;
}

// The offsets that may follow a chord note, the bass, or a scale degree.
void ReadOffsets(PatternScanner& scanner, Element& element)
{
    const char sign = scanner.Peek();
    if (sign == '+' || sign == '-') {
        if (ReadScaleStepOffset(scanner, element.scaleSteps)) {
            ReadSemitoneOffset(scanner, element.semitones);
        } else if (PatternScanner::IsDigit(scanner.Peek(1))) {
            PatternScanner afterNumber = scanner;
            int32 unused = 0;
            afterNumber.ReadSignedInteger(unused);
            if (IsOctaveWordAt(afterNumber)) {
                scanner.ReadSignedInteger(element.octave);
                scanner.Skip(3);
                ReadScaleStepOffset(scanner, element.scaleSteps);
                ReadSemitoneOffset(scanner, element.semitones);
            } else {
                scanner.ReadSignedInteger(element.semitones);
            }
        }
    }
    if (scanner.SkipIf(','))
        scanner.SkipIf(',');
}

// One element at the cursor. False when the text there starts no element; the caller skips
// the character unless something was consumed.
bool ReadElement(PatternScanner& scanner, int32 baseOctave, Element& element)
{
    const char c = scanner.Peek();

    if (c == '#' || (c == '(' && scanner.Peek(1) == '#')) {
        const bool optional = c == '(';
        PatternScanner probe = scanner;
        probe.Skip(optional ? 2 : 1);
        int32 number = 0;
        if (!probe.ReadSignedInteger(number))
            return false;
        scanner = probe;
        scanner.SkipIf(')');
        element.flags = optional ? kOptionalChordNoteFlags : kChordNoteFlags;
        element.noteIndex = number >= 0 ? number - 1 : number;
        ReadOffsets(scanner, element);
        return true;
    }

    // "B" alone is the bass; "B4", and "Bb4" or "B#4" with an accidental, are note names.
    if (c == 'B' || c == 'b') {
        const char next = scanner.Peek(1);
        const bool noteName = PatternScanner::IsDigit(next) ||
                              ((next == '#' || next == 'b') &&
                               PatternScanner::IsDigit(scanner.Peek(2)));
        if (!noteName) {
            scanner.Skip();
            element.flags = kBassFlags;
            element.noteIndex = -1;
            ReadOffsets(scanner, element);
            return true;
        }
    }

    if (PatternScanner::IsRomanLetter(c)) {
        int32 value = 0;
        scanner.ReadRomanNumeral(value);
        if (value <= 0)
            return false;                      // a run that is no numeral is passed over
        element.flags = kScaleDegreeFlags;
        element.noteIndex = value - 1;
        ReadOffsets(scanner, element);
        return true;
    }

    if (c == 'H' || c == 'h') {
        scanner.Skip();
        scanner.SkipIf(',');
        element.flags = kFixedPitchFlags;
        element.noteIndex = kPitchOfH;
        return true;
    }

    if (IsNoteLetter(c)) {
        scanner.Skip();
        int32 pitch = NotePitchClass(c);
        if (scanner.SkipIf('#'))
            pitch++;
        else if (scanner.SkipIf('b'))
            pitch--;
        int32 octaveNumber = 0;
        scanner.ReadDigits(octaveNumber);
        scanner.SkipIf(',');
        const int64 fixed = int64(pitch) + 12 * (int64(octaveNumber) - baseOctave);
        element.flags = kFixedPitchFlags;
        element.noteIndex = int32(fixed < 0 ? 0 : (fixed > 127 ? 127 : fixed));
        return true;
    }

    return false;
}

void AppendElement(TArray<PhraseNoteEvent>& events, const Element& element)
{
    PhraseNoteEvent& event = AddDefaultEvent(events);
    event.flags = element.flags;
    event.noteIndex = SaturateToInt8(element.noteIndex);
    event.scaleSteps = SaturateToInt8(element.scaleSteps);
    event.semitones = SaturateToInt8(element.semitones);
    event.octave = SaturateToInt8(element.octave);
}

}  // namespace

void ParseNoteSelectionPattern(TArray<PhraseNoteEvent>& events, const char* text)
{
    ParseNoteSelectionPattern(events, text, GetBaseOctave());
}

void ParseNoteSelectionPattern(TArray<PhraseNoteEvent>& events, const char* text,
                               int32 baseOctave)
{
    events.DeleteArray();
    events.Reserve(kInitialCapacity);

    PatternScanner scanner(text);
    while (!scanner.AtEnd()) {
        Element element;
        const char* start = scanner.Position();
        if (!ReadElement(scanner, baseOctave, element)) {
            if (scanner.Position() == start)
                scanner.Skip();                // a character that starts no element
            continue;
        }
        AppendElement(events, element);
    }
    if (events.Count() == 0) {
        Element first;
        first.flags = kChordNoteFlags;
        AppendElement(events, first);
    }
}
