// SongFragment.h — one node of a song's time line: the root (kind 0), a part (1), a line (2)
// or a chord segment (3), with the scale, chord, tempo and signature it carries for the
// nodes below it.
//
// A fragment that carries no value of its own inherits it from the nearest ancestor that
// does; the host supplies tempo and signature where the tree says so (song/SongHost.h).
// Positions, inner lengths, kinds and missing names are the song's layout pass's business
// (Song::UpdateStructure): code that edits the tree sets the song's structure flags
// (Song::StructureChanged) and reads positions only after the next update.
//
// The music model lays chord progressions over a fragment through SongFragmentAccess.
//
// Ownership: a fragment owns its children (and through them the whole subtree); the root
// belongs to its Song. Threads: edits run on the editing thread under the song's lock; the
// lookups take no lock. The derived "Auto" scale is kept per fragment, so lookups at
// different fragments never overwrite each other's results and two songs share nothing.
#pragma once

#include <memory>
#include <unordered_map>

#include "framework/PString.h"
#include "framework/TList.h"
#include "framework/TObjectList.h"
#include "framework/Types.h"
#include "music/BasicChord.h"
#include "music/Scale.h"
#include "music/SongFragment.h"

class ChordProgression;
class Song;
class SongFragment;

// Fragment kinds: the depth in the tree.
constexpr int32 kFragmentRoot = 0;
constexpr int32 kFragmentPart = 1;
constexpr int32 kFragmentLine = 2;
constexpr int32 kFragmentChordSegment = 3;

// Tempo values with a meaning: above 0 is a fragment's own tempo.
constexpr float kTempoFromHost = -2.0f;
constexpr float kTempoInherit = -1.0f;
// The signature that stops the search upwards and takes the host's.
constexpr int16 kSignatureFromHost = int16(0xFF00);
constexpr int16 kSignatureFourFour = 0x0404;

// Numerator 1..16 over denominator 1, 2, 4, 8 or 16 (numerator in the low byte).
bool IsValidPackedSignature(int16 packed);

// What the song's change-mark pass (Song::MarkChanges) writes on a chord segment.
struct FragmentChangeMarks {
    SongFragment* scaleSource = nullptr; // borrowed: the fragment supplying the scale
    uint8 scaleChanges = 0;
    SongFragment* tempoSource = nullptr;
    uint8 tempoChanges = 0;
    SongFragment* signatureSource = nullptr;
    uint8 signatureChanges = 0;
    uint8 forceScale = 0; // mark even where the value equals the previous one
    uint8 forceTempo = 0;
    uint8 forceSignature = 0;
};

class SongFragment : public SongFragmentAccess {
public:
    static constexpr float kFirstHue = 160.0f;
    static constexpr float kHueStep = 45.0f;

    // Life cycle. A new fragment inherits everything, has no children and hue 160.
    SongFragment();
    ~SongFragment() override; // deletes the subtree
    SongFragment(const SongFragment&) = delete;
    SongFragment& operator=(const SongFragment&) = delete;
    // Copies every value (not the name onto itself); the copy keeps its own children.
    void CopyFrom(const SongFragment& other);

    // The tree. AddChild takes ownership, sets the child's parent, kind and song and colours
    // as AssignColours says.
    void AddChild(SongFragment* child);
    void InsertChild(SongFragment* child, int32 index); // index out of range appends; no colour
    void DeleteChildren() override;                     // the list stays, empty
    TObjectList<SongFragment*>* Children() const { return children.get(); }
    SongFragment* ChildAt(int32 index) const;
    int32 IndexOfChild(const SongFragment* child) const; // -1 when absent or without a list
    int32 End() const { return start + length; }

    // What is in force here. Borrowed results: the scale is the fragment's own (or this
    // fragment's derived "Auto" scale, or a shared "Major"), the chord a fragment's own or a
    // shared "tmp" chord; the shared ones are never changed. GetTempo never gives a tempo
    // below 1: a host tempo of 0 (before the host's first block) gives 120.
    const Scale* GetScale(SongFragment** owner = nullptr) const;
    const BasicChord* GetChord() const;
    float GetTempo(SongFragment** owner = nullptr) const;
    bool FollowsHostTempo() const; // GetTempo gives the host's (no fragment up to the root has one)
    int16* GetTimeSignature(int16* out, SongFragment** owner = nullptr) const;
    bool HasOwnScale() const { return !scale.IsUnset(); }
    bool HasOwnChord() const { return chord.IsSet(); }

