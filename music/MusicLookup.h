// MusicLookup.h — how the music model reaches the chord and scale databases above it.
//
// Chord qualities are looked up among the chord database's records and church modes among
// the scale database's, but the databases are built from this folder's types, so the model
// cannot call them directly. The database layer fills a MusicLookup at start-up; until then
// (and in tests that register nothing) every lookup finds nothing: no chords, no scales, and
// chord text other than "tmp" cannot be parsed.
//
// Threads: register once at start-up, before editing begins. The table is read without a
// lock, and what its functions return belongs to the databases (borrowed, valid while the
// database lives and is not changed).
#pragma once

#include "framework/Types.h"

class BasicChord;
class Scale;

struct MusicLookup {
    // The chord database's records in database order. ChordAt gives null for a record
    // without a chord (which ends a walk) or an index out of range. The chord is the
    // database's own: callers that assign its root (scale matching) change the record.
    int32 (*CountChords)() = nullptr;
    BasicChord* (*ChordAt)(int32 index) = nullptr;

    // The scale database's records in database order (null: no scale there), and the first
    // record whose name equals `name` exactly (null: none).
    int32 (*CountScales)() = nullptr;
    const Scale* (*ScaleAt)(int32 index) = nullptr;
    const Scale* (*FindScale)(const char* name) = nullptr;

    // Chord text ("Cm7", "V7/ii", "Am[1;0;0]") into a chord; never fails, a text it cannot
    // understand gives the major triad. Reads the chord vocabulary above.
    void (*ParseChordName)(BasicChord& chord, const char* text) = nullptr;
};

// Replaces the whole table; entries left null fall back to "nothing found".
void SetMusicLookup(const MusicLookup& lookup);
const MusicLookup& GetMusicLookup();

// The lookups with their fallbacks, for the model's own use.
int32 CountDatabaseChords();                   // 0 without a chord database
BasicChord* DatabaseChordAt(int32 index);      // null without one
int32 CountDatabaseScales();
const Scale* DatabaseScaleAt(int32 index);
const Scale* FindDatabaseScale(const char* name);
// False, leaving the chord alone, when no parser is registered.
bool ParseChordNameWithLookup(BasicChord& chord, const char* text);
