// MidiImportContext.h — a Standard MIDI File read into one record per channel and track
// name, with the file's tempo, meters and markers, each record classified as "Empty",
// "Percussion", "Probably percussion", "Monophonic" or "Polyphonic", and the file's scale and
// chords detected from its markers or its notes.
//
// The owner (the MIDI drop cache) creates a context per dropped file, loads it once with
// LoadFile, classifies it, runs the detection and turns the records into a song. A load
// parses into a local state and replaces the context's records only when the whole file was
// read: a file that fails leaves what an earlier load gave. Ticks are file ticks (the file's
// division per quarter note) unless a name says song ticks (256 per quarter note).
//
// Threads: one thread at a time per context (the drop target's window thread). Reading uses
// no process-wide state, so two contexts may load on two threads at once.
#pragma once

#include <cstddef>
#include <vector>

#include "framework/Context.h"
#include "framework/PString.h"
#include "framework/TArray.h"
#include "framework/TObjectList.h"
#include "framework/Types.h"
#include "music/BasicChord.h"
#include "music/Scale.h"

class CCEnvelopeList;
class PhraseInstance;
class Song;
class Track;
struct noteinfo;

// One note of a record: closed by its note-off, length 0 until then.
struct MidiNoteRecord {
    int64 start = 0;  // file ticks
    int32 length = 0; // file ticks
    uint8 status = 0x90;
    uint8 note = 0;
    uint8 velocity = 0;
};

// One controller (0xB0) or pitch-bend (0xE0) message of a record.
struct MidiControllerRecord {
    int64 time = 0;   // file ticks
    int32 length = 0; // always 0
    uint8 status = 0xB0;
    uint8 data1 = 0;
    uint8 data2 = 0;
};

// A marker text and its time.
struct NamedEntry {
    int64 value = 0;       // file ticks
    int64 secondValue = 0; // 0
    PString text;
};

struct MidiTimeSignatureEntry {
    int64 time = 0;     // file ticks
    int32 position = 0; // song ticks, rounded to the nearest sixteenth (halves upward)
    int32 numerator = 4;
    int32 denominator = 4; // 2 to the power of the file's byte
};

// Bits of MIDITrackInfo::classFlags.
constexpr int32 kMidiTrackMonophonic = 1;
constexpr int32 kMidiTrackPolyphonic = 2;
constexpr int32 kMidiTrackNoLengths = 4; // no note has a positive length

// The notes of one record in reading order, paired as they are read: a note-off closes the
// oldest open note of its number. Both MIDI import roads keep their notes this way.
class MidiRecordNotes {
public:
    MidiRecordNotes();

    void OpenNote(int64 time, uint8 note, uint8 velocity);
    // Length = time - start, at least `minimumLength`; no open note: nothing happens.
    void CloseNote(int64 time, uint8 note, int32 minimumLength);
    int32 CountOpenNotes(uint8 note) const;
    // The oldest open note of that number, or null.
    const MidiNoteRecord* OldestOpenNote(uint8 note) const;
    // Appends the notes of `other`, its open notes still open here (in the order of their
    // starts), and leaves `other` without notes.
    void TakeNotesOf(MidiRecordNotes& other);

    std::vector<MidiNoteRecord> notes;

private:
    // Per note number, the indices of its open notes, oldest at `fOpenHead`.
    std::vector<int32> fOpen[128];
    int32 fOpenHead[128];
};

// The notes and controllers of one channel under one name. Made by the reader, owned by the
// context's record list.
class MIDITrackInfo : public MidiRecordNotes {
public:
    static constexpr int32 kMaxNameLength = 127; // as kMaxMidiNameLength
    static constexpr int32 kMaxClassNameLength = 255;

    MIDITrackInfo();

    int32 import = 0;     // 1: takes part in the import; 0 for an empty record
    int32 harmonic = 0;   // 1: its notes take part in scale and chord detection
    int32 classFlags = 0; // kMidiTrack... bits
    int32 pitches = 0;    // distinct note numbers
    int32 lowestNote = 0;
    int32 highestNote = 0;
    float onsetDensity = 0.0f;  // onsets per quarter note
    float averageLength = 0.0f; // quarter notes
    PString className;          // at most 255 bytes
    int32 start = 0;            // song ticks: the quarter note holding the first note
    int32 end = 0;              // song ticks: the last note's end, up to whole quarters
    int32 channel = 0;          // 0..15
    int32 program = -1;         // the first program change; -1 none
    uint8 programWarned = 0;
    PString name;               // at most 127 bytes
    Track* songTrack = nullptr; // borrowed: the track made from the record
    // (notes: MidiRecordNotes::notes)
    std::vector<MidiControllerRecord> controllerEvents;
};

class MidiImportContext : public Context {
public:
    static constexpr const char* kContextName = "midiimporter";
    // Larger files are refused unread: the largest real files are a few megabytes, and a
    // record of every note of a file costs several times its size.
    static constexpr int64 kMaxFileSize = 16 * 1024 * 1024;
    // Records (channel and name pairs) one file may make: sixteen channels under as many
    // names as any arrangement has. A file past it is refused.
    static constexpr int32 kMaxTracks = 1024;

    explicit MidiImportContext(Context* parent = nullptr, const char* name = kContextName);
    ~MidiImportContext() override; // writes "midipath" back

    // Loading. `error` comes back empty on success, else with the reasons, one a line;
    // `notes` takes the warnings. kOK, or kFailed with the context as it was before.
    int32 LoadFile(const char* path, PString& error, PString& notes);
    int32 LoadFromMemory(const void* bytes, size_t size, PString& error, PString& notes);

