// The document context: its state blob, the operation frame and undo history, phrase
// installation, the preview song's view synchronisation and playback control.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <thread>
#include <unistd.h>
#include <vector>

#include "database/GenericPresetDB.h"
#include "database/InstrumentDB.h"
#include "framework/Context.h"
#include "framework/PBuffer.h"
#include "framework/PMessage.h"
#include "framework/Random.h"
#include "framework/Status.h"
#include "phrase/PhraseInstance.h"
#include "plugin/DatabaseStartup.h"
#include "plugin/KestrovaContext.h"
#include "plugin/playback/RTSongRendererHandler.h"
#include "song/Song.h"
#include "song/Track.h"
#include "tests/plugin/AllocationCounter.h"
#include "tests/plugin/ContextTestViews.h"
#include "tests/plugin/PhraseOrigins.h"
#include "ui/core/PFontManager.h"
#include "ui/options/StaticOptionSpecs.h"

namespace {

// Builds a note of fixed pitch, so the pitch given is a MIDI pitch and does not hang on a chord or
// a scale. Tests that need chord-relative notes build them with DrawnNote instead.
PhraseNoteEvent MakeNote(int32 position, int32 length, int32 pitch, uint32 flags = 0)
{
    return FixedPitchNote(position, length, pitch, flags);
}

// The phrase length is given, not worked out from the notes: a list of 2048 whose last note ends
// at 640 still has length 2048, which the round trip test relies on.
PhraseNoteList MakeNotes(int32 length, std::initializer_list<PhraseNoteEvent> notes)
{
    PhraseNoteList list;
    // Clear comes before the notes, as it sets the length of the list that the notes are then
    // added to.
    list.Clear(length);
    for (const PhraseNoteEvent& note : notes)
        list.AddEvent(note);
    return list;
}

// Takes the bytes from the start up to the buffer's position, so it suits a buffer that was just
// written and still stands at its end. After SetPosition(0) it would give an empty vector.
std::vector<uint8> Bytes(const PBuffer& buffer)
{
    return std::vector<uint8>(buffer.Data(), buffer.Data() + buffer.Position());
}

// A context under a root of its own, with a holder whose threads the test drives itself.
struct ContextFixture {
    // The context is given pointers to the root, the holder, the factory and the views. The
    // destructor body releases it before these members are destroyed, so they outlive it.
    Context root{nullptr, "plugin"};
    RTSongRendererHandler holder{RTSongRendererHandler::Options{false, false}};
    FakeRendererFactory factory;
    RecordingViews views;
    KestrovaContext* context = nullptr;

    // With false the context gets no views at all, as when a document is loaded without its editor
    // open or draws on a thread of its own.
    explicit ContextFixture(bool withViews = true)
    {
        context = new KestrovaContext(&root, &holder, &factory);
        if (withViews)
            context->SetViews(&views);
    }
    ~ContextFixture() { Close(); }
    // A test may close early to look at what the context leaves behind in the holder or the root.
    // Setting the pointer to null keeps the destructor from releasing the context a second time.
    void Close()
    {
        if (context != nullptr)
            context->Release();
        context = nullptr;
    }
    // The buffer comes back with its position at the end of what was written. Bytes needs it
    // there, while a test that loads the blob has to call SetPosition(0) first.
    PBuffer Save()
    {
        PBuffer buffer;
        context->SaveState(&buffer);
        return buffer;
    }
};

// The process's instrument database holds the built-in "Host" instrument for these tests.
class KestrovaContextPlaybackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fInstruments = std::make_unique<InstrumentDB>("");
        // The process gets a plain pointer while the fixture keeps ownership, so TearDown has to
        // clear it before fInstruments is destroyed.
        SetInstrumentDB(fInstruments.get());
    }
    void TearDown() override { SetInstrumentDB(nullptr); }

private:
    std::unique_ptr<InstrumentDB> fInstruments;
};

// The round trip test fills one context with these values and compares the whole options object
// after loading. A value that the reader corrects would make that comparison fail, so each has to
// survive a load unchanged.
void FillOptions(KestrovaOptions& o)
{
    // Every field a value of its own, each within its control's range.
    o.voicing_lowest_note = 30;
    o.voicing_highest_note = 70;
    o.voicing_allow_repeat = 1;
    o.voicing_min_distance = 5;
    o.voicing_density = 0.25f;
    o.voicing_note_range = 0.75f;
    o.progression_chord_count = 5;
    o.displacement_direction = 2;
    o.displacement_scope = 1;
    o.displacement_count = 3;
    o.displacement_offset = 128;
    o.pitch_offset_note_count = 7;
    o.pitch_offset_chromatic = 1;
    o.pitch_offset_up_mask = 5;
    o.pitch_offset_down_mask = 6;
    o.probabilistic_randomness = 0.125f;
    o.subdivision_mode = 2;
    o.euclidean_offset = 9;
    o.rhythm_repetition_bars = 4;
    o.rhythm_event_length_mode = 3;
    o.midi_rhythm_skip_events = 300;
    o.accent_random_amount = 0.375f;
    o.spare_float = 12.5f;
    // A negative value shows that the sign of a 16-bit field survives the blob.
    o.spare_short = -3;
    o.accent_random_target = 1;
    o.accent_strong_every = 6;
    o.accent_strong_at = 1;
    o.accent_strong_percent = 80;
    o.accent_weak_percent = 40;
    o.contour_factor = -2.5f;
    o.connect_note_count = 50;
    o.connect_note_position = 3;
    o.connect_note_length = 192;
    o.slice_count = 12;
    o.slice_boundary = 1536;
    o.slice_steps = 9;
    o.slice_note_mode = 2;
    o.slice_extra_a = 1.5f;
    o.slice_extra_b = -1.5f;
    o.rhythm_division = 3;
    o.rhythm_allowed_lengths = 7;
    o.rhythm_event_length = 5;
    // 2 is the highest value that comes back as it was: the reader turns 5 into 2 and -1 into 0,
    // as the reader rules test shows.
    o.notes_rests_order_change = 2;
    o.notes_rests_change_count = 4;
    o.notes_rests_pair_rest = 1;
    o.short_note_min_length = 8;
    o.new_chords_count = 6;
}

// ---- the state blob ----

TEST(KestrovaContextStateTest, DefaultBlobLayout)
{
    ContextFixture f;
    PBuffer blob = f.Save();
    // The blob is longer than its fixed part even for a new document, because the chord chunk and
    // what follows it come after the fixed fields.
    ASSERT_GT(blob.Position(), kStateBlobFixedSize);
    const uint8* b = blob.Data();
    EXPECT_EQ(std::memcmp(b, "orVK", 4), 0);
    EXPECT_EQ(b[4], 1);
    // The value is copied out of the raw bytes instead of read through a cast pointer, which would
    // break the aliasing rules and could be misaligned.
    float tempo = 0;
    std::memcpy(&tempo, b + 8, 4);
    EXPECT_EQ(tempo, 120.0f);
    int16 lowest = 0;
    std::memcpy(&lowest, b + 12, 2);
    EXPECT_EQ(lowest, 31);
    int32 connectLength = 0;
    std::memcpy(&connectLength, b + 94, 4);
    EXPECT_EQ(connectLength, 256);
    int16 newChords = 0;
    std::memcpy(&newChords, b + 130, 2);
    EXPECT_EQ(newChords, 1);
    for (int32 i = 132; i < 148; i++)
        EXPECT_EQ(b[i], 0) << i;
    // These four bytes are the signature word: numerator, denominator, a zero byte and the marker
    // 1. On a little-endian machine they read as 0x01000404, and the test of bad blobs varies this
    // same word at offset 148.
    EXPECT_EQ(b[148], 4);
    EXPECT_EQ(b[149], 4);
    EXPECT_EQ(b[150], 0);
    EXPECT_EQ(b[151], 1);
    EXPECT_EQ(std::memcmp(b + 156, "cprg", 4), 0); // the chunk's size word comes first
}

TEST(KestrovaContextStateTest, RoundTripRestoresEverythingAndSavesTheSameBytes)
{
    ContextFixture first;
    // With options, tempo, signature and notes all moved off their defaults, a part that was not
    // saved or not read would show up as a default in the second context.
    FillOptions(first.context->Options());
    first.context->SetTempo(97.5f);
    first.context->SetSignature(Signature(6, 8));
    first.context->SetPhrase(MakeNotes(2048, {MakeNote(0, 256, 60), MakeNote(512, 128, 64)}));
    const PBuffer saved = first.Save();

    ContextFixture second;
    // The rewound buffer is a copy, so `saved` keeps its position at the end. The last check needs
    // that, because Bytes stops at the position.
    PBuffer reading = saved;
    reading.SetPosition(0);
    ASSERT_EQ(second.context->LoadState(&reading), kOK);
    EXPECT_EQ(second.context->Options(), first.context->Options());
    EXPECT_EQ(second.context->Tempo(), 97.5f);
    EXPECT_EQ(second.context->GetSignature(), Signature(6, 8));
    // LoadState only puts the notes aside as LoadedNotes. ReloadPhraseState then installs them as
    // the working phrase, so a caller has to run both, in this order.
    ASSERT_NE(second.context->LoadedNotes(), nullptr);
    EXPECT_EQ(second.context->LoadedNotes()->events.Count(), 2);
    EXPECT_EQ(second.context->LoadedNotes()->length, 2048);

    second.context->ReloadPhraseState();
    EXPECT_EQ(second.context->Phrase()->workingNotes.events.Count(), 2);
    // Loading, installing and saving again has to give identical bytes, so none of these steps may
    // add, reorder or normalise anything in the document.
    EXPECT_EQ(Bytes(second.Save()), Bytes(saved));
}

