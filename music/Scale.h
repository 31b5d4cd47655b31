// Scale.h — a named set of up to twelve notes above a root, and what every pitch class is
// called in it.
//
// A Scale is a plain value: copied by value, embedded in song parts, phrase instances,
// document contexts and database items. Its fields are public because holders build scales
// note by note; whoever changes `root`, `noteCount`, `notes` or `namingNotes` directly calls
// UpdateDegreeTable afterwards: it rebuilds the degree table and the pitch-class mask that
// ContainsNote reads, which stay as they were until then. No lock: one thread at a time per object.
//
// A scale counts as unset when its name is empty, it has no notes or `inForce` is 0; holders
// then fall back to an enclosing scale. A scale named "Auto" follows the chord in force.
#pragma once

#include "framework/PString.h"
#include "framework/Types.h"
#include "music/BasicChord.h"

class PBuffer;

// What one pitch class is called in a scale: the 0-based degree it is named after and the
// semitones it is raised (+) or lowered (-) from that degree's note.
struct ScaleDegreeEntry {
    uint8 degree = 255;                        // 255: no degree names this pitch class
    int8 accidental = 0;                       // -6 .. +6; 0 for a note of the reference list
};

class Scale {
public:
    static constexpr int32 kMaxNotes = 12;
    static constexpr uint8 kNoDegree = 255;
    static constexpr int32 kChunkTag = 'scal';             // bytes "lacs"
    static constexpr uint8 kChunkVersion = 1;

    // Construction and copying.
    Scale();                                   // unset: no name, no notes, inForce 1
    // Copies everything but `inForce`, which the copy starts with at 1.
    Scale(const Scale& other);
    // Copies everything the copy constructor does and `inForce` too.
    Scale& operator=(const Scale& other);
    ~Scale();

    // Exact, case-sensitive names: "Major", "Minor", "tmp" and "Chromatic" have notes; any
    // other name gives a named scale without notes; null gives the empty scale. Root 0.
    void InitFromName(const char* text);
    // Mode 0..6 = Major, Dorian, Phrygian, Lydian, Mixolydian, Minor, Locrian (clamped).
    // Taken from the scale database through the registered lookup; "Major" without one.
    void InitFromChurchMode(int32 mode);
    // C "Major" in force, start and length 0; keeps `noChordBase` and `chord`.
    void SetToMajor();

    // Queries.
    bool IsUnset() const;
    bool ContainsNote(int16 pitch) const // any MIDI pitch, negative ones too; one mask test
    {
        // pitch % 12 lies in -11..11; the mask twice over 24 bits answers both signs at once.
        const uint32 twice = uint32(fNoteMask) | uint32(fNoteMask) << 12;
        return ((twice >> (pitch % 12 + 12)) & 1) != 0;
    }
    uint16 NoteMask() const { return fNoteMask; }   // bit n: pitch class n (0 = C) is a note
    // True when every voiced note of the chord, resolved in this scale, is in the scale.
    bool ContainsChord(const BasicChord& chord) const;
    int32 GetTonicTriadKind() const;           // 0 major, 1 minor, -1 neither
    // Root, note count, name and notes; two unset scales are the same whatever their names.
    bool IsSameAs(const Scale* other) const;
    // Key-signature spelling: 0 sharps, 1 flats, -1 a name without a rule.
    int32 UsesFlats() const;

    // Texts (ScaleDisplay.cpp): "F♯ Minor", and the numeral of a pitch's degree ("♯II");
    // see GetScaleDisplayName and GetScaleDegreeNumeral.
    PString& GetDisplayName(PString& out) const;
    PString GetDegreeNumeral(int16 pitch) const;

    // Rebuilds `degreeTable` from the reference list (`namingNotes` when there are any, else
    // `notes`); an empty reference list leaves the table as it is. Rebuilds the note mask from
    // `root` and `notes` in every case.
    void UpdateDegreeTable();

    // Scales and chords (ScaleMatching.cpp). They read the databases through the registered
    // lookups (MusicLookup.h) and never change what those hold.
    // The mode of the chord (ClassifyChordMode) on the chord's root, with the notes of the
    // database scale of that mode's name; no name and no notes when the database lacks it.
    // Always takes the chord's start and length; null only invalidates `chord`.
    void SetFromChord(const BasicChord* chord);
    // The scale-kind filter of ScaleMatching.h: true when any selected kind describes it.
    bool MatchesKindFilter(uint8 filter) const;
    // A database chord that suits the scale, on the scale's root: "Major" or "Minor" for a
    // major or minor tonic triad, else the first chord in database order whose notes all lie
    // in the scale, else "Major" on root 0. A missing "Major" or "Minor" leaves `out` as it
    // was but for the root.
    void FindFittingChord(BasicChord& out) const;

    // Degree arithmetic. None of these changes the scale.
    // The degree nearest to a MIDI pitch, with pitch = 60 + root + notes[degree] + offset
    // + 12 * octave; -1 with offset and octave 0 for a scale without notes.
    int32 FindNearestDegree(int16 pitch, int8& offset, int8& octave) const;
    // The pitch class of a degree (clamped to the reference list) with an alteration. The
    // remainder keeps the sign of the sum, so C "Major" degree 0 flat gives -1. A scale
    // without reference notes gives the root's pitch class plus the alteration.
    int16 GetDegreePitchClass(int32 degree, int32 alteration) const;
    // Signed scale steps from `from` to `to`; false (steps untouched) only when
    // `targetMustBeInScale` and `to` is not in the scale.
    bool CountStepsBetween(int16 from, int16 to, int8& steps, bool targetMustBeInScale) const;
    // The pitch moved by `steps` degrees, or `pitch` itself when it cannot be moved (not in
    // the scale, no degree, zero steps, or a whole multiple of the note count).
    int16 TransposeByDegrees(int16 pitch, int32 steps) const;

    // The 'scal' chunk (layout in Scale.cpp). Write appends it and returns 0, or -1 without
    // writing when a count lies outside 0..12 (the reader would refuse it). Read returns 0,
    // or -1 on a wrong tag, another version, a count outside 0..12 or a chunk cut inside a
    // value; on -1 the scale is untouched.
    int32 Write(PBuffer& buffer) const;
    int32 Read(PBuffer& buffer);

    // Fields, in this order.
    int32 namingNoteCount = 0;                 // 0: the scale's own notes name its degrees
    int16 namingNotes[kMaxNotes] = {};         // semitones above the root
    ScaleDegreeEntry degreeTable[12];          // by pitch class, 0 = C
    int32 noChordBaseCount = 0;
    int16 noChordBase[kMaxNotes] = {};         // notes not offered as chord roots; carried only
    PString name;
    int16 root = 0;                            // pitch class 0..11
    int32 noteCount = 0;                       // 0..12
    int16 notes[kMaxNotes] = {};               // semitones above the root, in degree order
    int32 start = 0;                           // ticks, when placed on a timeline
    int32 length = 0;                          // ticks
    BasicChord chord;                          // what a chord-derived scale was built from
    uint8 inForce = 1;

private:
    uint16 fNoteMask = 0;                      // the pitch classes of `notes`, bit 0 = C
};
