// KestrovaContext.h — the document of one plug-in instance: the phrase being edited with its
// chords, scale, tempo and meter, the option values of the option screen, the undo history,
// the preview and host songs, and the 'KVro' state blob the host project stores.
//
// The main screen creates it once per instance at the first window open; it survives window
// closes and goes at teardown. Its views are reached through KestrovaContextViews, its
// renderers through a ContextRendererFactory (KestrovaContextViews.h).
//
// Threads. Everything runs on the editor window's thread (construction, state calls and
// teardown on the host's UI thread while the window thread is idle), except:
//   - Tempo() and the host transport edge (NoteHostTransport), which the audio thread uses:
//     the tempo is an atomic, the edge a flag the window thread's Pulse() acts on;
//   - the renderer holder's lock, taken around every change of the renderer list and of a
//     preview's play state (a new host song goes to its renderer without it).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "framework/Context.h"
#include "framework/Random.h"
#include "framework/Types.h"
#include "music/ChordProgression.h"
#include "music/Scale.h"
#include "music/Signature.h"
#include "phrase/BeatTiming.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseDef.h"
#include "phrase/PhraseNoteList.h"
#include "phrase/TimingTransform.h"
#include "plugin/PhraseUndoHistory.h"

class ContextRendererFactory;
class GenericPresetDB;
class ContextSongRenderer;
class KestrovaContextViews;
class MarkovState;
class PBuffer;
class PhraseInstance;
class RTSongRendererHandler;
class Song;

// The option fields the blob holds, in blob order, with the constructor's values.
struct KestrovaOptions {
    int16 voicing_lowest_note = 31;
    int16 voicing_highest_note = 67;
    int16 voicing_allow_repeat = 0;
    int16 voicing_min_distance = 3;
    float voicing_density = 0.5f;
    float voicing_note_range = 0.5f;
    int16 progression_chord_count = 4;
    int16 displacement_direction = 0;
    int16 displacement_scope = 0;
    int16 displacement_count = 1;
    int32 displacement_offset = 0;
    int16 pitch_offset_note_count = 3;
    int16 pitch_offset_chromatic = 0;
    int16 pitch_offset_up_mask = 3;
    int16 pitch_offset_down_mask = 3;
    float probabilistic_randomness = 0.5f;
    int32 subdivision_mode = 0;
    int32 euclidean_offset = 0;
    int16 rhythm_repetition_bars = 2;
    int16 rhythm_event_length_mode = 0;
    int16 midi_rhythm_skip_events = 0;
    float accent_random_amount = 0.5f;
    float spare_float = 32.0f;
    int16 spare_short = 0;
    int16 accent_random_target = 0;
    int16 accent_strong_every = 4;
    int16 accent_strong_at = 0;
    int16 accent_strong_percent = 90;
    int16 accent_weak_percent = 60;
    float contour_factor = 1.0f;
    int16 connect_note_count = 1;
    int16 connect_note_position = 1;
    int32 connect_note_length = 256;
    int16 slice_count = 8;
    int32 slice_boundary = 512;
    int16 slice_steps = 4;
    int16 slice_note_mode = 1;
    float slice_extra_a = 0.0f;
    float slice_extra_b = 0.0f;
    int16 rhythm_division = 1;
    int16 rhythm_allowed_lengths = 30;
    int16 rhythm_event_length = 2;
    int16 notes_rests_order_change = 0;
    int16 notes_rests_change_count = 1;
    int16 notes_rests_pair_rest = 0;
    int16 short_note_min_length = 1;
    int16 new_chords_count = 1;

    friend bool operator==(const KestrovaOptions&, const KestrovaOptions&) = default;
};

// Everything one blob holds, as LoadState parses it before anything is taken over.
struct KestrovaDocumentState {
    float tempo = 120.0f;
    KestrovaOptions options;
    Signature signature{4, 4};
    ChordProgression chords;
    Scale scale;
    bool hasNotes = false;
    PhraseNoteList notes;
    BeatTiming beatTiming;
    std::unique_ptr<PhraseStoredChunk> markov; // "KRAM" as stored; null: none
    TimingTransform rhythmSeeds;
};