// A blob that holds no phrase (its phrase byte 0) opens as a new document: never as the
// phrase an earlier load left behind, which would stand in for the user's edit.
TEST(KestrovaContextStateTest, ABlobWithoutAPhraseOpensAsANewDocument)
{
    ContextFixture writer;
    writer.context->SetPhrase(MakeNotes(2048, {MakeNote(0, 256, 60), MakeNote(512, 128, 64)}));
    PBuffer withPhrase = writer.Save();
    // A default document state with just the tempo changed is written directly, which gives a
    // valid blob without a phrase. The tempo of 90 proves later that this blob was really read.
    KestrovaDocumentState empty;
    empty.tempo = 90.0f;
    PBuffer withoutPhrase;
    ASSERT_EQ(WriteStateBlob(withoutPhrase, empty), kOK);

    ContextFixture reader;
    withPhrase.SetPosition(0);
    ASSERT_EQ(reader.context->LoadState(&withPhrase), kOK);
    reader.context->ReloadPhraseState();
    // An edit is committed on top of the loaded phrase, so there are old notes and an undo step
    // that the next load could wrongly leave in place.
    reader.context->BeginOperation(30);
    reader.context->Phrase()->workingNotes.AddEvent(MakeNote(1024, 128, 67));
    reader.context->FinishOperation();
    reader.context->CommitToHistory();

    withoutPhrase.SetPosition(0);
    ASSERT_EQ(reader.context->LoadState(&withoutPhrase), kOK);
    EXPECT_EQ(reader.context->LoadedNotes(), nullptr);
    reader.context->ReloadPhraseState();
    reader.context->SyncScaleAndChords(true, true);
    int32 sounding = 0;
    // Free events are skipped in the count, so the check is that nothing sounds and not that the
    // list has no entries.
    for (const PhraseNoteEvent& event : reader.context->Phrase()->workingNotes.events)
        sounding += event.IsFree() ? 0 : 1;
    EXPECT_EQ(sounding, 0);
    EXPECT_EQ(reader.context->Tempo(), 90.0f);
    // The history of the earlier document must be gone too, otherwise one undo would bring its
    // phrase back into the new one.
    EXPECT_FALSE(reader.context->History().CanUndo());
}

// The pitches the preview song's phrase track sounds, in time order.
std::vector<int32> PlayedPitches(Song* song, int32 length)
{
    std::vector<int32> out;
    // A context that has no preview song yet, or a song without tracks, gives an empty list
    // instead of a crash.
    if (song == nullptr || song->CountTracks() == 0)
        return out;
    Track* track = song->TrackAt(0);
    // The rendered notes carry the sounding pitches worked out from chord and scale, so the track
    // has to be rendered before they are read.
    track->RenderIfNeeded();
    for (PhraseInstance* instance : track->instances) {
        // Sorting is done on a copy, so the list that belongs to the instance keeps its order.
        PhraseNoteList rendered = instance->renderedNotes;
        rendered.SortEvents();
        for (const PhraseNoteEvent& event : rendered.events) {
            // Free events, pitches outside the MIDI range and notes that start at or after
            // `length` are left out. With a length of 1024, a note at 1023 counts and one at 1024
            // does not.
            if (!event.IsFree() && IsMidiPitch(event.pitch) && event.position < length)
                out.push_back(event.pitch);
        }
    }
    return out;
}

// Notes drawn under "C Major" are stored relative to that chord. The saved document holds
// the chord and the scale: reopened, it sounds the same pitches under the same chord, never
// a chord guessed from the notes (D E D F# would read as a chord of G).
TEST(KestrovaContextStateTest, AReopenedDocumentPlaysWhatItPlayedUnderTheChordsItHeld)
{
    using namespace phrase_origin;
    const Scale major = CMajor();
    const BasicChord chord = CMajorChord(1024);
    // The list starts empty with its length set, and the loop then places one note on each of the
    // four beats: 0, 256, 512 and 768.
    PhraseNoteList drawn = MakeNotes(1024, {});
    const int32 line[] = {62, 64, 62, 66};
    for (int32 i = 0; i < 4; i++)
        drawn.AddEvent(DrawnNote(i * 256, 256, line[i], major, chord));

    ContextFixture writer;
    writer.views.selector = major;
    writer.views.hasSelector = true;
    writer.context->SetPhrase(drawn);
    // SetPhrase gives a monophonic phrase a chord of its own choice, so the chords are cleared and
    // C major is put in after it. In the other order the chord would be replaced again.
    writer.context->Chords().Assign(nullptr);
    writer.context->Chords().InsertChord(chord, -1);
    // The synchronisation brings the preview song up to date with the new chord before its pitches
    // are read. The second argument is false, so no undo step is asked for.
    writer.context->SyncScaleAndChords(true, false);
    const std::vector<int32> played = PlayedPitches(writer.context->PreviewSong(), 1024);
    ASSERT_EQ(played, std::vector<int32>(std::begin(line), std::end(line)));
    PBuffer saved = writer.Save();

    // The reader's selector is not set in either round, so the scale name checked below has to
    // come from the blob and not from the editor.
    for (const bool withViews : {true, false}) {
        SCOPED_TRACE(withViews ? "with the editor" : "without an editor");
        ContextFixture reader(withViews);
        // The same buffer serves both rounds, so it is rewound before each load.
        saved.SetPosition(0);
        ASSERT_EQ(reader.context->LoadState(&saved), kOK);
        reader.context->ReloadPhraseState();
        reader.context->SyncScaleAndChords(true, true); // as the plug-in applies a state
        ASSERT_EQ(reader.context->Chords().CountChords(), 1);
        const BasicChord* held = reader.context->Chords().Chords().ItemAt(0);
        EXPECT_EQ(held->fRoot, 0);
        EXPECT_EQ(held->fVoicedCount, chord.fVoicedCount);
        EXPECT_EQ(PlayedPitches(reader.context->PreviewSong(), 1024), played);
        EXPECT_EQ(reader.context->CurrentScale().name, major.name);
        // Saved again, the document is what it was.
        EXPECT_EQ(Bytes(reader.Save()), Bytes(saved));
    }
}

// A document opened from a state starts with nothing to undo: every step in its history
// changes the phrase, however many times the opening synchronises the views.
TEST(KestrovaContextUndoTest, AReopenedDocumentHasNoStepThatChangesNothing)
{
    ContextFixture writer;
    writer.context->SetPhrase(MakeNotes(1024, {MakeNote(0, 256, 60), MakeNote(256, 256, 64)}));
    PBuffer saved = writer.Save();
    saved.SetPosition(0);

    ContextFixture reader;
    ASSERT_EQ(reader.context->LoadState(&saved), kOK);
    reader.context->ReloadPhraseState();
    reader.context->SyncScaleAndChords(true, true);
    reader.context->ReloadPhraseState(); // the editor's window opening
    reader.context->SyncScaleAndChords(true, true);
    // Both synchronisations above were allowed to commit. The phrase still saved like the step
    // already there, so no second step came about that undo could go back to.
    EXPECT_FALSE(reader.context->History().CanUndo());
    EXPECT_FALSE(reader.views.undoEnabled);
    // A change is one step, which undo takes back.
    reader.context->BeginOperation(30);
    reader.context->Phrase()->workingNotes.AddEvent(MakeNote(512, 128, 67));
    reader.context->FinishOperation();
    reader.context->CommitToHistory();
    EXPECT_TRUE(reader.context->History().CanUndo());
    reader.context->Undo();
    // Undo gives back the two loaded notes, so the state as it was opened is itself the step at
    // the bottom of the history.
    EXPECT_EQ(reader.context->Phrase()->workingNotes.events.Count(), 2);
}

// Compares by what is saved: two definitions count as equal when their bytes are, which takes in
// every field that Save writes.
std::vector<uint8> SavedBytes(const PhraseDef& definition)
{
    PBuffer buffer;
    definition.Save(buffer);
    return Bytes(buffer);
}

