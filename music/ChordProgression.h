// ChordProgression.h — a named sequence of chords with their places, and its "cprg" chunk.
//
// The document context keeps the phrase's progression (fitted to the phrase length), the song
// keeps those laid over its parts, the progression database keeps records of them. Each
// chord's `start` and `length` (ticks) give its place; after RecalcPositions the chords follow
// each other without gaps from 0.
#pragma once

#include "framework/PString.h"
#include "framework/TObjectList.h"
#include "framework/Types.h"
#include "music/BasicChord.h"

class PBuffer;
class SongFragmentAccess;

class ChordProgression {
public:
    // The most chords a stored progression may hold: the reader refuses more, so the writer
    // does too. Keep progressions within it.
    static constexpr int32 kMaxChords = 256;
    static constexpr uint32 kChunkTag = 0x67727063;        // the bytes "cprg" in file order
    static constexpr int32 kChunkVersion = 1;

    ChordProgression();
    ~ChordProgression();                       // deletes the chords
    ChordProgression(const ChordProgression&) = delete;
    ChordProgression& operator=(const ChordProgression&) = delete;

    // Empties the chords; then, unless `other` is null, copies its name and copies
    // (BasicChord::CopyConstruct) of its chords. Null keeps the name.
    void Assign(const ChordProgression* other);
    // Inserts a copy (BasicChord::CopyConstruct) at `index`; an index outside the list appends.
    void InsertChord(const BasicChord& chord, int32 index);
    // Lays the chords end to end from 0 and fits them to `totalLength` ticks: the last chord
    // is stretched or cut, and chords that would start at or after the total are deleted
    // (the first chord always stays).
    void RecalcPositions(int32 totalLength);

    // The "cprg" chunk (layout in ChordProgression.cpp). Write appends it at the buffer's
    // position rounded up to a multiple of 4 and returns 0; with more than kMaxChords chords
    // it writes nothing and returns -1. Read returns 0, or -1 for no data, a wrong tag or
    // version, a size that does not fit the bytes left, more than kMaxChords chords or a
    // chord that cannot be read; on -1 the progression is untouched.
    int32 Write(PBuffer& buffer) const;
    int32 Read(PBuffer& buffer);

    // Replaces the children of `part` by one per chord and shares out the part's beats
    // among them (see ProgressionOverSong.cpp). `length` 0 means the part's length; a
    // negative length spreads the chords over the part's existing children instead. With
    // `ignoreLengths` false and a first chord longer than 0 the chords keep their own
    // lengths and the song lays them out. Draws from the process-wide random context, so
    // editing side only, one thread at a time. A failed share-out is reported through the
    // framework's message box ("Progression Error") and still gives children.
    void AssignToSong(SongFragmentAccess* part, int32 length, bool ignoreLengths);

    // Access.
    const PString& Name() const { return fName; }
    void SetName(const char* name) { fName = name; }
    int32 CountChords() const { return fChords.Count(); }
    BasicChord* ChordAt(int32 index) const { return fChords.ItemAt(index); }
    TObjectList<BasicChord*>& Chords() { return fChords; }
    const TObjectList<BasicChord*>& Chords() const { return fChords; }

private:
    PString fName;
    TObjectList<BasicChord*> fChords;          // owns its chords
};