// The 'KVro' blob. Little-endian; tags written as int32 read byte-reversed in the buffer.
//   int32   tag 'KVro' (bytes "orVK")          0
//   int32   version 1                          4
//   float   tempo                              8
//   ...     the option fields, 12 .. 131, in KestrovaOptions order at their own widths
//   int32   4 reserved words, written 0        132
//   int32   signature: numerator, denominator, 0, 0x01 (bytes 0..3)   148
//   chunk   chords, "cprg"                     152
//   chunk   scale, 'scal'
//   uint8   1 when a phrase follows (any non-zero value is read as 1)
//   chunk   the phrase's working notes, "tsln" (only after a 1)
//   int16   parts flags: bit 0 "gnmT" follows, bit 1 "KRAM", bit 2 "yhr!"; absent: none
//   chunk   beat timing "gnmT", Markov state "KRAM", rhythm seeds "yhr!", as flagged
constexpr uint32 kStateBlobTag = 'KVro';
constexpr int32 kStateBlobVersion = 1;
constexpr int32 kStateBlobFixedSize = 152; // up to the chord chunk
constexpr int16 kStatePartBeatTiming = 0x1;
constexpr int16 kStatePartMarkov = 0x2;
constexpr int16 kStatePartRhythmSeeds = 0x4;

// Writes `state` as a blob at the buffer's position. Cannot fail but for a progression
// beyond its chunk's limit (-1, nothing usable written); 0 otherwise.
int32 WriteStateBlob(PBuffer& buffer, const KestrovaDocumentState& state);
// Reads a blob from the buffer's position into `state`: 0, or -1 for a wrong tag or version,
// a blob cut short (before its phrase byte, inside a chunk or its parts word), a signature
// word outside 0x01000000 .. 0x01FFFFFF or naming a zero numerator or denominator, or a
// damaged chunk (the phrase's too: a phrase byte of 1 promises one that reads). The reader
// rules (a zero event length becomes 2, ...) are applied. On -1 `state` may be half filled:
// parse into a local.
int32 ReadStateBlob(PBuffer& buffer, KestrovaDocumentState& state);

// Appends a copy of every scale of `scales` to `out`.
void CollectScales(const TList<Scale*>& scales, TArray<Scale>& out);

class KestrovaContext : public Context {
public:
    static constexpr int32 kUndoLimit = 32;
    static constexpr int32 kEmptyPhraseLength = 4096;

    // Operation ids whose start keeps a slider (every other id resets it).
    static constexpr int32 kContourOperation = 31;
    static constexpr int32 kRhythmTabOperation = 50;

    // Where a context's document comes from: the one the last context left in the settings
    // ("KVstate"), or a new one. A plug-in instance's document is its own: it starts new,
    // since the settings are shared by every instance of the user's.
    enum class Start { kFromSavedDocument, kNewDocument };

    // Host UI thread (the main screen's construction). `holder` and `factory` are borrowed
    // and outlive the context; either may be null (no playback). `dataFolder` may be empty.
    KestrovaContext(Context* parent, RTSongRendererHandler* holder, ContextRendererFactory* factory,
                    const char* dataFolder = nullptr, Start start = Start::kFromSavedDocument);
    // Leaves the document in the settings ("KVstate"), for a context made to start from it.
    ~KestrovaContext() override;

    // Object's state slots: the 'KVro' blob. SaveState appends it at the buffer's write
    // position; LoadState reads it from the read position, 0 or -1, and on -1 changes
    // nothing. A load only fills the loaded_* fields: ReloadPhraseState installs them. A blob
    // without a phrase leaves none loaded, never an earlier load's.
    void SaveState(PBuffer* buffer) override;
    int32 LoadState(PBuffer* buffer) override;
    // LoadState for a buffer that holds one blob and nothing else (a host's state): a blob
    // that ends before the buffer does is damaged and refused like any other.
    int32 LoadWholeState(PBuffer& buffer);

    // The document's own random state; it begins where a new process's state begins. The
    // threads that run the document's work draw from it (RandomContextScope), never from a
    // state another instance's document steps too; code that runs outside any scope (tests)
    // draws from the process-wide state as before.
    rnd_context& RandomState() { return fRandomState; }