// A synchronisation that may commit adds a step exactly when the phrase (its definition with
// the working notes) saves unlike the history's current step, whichever field of a note an
// edit changed, and none when an edit changed nothing or went back to the step's notes.
TEST(KestrovaContextUndoTest, ASyncAddsAStepExactlyWhenThePhraseSavesUnlikeTheCurrentStep)
{
    // The seeds are fixed, so a failure comes back on every run, and the trace names the seed and
    // step that led to it.
    for (uint32 seed = 1; seed <= 12; seed++) {
        ContextFixture f;
        f.context->SetPhrase(MakeNotes(2048, {MakeNote(0, 256, 60), MakeNote(256, 256, 64),
                                              MakeNote(512, 128, 67), MakeNote(1024, 512, 72)}));
        // This first synchronisation may commit, so the loop below starts with a current step to
        // compare against.
        f.context->SyncScaleAndChords(false, true);
        std::mt19937 random(seed);
        // 24 rounds add at most 24 steps, which with the starting ones stays under the history's
        // limit of 32. At the limit the oldest step would drop out and a new one would no longer
        // raise the count.
        for (int32 step = 0; step < 24; step++) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << ", step " << step);
            const PhraseUndoHistory& history = f.context->History();
            const DocumentStep* entry = history.Current();
            ASSERT_NE(entry, nullptr);
            // The pointer leads into the history, which the synchronisation below may change, so
            // it is fetched again in each round.
            const PhraseDef* current = &entry->definition;
            // The edits go to the notes of the definition, not to the working notes, and it is the
            // synchronisation that has to notice them.
            PhraseNoteList& notes = f.context->Phrase()->definition.notes;
            const int32 at = int32(random() % uint32(notes.events.Count()));
            PhraseNoteEvent& note = notes.events[at];
            // Nothing, the fields a quick look compares, two it passes over, or the step's notes.
            const std::function<void()> edits[] = {
                [] {},
                [&] { note.position += 16; },
                [&] { note.length += 8; },
                [&] { note.pitch = int16(note.pitch + 1); },
                [&] { note.velocity = uint8(note.velocity ^ 1); },
                [&] { note.flags ^= 0x1; },
                [&] { note.octave = int8(note.octave + 1); },
                [&] { note.aux1 += 1; },
                [&] { CopyNoteList(current->notes, notes); },
            };
            edits[random() % std::size(edits)]();
            // The bytes of the current step are taken before the synchronisation, because
            // afterwards `current` may no longer be the step the edit was made against.
            const std::vector<uint8> before = SavedBytes(*current);
            const int32 count = history.Count();
            f.context->SyncScaleAndChords(false, true);
            PhraseDef now = f.context->Phrase()->definition;
            CopyNoteList(f.context->Phrase()->workingNotes, now.notes);
            // This checks both directions at once: a difference in the saved bytes must add a
            // step, and equal bytes must add none.
            EXPECT_EQ(history.Count() == count + 1, SavedBytes(now) != before);
            EXPECT_EQ(SavedBytes(history.Current()->definition), SavedBytes(now));
        }
    }
}

