// ChordNames.h — the two texts a chord is shown by, and how simple a chord is.
//
// The display name spells root, full name, bass and voicing ("C Major/E [1ST INV]"); the chord
// symbol is the compact form (root, symbol suffix, slash bass: "Cm7/G") carried by chord rows,
// progression records and exported markers. Both spell the root by note name, by roman
// numeral of its degree in a Scale or by harmonic-function symbol, as the low 4 bits of the
// flags word say:
//
//   style    scale-degree chord                      plain chord
//   0        note name of the degree's pitch         note name
//   1        accidental and upper-case numeral       with a Scale: its scale-degree form in
//   2        numeral whose case follows the triad     a roman style; without one: note name
//   3        harmonic-function symbol ("T", "Sp")    (as style 1)
//   4..14    no root text                            (as style 1)
//   15       as style 1                              note name, never converted
//
// Styles 2 and 3 refresh the chord's scale-fit flags: bit 0 a tone lies outside the Scale,
// bit 2 the Scale has not exactly 7 notes, bit 3 (style 3 only) its tonic triad is neither
// major nor minor. The texts are composed in growable strings, so long names from user
// records are never cut or overrun.
//
// The BasicChord members GetName, BuildChordText and GetSimplicity forward here.
#pragma once

#include "framework/PString.h"
#include "framework/Types.h"

class BasicChord;
class Scale;

inline constexpr int32 kChordStyleMask = 0x0F;
inline constexpr int32 kChordStyleNoteNames = 0;
inline constexpr int32 kChordStyleRoman = 1;
inline constexpr int32 kChordStyleRomanByTriad = 2;
inline constexpr int32 kChordStyleFunction = 3;
inline constexpr int32 kChordStyleRomanKeepPlain = 15;
// GetName only: the octave number follows a roman numeral or function symbol when the chord
// has an explicit octave.
inline constexpr int32 kChordNameWithOctave = 1024;

// The scale-fit flag bits.
inline constexpr int32 kScaleFitOutsideScale = 1 << 0;
inline constexpr int32 kScaleFitNotSevenNotes = 1 << 2;
inline constexpr int32 kScaleFitNoTonicTriad = 1 << 3;

// The display name. A chord without notes gives its name as it is. A scale-degree chord is
// meaningful only with its Scale; without one, styles 0 and 2 write its numeral as style 1
// does and style 3 reads the symbols of a major key. May update the scale-fit flags and
// keeps a copy of the text, cut to fit, in the chord's display-name buffer.
PString GetChordDisplayName(BasicChord& chord, int32 flags, const Scale* scale);

// The chord symbol into `out`, which is returned. `rootLength` (may be null) receives the byte
// length of the root part and `textLength` (may be null) that of the whole text. With
// `symbols` and the glyph preference on, accidentals are written "♯" and "♭": those of note
// names, of numerals and of the symbol suffix ("7b9" becomes "7♭9"), but never a letter b of
// a quality word. May update the scale-fit flags.
PString& BuildChordSymbol(BasicChord& chord, PString& out, int32 flags, const Scale* scale,
                          bool withBass, bool withOctave, int32* rootLength, bool symbols,
                          int32* textLength);

// Lower is simpler: 4 for the power chord 0 7, else the sum of the weights of every interval
// above the lowest note (0 for the root, 1 for a third or fifth, 80 for a minor second, 1000
// for anything beyond two octaves). The chord database ranks candidates by it.
int32 GetChordSimplicity(const BasicChord& chord);

// The symbol suffix: the first entry of a comma-separated short-name list ("" for ",M,Maj").
PString FirstShortName(const PString& shortNames);

// The suffix with its accidentals as glyphs: every "#", and every run of "b" that stands
// before a digit where a quality word ("m", "add", "sus", "maj", ...) or no word precedes it.
// "7#9b13" gives "7♯9♭13"; "sub4" and "Blues" are kept.
PString ReplaceSuffixAccidentals(const PString& suffix);