    // ---- The document's owner ----
    // One thread at a time touches the document: while a window shows it, the thread that
    // holds that window's lock (every road into the window takes it: the kit's events, the
    // looper's messages, the task passes, the host's state calls); while none does, the thread
    // that made the context. The editor registers the test that says which (`test` asked with
    // `user`; null: the thread that made the context owns it). The operations check it on entry
    // in builds with checks (sanitizer and debug builds), so a road that goes around the lock
    // fails every test that walks it. Any thread.
    using OwnerTest = bool (*)(void* user);
    void SetOwnerTest(OwnerTest test, void* user);
    bool IsOwnedByCurrentThread() const;

    // Views; borrowed, null for none. Window thread.
    void SetViews(KestrovaContextViews* views);
    KestrovaContextViews* Views() const { return fViews; }

    // ---- Operation frame (window thread) ----
    void TakeSnapshot(int32 id, uint8 flag1, uint8 flag2);
    void BeginOperation(int32 id);
    void BeginVariant(int32 id); // the same start, the random sequence goes on
    // `refitView` false keeps the roll's pitch rows as they are: an edit made with the mouse
    // in the roll, whose next click must land on the pitch the user sees.
    void FinishOperation(bool refitView = true);
    // The overlap repair every finish begins with: one trim as soon as two notes of the same
    // pitch overlap (of two at one start, one goes), locked notes kept; the definition takes
    // the notes. For the edits that change pitches under the notes without a finish (the
    // chords changed in the header, a new progression): two notes that came to one key would
    // be drawn both and sent once.
    void RepairOverlaps();
    // The definition follows the working notes (flagged when generated, else fitted to them).
    void UpdateDefinition();
    // The chords found anew from the notes, every note kept at the pitch it sounded, the views
    // refreshed. With `storedPitchesHold` the notes' stored pitches are what they sounded (a
    // time edit moved them from where they were read); else they are read first under the
    // chords in force.
    void PhraseChanged(bool storedPitchesHold = false);
    // One undo step of the whole document as it now is (phrase, chords, scale, meter), unless
    // it is the history's current step already. A step with a `burst` (the control it comes
    // from) takes the place of the entry the same burst made last, until EndBurst(burst) (the
    // control's pause after its last step), another commit, an undo or a redo ends it.
    void CommitToHistory(const void* burst = nullptr);
    void EndBurst(const void* burst);
    bool BurstGoesOn() const { return fBurst != nullptr; }
    // The document as a history step would hold it now (the definition as it stands).
    DocumentStep CurrentStep() const;
    void Undo();
    void Redo();
    void UpdateUndoButtons();
    void ClearHistory();
    void RestoreOriginalMIDI();
    // The length field: the phrase and its chords take `ticks` (the last chord cut or
    // stretched, chords past the end gone), every note keeps the pitch it sounded (a chord's
    // note under a chord that changed is written again at it), and the change is committed
    // as a step of `burst` (the field; null: a step of its own).
    void SetPhraseLength(int32 ticks, const void* burst = nullptr);

    // ---- Installing a phrase ----
    void CreateEmptyPhrase();
    void ResetDocument(bool refresh);
    void SetPhrase(const PhraseNoteList& notes);
    void LoadDroppedPhrase(const PhraseDef& dropped);
    // Installs the loaded phrase with the chords and scale it was saved with (detected from
    // its notes only for a document that holds none), so that it plays as it did.
    void ReloadPhraseState();

    // ---- Detection ----
    void DetectChords(ChordProgression& chords, bool fromNotes);
    void DetectScale(TObjectList<Scale*>& scales);
    void DetectScaleAndChords();
    void SwitchEditorGroup();

    // ---- Preview song and views ----
    void RebuildPreviewSong();
    // The working notes re-encoded against the preview song's chords and scale: as scale
    // degrees, as absolute pitches, or as chord tones (which first lets every named chord
    // with an explicit octave take its octave automatically). Window thread.
    void MakeNotesScaleRelative();
    void MakeNotesAbsolute();
    void MakeNotesChordRelative();
    void RefreshEditor();
    void SyncScaleAndChords(bool regenerateHeader, bool commit);
    // 1024 / denominator for 1, 2, 4, 8, 16 over a numerator of 1..16, else 256.
    static int32 BeatUnit(Signature signature);