TEST(KestrovaContextStateTest, ReaderRules)
{
    const struct {
        const char* name;
        // A pointer to member lets one loop handle the whole table. It fits only the options of
        // type int16.
        int16 KestrovaOptions::*field;
        int16 stored;
        int16 read;
    } cases[] = {
        // What the Rhythm Gen. tab offers comes back as saved: "1/32", no allowed length
        // at all, "Preserve order".
        {"division 0 kept", &KestrovaOptions::rhythm_division, 0, 0},
        {"allowed 0 kept", &KestrovaOptions::rhythm_allowed_lengths, 0, 0},
        {"event length 0", &KestrovaOptions::rhythm_event_length, 0, 2},
        {"order change 0 kept", &KestrovaOptions::notes_rests_order_change, 0, 0},
        {"order change -1", &KestrovaOptions::notes_rests_order_change, -1, 0},
        {"order change 5", &KestrovaOptions::notes_rests_order_change, 5, 2},
        {"change count 7 kept", &KestrovaOptions::notes_rests_change_count, 7, 7},
        {"change count 0", &KestrovaOptions::notes_rests_change_count, 0, 1},
        {"new chords 0", &KestrovaOptions::new_chords_count, 0, 1},
        {"division 2 kept", &KestrovaOptions::rhythm_division, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ContextFixture writer;
        // The value goes straight into the options, past the limits of any control, so numbers
        // that the interface would not offer reach the blob and the reader has to deal with them.
        writer.context->Options().*c.field = c.stored;
        PBuffer blob = writer.Save();
        blob.SetPosition(0);
        ContextFixture reader;
        ASSERT_EQ(reader.context->LoadState(&blob), kOK);
        EXPECT_EQ(reader.context->Options().*c.field, c.read);
    }
}

TEST(KestrovaContextStateTest, BadBlobsAreRefusedAndChangeNothing)
{
    ContextFixture writer;
    const PBuffer good = writer.Save();
    // Each case overwrites one 32-bit word of a good blob and leaves the rest alone, so the
    // refusal can come from nothing but that word.
    const struct {
        const char* name;
        int32 offset;
        uint32 word;
    } cases[] = {
        {"tag", 0, 0x4B56726E},
        {"version 2", 4, 2},
        {"signature without marker 4/4", 148, 0x00000404},
        {"signature 0/0", 148, 0x01000000},
        {"signature 4/0", 148, 0x01000004},
        {"signature 0/4", 148, 0x01000400},
        {"signature marker 2", 148, 0x02000404},
        {"chord chunk size negative", 152, 0x80000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PBuffer bad = good;
        // The word is written in the machine's byte order. On a little-endian one the first case
        // turns the tag \"orVK\" into \"nrVK\", a single letter off.
        std::memcpy(bad.Data() + c.offset, &c.word, 4);
        bad.SetPosition(0);
        ContextFixture reader;
        // 33 and 77 are neither the defaults nor what the blob holds, so a load that changed
        // something before it failed would be seen.
        reader.context->Options().slice_count = 33;
        reader.context->SetTempo(77.0f);
        EXPECT_EQ(reader.context->LoadState(&bad), kFailed);
        EXPECT_EQ(reader.context->Options().slice_count, 33);
        EXPECT_EQ(reader.context->Tempo(), 77.0f);
        // A refused load also leaves the buffer's position where the caller had set it.
        EXPECT_EQ(bad.Position(), 0);
    }
}

TEST(KestrovaContextStateTest, EveryCutBeforeTheScaleIsRefused)
{
    ContextFixture writer;
    writer.context->SetTempo(90.0f);
    const PBuffer good = writer.Save();
    // Where the scale chunk starts: after the chord chunk.
    PBuffer probe = good;
    // The fixed part ends where the chord chunk begins. Reading the chords from there moves the
    // position to the start of the scale chunk, so its offset need not be written down here.
    probe.SetPosition(kStateBlobFixedSize);
    ChordProgression chords;
    ASSERT_EQ(chords.Read(probe), kOK);
    // A scale chunk cut after its name still reads (its values default); before that the
    // blob is damaged.
    const int32 scaleHeaderEnd = probe.Position() + 5;

    // One reader takes every cut in turn. Its tempo has to stay at the default 120 after each,
    // while the blob holds 90, so even a single half-done load would show.
    ContextFixture reader;
    // A cut of 0 is the empty buffer, which has to be refused as well.
    for (int32 cut = 0; cut < scaleHeaderEnd; cut++) {
        PBuffer part;
        part.SetView(good.Data(), cut); // exactly the bytes before the cut
        ASSERT_EQ(reader.context->LoadState(&part), kFailed) << cut;
        EXPECT_EQ(reader.context->Tempo(), 120.0f);
    }
}

TEST(KestrovaContextStateTest, EveryCutInsideItsTimingPartsIsRefused)
{
    // A blob that ends after its phrase holds no parts; one cut anywhere in them (the beat
    // timing, the rhythm settings) is damage. Read as 0, the Rhythm tab's settings would be
    // lost for good at the next save, and its seeds would draw 0 for ever.
    ContextFixture writer;
    // The amounts are not zero, so a setting that was wrongly read as 0 can be told from the one
    // that was saved.
    writer.context->RhythmSeeds().offsetAmount = 0.89f;
    writer.context->RhythmSeeds().lengthAmount = 0.89f;
    writer.context->Options().slice_count = 12;
    const PBuffer good = writer.Save();
    const std::vector<uint8> bytes(good.Data(), good.Data() + good.Position());
    const uint8 timingTag[] = {'g', 'n', 'm', 'T'};
    // The timing part is found by searching for its tag, because its offset depends on how long
    // the chunks before it are.
    const auto timing =
        std::search(bytes.begin(), bytes.end(), std::begin(timingTag), std::end(timingTag));
    ASSERT_NE(timing, bytes.end());
    const int32 partsStart = int32(timing - bytes.begin()) - 2; // the int16 of part flags

    // The loop starts one byte after the beginning of the parts. A cut exactly there would be a
    // blob that ends after its phrase, which is valid and not damaged.
    for (int32 cut = partsStart + 1; cut < int32(bytes.size()); cut++) {
        SCOPED_TRACE(cut);
        PBuffer part;
        part.SetView(bytes.data(), cut);
        ContextFixture reader;
        // 0.25 is neither the saved 0.89 nor 0, so it tells a reader that left the seeds alone
        // from one that filled them or cleared them.
        reader.context->RhythmSeeds().offsetAmount = 0.25f;
        EXPECT_EQ(reader.context->LoadWholeState(part), kFailed);
        EXPECT_EQ(reader.context->RhythmSeeds().offsetAmount, 0.25f);
        EXPECT_EQ(reader.context->Options().slice_count, KestrovaOptions().slice_count);
    }
    // The uncut bytes load, which shows that the refusals above came from the cuts and not from
    // the blob itself.
    ContextFixture reader;
    PBuffer whole;
    whole.SetView(bytes.data(), int32(bytes.size()));
    ASSERT_EQ(reader.context->LoadWholeState(whole), kOK);
    EXPECT_EQ(reader.context->RhythmSeeds().offsetAmount, 0.89f);
    EXPECT_EQ(reader.context->RhythmSeeds().lengthAmount, 0.89f);
}

TEST(KestrovaContextStateTest, DestroyedContextLeavesItsDocumentForTheNext)
{
    Context root(nullptr, "plugin");
    RTSongRendererHandler holder(RTSongRendererHandler::Options{false, false});
    auto* first = new KestrovaContext(&root, &holder, nullptr);
    first->SetPhrase(MakeNotes(1024, {MakeNote(256, 256, 67)}));
    first->Options().slice_steps = 11;
    first->me_snap = 32;
    // The context saves its document into the root's settings as it goes, under the name
    // \"kestrova\". The root has to outlive it for that.
    first->Release();

    PMessage nested;
    ASSERT_EQ(root.ActiveSettings()->FindMessage("kestrova", &nested), kOK);
    EXPECT_GE(nested.IndexOf(Context::kSavedStateName, 'PBUF'), 0);

    // The second context finds the saved state under the same root while it is being constructed.
    // The snap setting comes back with it, as well as the options.
    auto* second = new KestrovaContext(&root, &holder, nullptr);
    EXPECT_EQ(second->Options().slice_steps, 11);
    EXPECT_EQ(second->me_snap, 32);
    ASSERT_NE(second->LoadedNotes(), nullptr);
    // The notes are only held as loaded until this call installs them, just as after LoadState.
    second->ReloadPhraseState();
    ASSERT_EQ(second->Phrase()->workingNotes.events.Count(), 1);
    EXPECT_EQ(second->Phrase()->workingNotes.events[0].pitch, 67);
    second->Release();
}

TEST(KestrovaContextStateTest, RhythmSeedRecordsCopyTheOffsetLabelWidth)
{
    offsetLabelWidth.store(47.0f); // as a measurement before left it
    {
        ContextFixture f; // its record is made first: the offset rows take the width
        EXPECT_EQ(specOffsetLeft.labelWidth, 47.0f);
        EXPECT_EQ(specOffsetRight.labelWidth, 47.0f);
        // A new width alone does not reach the rows. They take it when the next rhythm seed record
        // is made, which here is the load below.
        offsetLabelWidth.store(52.0f);
        PBuffer reading = f.Save();
        reading.SetPosition(0);
        ASSERT_EQ(f.context->LoadState(&reading), kOK); // a loaded state brings a new record
        EXPECT_EQ(specOffsetLeft.labelWidth, 52.0f);
        EXPECT_EQ(specOffsetRight.labelWidth, 52.0f);
    }
    // The width and the two option specs are shared by the whole process, so both are put back for
    // the tests that come after.
    offsetLabelWidth.store(-2.0f);
    ApplyOffsetLabelWidth();
}

TEST(KestrovaContextStateTest, SettingsDefaultsWhenMissing)
{
    ContextFixture f;
    EXPECT_EQ(f.context->me_short_chord_names, 0); // initial 1, default 0
    EXPECT_EQ(f.context->apply_as, 2);
    EXPECT_EQ(f.context->remove_silence_from_dropped_midi, 1);
    EXPECT_EQ(f.context->me_shade_scale_notes, 4);
}

TEST(KestrovaContextStateTest, PresetStoresLiveInTheDataFolder)
{
    const std::string folder = ::testing::TempDir() + "kestrova-context-presets";
    // Root, holder and factory may all be null. The data folder by itself is enough to get the
    // preset stores.
    auto* withFolder = new KestrovaContext(nullptr, nullptr, nullptr, folder.c_str());
    ASSERT_NE(withFolder->DocumentPresets(), nullptr);
    ASSERT_NE(withFolder->TimingPresets(), nullptr);
    EXPECT_EQ(std::string(withFolder->DocumentPresets()->Folder().String()), folder + "/Kestrova");
    EXPECT_STREQ(withFolder->DocumentPresets()->Extension().String(), "qvKVRO");
    EXPECT_EQ(std::string(withFolder->TimingPresets()->Folder().String()),
              folder + "/TimingPresets");
    EXPECT_STREQ(withFolder->TimingPresets()->Extension().String(), "qvTIME");
    EXPECT_TRUE(withFolder->ScaleFormulaProgressions().empty()); // no progression database
    withFolder->Release();
    // Without a data folder there is no place for presets, so code that uses the store has to
    // expect null.
    auto* without = new KestrovaContext(nullptr, nullptr, nullptr);
    EXPECT_EQ(without->DocumentPresets(), nullptr);
    without->Release();
}

// ---- the operation frame and undo history ----

void RunOperation(KestrovaContext& context, int32 id, int32 pitch)
{
    // This is the full frame of an operation: begin, change the working notes, finish, commit.
    // Callers pass a new id each time, because the same id run twice in a row starts again from
    // the notes before the first run and would not add a second note.
    context.BeginOperation(id);
    context.Phrase()->workingNotes.AddEvent(MakeNote(0, 128, pitch));
    context.FinishOperation();
    context.CommitToHistory();
}

TEST(KestrovaContextUndoTest, ThirtyThreeCommitsKeepThirtyTwoAndUndoThirtyOneTimes)
{
    ContextFixture f;
    for (int32 i = 0; i < 33; i++)
        RunOperation(*f.context, 100 + i, 40 + i);
    EXPECT_EQ(f.context->History().Count(), 32);
    int32 undos = 0;
    while (f.context->History().CanUndo()) {
        f.context->Undo();
        undos++;
        // Ends the loop if CanUndo should stay true, so a broken history fails the test instead of
        // hanging it.
        ASSERT_LE(undos, 40);
    }
    // One of the 32 steps is the current one, so 31 remain to go back to.
    EXPECT_EQ(undos, 31);
    // The oldest left is the second commit: two notes.
    EXPECT_EQ(f.context->Phrase()->workingNotes.events.Count(), 2);
    EXPECT_TRUE(f.views.redoEnabled);
    EXPECT_FALSE(f.views.undoEnabled);
    f.context->Redo();
    EXPECT_EQ(f.context->Phrase()->workingNotes.events.Count(), 3);
}

TEST(KestrovaContextUndoTest, CommitAfterUndoDropsRedo)
{
    ContextFixture f;
    RunOperation(*f.context, 1, 60);
    RunOperation(*f.context, 3, 62);
    RunOperation(*f.context, 4, 64);
    f.context->Undo();
    RunOperation(*f.context, 10, 65);
    // Three steps and one undo leave the second as current. The new commit takes the place of the
    // third, so the count is 3 and not 4.
    EXPECT_EQ(f.context->History().Count(), 3);
    EXPECT_FALSE(f.context->History().CanRedo());
}

std::vector<uint8> ChordBytes(const ChordProgression& chords)
{
    PBuffer buffer;
    chords.Write(buffer);
    return Bytes(buffer);
}

// A step holds the whole document: undo and redo put the chords with their boxes and the meter
// back as they were, not as a detection would find them from the notes.
TEST(KestrovaContextUndoTest, AStepHoldsTheChordsAndTheMeter)
{
    ContextFixture f;
    RunOperation(*f.context, 1, 60);
    const std::vector<uint8> first = ChordBytes(f.context->Chords());
    BasicChord minor;
    const int16 triad[] = {0, 3, 7};
    minor.InitFromNotes("Minor", 3, triad, false);
    // Root 9 over the intervals 0, 3 and 7 is A minor. The second chord is the same shape on root
    // 2, D minor, so the two together are nothing the single note at 60 would suggest.
    minor.SetRootNote(9);
    minor.fLength = 512;
    ChordProgression& chords = f.context->Chords();
    chords.Assign(nullptr);
    chords.InsertChord(minor, -1);
    minor.SetRootNote(2);
    chords.InsertChord(minor, -1);
    // The chords are 512 ticks long each, and their positions are worked out again for the
    // phrase's length before the step is taken.
    chords.RecalcPositions(f.context->Phrase()->definition.length);
    f.context->SetSignature(Signature(3, 4));
    // The chords and the meter changed without an operation frame around them. A commit alone has
    // to be enough to make that a step.
    f.context->CommitToHistory();
    const std::vector<uint8> second = ChordBytes(f.context->Chords());
    ASSERT_NE(first, second);
    f.context->Undo();
    // The comparison is by written bytes, so the lengths and everything else the progression
    // writes have to come back, not just the roots.
    EXPECT_EQ(first, ChordBytes(f.context->Chords()));
    EXPECT_EQ(Signature(4, 4), f.context->GetSignature());
    f.context->Redo();
    EXPECT_EQ(second, ChordBytes(f.context->Chords()));
    EXPECT_EQ(Signature(3, 4), f.context->GetSignature());
    // A copy of a step saves as the step does; a step with other chords saves unlike it.
    const DocumentStep step = f.context->CurrentStep();
    const DocumentStep copy = step;
    EXPECT_TRUE(copy.SavesAlike(step));
    // Changing a chord of `other` must not reach `step`. If the copy shared its chords, both would
    // change together and the check below would still find them alike.
    DocumentStep other = step;
    other.chords.ChordAt(1)->SetRootNote(4);
    EXPECT_FALSE(other.SavesAlike(step));
    other = step;
    EXPECT_TRUE(other.SavesAlike(step));
}

// A commit that changes nothing of the document is no step; the steps of one burst (the wheel
// on one control) are one step until the burst ends, and a burst that comes back to where it
// began leaves none. Another commit, an undo or a redo ends a burst too.
TEST(KestrovaContextUndoTest, ABurstOfStepsOnOneControlIsOneStep)
{
    ContextFixture f;
    KestrovaContext& c = *f.context;
    RunOperation(c, 1, 60);
    // The count with the single note 60 in place is the base that the numbers below are measured
    // from.
    const int32 start = c.History().Count();
    c.CommitToHistory();
    EXPECT_EQ(start, c.History().Count()) << "a commit that changes nothing";
    // Only the addresses of these two count: a burst is told apart by the pointer passed with it,
    // and the characters are never read.
    const char control = 0;
    const char other = 0;
    const auto step = [&](int32 pitch, const void* burst) {
        c.Phrase()->workingNotes.events[0].pitch = int16(pitch);
        // Both fields are set, so the pitch a fixed note sounds and the index it is stored with
        // stay in agreement.
        c.Phrase()->workingNotes.events[0].noteIndex = int8(pitch);
        c.CommitToHistory(burst);
    };
    step(61, &control);
    step(62, &control);
    step(63, &control);
    // The pitches 61, 62 and 63 share one burst, so each commit replaces the one before and the
    // count rises by one in total.
    EXPECT_EQ(start + 1, c.History().Count());
    EXPECT_TRUE(c.BurstGoesOn());
    c.EndBurst(&other); // another control's end ends nothing
    step(64, &control);
    EXPECT_EQ(start + 1, c.History().Count());
    c.EndBurst(&control);
    EXPECT_FALSE(c.BurstGoesOn());
    step(65, &control); // a new burst
    EXPECT_EQ(start + 2, c.History().Count());
    step(66, &other); // another control's burst
    EXPECT_EQ(start + 3, c.History().Count());
    // A commit without a burst stands alone and ends the burst in progress. The next step on
    // `other` therefore starts a new one, although the control is the same as before.
    step(67, nullptr); // a step of its own
    step(68, &other);
    // The history now holds 60, 64, 65, 66, 67 and 68, which is five steps above the start.
    EXPECT_EQ(start + 5, c.History().Count());
    step(67, &other); // back where this burst began: no step left
    // 67 is the pitch this burst started from, so its step would change nothing and is taken out
    // again: start + 5 goes back to start + 4.
    EXPECT_EQ(start + 4, c.History().Count());
    step(69, &other); // the same burst goes on and makes its step again
    EXPECT_EQ(start + 5, c.History().Count());
    // The steps are now 60, 64, 65, 66, 67 and 69, and the undos walk down that row. 61, 62, 63
    // and 68 do not appear, because later commits of their own bursts took them over.
    c.Undo();
    EXPECT_FALSE(c.BurstGoesOn());
    EXPECT_EQ(67, c.Phrase()->workingNotes.events[0].pitch);
    c.Undo();
    EXPECT_EQ(66, c.Phrase()->workingNotes.events[0].pitch);
    c.Undo();
    EXPECT_EQ(65, c.Phrase()->workingNotes.events[0].pitch);
    c.Undo();
    EXPECT_EQ(64, c.Phrase()->workingNotes.events[0].pitch) << "the first burst, whole";
    c.Undo();
    EXPECT_EQ(60, c.Phrase()->workingNotes.events[0].pitch);
}

TEST(KestrovaContextUndoTest, RepeatStartsFromTheSameNotesAndRandomState)
{
    ContextFixture f;
    f.context->SetPhrase(MakeNotes(1024, {MakeNote(0, 256, 60)}));
    auto operate = [&] {
        f.context->BeginOperation(21);
        // The pitch lies between 40 and 79 and depends on the process's random state. Equal
        // pitches from both runs therefore show that BeginOperation put that state back.
        const int32 pitch = 40 + int32(RandomStep(ProcessRandomContext()) % 40);
        f.context->Phrase()->workingNotes.AddEvent(MakeNote(512, 128, pitch));
        f.context->FinishOperation();
        f.context->CommitToHistory();
        return pitch;
    };
    const int32 first = operate();
    const int32 second = operate();
    EXPECT_EQ(first, second);
    // Two notes, not three: the second run started from the notes before the first one, so its
    // note took the place of the first run's.
    EXPECT_EQ(f.context->Phrase()->workingNotes.events.Count(), 2);

    // A variant start: the same notes, the random sequence goes on.
    f.context->BeginVariant(21);
    // The variant start took the added note away again and left the installed one, ready for a
    // different result.
    EXPECT_EQ(f.context->Phrase()->workingNotes.events.Count(), 1);
}

TEST(KestrovaContextUndoTest, SnapshotKeepsOrResetsTheSliders)
{
    ContextFixture f;
    const struct {
        int32 id;
        // These two flags say which slider group survives a snapshot with that id: 31 keeps the
        // contour, 50 keeps the rhythm, and 21 resets both.
        bool keepsContour;
        bool keepsRhythm;
    } cases[] = {{31, true, false}, {50, false, true}, {21, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        f.context->Options().contour_factor = 2.5f;
        f.context->RhythmSeeds().lengthAmount = 0.5f;
        // -100 serves as a mark. If it is still there afterwards, the snapshot did not touch the
        // contour slider in the view.
        f.views.contour = -100.0f;
        f.views.calls.clear();
        f.context->TakeSnapshot(c.id, 1, 1);
        // A reset contour goes back to the factor 1, while the rhythm amounts go back to 0.
        EXPECT_EQ(f.context->Options().contour_factor, c.keepsContour ? 2.5f : 1.0f);
        EXPECT_EQ(f.views.contour, c.keepsContour ? -100.0f : 1.0f);
        EXPECT_EQ(f.context->RhythmSeeds().lengthAmount, c.keepsRhythm ? 0.5f : 0.0f);
        EXPECT_EQ(f.views.Called("rhythm sliders 0"), !c.keepsRhythm);
    }
}

TEST(KestrovaContextUndoTest, TimingOffsetsByTolerance)
{
    // The offset is the distance to the nearest multiple of 128, and it is kept up to and
    // including the tolerance. At 251 the line is 256, which gives -5. At 320, halfway between 256
    // and 384, it counts from the earlier line, which gives 64.
    const struct {
        int32 position;
        int32 tolerance;
        int32 offset;
    } cases[] = {
        {251, 8, -5},                            // 5 before a grid line
        {265, 8, 0},                             // 9 after
        {264, 8, 8},                             // 8 after
        {320, 63, 0},                            // halfway between 1/8 lines
        {320, 64, 64}, {512, 8, 0}, {130, 0, 2}, // below 1: 24
        {100, 0, 0},                             // 28 before, tolerance 24: none
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        ContextFixture f;
        // The tolerance is set before the phrase goes in, since the offsets are worked out from it
        // when the operation is finished.
        f.context->SetNoteOnTolerance(c.tolerance);
        f.context->SetPhrase(MakeNotes(1024, {MakeNote(c.position, 64, 60)}));
        f.context->FinishOperation();
        EXPECT_EQ(f.context->Phrase()->workingNotes.events[0].timingOffset, c.offset);
    }
}

TEST(KestrovaContextUndoTest, FinishTrimsOverlappingSamePitch)
{
    ContextFixture f;
    f.context->SetPhrase(MakeNotes(1024, {MakeNote(0, 512, 60), MakeNote(256, 256, 60)}));
    f.context->FinishOperation();
    const auto& events = f.context->Phrase()->workingNotes.events;
    ASSERT_EQ(events.Count(), 2);
    // The first note ran to 512, past the start of the second at 256. It has to end at 256 or
    // earlier, while the second note stays in the list.
    EXPECT_LE(events[0].position + events[0].length, events[1].position);
}

TEST(KestrovaContextUndoTest, RefusedWindowLockSkipsUndo)
{
    ContextFixture f;
    RunOperation(*f.context, 1, 60);
    RunOperation(*f.context, 3, 62);
    // The views refuse the window's lock, so the undo has to leave both the history and the notes
    // as they are instead of changing them without it.
    f.views.refuseLock = true;
    f.context->Undo();
    EXPECT_EQ(f.context->History().Index(), 1);
    EXPECT_EQ(f.context->Phrase()->workingNotes.events.Count(), 2);
    f.views.refuseLock = false;
    f.context->Undo();
    EXPECT_EQ(f.context->History().Index(), 0);
    // A depth of 0 shows that each lock taken was also given back.
    EXPECT_EQ(f.views.lockDepth, 0);
}

TEST(KestrovaContextUndoTest, RestoreOriginalMIDIGoesBackToTheInstalledPhrase)
{
    ContextFixture f;
    f.context->SetPhrase(MakeNotes(1024, {MakeNote(0, 256, 60)}));
    EXPECT_TRUE(f.views.restoreEnabled);
    RunOperation(*f.context, 1, 70);
    RunOperation(*f.context, 3, 72);
    f.context->RestoreOriginalMIDI();
    EXPECT_EQ(f.context->Phrase()->workingNotes.events.Count(), 1);
    // After a restore there is no last operation, so a repeat has nothing to go on from.
    EXPECT_EQ(f.context->LastOperation(), 0);
    EXPECT_EQ(f.context->History().Count(), 1); // the restore commits itself
}

// ---- installing a phrase ----

TEST(KestrovaContextInstallTest, DroppedPhraseLosesLeadingSilenceAndIsCut)
{
    const struct {
        int16 removeSilence;
        int32 maximumBars;
        int32 firstPosition;
        int32 length;
    } cases[] = {{1, 0, 188, -1}, {0, 0, 700, -1}, {0, 2, 700, 2048}};
    // With the silence removed, the note at 700 moves to 188. 512 ticks, two beats of 4/4, are
    // taken off, so it keeps its place within the beat. A maximum of 2 bars cuts the phrase to
    // 2048 ticks and drops the note at 5000, while 0 sets no limit.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firstPosition);
        ContextFixture f;
        f.context->remove_silence_from_dropped_midi = c.removeSilence;
        f.context->import_maximum_length_for_dropped_midi = c.maximumBars;
        PhraseDef dropped;
        dropped.notes = MakeNotes(8192, {MakeNote(700, 128, 60), MakeNote(5000, 128, 62)});
        dropped.length = 8192;
        f.context->LoadDroppedPhrase(dropped);
        const PhraseNoteList& notes = f.context->Phrase()->workingNotes;
        ASSERT_GE(notes.events.Count(), 1);
        EXPECT_EQ(notes.events[0].position, c.firstPosition);
        // A length of -1 in the table means that the length is not checked for that case.
        if (c.length > 0) {
            EXPECT_EQ(notes.length, c.length);
            EXPECT_EQ(notes.events.Count(), 1);
        }
        // An index of -1 means the history has no current step: loading a dropped phrase does not
        // commit by itself.
        EXPECT_EQ(f.context->History().Index(), -1);
    }
}

// The count lives outside the test because the message callback gets only a text and a kind, with
// no pointer to state of the test's own.
int32 sProgressionLines = 0;
void CountProgressionLines(const char* text, int32 kind)
{
    if (kind == 0 && std::strstr(text, "chord progressions loaded") != nullptr)
        sProgressionLines++;
}

// A new document reads no progression: the formulas, and with them the progression records,
// are read when the document first asks for them.
TEST(KestrovaContextConstructionTest, CollectsTheScaleFormulasOfTheProgressionDatabase)
{
    // mkdtemp writes the final name into this array, so it has to be a writable one and not a
    // pointer to a literal.
    char pattern[] = "/tmp/kestrova-formulas-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path data(pattern);
    std::filesystem::create_directories(data / "DB" / "Progressions");
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // on disk before the databases open it.
    std::ofstream(data / "DB" / "Progressions" / "Formulas.qvCHPR")
        << "name=\"Ionian steps\"; chords=\"C\",\"Dm\"; lengths=1024,1024; "
           "group2=\"Major Scale Formulas\"; \n"
        << "name=\"Pop in C\"; chords=\"C\",\"G\"; lengths=1024,1024; group2=\"In keys\"; \n"
        << "name=\"Aeolian steps\"; chords=\"Am\",\"Dm\"; lengths=1024,1024; "
           "group2=\"Minor Scale Formulas\"; \n";
    sProgressionLines = 0;
    ASSERT_EQ(AcquireDatabases(data.c_str(), nullptr, CountProgressionLines, nullptr), kOK);
    {
        // The context lives in a block of its own, so it and the progression pointers it collected
        // are gone before the databases are released.
        ContextFixture f;
        EXPECT_EQ(sProgressionLines, 0);
        const auto& formulas = f.context->ScaleFormulaProgressions();
        EXPECT_EQ(sProgressionLines, 1);
        ASSERT_EQ(formulas.size(), 2u); // "In keys" is no formula
        int32 major = 0;
        for (const KestrovaContext::ScaleFormula& formula : formulas) {
            EXPECT_NE(formula.progression, nullptr);
            major += formula.major ? 1 : 0;
        }
        // The Ionian entry counts as major and the Aeolian one as minor, told apart by their group
        // names.
        EXPECT_EQ(major, 1);
        const ChordProgression* picked = f.context->PickRandomProgression(true, 2, 0x7fff);
        ASSERT_NE(picked, nullptr);
        EXPECT_EQ(picked->CountChords(), 2);
        EXPECT_EQ(sProgressionLines, 1); // read once
    }
    ReleaseDatabases();
    std::error_code error;
    // With an error code given, a failed clean-up is reported through it and does not throw out of
    // the test.
    std::filesystem::remove_all(data, error);
}

TEST(KestrovaContextConstructionTest, MeasuresTheOffsetLabelWidthWithTheInterfaceFont)
{
    offsetLabelWidth.store(-2.0f);
    {
        ContextFixture f; // no font manager: nothing is measured
        EXPECT_FLOAT_EQ(offsetLabelWidth.load(), -2.0f);
    }
    PFontManager* fonts = PFontManager::AddUnitReference();
    // The fonts have to be loaded before the width is taken and before the context is made, as
    // both measure with the same manager.
    fonts->LoadEmbeddedFonts();
    const int32 expected = fonts->GetStringWidth("Right:X");
    {
        ContextFixture f;
        EXPECT_GT(expected, 0);
        EXPECT_FLOAT_EQ(offsetLabelWidth.load(), float(expected));
    }
    PFontManager::RemoveUnitReference();
    // The width is shared by the process, so the value from before any measurement is put back for
    // later tests.
    offsetLabelWidth.store(-2.0f);
}

TEST(KestrovaContextInstallTest, DroppedPhraseAboveTheNoteRangeIsBroughtDown)
{
    ContextFixture f;
    PhraseDef dropped;
    PhraseNoteEvent high = MakeNote(0, 128, 120);
    // One octave up takes 120 to 132, past the highest MIDI pitch of 127. Dropping the octave
    // brings the note back to 120 without touching its index.
    high.octave = 1; // transposed past the top
    dropped.notes = MakeNotes(1024, {high});
    dropped.length = 1024;
    f.context->LoadDroppedPhrase(dropped);
    // Both lists are checked, because the initial phrase is kept apart from the working notes and
    // a note left high there could come back later.
    const PhraseNoteList* lists[] = {&f.context->Phrase()->workingNotes,
                                     &f.context->InitialPhrase().notes};
    for (const PhraseNoteList* notes : lists) {
        ASSERT_EQ(notes->events.Count(), 1);
        EXPECT_EQ(notes->events[0].octave, 0);
        EXPECT_EQ(notes->events[0].noteIndex, 120);
    }
}

TEST(KestrovaContextInstallTest, MonophonicPhraseGetsOneFittingChord)
{
    ContextFixture f;
    f.context->SetPhrase(MakeNotes(2048, {MakeNote(0, 256, 60), MakeNote(256, 256, 64)}));
    EXPECT_TRUE(f.context->IsMonophonic());
    EXPECT_EQ(f.context->Chords().CountChords(), 1);
    EXPECT_TRUE(f.views.Called("group mono"));
    // Both notes start at 0 and sound together, which is enough to make the phrase count as
    // polyphonic.
    f.context->SetPhrase(MakeNotes(2048, {MakeNote(0, 512, 60), MakeNote(0, 512, 64)}));
    EXPECT_FALSE(f.context->IsMonophonic());
}

TEST(KestrovaContextInstallTest, ResetDocumentWithoutLoadedNotes)
{
    ContextFixture f;
    f.context->SetPhrase(MakeNotes(1024, {MakeNote(0, 256, 60)}));
    f.context->ReloadPhraseState(); // nothing loaded: an empty document
    EXPECT_EQ(f.context->Phrase()->workingNotes.events.Count(), 0);
    EXPECT_EQ(f.context->Phrase()->definition.length, KestrovaContext::kEmptyPhraseLength);
    // Even an empty document keeps one chord, so code that reads the progression finds something
    // there after a reset.
    EXPECT_EQ(f.context->Chords().CountChords(), 1);
}

// ---- preview song and views ----

TEST(KestrovaContextViewsTest, BeatUnit)
{
    // A whole note is 1024 ticks and the beat is 1024 divided by the denominator: 6/8 gives 128
    // and 7/16 gives 64. Signatures that do not hold, such as 4/3, 0/4 and 17/4, fall back to the
    // quarter's 256.
    const struct {
        int8 numerator, denominator;
        int32 unit;
    } cases[] = {{4, 4, 256}, {6, 8, 128}, {3, 2, 512},  {7, 16, 64},
                 {4, 3, 256}, {0, 4, 256}, {17, 4, 256}, {1, 1, 1024}};
    for (const auto& c : cases)
        EXPECT_EQ(KestrovaContext::BeatUnit(Signature(c.numerator, c.denominator)), c.unit);
}

TEST(KestrovaContextViewsTest, SyncShowsTheLengthInBeats)
{
    ContextFixture f;
    f.context->SyncScaleAndChords(true, false);
    // The new document is 4096 ticks long, which is 16 beats of 256. In 6/8 the beat is 128, so
    // the same length shows as 32.
    EXPECT_EQ(f.views.lengthInBeats, 16);
    f.context->SetSignature(Signature(6, 8));
    f.context->SyncScaleAndChords(true, false);
    EXPECT_EQ(f.views.lengthInBeats, 32);
    EXPECT_EQ(f.context->GetBeatTiming().signature, Signature(6, 8));
    EXPECT_NE(f.context->PreviewSong(), nullptr);
}

TEST(KestrovaContextViewsTest, EditorShowsEachNewPreviewSong)
{
    ContextFixture f;
    f.context->SyncScaleAndChords(true, false);
    ASSERT_NE(f.context->PreviewSong(), nullptr);
    EXPECT_EQ(f.views.editorSong, f.context->PreviewSong());
    f.context->SetPhrase(MakeNotes(2048, {MakeNote(0, 256, 60)}));
    EXPECT_EQ(f.views.editorSong, f.context->PreviewSong()); // never the song that went
    f.views.refuseLock = true; // the window is going: the editor is left alone
    f.views.calls.clear();
    f.context->SyncScaleAndChords(true, false);
    EXPECT_FALSE(f.views.Called("editor song"));
}

TEST(KestrovaContextViewsTest, EmptyChordTrackGivesOnlyTheScaleRow)
{
    ContextFixture f;
    f.context->Chords().Assign(nullptr);
    // Clearing the record makes the counts below cover this one refresh, without the calls from
    // setting up.
    f.views.calls.clear();
    f.context->RefreshEditor();
    EXPECT_EQ(f.views.Count("scale range"), 1);
    EXPECT_EQ(f.views.Count("chord range"), 0);
    // Resetting the document puts a chord back into the progression, and with it the chord row
    // returns.
    f.context->ResetDocument(false);
    f.views.calls.clear();
    f.context->RefreshEditor();
    EXPECT_EQ(f.views.Count("chord range"), 1);
}

TEST(KestrovaContextViewsTest, RestoreScaleOffNeverTouchesTheSelector)
{
    for (int32 restore : {0, 1}) {
        SCOPED_TRACE(restore);
        ContextFixture writer;
        writer.context->SetPhrase(MakeNotes(1024, {MakeNote(0, 256, 62)}));
        PBuffer blob = writer.Save();
        blob.SetPosition(0);
        ContextFixture f;
        ASSERT_EQ(f.context->LoadState(&blob), kOK);
        f.context->ReloadPhraseState(); // sets me_restore_scale and a pending scale
        f.views.calls.clear();
        f.context->me_restore_scale = restore;
        f.context->CurrentScale().InitFromName("Minor");
        PBuffer again = f.Save();
        again.SetPosition(0);
        ASSERT_EQ(f.context->LoadState(&again), kOK);
        f.context->ReloadPhraseState();
        EXPECT_TRUE(f.views.Called("selector"));
        f.views.calls.clear();
        // ReloadPhraseState has set this option itself, so the value under test is put in again
        // before the synchronisation.
        f.context->me_restore_scale = restore;
        f.context->SyncScaleAndChords(false, false);
        // The reload above has already dealt with the selector. A later synchronisation without a
        // new load leaves it alone, with the option at 0 as well as at 1.
        EXPECT_FALSE(f.views.Called("selector"));
    }
}

TEST(KestrovaContextViewsTest, CollectScalesCopiesEveryScale)
{
    TObjectList<Scale*> scales;
    for (const char* name : {"Major", "Minor"}) {
        auto* scale = new Scale();
        scale->InitFromName(name);
        scales.AddItem(scale);
    }
    TArray<Scale> out;
    // The array already holds one scale, so a count of 3 shows that the new ones are appended and
    // the old one is kept.
    out.Add(Scale());
    CollectScales(scales, out);
    ASSERT_EQ(out.Count(), 3);
    EXPECT_STREQ(out[1].name.String(), "Major");
    EXPECT_STREQ(out[2].name.String(), "Minor");
    scales.ItemAt(0)->name = "Changed";
    EXPECT_STREQ(out[1].name.String(), "Major"); // copies
}

// ---- playback ----

TEST_F(KestrovaContextPlaybackTest, PlayTwiceStartsThenStopsAndThePlayheadReturns)
{
    ContextFixture f;
    f.context->SetPhrase(MakeNotes(1024, {MakeNote(0, 256, 60)}));
    f.views.playhead = 300;
    f.context->StartPlayback();
    FakeSongRenderer* preview = f.factory.Last();
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(preview->IsPreview());
    EXPECT_TRUE(preview->playing);
    EXPECT_EQ(preview->startTick, 300);
    EXPECT_EQ(preview->loopStart, 0);
    // An end of -1 stands for no end of its own: the preview plays on to the end of the song.
    EXPECT_EQ(preview->loopEnd, -1);
    EXPECT_FALSE(preview->restarted);
    EXPECT_TRUE(f.views.timelinePlaying);
    preview->tick = 512;
    ASSERT_TRUE(f.views.position);
    // The view is handed a function instead of a number. It reads the renderer's tick when called,
    // so the playhead can follow without being told each position.
    EXPECT_EQ(f.views.position(), 512);

    // The playhead is moved while the preview runs, to show that it returns to where playback
    // started, 300, and not to its last place.
    f.views.playhead = 700;
    f.context->StartPlayback(); // the toggle
    EXPECT_FALSE(preview->playing);
    EXPECT_EQ(f.factory.made.size(), 2u); // host renderer and this one: no new preview
    // The renderer stops at once, but the timeline, the playhead and the button follow only when
    // the window's pulse comes round.
    f.context->Pulse();
    EXPECT_FALSE(f.views.timelinePlaying);
    EXPECT_EQ(f.views.playhead, 300);
    EXPECT_TRUE(f.views.Called("play button reset"));
}

TEST_F(KestrovaContextPlaybackTest, PlaybackRangeAndLoop)
{
    // A range applies only when it is enabled and its end lies after its start. 4096 to 4096 is
    // empty, so playback starts at 0 with no end, just as with the range switched off.
    const struct {
        bool enabled;
        int32 start, end;
        int32 position, loopStart, loopEnd;
    } cases[] = {{true, 1024, 4096, 1024, 1024, 4096},
                 {true, 4096, 4096, 0, 0, -1},
                 {false, 1024, 4096, 0, 0, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        ContextFixture f;
        f.context->Range() = {c.enabled, c.start, c.end};
        f.context->PreviewLoop() = true;
        f.context->StartPlayback();
        FakeSongRenderer* preview = f.factory.Last();
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->startTick, c.position);
        EXPECT_EQ(preview->loopStart, c.loopStart);
        EXPECT_EQ(preview->loopEnd, c.loopEnd);
        EXPECT_TRUE(preview->looping);
    }
}

TEST_F(KestrovaContextPlaybackTest, TheLoopSwitchChangesThePlayingRendererUnderTheHoldersLock)
{
    using Ends = std::vector<std::pair<int32, bool>>;
    // A preview that plays: only it loops, at the end it plays to.
    {
        ContextFixture f;
        // The phrase is set first and the range after it, so the range given here is the one in
        // force when playback starts.
        f.context->SetPhrase(MakeNotes(1024, {MakeNote(0, 256, 60)}));
        f.context->Range() = {true, 256, 768};
        f.context->StartPlayback();
        FakeSongRenderer* host = f.factory.made.front();
        FakeSongRenderer* preview = f.factory.Last();
        ASSERT_NE(host, preview);
        f.context->SetPreviewLoop(true);
        // One entry, with the range's end of 768, shows that the switch reached the playing
        // preview exactly once.
        EXPECT_EQ((Ends{{768, true}}), preview->endPositions);
        EXPECT_TRUE(host->endPositions.empty());
        // The fake counts changes made without the holder's lock, and there must be none while the
        // renderer is playing.
        EXPECT_EQ(0, preview->changedUnlocked);
        EXPECT_TRUE(f.context->PreviewLoop());
        // Once it has finished, the switch is the host renderer's again.
        f.context->StartPlayback();
        f.context->SetPreviewLoop(false);
        EXPECT_EQ(1u, preview->endPositions.size());
        // The preview's list still has its single entry and the host's has its first. The switch
        // goes over as soon as the preview has been stopped, with no pulse in between.
        EXPECT_EQ((Ends{{768, false}}), host->endPositions);
        EXPECT_EQ(0, host->changedUnlocked);
    }
    // Nothing previews: the host's renderer loops over the range, or over the whole song.
    const struct {
        bool enabled;
        int32 start, end;
        bool loop;
        std::pair<int32, bool> expected;
    } cases[] = {
        {true, 256, 768, true, {768, true}},
        {true, 768, 768, true, {-1, true}}, // an empty range is none
        {false, 256, 768, true, {-1, true}},
        {false, 0, 0, false, {-1, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end << " " << c.loop);
        ContextFixture f;
        f.context->SetPhrase(MakeNotes(1024, {MakeNote(0, 256, 60)}));
        FakeSongRenderer* host = f.factory.made.front();
        f.context->Range() = {c.enabled, c.start, c.end};
        f.context->SetPreviewLoop(c.loop);
        // Comparing the whole list also checks that the switch made a single change, not just that
        // the last one was right.
        EXPECT_EQ(Ends{c.expected}, host->endPositions);
        EXPECT_EQ(0, host->changedUnlocked);
    }
}

TEST_F(KestrovaContextPlaybackTest, ThePreviewIsMadeReadyForItsStartBeforeItIsRegistered)
{
    ContextFixture f;
    f.context->Range() = {true, 1024, 4096};
    f.context->PreviewLoop() = true;
    f.context->StartPlayback();
    FakeSongRenderer* preview = f.factory.Last();
    ASSERT_NE(preview, nullptr);
    // The fake keeps what it saw when it was made ready. It was not registered with the holder
    // then, and its tick and loop were already the ones it starts with.
    EXPECT_FALSE(preview->prepared.registered);
    EXPECT_EQ(preview->prepared.tick, preview->startTick);
    EXPECT_EQ(preview->prepared.loopStart, preview->loopStart);
    EXPECT_EQ(preview->prepared.loopEnd, preview->loopEnd);
    EXPECT_EQ(preview->prepared.loop, preview->looping);
    EXPECT_EQ(preview->prepared.scheduled, !preview->restarted);
    // By now the preview has a handler, so registration did follow the preparation.
    EXPECT_NE(preview->Handler(), nullptr);
}

TEST_F(KestrovaContextPlaybackTest, HostStartStopsThePreview)
{
    ContextFixture f;
    f.views.playhead = 128;
    f.context->StartPlayback();
    FakeSongRenderer* preview = f.factory.Last();
    ASSERT_NE(preview, nullptr);
    // This only notes that the host has started. The preview is stopped and the button disabled by
    // the pulse that follows.
    f.context->NoteHostTransport(true);
    f.context->Pulse();
    EXPECT_FALSE(preview->playing);
    EXPECT_FALSE(f.views.playEnabled);
    // The shortcut that starts a preview ('ME>>', Space) starts none while the host plays,
    // as the disabled button cannot.
    const size_t made = f.factory.made.size();
    for (const uint32 command : {'ME>>', 'ME2>'})
        f.context->HandleCommand(command);
    f.context->StartPlayback();
    EXPECT_EQ(f.factory.made.size(), made);
    EXPECT_FALSE(preview->playing);
    // The playhead is moved away, so its return to 128 shows that the start of the stopped preview
    // was remembered while the host was playing.
    f.views.playhead = 900;
    f.context->NoteHostTransport(false);
    f.context->Pulse();
    EXPECT_TRUE(f.views.playEnabled);
    EXPECT_EQ(f.views.playhead, 128);
    // Once it stops, the shortcut plays again.
    f.context->HandleCommand('ME>>');
    EXPECT_EQ(f.factory.made.size(), made + 1);
}

TEST_F(KestrovaContextPlaybackTest, MissingHostInstrumentShowsTheBubble)
{
    // The database that SetUp installed is taken away again before the context is made, so no
    // instrument can be found for the preview.
    SetInstrumentDB(nullptr);
    ContextFixture f;
    f.context->StartPlayback();
    EXPECT_TRUE(f.views.Called("bubble Preview Instrument not found!"));
    EXPECT_EQ(f.factory.made.size(), 1u); // the host renderer only
}

TEST_F(KestrovaContextPlaybackTest, HostSongFollowsThePhraseUnderTheLock)
{
    ContextFixture f;
    FakeSongRenderer* host = f.factory.made.empty() ? nullptr : f.factory.made.front();
    ASSERT_NE(host, nullptr);
    EXPECT_FALSE(host->IsPreview());
    EXPECT_EQ(host->CurrentSong(), f.context->HostSong());
    // The count is kept as a base because building the context has already given the renderer a
    // song.
    const int32 changes = host->songChanges;
    f.context->SetPhrase(MakeNotes(1024, {MakeNote(0, 256, 60)}));
    EXPECT_GT(host->songChanges, changes);
    EXPECT_EQ(host->CurrentSong(), f.context->HostSong());
    EXPECT_EQ(f.holder.RendererCount(), 1);
    // Closing here and not in the destructor leaves the holder alive, so the test can see that the
    // context took its renderer out.
    f.Close();
    EXPECT_EQ(f.holder.RendererCount(), 0);
}

TEST_F(KestrovaContextPlaybackTest, AudioThreadEntriesAllocateNothing)
{
    ContextFixture f;
    allocation_counter::Begin();
    // The sum is only added up here and compared after counting has ended, so that nothing the
    // checks allocate is counted. A hundred reads of 120 give exactly 12000.
    float sum = 0.0f;
    for (int32 i = 0; i < 100; i++) {
        sum += f.context->Tempo();
        f.context->NoteHostTransport(i % 2 == 0);
    }
    EXPECT_EQ(allocation_counter::End(), 0);
    EXPECT_EQ(sum, 12000.0f);
}

// The audio thread reads the tempo and notes transport edges while the window thread works.
TEST_F(KestrovaContextPlaybackTest, AudioThreadTempoAndTransport)
{
    ContextFixture f;
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        bool running = false;
        int32 blocks = 0;
        // The thread does at least 100 blocks even when the loop below finishes first, so the two
        // really have work to do side by side.
        while (!stop.load() || blocks < 100) {
            const float tempo = f.context->Tempo();
            // A read may come before or after a change, but it has to be one of the two tempos
            // whole, never a mixture.
            EXPECT_TRUE(tempo == 120.0f || tempo == 90.0f);
            running = !running;
            f.context->NoteHostTransport(running);
            blocks++;
        }
        // The last transport state is set to stopped, so that the pulse after the join has a fixed
        // result to show.
        f.context->NoteHostTransport(false);
    });
    for (int32 i = 0; i < 200; i++) {
        f.context->SetTempo(i % 2 == 0 ? 90.0f : 120.0f);
        f.context->Pulse();
    }
    stop.store(true);
    audio.join();
    // This pulse comes after the thread has ended, so it takes in the final stop and the play
    // button has to be enabled again.
    f.context->Pulse();
    EXPECT_TRUE(f.views.playEnabled);
}

} // namespace

