// BasicChord.h — the chord value of the whole system.
//
// A chord of the chord database, of a progression, of a song part, inside a Scale or in the
// chord controls: its definition (names, root, bass, intervals), its place in a progression,
// its voicing, the notes derived from definition and voicing, and a guitar fingering. It is
// a fixed-size value with inline arrays and four strings, copied by value and kept in arrays
// and lists, with no virtual functions.
//
// Derived members (resolved and voiced notes, voice records, voicing alternatives, fingering
// key) follow the definition only when the operation that derives them runs: changing the
// intervals, root or octave leaves them stale until ResolveNotes.
//
// Members are public: the chord database, progressions, scales and the song model read and
// fill them directly, as they would a record.
//
// Threads: a chord has no lock; one thread at a time per chord. Nothing here draws from the
// process-wide random state (framework/Random.h) or keeps shared state of its own, apart from
// reading the lookups and guitar settings registered at start-up.
#pragma once

#include "framework/PString.h"
#include "framework/TArray.h"
#include "framework/TList.h"
#include "framework/Types.h"
#include "music/GuitarFingering.h"

class PBuffer;
class Scale;
struct Signature;
struct noteinfo;

class BasicChord {
public:
    static constexpr int32 kMaxNotes = 32;            // intervals and resolved notes
    static constexpr int32 kMaxVoicedNotes = 64;      // storage; DecodeVoicing fills <= 32
    static constexpr int32 kCodeSize = 64;            // every packed voicing code
    static constexpr int32 kMaxVoiceRecords = 64;
    static constexpr int32 kDisplayNameSize = 128;
    static constexpr int32 kNoSavedOctave = -10;

    enum Kind : int8 {
        kKeyboardChord = 0,                    // intervals above the root
        kGuitarChord = 1,                      // the intervals are absolute MIDI pitches
    };

    enum TriadKind : uint8 {
        kTriadMajor = 0,
        kTriadMinor = 1,
        kTriadDiminished = 2,
        kTriadAugmented = 3,
        kTriadOther = 255,
    };

    // Construction and copying. The copy constructor is CopyConstruct: it does not take over
    // the valid flag, the voice records, the saved voicing text, the display-name buffer or
    // the fingering key. Assignment copies every member.
    BasicChord();
    BasicChord(const BasicChord& other);
    BasicChord& operator=(const BasicChord& other);
    ~BasicChord();

    // Defaults, then `count` notes (copied when given). With `fromAbsolute` the first note is
    // an absolute pitch: it gives octave and root and is subtracted from every note. The name
    // "tmp" gives the major triad.
    void InitFromNotes(const char* name, int32 count, const int16* notes, bool fromAbsolute);
    // Defaults, then "tmp" gives the major triad and any other text is parsed as chord text
    // through the registered chord-name parser (MusicLookup.h). False when no parser is
    // registered and the text is not "tmp": the chord is then the major triad, the parser's
    // own last resort.
    bool InitFromName(const char* text);
    void CopyConstruct(const BasicChord& other);
    // Takes over the definition and voicing text, keeps start, length and derived voicing.
    void CopyDefinition(const BasicChord& other);

    // Resetting.
    void Clear();                              // the start state of a database lookup
    void ResetToMajor();                       // the fallback when a chord cannot be told

    // Name, notes and valid flag all present.
    bool IsSet() const { return !fName.IsEmpty() && fNoteCount != 0 && fIsValid; }

    // Root and pitch tests. A scale-degree chord needs a Scale in GetLowestNote.
    void SetRootNote(int16 note);              // 12..23 keep the octave; 24 and up set it
    int16 GetLowestNote(const Scale* scale) const;
    bool ContainsNote(int16 pitch, const Scale* scale, int32* index = nullptr) const;
    int16 SnapToChordTone(int16 pitch, const Scale* scale) const;   // -1: none within 7

    // Comparisons.
    bool HasSameNotes(const BasicChord* other, const Scale* scale) const;
    bool Includes(const BasicChord* other, const Scale* scale) const;
    // Same definition and voicing; names and octave are not compared. May give either
    // chord the voicing text "Custom@..." of its packed code (GetVoicingText).
    bool IsSameAs(BasicChord* other);
    uint8 GetTriadKind() const;

    // Names (ChordNames.cpp): the display name, the chord symbol and the simplicity score by
    // which the chord database ranks candidates; see GetChordDisplayName, BuildChordSymbol and
    // GetChordSimplicity there.
    PString GetName(int32 flags, const Scale* scale);
    PString& BuildChordText(PString& out, int32 flags, const Scale* scale, bool withBass,
                            bool withOctave, int32* rootLength, bool symbols, int32* textLength);
    int32 GetSimplicity() const;

    // Chord text (ChordParsing.cpp). ParseName never fails: a text it cannot understand gives
    // the major triad. Qualities are the short names of the registered chord vocabulary
    // (MusicLookup.h). MatchesShortName: the text, letters other than M folded to lower case,
    // equals one of the comma-separated short names ("MAJ" matches "Maj"; "" matches ",M").
    void ParseName(const char* text);
    bool MatchesShortName(const char* text) const;