    // ---- Playback ----
    void PrepareHostSong();                  // window thread; the renderer swaps lock-free
    void ExternalHostPlayback(bool running); // window thread (host UI thread at re-attach)
    void StartPlayback();                    // window thread; toggles the preview
    // The loop switch: the playing preview loops (or stops looping) at its end; without one
    // the host renderer loops over the playback range, or the whole song. Window thread.
    void SetPreviewLoop(bool loop);
    // Audio thread: records the host transport state; Pulse applies a change.
    void NoteHostTransport(bool running) { fHostRunning.store(running, std::memory_order_release); }
    // Window thread, in a pass of the pulse task: follows a host transport change and the
    // end of a preview.
    void Pulse();
    // True while Pulse has something to apply at its next pass: a host transport change.
    // A playing preview is followed by whoever wakes the pulse at its end (IsPreviewing).
    // Window thread.
    bool NeedsPulse() const
    {
        return fHostRunning.load(std::memory_order_acquire) != fAppliedHostRunning;
    }
    // Who wakes the pulse when a preview starts (the unit); set once, before the window
    // runs. Null: nobody.
    void SetPulseRequest(void (*request)(void* user), void* user)
    {
        fPulseRequest = request;
        fPulseRequestUser = user;
    }
    bool IsPreviewing() const { return fPreviewActive; }

    // ---- Values ----
    float Tempo() const { return fTempo.load(std::memory_order_relaxed); } // any thread
    void SetTempo(float tempo);
    Signature GetSignature() const { return fSignature; }
    void SetSignature(Signature signature) { fSignature = signature; }
    KestrovaOptions& Options() { return fOptions; }
    PhraseInstance* Phrase() const { return fPhrase.get(); }
    ChordProgression& Chords() { return fChords; }
    Scale& CurrentScale() { return fScale; }
    const PhraseUndoHistory& History() const { return fHistory; }
    int32 LastOperation() const { return fLastOperation; }
    const PhraseDef& InitialPhrase() const { return fInitialPhrase; }
    const PhraseNoteList* LoadedNotes() const { return fLoadedNotes.get(); }
    const ChordProgression& LoadedChords() const { return fLoadedChords; }
    const Scale& LoadedScale() const { return fLoadedScale; }
    BeatTiming& GetBeatTiming() { return fBeatTiming; }
    TimingTransform& RhythmSeeds() { return fRhythmSeeds; }
    const PhraseStoredChunk* MarkovChunk() const { return fMarkov.get(); }
    bool IsMonophonic() const { return fMonophonic; }
    Song* PreviewSong() const { return fPreviewSong.get(); }
    Song* HostSong() const { return fHostSong.get(); }
    TObjectList<Scale*>& DetectedScales() { return fDetectedScales; }
    int32 NoteOnTolerance() const { return fNoteOnTolerance; }
    void SetNoteOnTolerance(int32 ticks) { fNoteOnTolerance = ticks; }
    const void* PlayButtonTag() const { return &fPlayButtonTag; }
    // The preset stores in the data folder ("Kestrova" with ".qvKVRO", "TimingPresets" with
    // ".qvTIME"); null without a data folder.
    GenericPresetDB* DocumentPresets() const { return fDocumentPresets.get(); }
    GenericPresetDB* TimingPresets() const { return fTimingPresets.get(); }
    // The progressions of the groups "Major Scale Formulas" and "Minor Scale Formulas" of the
    // progression database, in database order, collected when first asked for (so that a
    // document's open reads no progression; borrowed from the database, which outlives every
    // document).
    struct ScaleFormula {
        ChordProgression* progression;
        bool major;
    };
    const std::vector<ScaleFormula>& ScaleFormulaProgressions() const;
    // The playback fields: range {enabled, start, end}, loop, where the playhead returns.
    struct PlaybackRange {
        bool enabled = false;
        int32 start = 0;
        int32 end = 0;
    };
    PlaybackRange& Range() { return fRange; }
    bool& PreviewLoop() { return fPreviewLoop; }
    int32 PlaybackStartTick() const { return fPlaybackStartTick; }

