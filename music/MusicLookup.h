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
// database lives and is not changed). The chords are handed out read-only: many threads
// (editing, rendering) read them at once, so whoever needs one at another root copies it.
#pragma once

#include "framework/TList.h"
#include "framework/Types.h"

class BasicChord;
class Scale;

struct MusicLookup {
    // The chord database's records in database order. ChordAt gives null for a record
    // without a chord (which ends a walk) or an index out of range.
    int32 (*CountChords)() = nullptr;
    const BasicChord* (*ChordAt)(int32 index) = nullptr;

    // The scale database's records in database order (null: no scale there), and the first
    // record whose name equals `name` without regard to ASCII case (null: none).
    int32 (*CountScales)() = nullptr;
    const Scale* (*ScaleAt)(int32 index) = nullptr;
    const Scale* (*FindScale)(const char* name) = nullptr;

    // Chord text ("Cm7", "V7/ii", "Am[1;0;0]") into a chord; never fails, a text it cannot
    // understand gives the major triad. Reads the chord vocabulary above.
    void (*ParseChordName)(BasicChord& chord, const char* text) = nullptr;

    // The chord of this name, compared without regard to ASCII case (null: walk the
    // vocabulary above and compare the chords' names that way).
    const BasicChord* (*FindChordByName)(const char* name) = nullptr;
};

// Replaces the whole table; entries left null fall back to "nothing found".
void SetMusicLookup(const MusicLookup& lookup);
const MusicLookup& GetMusicLookup();

// The lookups with their fallbacks, for the model's own use.
int32 CountDatabaseChords();                    // 0 without a chord database
const BasicChord* DatabaseChordAt(int32 index); // null without one
int32 CountDatabaseScales();
const Scale* DatabaseScaleAt(int32 index);
const Scale* FindDatabaseScale(const char* name);
// False, leaving the chord alone, when no parser is registered.
bool ParseChordNameWithLookup(BasicChord& chord, const char* text);

// ---- chord questions over the registered chord vocabulary ----
//
// Pitch-class masks are 12 bits in which pitch class p is bit 11 - p (C 0x800, B 0x001). A
// chord type's mask at root r ORs the bits of (r + interval) mod 12 over its intervals. The
// walks go in database order and end at the first record without a chord. Every chord handed
// out is a copy; the vocabulary is never changed. Each returns 0 on success and -1 (leaving
// `out` unchanged) when nothing fits.

int32 ChordMaskAtRoot(const BasicChord& chord, int32 root);
// The mask moved up one semitone (from root r to r + 1).
int32 RotateChordMask(int32 mask);

// The chord whose name equals `name` without regard to ASCII case, copied into `out` when
// given (assignment, so at the vocabulary's root 0).
int32 GetVocabularyChordByName(const char* name, BasicChord* out);
// A type whose mask equals `mask`: at `root` (when 0 or above) first, then the first type and
// root (types in order, roots 0..11) that fits.
int32 FindVocabularyChordByMask(int32 mask, int32 root, BasicChord* out);
// The simplest type (BasicChord::GetSimplicity, stable among equals) whose mask contains every
// bit of `mask`: at `root` first (when 0 or above), else at any root.
int32 FindSimplestVocabularyChordIncludingNotes(int32 mask, int32 root, BasicChord* out);
// Appends a new chord (the caller owns it) for every type other than "Major", "Minor" and
// "5th" and every root 0..11 at which the type's mask contains `mask`, with its notes
// resolved without a Scale.
void ListVocabularyChordsContainingNotes(int32 mask, TList<BasicChord*>& out);