    // Chords from notes (ChordDetection.cpp; the note record and options in ChordDetection.h).
    // Appends new chords, each with its start and length, that the list's owner deletes.
    static void DetectChords(const TArray<noteinfo>& notes, int32 from, int32 to,
                             TList<BasicChord*>& output, Signature signature, int32 options,
                             const int64* histogram);

    // Values and shapes.
    void ComputeHarmony();                     // 0 for fewer than two notes
    void ApplyGuitarShape(BasicChord* target); // null: this chord

    // Voicing text and codes (VoicingCodes.cpp).
    void SetVoicing(PString text);             // per-voice code and alternatives
    void SetVoicingName(PString text);         // extension code, no alternatives
    PString& GetVoicingText();                 // "Custom@" + the code's text when only a code

    // Resolution, voicing and inversion (ChordVoicing.cpp).
    void ResolveNotes(const Scale* scale);     // resolved notes, then DecodeVoicing
    void DecodeVoicing();                      // voiced notes and voice records
    int32 GetVoicingDistance(const BasicChord& other) const;
    // choose true: picks the octave and named voicing nearest `reference`, remembering the
    // chord's own; false: puts the remembered ones back. Resolve again afterwards.
    void AutoVoiceLead(bool choose, const BasicChord& reference, const Scale* scale);
    void UpdateBassFromVoicing(const Scale* scale);
    void ResolveScaleDegrees(const Scale* scale, bool carry);
    bool ConvertToScaleDegrees(const Scale* scale);
    int32 FindNearestNote(int32 pitch, int8* distance, int8* octaveShift) const;
    // The fingering for the current resolved notes; searches (through the registered search)
    // only when they changed. Draws nothing from the random state.
    guitar_fingering* UpdateGuitarShape();

    // The 'chrd' chunk (ChordChunk.cpp). Read: 0, or -1 on a foreign tag, another version or
    // a damaged or cut-off chunk; on -1 the chord is unchanged and the position restored.
    int32 Write(PBuffer& buffer) const;
    int32 Read(PBuffer& buffer);

    // ---- members, in stored order ----
    PString fName;                             // full name, e.g. "Major"
    PString fShortName;                        // ",M,Maj": first entry is the symbol suffix
    int16 fRoot = 0;                           // pitch class, or degree index (scale-degree)
    int16 fBass = -1;                          // pitch class or degree index; -1 none
    int8 fRootAlteration = 0;                  // semitones on the root degree's pitch
    int8 fBassAlteration = 0;
    bool fIsScaleDegree = false;               // root and bass are degrees of a Scale
    bool fIsValid = true;
    int8 fKind = kKeyboardChord;
    int32 fOctave = -1;                        // -1: base pitch 60; else octave * 12
    int32 fStart = 0;                          // ticks, in a progression
    int32 fLength = 0;
    float fHarmony = 0.0f;                     // mean consonance of the note pairs
    uint8 fVoicingCode[kCodeSize];             // per-voice or extension code; 0: empty
    uint8 fVoicingAlternatives[kCodeSize];     // 127 first: empty
    int32 fVoiceRecords[kMaxVoiceRecords];     // shift << 24 | tone << 16 | pitch; -1 left out
    PString fVoicingText;                      // "name@v1$v2..."
    PString fSavedVoicingText;                 // kept by AutoVoiceLead
    int32 fSavedOctave = kNoSavedOctave;
    uint8 fSpareVoicingCode[kCodeSize];        // stored and copied, never interpreted
    int32 fNoteCount = 0;                      // 0..32
    int16 fNotes[kMaxNotes];                   // intervals, lowest 0; absolute for kind 1
    int32 fResolvedCount = 0;
    int16 fResolvedNotes[kMaxNotes];           // slots 3..6 also hold the 7th..13th
    int32 fVoicedCount = 0;
    int16 fVoicedNotes[kMaxVoicedNotes];       // ascending
    int32 fScaleFitFlags = 0;
    char fDisplayName[kDisplayNameSize];
    guitar_fingering fGuitarFingering;
    int32 fFingeringKeyCount = 0;              // the resolved notes the fingering was found for
    int16 fFingeringKey[kMaxNotes];
    int32 fVoiceRecordCount = 0;               // records DecodeVoicing wrote, from index 0

private:
    void SetDefaults();
    void SetValueDefaults();                   // SetDefaults but for the four strings
    void BecomeMajorTriad();                   // names, 0 4 7, keyboard, no bass
    void ResetGuitarFingering() { fGuitarFingering.Reset(); }
};

// The voice-leading distance between two ascending pitch lists: the sum of the differences
// when both are as long, else the shorter list against its best match in the longer one.
int32 GetNoteSetDistance(const TArray<int16>& a, const TArray<int16>& b);
int32 GetNoteSetDistance(const int16* a, int32 countA, const int16* b, int32 countB);

// Comparators for the platform's sort, ascending: signed int16 values, and the low 16 bits of
// two elements as unsigned numbers (the voice records, whose low bits hold a pitch).
int CompareInt16(const void* a, const void* b);
int CompareLowUInt16(const void* a, const void* b);