    // Positions.
    SongFragment* FindDeepestAt(int32 tick);
    // Appends, in pre-order from `from` (null: this), every fragment of kind minKind..3;
    // descends only into kinds 0..2.
    void CollectByLevel(TList<SongFragment*>* out, int32 minKind, SongFragment* from = nullptr);

    // Names. A line with a parent is "Line <n>" by its place each time it is read.
    const char* GetName();
    PString MakeUniqueChildName();

    // Cuts this fragment at `offset` ticks; the rest becomes a new sibling right after it
    // (returned through secondHalf) and the song lays itself out again. False (nothing
    // changed) unless 1 <= offset < length and there is a parent.
    bool SplitAt(int32 offset, SongFragment** secondHalf);

    // Part colours from the root's next hue; lines and chord segments shade their part's.
    // `index` is the target's place among its parent's children when the caller knows it (a
    // pass over a line of thousands of segments would otherwise search for each one).
    void AssignColours(SongFragment* target = nullptr, bool force = false, int32 index = -1);

    // Chord passes over the subtree.
    void AdaptChordsToScales();
    void ResolveChordVoicings(int32 mode, SongFragment* from = nullptr);
    void ClearMarks();
    // Lays a progression over target (null: this) through ChordProgression::AssignToSong.
    void AssignProgression(ChordProgression* progression, SongFragment* target = nullptr);

    // SongFragmentAccess, for the music model's progression code.
    int32 GetLength() const override { return length; }
    int32 GetStartPosition() const override { return start; }
    Signature GetTimeSignature() const override;
    bool HasChildList() const override { return children != nullptr; }
    int32 CountChildren() const override;
    int32 GetChildLength(int32 index) const override;
    BasicChord* GetChildChord(int32 index) override;
    BasicChord* AddChild(const PString& childName, int32 childLength) override;
    int32 InsertChordLines(int32 position, const TObjectList<BasicChord*>& chords) override;

    // ---- fields, in this order ----
    PString name;
    SongFragment* parent = nullptr; // borrowed; null at the root
    int32 kind = kFragmentRoot;
    Song* song = nullptr;          // borrowed: the owning song
    uint64 userValue = 0;          // only copied
    uint8 marks[4] = {0, 0, 0, 0}; // [3]: merge with the next sibling
    Scale scale;
    float tempo = 0.0f;  // > 0 own; kTempoFromHost; anything else inherits
    int16 signature = 0; // valid: own; kSignatureFromHost; anything else inherits
    int32 length = 0;    // ticks
    int32 start = 0;     // absolute ticks
    uint32 colour = 0;   // ARGB; 0 not yet assigned
    uint32 userWord = 0; // only copied
    float nextHue = kFirstHue;
    BasicChord chord;
    int32 chordNotation = -1;
    int32 voicingPassMode = -1;
    BasicChord runningChord; // the voicing pass's, on the root
    FragmentChangeMarks changeMarks;
    PString userText; // only copied
    uint8 userByte = 0;
    std::unique_ptr<TObjectList<SongFragment*>> children; // owns its fragments

private:
    void ColourPart(SongFragment* part, bool force);
    // The voicing pass below `from`; `last` is the last chord segment's chord it passed.
    static void ResolveVoicingsBelow(SongFragment* from, bool notesBefore,
                                     const BasicChord*& last);
    mutable Scale fAutoScale; // the "Auto" scale derived for lookups starting here
};

// The names a fragment's children hold, counted once, so that a run of edits which adds and
// removes many children finds each new child's name (the one MakeUniqueChildName gives at that
// moment) without reading every child again. Whoever adds, renames or removes a child while the
// index lives tells it through Add and Remove.
class ChildNameIndex {
public:
    explicit ChildNameIndex(SongFragment& parent);

    PString Next(); // the name MakeUniqueChildName gives now; empty under a chord segment
    void Add(const char* name);
    void Remove(const char* name);

private:
    void Count(const char* name, int32 step);

    bool fNamed = false; // false under a chord segment: its children take no names
    bool fLine = false;  // a line's children are "A".."Z", then "A<n>"
    const char* fPattern = nullptr;
    int32 fLetters[26] = {};
    std::unordered_map<int64, int32> fNumbers; // how many children carry each number
    int64 fLowestFree = 1;                     // every number below it is taken
};

// The fragment at `tick` below `from`, descending until `kind` (or, for a negative kind, to
// the deepest); null when the tick lies outside `from`.
SongFragment* FindSongFragmentAt(int32 tick, SongFragment* from, int32 kind);