    // Classification (after a load).
    void ClassifyTracks();
    static void ClassifyTrack(MIDITrackInfo& record, int32 division);
    // The meter that lasts longest (the earlier of equally long ones); 4/4 without one.
    void GetTimeSignature(int32& numerator, int32& denominator) const;

    // Scale and chord detection (MidiChordDetection.cpp), after ClassifyTracks: empties and
    // refills the detected chords and scales, the preferred scale first.
    void RunScaleAndChordDetection();
    // The detection's input: a note of every harmonic record that takes part, in song ticks
    // (less the first start with "trim_silence"; a start within the last 23 ticks of a
    // quarter note moved onto the next), and its pitch class's summed duration. Appends.
    void CollectDetectionNotes(TArray<noteinfo>& notes, int64 weights[12]) const;
    // A marker names a chord: a note name the note parser takes, or a chord symbol of the
    // registered vocabulary ("A9", "G11", "C13", "F#m7/C#").
    static bool IsChordMarker(const char* text);

    // The controller lanes of a record: a lane per controller and one for pitch bend (128),
    // in the order of their first messages, each point at the song tick of its message's
    // nearest export tick (PlaceInSong), less `shift` song ticks (points before the shift are
    // left out, but for what the file sends at its very start), the messages of
    // one export tick laid out so that the song sends them in the file's order. Lanes play
    // their points as the file sent them (kind 128, hold curves, no constant flag,
    // creationByte kLaneFromFile); a controller value equal to its lane's last point is
    // skipped. Parameter numbers and their Data Entry, fine halves and bank selects make no
    // lane (IsMidiLaneController). Appends to `lanes`.
    void BuildControllerLanes(const MIDITrackInfo& record, int32 shift,
                              CCEnvelopeList& lanes) const;

    // A new song (the caller's) of the loaded records (MidiSongConversion.cpp): one track
    // per record that takes part, melodic records with an imported phrase and their
    // controller lanes, channel-10 records as percussion tracks. Variant 0 keeps the notes
    // as absolute pitches over one "Major" segment; variant 1 runs the detection first, lays
    // the chords in as segments and re-expresses the melodic notes against them. Classifies
    // the records, and moves the first start back to the start of its bar.
    Song* ConvertToSong(int32 variant);

    // The settings (persistent).
    int32 TrimSilence() const { return fTrimSilence; }
    void SetTrimSilence(int32 value) { fTrimSilence = value; }
    int32 UseInstrument() const { return fUseInstrument; }
    const PString& LastFolder() const { return fLastFolder; }
    void SetLastFolder(const char* folder) { fLastFolder.SetTo(folder); }

    // What the last successful load read.
    const PString& Path() const { return fPath; }
    float Tempo() const { return fTempo; }       // beats per minute
    int32 Division() const { return fDivision; } // ticks per quarter note
    // File ticks: the latest end of track of its chunks (how long the file lasts), held where
    // the song ends (32767 quarter notes).
    int64 FileEnd() const { return fFileEnd; }
    int32 CountTracks() const { return fTracks.Count(); }
    MIDITrackInfo* TrackAt(int32 index) const { return fTracks.ItemAt(index); }
    const std::vector<NamedEntry>& Markers() const { return fMarkers; }
    const std::vector<MidiTimeSignatureEntry>& TimeSignatures() const { return fSignatures; }

    // What ClassifyTracks and the detection computed.
    int32 LastNoteEnd() const { return fLastNoteEnd; } // file ticks
    int32 FirstStart() const { return fFirstStart; }   // song ticks
    int32 LastEnd() const { return fLastEnd; }         // song ticks
    void SetFirstStart(int32 start) { fFirstStart = start; }
    const TObjectList<BasicChord*>& DetectedChords() const { return fDetectedChords; }
    const TObjectList<Scale*>& DetectedScales() const { return fDetectedScales; }

private:
    class Reader;
    friend class Reader;

    int32 DetectionTotalLength() const;
    void ComputeRecordSpan(); // first start and last end over the records that take part

    // Settings, registered as 'LONG' members.
    int32 fTrimSilence = 0;
    int32 fAutoDetectPhrases = 1;
    int32 fLinesPerPart = 4;
    int32 fBarsPerLine = 4;
    int32 fUseInstrument = 3;
    int32 fChannel10Option = 0;
    PString fLastFolder; // "midipath"; in a tree, the documents folder until one is chosen

    PString fPath;
    float fTempo = 120.0f;
    int32 fDivision = 96;
    int64 fFileEnd = 0;
    int32 fLastNoteEnd = 0;
    int32 fFirstStart = 0;
    int32 fLastEnd = 0;
    TObjectList<MIDITrackInfo*> fTracks; // owns its records
    std::vector<NamedEntry> fMarkers;
    std::vector<MidiTimeSignatureEntry> fSignatures;
    TObjectList<Scale*> fDetectedScales;      // owns its scales
    TObjectList<BasicChord*> fDetectedChords; // owns its chords
};

// Variant 1's last step: the notes of `instance` on `track` re-expressed against the chords
// and scales in force (mode 3: chord and scale relative). Without a registered reencoder
// (tests register one) it is Track::MakeNotesChordRelative.
using MidiImportReencoder = void (*)(Track& track, int32 mode, PhraseInstance& instance);
void SetMidiImportReencoder(MidiImportReencoder reencoder);