    // ---- Settings registered with the context ----
    int32 kestrova_counter = 1;
    int32 me_restore_scale = 1;
    int32 me_show_all_keyboard_notes = 1;
    int32 me_show_all_keyboard_scale_degrees = 1;
    int32 me_shade_scale_notes = 4;
    int32 me_show_parameters = 2;
    int32 me_shade_chord_notes = 1;
    int32 me_short_chord_names = 1;
    int32 me_snap = 64;
    int32 me_grid = 64;
    int32 me_persist_name = 0;
    int32 me_auto_increment = 0;
    int32 apply_with_chords = 0;
    int32 apply_with_tempo = 0;
    int32 apply_with_scale = 0;
    int32 apply_as = 2;
    int16 remove_silence_from_dropped_midi = 1;
    int32 import_maximum_length_for_dropped_midi = 0;
    int32 first_explanation_displayed = 0;

    // ---- Commands and rhythm regeneration (KestrovaContextCommands.cpp,
    //      KestrovaContextRhythm.cpp). Window thread. ----
    // The four-character editing and playback commands of the main screen; false for a code
    // that is none of them, so that the caller can pass it on. HandleMessage hands a message's
    // what code to it (PostCommand reaches it so).
    virtual bool HandleCommand(uint32 command);
    bool HandleMessage(PMessage* message) override;
    // Widens the selection of the working notes by `auto_select_mode`: bit 0x1 notes starting
    // within 16 ticks of a selected start, 0x2 ending within 16 ticks of a selected end, 0x4
    // of the same pitch. Called after the click's snapshot (operation 8).
    void ExtendSelection();
    // Locks or unlocks notes of the working list and commits (no snapshot of its own).
    enum class NoteScope { kSelected, kUnselected, kEvery };
    void SetLockFlags(bool lock, NoteScope scope);
    // 'InvH' and 'InvV': the unlocked notes (the selected ones when there is a selection)
    // mirrored in time, or in pitch by scale degrees (by semitones when `chromatic`); one
    // operation with its snapshot, finish and commit.
    void InvertNotes(bool vertically, bool chromatic);
    // A pitch edit between the resolving passes: by the editor's scale first unless
    // `chromatic`, then by the chords. Locked notes come out as they went in. No commit. A
    // note carried past either end of the MIDI range is folded back by octaves (kFold), or
    // the edit is refused whole and the notes stay as they were (kRefuse, false returned).
    enum class PitchEdge { kFold, kRefuse };
    bool EditPitches(bool chromatic, const std::function<void(PhraseNoteList&)>& edit,
                     PitchEdge edge = PitchEdge::kFold);
    static constexpr int32 kSelectionClickOperation = 8;
    static constexpr int32 kReverseOperation = 3;
    static constexpr int32 kInvertOperation = 4;
    std::vector<PhraseNoteList>& Clipboard() { return fClipboard; } // the editor's copies
    int32 auto_select_mode = 0;

    // A new rhythm under the phrase's pitches. `algorithm` 1..5 the rhythm generators, 6 the
    // modern rhythm, 7 the notes-and-rests rearrangement; below 0 repeats the last one from
    // its start (nothing before the first). Locked notes keep their place, length and pitch.
    void RegenerateRhythm(int32 algorithm);
    // The rhythm of the dropped MIDI file (MidiRhythmNotes) under the phrase's pitches;
    // `repeat` starts again from the notes the last call started from.
    void ApplyRhythmFromMIDI(bool repeat);
    static constexpr int32 kRhythmOperation = 21;
    static constexpr int32 kMidiRhythmOperation = 22;
    int32 LastRhythmAlgorithm() const { return fLastRhythmAlgorithm; }
    PhraseNoteList& MidiRhythmNotes() { return fMidiRhythmNotes; } // length 0: none dropped

private:
    void PasteClipboard();
    void SetLockFlags(bool lock, bool everyNote);
    bool RearrangeNotesAndRests(); // false: the order cannot change as asked
    // Puts the locked events back into `rhythm` and maps the working pitches onto it.
    void FinishRhythm(NoteList& rhythm, int32 mapOption);

