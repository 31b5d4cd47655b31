// MusicPreferences.h — the user preferences that decide how notes and chords are spelled, and
// whether a MIDI file export writes its chords as markers.
//
// The preferences themselves belong to the editor: it loads them with its other preference
// items and shows them in its preferences page. The music model only reads them, so it keeps
// this small process-wide source with the defaults, and the preferences layer drives it
// through the setters whenever a value is loaded or changed. Until then the defaults hold.
//
// Threads: any thread may read or set a value at any time; each value is an atomic word, so a
// reader sees either the old or the new value, never a torn one. Texts composed while a value
// changes may use either.
#pragma once

#include "framework/Types.h"

// The preference keys under which the editor stores the values.
inline constexpr const char* kBaseOctavePreference = "base_octave";
inline constexpr const char* kChordNotationPreference = "chord_notation";
inline constexpr const char* kUseUTF8ForSharpFlatPreference = "use_utf8_for_sharp_flat";

// The octave number written after a note name is pitch / 12 + base octave; with the default -1
// MIDI 60 is "C4". Chord text parsing subtracts it from an octave digit.
inline constexpr int32 kDefaultBaseOctave = -1;
int32 GetBaseOctave();
void SetBaseOctave(int32 baseOctave);

// 0: note names follow the Scale they are shown in; 1: sharps; any other value: flats.
inline constexpr int32 kDefaultChordNotation = 0;
inline constexpr int32 kChordNotationByScale = 0;
inline constexpr int32 kChordNotationSharps = 1;
int32 GetChordNotation();
void SetChordNotation(int32 notation);

// Not 0: callers that ask for symbols get "♯" and "♭" instead of "#" and "b".
inline constexpr int32 kDefaultUseUTF8ForSharpFlat = 1;
int32 GetUseUTF8ForSharpFlat();
void SetUseUTF8ForSharpFlat(int32 value);

// Not 0: a song written as a MIDI file carries a marker with the chord text of every chord
// segment, which the MIDI import reads back as the song's chords.
inline constexpr const char* kExportChordsAsMarkersPreference = "xprtchordsasmarker";
inline constexpr int32 kDefaultExportChordsAsMarkers = 0;
int32 GetExportChordsAsMarkers();
void SetExportChordsAsMarkers(int32 value);

// True when a caller that asks for symbols (`symbols`) gets the glyphs.
bool UseAccidentalGlyphs(bool symbols);

// All of them back to their defaults (tests, and the editor when its preferences are reset).
void ResetMusicPreferences();