// The working notes go to the track's encoder and come back encoded, their selection and
// locks kept.
TEST_F(KestrovaContextPlaybackTest, WorkingNotesAreEncodedAgainstThePreviewSong)
{
    ContextFixture f;
    f.context->CreateEmptyPhrase();
    PhraseInstance* phrase = f.context->Phrase();
    ASSERT_NE(phrase, nullptr);
    // Pointers to member functions let the three encoders go through the same checks.
    const struct {
        void (KestrovaContext::*encode)();
        const char* name;
    } cases[] = {
        {&KestrovaContext::MakeNotesScaleRelative, "scale"},
        {&KestrovaContext::MakeNotesAbsolute, "absolute"},
        {&KestrovaContext::MakeNotesChordRelative, "chord"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The notes are set afresh for each encoder, because the one before has left its encoded
        // notes in their place.
        phrase->workingNotes = MakeNotes(
            1024, {MakeNote(0, 256, 60, kNoteSelected), MakeNote(512, 256, 67, kNoteLocked)});
        (f.context->*c.encode)();
        ASSERT_EQ(phrase->workingNotes.events.Count(), 2);
        EXPECT_TRUE(phrase->workingNotes.events[0].IsSelected());
        EXPECT_TRUE(phrase->workingNotes.events[1].IsLocked());
        for (const PhraseNoteEvent& event : phrase->workingNotes.events)
            EXPECT_NE(event.flags & kNoteMuted, 0u); // what the encoder adds
        // The encoded notes are in the definition as well, not just in the working notes.
        EXPECT_EQ(phrase->definition.notes.events.Count(), 2);
    }
}

// Two documents whose threads draw at the same time (two instances following the host's
// tempo, say): each draws from its own state, so each repeats the sequence a document drawing
// alone gives, and the process-wide state is never stepped. Run under ThreadSanitizer too.
TEST(KestrovaContextRandomTest, TwoDocumentsDrawingAtOnceEachRepeatTheirOwnSequence)
{
    constexpr int32 kDraws = 2000;
    const auto draw = [](KestrovaContext* context, std::vector<float>* out) {
        // Inside this scope a draw with no context given takes from the document's own state. The
        // scope has to count for its own thread only, as two of them are open at once below.
        RandomContextScope scope(context->RandomState());
        for (int32 i = 0; i < kDraws; i++)
            out->push_back(RandomDraw(nullptr));
    };
    // The sequence of a document that draws alone is the measure for both others. A new document
    // starts from the same random state, so they have to match it number for number.
    std::vector<float> alone;
    {
        ContextFixture f(false);
        draw(f.context, &alone);
    }
    ContextFixture a(false);
    ContextFixture b(false);
    // This is a copy and not the pointer, so a step of the process-wide state during the draws
    // would show in the comparison at the end.
    const rnd_context process = *ProcessRandomContext();
    std::vector<float> first;
    std::vector<float> second;
    // The second document draws on the new thread while the first draws on this one. The join
    // comes before the results are read, so no list is looked at while it is still growing.
    std::thread other(draw, b.context, &second);
    draw(a.context, &first);
    other.join();
    EXPECT_EQ(first, alone);
    EXPECT_EQ(second, alone);
    EXPECT_EQ(*ProcessRandomContext(), process);
}