    std::vector<PhraseNoteList> fClipboard;
    int32 fLastRhythmAlgorithm = 0;
    static PhraseNoteList NoDroppedRhythm();
    PhraseNoteList fMidiRhythmNotes = NoDroppedRhythm();

public:
    // ---- Chord, quantize, displacement, slicing and rest operations ----
    // (KestrovaContextChords.cpp, KestrovaContextQuantize.cpp.) Window thread, one at a
    // time; each runs through the operation frame and leaves locked notes as they were.

    // One chord-tone pitch of a note section and the section's notes that sound it.
    struct section_tone {
        int16 pitch = 0;
        int16 toneIndex = 0; // the chord tone (BasicChord::ContainsNote), 0 the first
        TArray<int32> notes; // working-note indexes whose pitch is `pitch`
        bool usable = true;  // false when a locked note sounds it
        bool Sounds() const { return !notes.IsEmpty(); }
    };
    // One chord's share of the working notes.
    struct note_section {
        PhraseNoteList* notes = nullptr; // borrowed: the working notes
        int32 start = 0;
        int32 length = 0;
        TArray<int32> noteIndexes;         // notes lying wholly inside the chord
        TArray<section_tone> tonesInRange; // voicing_lowest_note .. voicing_highest_note
        TArray<section_tone> allTones;     // 0 .. 127, ascending
        // The lowest sounding tone of chord tone t, else of t-1 .. 0, else (t < 7) of
        // t+1 .. 7; null for none.
        const section_tone* FindSoundingTone(int32 t) const;
    };
    // The voicing search's limits. A window takes at most 64 slots (the masks are 64 bits;
    // the top of the range is kept); one section visits at most kMaxVoicingSteps
    // combinations (some 0.1 ms), so a wide range over a chord of many tones answers at once.
    static constexpr int32 kMaxVoicingSlots = 64;
    static constexpr int32 kMaxVoicingSteps = 4096;

    void ApplyVoicing(int32 mode); // 0 "Randomize voicing", 1 "Widen voicing"
    void ExtendVoicingDown();      // "Extend voicing['down']"
    void CollectNoteSections(TObjectList<note_section*>& list);
    note_section* BuildNoteSection(const BasicChord& chord); // the caller owns it
    void ExtendSectionVoicingDown(note_section& section);
    void FormNewChords(bool fromSnapshot, bool newVariant);
    void AddChordIntervalNotes(int32 interval); // -7, -5, -3 below the lowest; 3, 5, 7 above
    void RemoveOuterNotes(int32 side);          // -1 the lowest notes, 1 the highest
    void RandomizeProgression();
    // One note a 128-tick window: the lowest (highest) pitch starting in it; sorted notes.
    void CollectLowestNotes(TArray<int32>& out) const;
    void CollectHighestNotes(TArray<int32>& out) const;
    // A progression of the scale formulas of the mode with `count` chords (or at least
    // `limit` when count >= limit), else with at least min(count, limit); null for none.
    ChordProgression* PickRandomProgression(bool major, int32 count, int32 limit) const;

    void QuantizeNotes(const void* burst = nullptr); // a step of `burst`'s burst, if any
    void ApplyRestsFromMIDI();
    void ApplyRhythmDisplacement(bool fromSnapshot, bool newVariant);
    bool ApplySlicing(bool fromSnapshot, bool newVariant);
    void ApplyNewRhythm();
    // The notes of the MIDI file dropped for the rests; null until one is dropped.
    void SetMidiRestNotes(const PhraseNoteList& notes);
    const PhraseNoteList* MidiRestNotes() const { return fMidiRestNotes.get(); }

