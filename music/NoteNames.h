// NoteNames.h — how pitches, chord tones, roman numerals and scale degrees are written.
//
// Every text that shows a pitch comes from here: note labels, keyboard and selector texts,
// chord names and symbols (ChordNames.h), scale names. Spelling (sharps or flats) follows a
// Scale or the `chord_notation` preference, the glyphs "♯" (U+266F) and "♭" (U+266D) replace
// "#" and "b" when the caller asks for symbols and `use_utf8_for_sharp_flat` is set, and octave
// numbers count from `base_octave` (MusicPreferences.h).
//
// Pitch classes run 0 = C to 11 = B; degree indexes count from 0 = I. The constant tables are
// built once, on first use from any thread, and live until the process ends.
#pragma once

#include "framework/PString.h"
#include "framework/TArray.h"
#include "framework/Types.h"

class Scale;

// The static tables, indexed by pitch class 0..11 (the roman table by degree - 1, 24 entries
// "I" .. "XXIV"). The note tables spell with the glyphs; "both" gives "C♯/D♭" and so on.
const TArray<const char*>& GetNoteNameTableSharp();
const TArray<const char*>& GetNoteNameTableFlat();
const TArray<const char*>& GetNoteNameTableBoth();
const TArray<const char*>& GetRomanNumeralTable();
// The root label of the scale selector: the sharps table for notation 1, the flats table for
// any other non-zero notation and the both table for 0; the index is clamped into 0..11.
const char* GetScaleSelectorNoteName(int32 pitchClass);

// Note names. With a Scale and notation 0 the Scale's key signature decides the spelling.
// Without one, GetNoteNameInScale spells with sharps for notation 0 and 1 and flats
// otherwise, while GetNoteNameWithOctave and GetNoteName spell with sharps only for notation 1
// (their callers have always shown flats by default). The octave is pitch / 12, truncated,
// plus `base_octave`: 60 is "C4", 0 is "C-1".
PString& GetNoteNameInScale(PString& out, int16 pitch, bool withOctave, const Scale* scale,
                            bool symbols);
PString GetNoteNameWithOctave(int16 pitch, const Scale* scale, bool symbols);
PString GetNoteName(int16 pitch, const Scale* scale, bool symbols);

// Chord tones. IntervalToDegree gives the chord-tone degree (1, 2, ..., 13) of an interval
// above the root and its accidental (-1, 0, +1); intervals are first folded into 0..21, so 19
// to 21 are the flat, plain and sharp thirteenth. GetChordSymbolText is the marker label of a
// chord tone: "R" for the root, "♭3", "5", "♯11"; degrees outside 1..13 give only the glyph.
int32 IntervalToDegree(int32 semitones, int8& accidental);
PString GetChordSymbolText(int32 degree, int8 accidental);

// Accidentals of a degree alteration (-2, -1, +1, +2; anything else gives ""), as letters
// ("bb", "b", "#", "##") or as glyphs ("♭♭", "♭", "♯", "♯♯"). Static texts.
const char* GetAccidentalLetters(int32 alteration);
const char* GetAccidentalGlyphs(int32 alteration);
// "I" .. "XII", or "i" .. "xii", by degree index mod 12 (0 is "I"). A static text.
const char* GetRomanNumeralForDegree(int32 degree, bool lowerCase);

// Text tests. ParseNoteName: a note letter (C D E F G A B H, either case), an optional "#" or
// "b" and a decimal octave (none: 0) that together name a pitch 0..127, counting "C-1" as 0
// whatever `base_octave` says. ParseRomanNumeral: the degree 1..24 of the roman numeral that
// starts the text ("iv", "XXIV7"), 0 when there is none. Null text: false and 0.
bool ParseNoteName(const char* text);
int32 ParseRomanNumeral(const char* text);

// Scale texts (ScaleDisplay.cpp); the Scale members GetDisplayName and GetDegreeNumeral
// forward here. Nothing changes the scale.
// The root's note name, a blank and the scale's name ("F♯ Minor"); a scale named "Auto" reads
// "Auto", followed by " (" + the display name of its chord + ")" when that chord is set.
PString& GetScaleDisplayName(const Scale& scale, PString& out);
// The glyph of the pitch's alteration and the roman numeral of its degree ("♯II"); empty when
// no degree names the pitch class.
PString GetScaleDegreeNumeral(const Scale& scale, int16 pitch);
// The glyph of `alteration` and the numeral of `degree`: "Ⅰ" .. "Ⅻ" (U+2160 .. U+216B) for
// degrees 0..11, then "XIII" .. "XXIV". The degree is taken as a signed byte; below 0 it
// reads "Ⅰ", from 24 on "XXIV".
PString FormatScaleDegree(int32 degree, int8 alteration);
