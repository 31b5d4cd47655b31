// SongFragment.h — what the music model needs of a part of the song.
//
// The song model's fragments (parts and lines) live in a higher layer; the progression code
// reaches one through this narrow interface, which that layer implements over its own
// fragment (and the song it belongs to). Editing side only, like the song itself.
#pragma once

#include "framework/PString.h"
#include "framework/TObjectList.h"
#include "framework/Types.h"
#include "music/Signature.h"

class BasicChord;

class SongFragmentAccess {
public:
    virtual ~SongFragmentAccess() = default;

    virtual int32 GetLength() const = 0;                   // ticks
    virtual int32 GetStartPosition() const = 0;            // ticks
    // The signature in force here: the first valid one walking up through the parents,
    // else the host's, else 4/4.
    virtual Signature GetTimeSignature() const = 0;

    // Children. A fragment may have no children list at all, which is not the same as an
    // empty one: spreading chords over children needs the list.
    virtual bool HasChildList() const = 0;
    virtual int32 CountChildren() const = 0;
    virtual int32 GetChildLength(int32 index) const = 0;   // ticks
    virtual BasicChord* GetChildChord(int32 index) = 0;    // null for an index out of range
    // Deletes every child with its own children; the list stays, with count 0.
    virtual void DeleteChildren() = 0;
    // Appends a new fragment with the song model's defaults, named `name`, `length` ticks
    // long, creating the list on first use; this fragment owns it. Returns the child's chord
    // for the caller to fill.
    virtual BasicChord* AddChild(const PString& name, int32 length) = 0;

    // The song this fragment belongs to: inserts one line per chord with its own length
    // (1024 when not above 0) from `position` on, rebuilds the structure and returns the end
    // position; 0 without chords.
    virtual int32 InsertChordLines(int32 position, const TObjectList<BasicChord*>& chords) = 0;
};