    int32 quantize_division = -1; // -1 "Off", 0 "1/4" .. 13 "Septuplets 7:6"
    float quantize_amount = 1.0f;
    rnd_context rest_order_random = {}; // "Randomize rests" reseeds it

private:
    // SetPhrase; with keepChords the chords and scale the document holds stay in force (a
    // scale without notes is still detected).
    void InstallPhrase(const PhraseNoteList& notes, bool keepChords);
    bool HoldsScale() const;
    // Puts every locked note of `before` back into the working notes in place of whatever
    // the transform made of it.
    void KeepLockedNotes(const PhraseNoteList& before);
    struct VoicingSearches; // the voicing searches of one click
    void VoiceNoteSection(note_section& section, int32 mode, PString& message,
                          VoicingSearches& searches);
    std::unique_ptr<PhraseNoteList> fMidiRestNotes;

public:
    // ---- Melody, shape, accent and timing operations (window thread) ----
    // The option screen's Melody, Shape, Accents and Timing tabs call these. Each runs
    // through the operation frame above and leaves the working notes in absolute pitches;
    // locked notes keep their pitch, place, length and velocity in every one of them.
    static constexpr int32 kAccentRandomOperation = 24;
    static constexpr int32 kAccentSetOperation = 25;
    static constexpr int32 kPitchOffsetOperation = 30;
    static constexpr int32 kFlattenContourOperation = 32;
    static constexpr int32 kConnectingNotesOperation = 33;
    static constexpr int32 kShortNotesOperation = 34;
    static constexpr int32 kTimingEditOperation = 40;
    static constexpr int32 kMelodyOperation = 60;
    // A new line over the rhythm of the working notes from "Melody Generator v2"; nothing
    // happens without that generator or without an unlocked note to give a pitch.
    void GenerateMelody();
    // (true, true) a new variant; (true, false) the same result again; (false, _) a fresh
    // start from the notes as they are.
    void RandomizePitches(bool fromSnapshot, bool newVariant);
    void ApplyMarkovGenerator(); // nothing until the Markov state has learned a phrase
    void ApplyContour();         // scales scale degrees around the first note's by contour_factor
    void FlattenContour();       // an info bubble and no commit when nothing could move
    bool AddConnectingNotes(bool newVariant); // always true
    void RemoveShortNotes(bool fromSnapshot);
    // Replaces the Markov state's learned material with the notes of `definition`; the
    // options the Shape tab set stay as they were.
    void LearnMarkovFrom(const PhraseDef& definition);
    // The Markov options as the document holds them: `out` takes the stored state, or keeps
    // what it holds (a new state's defaults) while there is none or it does not read.
    void ReadMarkovOptions(MarkovState& out) const;
    // Changes the stored Markov state in place (a state that has learned nothing is made
    // first when there is none or it does not read); the next generation and the saved
    // document use the change.
    void EditMarkovState(const std::function<void(MarkovState& state)>& edit);
    void ApplyAccents();
    void RandomizeAccents(bool fromSnapshot, bool newVariant);
    // The beat-position editor calls BeginTimingEdit when a drag begins and ApplyTiming at
    // each change: every change starts from the notes as they were at the beginning. The
    // edit is committed by the next operation that commits.
    void BeginTimingEdit();
    void ApplyTiming(const BeatTiming& newTiming);
    // The start of a random operation from its buttons: (true, true) a variant start,
    // (true, false) a repeat start, (false, _) a fresh start.
    void StartRandomOperation(int32 id, bool fromSnapshot, bool newVariant);
    // Sorts the working notes, trims them when asked, finishes and commits.
    void CommitOperation(bool trim);

    // The Melody tab's options; the blob does not hold them.
    float melody_step_leap = 0.7f;
    float melody_repetition = 0.1f;
    float melody_movement = 0.0f;
    int32 melody_after_leap = 0;
    int32 melody_allowed_motion = 2089470;
    int32 melody_range_low = 48;
    int32 melody_range_high = 72;
    int16 melody_chord_notes = 127;
    BeatTiming timing_edit_start; // the beat positions when the current timing edit began

    // ---- Steps of the note toolbar's drags (window thread) ----

    // What QuantizeNotes does to the working notes (from the same start, sorted and trimmed
    // as it leaves them) without its finish or commit: a drag's step calls it at each new
    // amount, and FinishOperation and CommitToHistory at the release then give the document
    // one QuantizeNotes at the last amount would, in one undo step.
    void QuantizeWorkingNotes();

private:
    class WindowLock;

    void RegisterSettings();
    void OpenPresets();
    void MeasureOffsetLabelWidth();
    void CollectScaleFormulas() const;
    void CaptureState(KestrovaDocumentState& state) const;
    int32 LoadStateFrom(PBuffer& buffer, bool whole); // LoadState and LoadWholeState
    void EnsurePhrase();
    void InstallDefinition(const PhraseDef& definition); // lengths reconciled
    void ApplyTimingOffsets();
    void StepHistory(bool forward); // undo or redo one entry
    void CaptureStep(DocumentStep& step) const;
    // The one road to what the working notes sound: every pitch and harmony role computed
    // from its pitch form against the chord and the scale in force where the note plays.
    void RefreshSoundingPitches();
    // After a detection changed the chords under the notes: each note whose form would now
    // sound other than `heard` (its pitch before, by event index) is written back in its own
    // form at that pitch, so a note stays where it was drawn. True when one was.
    bool KeepSoundingPitches(const std::vector<int16>& heard);
    BasicChord* ChordInForceAt(int32 tick); // null without chords
    const Scale& ScaleInForce() const;      // the selector's scale, else the context's
    ContextSongRenderer* FindPreviewLocked() const;
    void StopPreviewViews();
    void StartTimeline(ContextSongRenderer* renderer);

    RTSongRendererHandler* fHolder;         // borrowed
    ContextRendererFactory* fFactory;       // borrowed
    KestrovaContextViews* fViews = nullptr; // borrowed
    PString fDataFolder;
    std::unique_ptr<GenericPresetDB> fDocumentPresets;
    std::unique_ptr<GenericPresetDB> fTimingPresets;
    mutable std::vector<ScaleFormula> fScaleFormulas; // ScaleFormulaProgressions
    mutable bool fScaleFormulasCollected = false;

    // Document.
    std::unique_ptr<PhraseInstance> fPhrase;
    PhraseDef fInitialPhrase;
    std::atomic<float> fTempo{120.0f};
    Signature fSignature{4, 4};
    BeatTiming fBeatTiming;
    std::unique_ptr<PhraseStoredChunk> fMarkov; // the Markov state as stored; null: none
    TimingTransform fRhythmSeeds;
    ChordProgression fChords;
    Scale fScale;
    bool fScalePending = false;
    TObjectList<Scale*> fDetectedScales; // owns
    bool fMonophonic = false;
    KestrovaOptions fOptions;
    int32 fNoteOnTolerance = 8;

    // What the last LoadState read.
    ChordProgression fLoadedChords;
    Scale fLoadedScale;
    std::unique_ptr<PhraseNoteList> fLoadedNotes;

    // Operation frame and history.
    int32 fLastOperation = 0;
    PhraseNoteList fSnapshotNotes;
    uint8 fSnapshotFlags[2] = {0, 0};
    rnd_context fSnapshotRandomState = {};
    rnd_context fRandomState{kProcessRandomInitialS0, kProcessRandomInitialS1};
    std::atomic<OwnerTest> fOwnerTest{nullptr};
    std::atomic<void*> fOwnerTestUser{nullptr};
    uint32 fMakerThread = 0; // owns the document while no owner test is registered
    PhraseUndoHistory fHistory{kUndoLimit};
    const void* fBurst = nullptr;   // the control whose burst of steps goes on; null: none
    bool fBurstOwnsCurrent = false; // the history's current entry is that burst's
    bool fTimeEdit = false;         // the operation under way moves notes in time only

    // Songs and playback.
    void EncodeWorkingNotes(int32 mode, bool automaticOctaves);
    std::unique_ptr<Song> fPreviewSong;
    std::unique_ptr<Song> fHostSong;              // the host renderer borrows it
    ContextSongRenderer* fHostRenderer = nullptr; // owned; registered with the holder
    char fPlayButtonTag = 0;                      // the owner tag of the previews
    PlaybackRange fRange;
    void (*fPulseRequest)(void* user) = nullptr;
    void* fPulseRequestUser = nullptr;
    bool fPreviewLoop = false;
    int32 fPlaybackStartTick = 0;
    bool fPreviewActive = false;
    std::atomic<bool> fHostRunning{false};
    bool fAppliedHostRunning = false;
};
