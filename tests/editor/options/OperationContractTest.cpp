// The contract of every control that changes the phrase: one row per control of the seven
// option tabs and of the note editing toolbar, each saying what the control may change, run
// over phrases of every origin (a MIDI file's absolute notes, notes drawn with the pencil
// relative to their chord, the output of each generator family, notes partly locked, chords,
// and no notes at all).
//
// After each click: every pitch is a MIDI note; what the notes sound (each note's pitch as the
// document computes it) is what the phrase's song sends when rendered; what the row does not
// own is as it was, byte for byte, note by note (in any order when the row owns the starts),
// where a note's sounding pitch stands for its pitch form (a chord found anew under a note
// relative to chords re-encodes it so that it keeps sounding what it did); locked notes sound
// as they did; a row that owns pitch gives the pitches its small oracle computes from the
// sounding pitches before the click; a click that changed the phrase is one undo step whose
// undo gives the phrase back exactly and whose redo gives the click's result again, and a
// click that changed nothing leaves the history alone. A row that changes more than its
// caption says declares it, with the reason.
#include "OptionTabsFixture.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "editor/harmony/UITimingEditor.h"
#include "phrase/BeatTiming.h"
#include "plugin/KestrovaContextPrivate.h"
#include "song/Song.h"
#include "song/SongFragment.h"
#include "song/Track.h"
#include "tests/phrase/ChunkImages.h"
#include "tests/plugin/PhraseOrigins.h"

using namespace option_tabs_test;
using namespace phrase_origin;

namespace {

// What a row may change.
enum Owned : uint32 {
    kPitch = 1 << 0,    // pitch forms and pitches (and the chord and scale roles they carry)
    kStart = 1 << 1,    // starts (with the timing offsets that follow them)
    kLengths = 1 << 2,  // lengths
    kVelocity = 1 << 3, // velocities
    kCount = 1 << 4,    // the number of notes: notes come or go
    kChords = 1 << 5,   // the chord track
    kScale = 1 << 6,    // the scale in force
    kLocks = 1 << 7,    // the lock flags (only the lock buttons)
};

enum class Tab { kRhythm, kRhythmGen, kMelody, kTiming, kAccents, kChords, kShape, kToolbar };

class OperationContractTest;
struct Snapshot;
using Action = std::function<void(OperationContractTest& test, UIElement* panel)>;
// What a pitch row must give, computed from the sounding pitches before the click: an empty
// text when the notes after it are what the control's name says, else what differs.
using Oracle = std::function<std::string(const Snapshot& before, const Snapshot& after)>;

struct Row {
    Tab tab;
    const char* control; // the caption of the button, or what the control is
    uint32 owns;
    Action action;
    // What the control changes beyond what its caption says, and why; null for nothing.
    const char* declared = nullptr;
    Oracle oracle = nullptr; // null: a row without its own pitch rule
};

// ---- phrases of every origin ----

constexpr int32 kPhraseLength = 4096;

PhraseNoteList ImportedLine()
{
    PhraseNoteList notes = NoteListOf(kPhraseLength, {});
    const int32 pitches[] = {60, 62, 64, 65, 67, 65, 64, 62, 60, 67, 72, 71, 69, 67, 65, 64};
    for (int32 i = 0; i < 16; i++)
        notes.AddEvent(ImportedNote(i * 256, 200, pitches[i], i % 4 == 0 ? 96 : 64));
    return notes;
}

PhraseNoteList DrawnLine()
{
    const Scale major = CMajor();
    const BasicChord chord = CMajorChord(kPhraseLength);
    PhraseNoteList notes = NoteListOf(kPhraseLength, {});
    const int32 pitches[] = {62, 64, 62, 66, 67, 69, 71, 72, 74, 72, 67, 64, 62, 61, 60, 55};
    for (int32 i = 0; i < 16; i++)
        notes.AddEvent(DrawnNote(i * 256, 256, pitches[i], major, chord));
    return notes;
}

// Played in: off the grid, every other note short.
PhraseNoteList PlayedLine()
{
    PhraseNoteList notes = NoteListOf(kPhraseLength, {});
    for (int32 i = 0; i < 16; i++)
        notes.AddEvent(ImportedNote(i * 256 + 37, i % 2 == 0 ? 180 : 24, 60 + (i * 5) % 12, 70));
    return notes;
}

PhraseNoteList Locked(PhraseNoteList notes)
{
    for (int32 i = 0; i < notes.events.Count(); i++) {
        if (i % 3 == 1)
            notes.events[i].flags |= kNoteLocked;
    }
    return notes;
}

PhraseNoteList ImportedChords()
{
    PhraseNoteList notes = NoteListOf(kPhraseLength, {});
    const int32 roots[] = {48, 53, 55, 48};
    for (int32 bar = 0; bar < 4; bar++) {
        for (int32 beat = 0; beat < 4; beat += 2) {
            const int32 at = bar * 1024 + beat * 256;
            const int32 root = roots[bar];
            const bool minor = bar == 1;
            for (const int32 pitch : {root, root + (minor ? 3 : 4), root + 7, root + 12})
                notes.AddEvent(ImportedNote(at, 480, pitch, 80));
        }
    }
    return notes;
}

// Triads drawn with the pencil bar by bar, each relative to the chord of its bar (C, G, F,
// C): the chords change under the notes, and every bar sounds what was drawn.
PhraseNoteList DrawnChords()
{
    const Scale major = CMajor();
    PhraseNoteList notes = NoteListOf(kPhraseLength, {});
    const int32 roots[] = {60, 67, 65, 60};
    const int16 major3[] = {0, 4, 7};
    for (int32 bar = 0; bar < 4; bar++) {
        BasicChord chord;
        chord.InitFromNotes("Major", 3, major3, false);
        chord.fRoot = int16(roots[bar] % 12);
        chord.fStart = bar * 1024;
        chord.fLength = 1024;
        for (int32 half = 0; half < 2; half++) {
            for (const int32 pitch : {roots[bar], roots[bar] + 4, roots[bar] + 7})
                notes.AddEvent(DrawnNote(bar * 1024 + half * 512, 512, pitch, major, chord));
        }
    }
    return notes;
}

struct Origin {
    std::string name;
    PhraseNoteList notes;
};

// The output of the generator families, each run once in a document of its own.
std::vector<Origin> Origins(OperationContractTest& test);

// ---- the fixture ----

class OperationContractTest : public OptionTabsWithDatabasesTest {
public:
    void InstallOrigin(const PhraseNoteList& notes)
    {
        context->CurrentScale() = CMajor();
        Install(notes);
        // The phrase as every operation leaves it (timing offsets, the chords that follow the
        // notes), as the current step of the history.
        context->FinishOperation();
        context->CommitToHistory();
        ResetProcessRandomContext();
        views.bubbles.clear();
    }
    UIElement* ShowTab(Tab tab)
    {
        switch (tab) {
        case Tab::kRhythm:
            return Show(tabs->CreateKestrovaNewRhythmOptions());
        case Tab::kRhythmGen:
            return Show(tabs->CreateKestrovaRhythmOptions());
        case Tab::kMelody:
            return Show(tabs->CreateKestrovaMelodyOptions());
        case Tab::kTiming:
            return Show(tabs->CreateKestrovaTimingOptions());
        case Tab::kAccents:
            return Show(tabs->CreateKestrovaAccentOptions());
        case Tab::kChords:
            return Show(tabs->CreateKestrovaChordsOptions());
        case Tab::kShape:
            return Show(tabs->CreateKestrovaShapeOptions());
        case Tab::kToolbar:
            return nullptr;
        }
        return nullptr;
    }
    void Press(UIElement* panel, const char* label, int32 buttons = 1, int32 modifiers = 0)
    {
        UIButton* button = Button(panel, label);
        ASSERT_NE(button, nullptr) << label;
        Click(button, buttons, modifiers);
    }
    // A drop of four notes with rests between them on the panel's drop zone `zone`.
    void DropRhythm(UIElement* panel, size_t zone)
    {
        songtest::TrackBytes track;
        track.Note(0, 24, 0, 60).Note(48, 48, 0, 62).Note(144, 24, 0, 64).Note(192, 96, 0, 65);
        const std::vector<UIDropTarget*> zones = AllIn<UIDropTarget>(panel);
        ASSERT_GT(zones.size(), zone);
        Drop(zones[zone], WriteMidi("rhythm.mid", track));
    }
    KestrovaContext& Document() { return *context; }
};

// ---- the rows ----

Action Pressing(const char* label, int32 buttons = 1, int32 modifiers = 0)
{
    return [label, buttons, modifiers](OperationContractTest& t, UIElement* panel) {
        t.Press(panel, label, buttons, modifiers);
    };
}

Action Sliding(const char* help, float value, size_t nth = 0)
{
    return [help, value, nth](OperationContractTest& t, UIElement* panel) {
        UISliderControl2* slider = WithHelp<UISliderControl2>(panel, help, nth);
        ASSERT_NE(slider, nullptr) << help;
        slider->SetValue(value);
        slider->onChange(slider, ui_action_change);
    };
}

// The n-th amount slider of the Rhythm tab (0 offsets, 2 durations, 3 lengths, 5 rests, 7 set
// rests) moved to `value`.
Action RhythmAmount(size_t index, float value)
{
    return [index, value](OperationContractTest&, UIElement* panel) {
        const std::vector<UISliderControl2*> sliders = AllIn<UISliderControl2>(panel);
        ASSERT_GT(sliders.size(), index);
        sliders[index]->SetValue(value);
        sliders[index]->onChange(sliders[index], ui_action_change);
    };
}

// The toolbar's handlers, as its buttons call them on the document.
Action Toolbar(std::function<void(KestrovaContext&)> handler)
{
    return [handler](OperationContractTest& t, UIElement*) { handler(t.Document()); };
}

void WholeNoteEdit(KestrovaContext& c, int32 operation,
                   const std::function<void(PhraseNoteList&)>& edit)
{
    c.TakeSnapshot(operation, 0, 0);
    edit(c.Phrase()->workingNotes);
    c.FinishOperation();
    c.CommitToHistory();
}

// The note editing toolbar's operation ids.
constexpr int32 kLockOperation = 9;
constexpr int32 kUnlockOperation = 19;
constexpr int32 kTransposeOperation = 2;
constexpr int32 kVelocityOperation = 5;
constexpr int32 kLengthOperation = 6;

// The rows whose click, when it cannot act, must leave the history as it was: over every
// phrase, and (the rhythm generators, which may give the rhythm the phrase had) over the empty
// one.
const std::set<std::string> kNoEmptyStep = {"['flsh'] Generate melody", "Flatten contour"};
const std::set<std::string> kNoEmptyStepOverNothing = {"['flsh'] Algo #1", "['flsh'] Algo #2",
                                                       "Algo #4", "['flsh'] Modern"};

// The oracles of the pitch rows (defined with the snapshots below).
std::string MirroredDiatonically(const Snapshot& before, const Snapshot& after);
std::string MirroredChromatically(const Snapshot& before, const Snapshot& after);
std::string RaisedByAScaleStep(const Snapshot& before, const Snapshot& after);
std::string RaisedByASemitone(const Snapshot& before, const Snapshot& after);
Oracle AddsIntervals(int32 interval);
Oracle MovesEachNoteBy(int32 most);
std::string KeepsOneNoteOfEachStart(const Snapshot& before, const Snapshot& after);
Oracle RemovesOuterNotes(int32 side);

constexpr const char* kContourHelp =
    "Contour transformation.\n\nThis works on monophonic phrases only.";

const std::vector<Row>& Rows()
{
    static const std::vector<Row> rows = {
        // "Rhythm"
        {Tab::kRhythm, "offset amount", kStart | kLengths | kVelocity, RhythmAmount(0, 0.6f),
         "the record's accent step writes each velocity as the MIDI velocity it sounds (the "
         "symbol for full, 255, becomes 127); a note moved or lengthened into the next is cut "
         "where that one starts (the overlap "
         "repair every operation ends with)"},
        {Tab::kRhythm, "duration amount", kStart | kLengths | kCount | kVelocity,
         RhythmAmount(2, 0.6f),
         "the record's accent step writes each velocity as the MIDI velocity it sounds (the "
         "symbol for full, 255, becomes 127); a note moved or lengthened into the next is cut "
         "where that one starts (the overlap "
         "repair every operation ends with); a note cut to nothing goes"},
        {Tab::kRhythm, "length amount", kStart | kLengths | kCount | kVelocity,
         RhythmAmount(3, 0.6f),
         "the record's accent step writes each velocity as the MIDI velocity it sounds (the "
         "symbol for full, 255, becomes 127); the length step moves the notes after a changed "
         "length with it; "
         "a note moved or lengthened into the next is cut where that one starts (the overlap "
         "repair every operation ends with); a note cut "
         "to nothing goes"},
        {Tab::kRhythm, "rest amount", kStart | kLengths | kCount | kVelocity, RhythmAmount(5, 0.6f),
         "the record's accent step writes each velocity as the MIDI velocity it sounds (the "
         "symbol for full, 255, becomes 127)"},
        {Tab::kRhythm, "set-rests amount", kStart | kLengths | kCount | kVelocity,
         RhythmAmount(7, 0.6f),
         "the record's accent step writes each velocity as the MIDI velocity it sounds (the "
         "symbol for full, 255, becomes 127)"},
        {Tab::kRhythm, "Use rests from MIDI:", kStart | kLengths,
         [](OperationContractTest& t, UIElement* panel) {
             t.DropRhythm(panel, 0);
             t.Press(panel, "Use rests from MIDI:");
         }},
        {Tab::kRhythm, "['flsh'] Randomize rests", kStart | kLengths,
         [](OperationContractTest& t, UIElement* panel) {
             t.DropRhythm(panel, 0);
             t.Press(panel, "['flsh'] Randomize rests");
         }},
        // "Rhythm Gen."
        {Tab::kRhythmGen, "['flsh'] Algo #1", kStart | kLengths, Pressing("['flsh'] Algo #1")},
        {Tab::kRhythmGen, "['flsh'] Algo #2", kStart | kLengths, Pressing("['flsh'] Algo #2")},
        {Tab::kRhythmGen, "['flsh'] Algo #3", kStart | kLengths, Pressing("['flsh'] Algo #3")},
        {Tab::kRhythmGen, "Algo #4", kStart | kLengths, Pressing("Algo #4")},
        {Tab::kRhythmGen, "Algo #5", kStart | kLengths, Pressing("Algo #5")},
        {Tab::kRhythmGen, "['flsh'] Modern", kStart | kLengths | kCount,
         Pressing("['flsh'] Modern"),
         "its rhythm may hold fewer notes than the phrase has events; the events left over keep "
         "their places, where the overlap repair may cut one away"},
        {Tab::kRhythmGen, "['flsh'] Notes&rests", kStart | kLengths,
         Pressing("['flsh'] Notes&rests")},
        {Tab::kRhythmGen, "Use rhythm from MIDI:", kStart | kLengths | kChords,
         [](OperationContractTest& t, UIElement* panel) {
             t.DropRhythm(panel, 0);
             t.Press(panel, "Use rhythm from MIDI:");
         },
         "the phrase takes the length of the dropped rhythm, and the chord track is laid over "
         "the new length"},
        {Tab::kRhythmGen, "['flsh'] Displacement", kStart | kLengths,
         Pressing("['flsh'] Displacement")},
        {Tab::kRhythmGen, "['flsh'] Slice", kStart | kLengths | kCount, Pressing("['flsh'] Slice"),
         "the slices are cut at their boundaries: a note across one becomes two (\"Split\")"},
        // "Melody"
        {Tab::kMelody, "['flsh'] Generate melody", kPitch | kCount,
         Pressing("['flsh'] Generate melody"),
         "notes that start together collapse to one note of the line"},
        {Tab::kMelody, "['flsh'] Randomize pitches", kPitch, Pressing("['flsh'] Randomize pitches"),
         nullptr, MovesEachNoteBy(5)},
        {Tab::kMelody, "['flsh'] Randomize pitches (in semitones)", kPitch,
         [](OperationContractTest& t, UIElement* panel) {
             t.Document().Options().pitch_offset_chromatic = 1;
             t.Press(panel, "['flsh'] Randomize pitches");
             t.Document().Options().pitch_offset_chromatic = 0;
         },
         nullptr, MovesEachNoteBy(2)},
        // "Timing"
        {Tab::kTiming, "beat positions", kStart | kLengths,
         [](OperationContractTest& t, UIElement* panel) {
             const std::vector<UITimingEditor*> editors = AllIn<UITimingEditor>(panel);
             ASSERT_EQ(editors.size(), 1u);
             UITimingEditor* editor = editors[0];
             BeatTiming timing = t.Document().GetBeatTiming();
             editor->TimingEditBegins(timing);
             timing.positions[1] += 48;
             timing.positions[3] -= 32;
             editor->TimingChanged(timing);
             editor->TimingCommitted(timing);
         },
         "the groove itself (the document's beat positions) is the row's too"},
        // "Accents"
        {Tab::kAccents, "Set accents:", kVelocity, Pressing("Set accents:")},
        {Tab::kAccents, "['flsh'] Randomize accents", kVelocity,
         Pressing("['flsh'] Randomize accents")},
        // "Chords"
        {Tab::kChords, "Extend voicing['down']", kPitch | kCount,
         Pressing("Extend voicing['down']")},
        {Tab::kChords, "['flsh'] Widen voicing", kPitch | kCount,
         Pressing("['flsh'] Widen voicing")},
        {Tab::kChords, "['flsh'] Randomize voicing", kPitch | kCount,
         Pressing("['flsh'] Randomize voicing")},
        {Tab::kChords, "['flsh'] Randomize progression", kPitch | kChords,
         Pressing("['flsh'] Randomize progression")},
        {Tab::kChords, "['flsh'] Form new chords:", kPitch, Pressing("['flsh'] Form new chords:")},
        {Tab::kChords, "+3rd['down']", kPitch | kCount, Pressing("+3rd['down']"), nullptr,
         AddsIntervals(-3)},
        {Tab::kChords, "+5th['down']", kPitch | kCount, Pressing("+5th['down']"), nullptr,
         AddsIntervals(-5)},
        {Tab::kChords, "+7th['down']", kPitch | kCount, Pressing("+7th['down']"), nullptr,
         AddsIntervals(-7)},
        {Tab::kChords, "[c:FF0000]['clea'][/c] Lowest", kPitch | kCount,
         Pressing("[c:FF0000]['clea'][/c] Lowest"), nullptr, RemovesOuterNotes(-1)},
        {Tab::kChords, "+3rd['up!!']", kPitch | kCount, Pressing("+3rd['up!!']"), nullptr,
         AddsIntervals(3)},
        {Tab::kChords, "+5th['up!!']", kPitch | kCount, Pressing("+5th['up!!']"), nullptr,
         AddsIntervals(5)},
        {Tab::kChords, "+7th['up!!']", kPitch | kCount, Pressing("+7th['up!!']"), nullptr,
         AddsIntervals(7)},
        {Tab::kChords, "[c:FF0000]['clea'][/c] Highest", kPitch | kCount,
         Pressing("[c:FF0000]['clea'][/c] Highest"), nullptr, RemovesOuterNotes(1)},
        {Tab::kChords, "Make monophonic", kPitch | kCount, Pressing("Make monophonic"), nullptr,
         KeepsOneNoteOfEachStart},
        // "Shape"
        {Tab::kShape, "['flsh'] Markov generator", kPitch | kStart | kLengths | kCount | kVelocity,
         Pressing("['flsh'] Markov generator"),
         "the new line after the leading locked notes is the learned phrase's, velocities too"},
        {Tab::kShape, "contour", kPitch, Sliding(kContourHelp, 2.0f)},
        {Tab::kShape, "Flatten contour", kPitch | kCount, Pressing("Flatten contour"),
         "over chords the scale-degree pass keeps one note of each start", MovesEachNoteBy(2)},
        {Tab::kShape, "['flsh'] Add connecting notes", kCount | kLengths,
         Pressing("['flsh'] Add connecting notes"),
         "a note followed by a connecting note is cut to end where that note begins"},
        {Tab::kShape, "Remove short notes", kCount, Pressing("Remove short notes")},
        // The note editing toolbar
        {Tab::kToolbar, "quantize (1/16)", kStart | kLengths, Toolbar([](KestrovaContext& c) {
             c.quantize_division = 1;
             c.quantize_amount = 1.0f;
             c.QuantizeNotes();
         })},
        {Tab::kToolbar, "lock (double click)", kLocks, Toolbar([](KestrovaContext& c) {
             c.TakeSnapshot(kLockOperation, 0, 0);
             c.SetLockFlags(true, KestrovaContext::NoteScope::kEvery);
         }),
         "the lock flag is the button's own field"},
        {Tab::kToolbar, "unlock (double click)", kLocks, Toolbar([](KestrovaContext& c) {
             c.TakeSnapshot(kUnlockOperation, 0, 0);
             c.SetLockFlags(false, KestrovaContext::NoteScope::kEvery);
         }),
         "the lock flag is the button's own field"},
        {Tab::kToolbar, "mirror horizontally", kStart | kLengths,
         Toolbar([](KestrovaContext& c) { c.InvertNotes(false, false); })},
        {Tab::kToolbar, "mirror vertically", kPitch,
         Toolbar([](KestrovaContext& c) { c.InvertNotes(true, false); }), nullptr,
         MirroredDiatonically},
        {Tab::kToolbar, "mirror vertically (Ctrl: chromatic)", kPitch,
         Toolbar([](KestrovaContext& c) { c.InvertNotes(true, true); }), nullptr,
         MirroredChromatically},
        {Tab::kToolbar, "transpose (one wheel step)", kPitch, Toolbar([](KestrovaContext& c) {
             c.TakeSnapshot(kTransposeOperation, 0, 1);
             c.EditPitches(false, [](PhraseNoteList& n) { n.TransposeSelected(false, 1); });
             c.FinishOperation();
             c.CommitToHistory();
         }),
         nullptr, RaisedByAScaleStep},
        {Tab::kToolbar, "transpose (one wheel step, Ctrl: chromatic)", kPitch,
         Toolbar([](KestrovaContext& c) {
             c.TakeSnapshot(kTransposeOperation, 0, 1);
             c.EditPitches(true, [](PhraseNoteList& n) { n.TransposeSelected(false, 1); });
             c.FinishOperation();
             c.CommitToHistory();
         }),
         nullptr, RaisedByASemitone},
        {Tab::kToolbar, "velocity (double click)", kVelocity, Toolbar([](KestrovaContext& c) {
             WholeNoteEdit(c, kVelocityOperation,
                           [](PhraseNoteList& n) { n.SetVelocities(100, false); });
         })},
        {Tab::kToolbar, "lengths (double click)", kLengths, Toolbar([](KestrovaContext& c) {
             WholeNoteEdit(c, kLengthOperation,
                           [](PhraseNoteList& n) { n.SetLengths(1 << 20, false); });
         })},
    };
    return rows;
}

// ---- what a document holds ----

std::vector<uint8> ImageOf(const PhraseNoteEvent& event)
{
    return phrase_test::SaveImage(event);
}

// The note with what `owns` covers blanked, so that the rest compares byte for byte.
std::vector<uint8> KeptPart(const PhraseNoteEvent& event, uint32 owns)
{
    // The pitch is what the note sounds: a note relative to chords that a chord found anew
    // re-encodes keeps its pitch under another form, and its role in the new chord.
    PhraseNoteEvent kept(event);
    kept.enteredPitch = 0;
    kept.noteIndex = 0;
    kept.scaleSteps = 0;
    kept.semitones = 0;
    kept.octave = 0;
    kept.flags &= ~(kPitchFormBits | kNoteWrapped);
    kept.harmonyClass = 0;
    kept.harmonyIndex = 0;
    kept.degree = 0;
    kept.accidental = 0;
    if ((owns & kPitch) != 0) {
        kept.pitch = 0;
        kept.flags &= ~kNoteImported;
    }
    if ((owns & kStart) != 0) {
        kept.position = 0;
        kept.timingOffset = 0;
    }
    if ((owns & kLengths) != 0)
        kept.length = 0;
    if ((owns & kVelocity) != 0) {
        kept.velocity = 0;
        kept.velocityFactor = 1.0f;
    }
    if ((owns & kLocks) != 0)
        kept.flags &= ~kNoteLocked;
    return ImageOf(kept);
}

struct Snapshot {
    std::vector<PhraseNoteEvent> notes; // the sounding notes, in list order
    int32 length = 0;                   // the phrase's
    std::vector<uint8> chords;
    std::vector<uint8> scale;
    int32 historyCount = 0;
    int32 historyIndex = 0;

    std::vector<std::vector<uint8>> Images() const
    {
        std::vector<std::vector<uint8>> out;
        for (const PhraseNoteEvent& note : notes)
            out.push_back(ImageOf(note));
        return out;
    }
    std::multiset<std::vector<uint8>> Kept(uint32 owns) const
    {
        std::multiset<std::vector<uint8>> out;
        for (const PhraseNoteEvent& note : notes)
            out.insert(KeptPart(note, owns));
        return out;
    }
    bool IsPolyphonic() const
    {
        PhraseNoteList list = NoteListOf(kPhraseLength, {});
        for (const PhraseNoteEvent& note : notes)
            list.AddEvent(note);
        return !list.HasNoOverlaps();
    }
};

// position/length/pitch/velocity/flags of every note, for a failure's message.
std::string Describe(const Snapshot& s)
{
    std::string out;
    for (const PhraseNoteEvent& note : s.notes) {
        char text[96];
        snprintf(text, sizeof(text), " %d/%d/%d/%d/%x", note.position, note.length, note.pitch,
                 note.velocity, note.flags);
        out += text;
    }
    return out + "\n";
}

// ---- what is heard, and the oracles of the pitch rows ----

// start/length/pitch, sorted.
using SoundList = std::vector<std::tuple<int32, int32, int32>>;

// What the notes sound as the renderer sends them: a note lasts until the next note of its
// pitch starts (one note-off for one key), and a note past the phrase's end is not sent (the
// rows that lengthen the phrase beyond its end are time rows; see their declared changes).
SoundList Sounds(const Snapshot& s)
{
    SoundList out;
    for (const PhraseNoteEvent& note : s.notes) {
        if (!IsMidiPitch(note.pitch) || note.position >= s.length)
            continue;
        int32 length = note.length;
        for (const PhraseNoteEvent& other : s.notes) {
            if (other.pitch == note.pitch && other.position > note.position)
                length = std::min(length, other.position - note.position);
        }
        out.emplace_back(note.position, length, note.pitch);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The document's phrase in a song of its own with its chords and scale, rendered as the host
// song is: every note the renderer sends.
SoundList Heard(KestrovaContext& c)
{
    SoundList out;
    Scale scale = c.CurrentScale();
    if (Song* preview = c.PreviewSong()) {
        if (SongFragment* at = FindSongFragmentAt(0, preview->Root(), -1); at && at->GetScale())
            scale = *at->GetScale();
    }
    ChordProgression chords;
    chords.Assign(&c.Chords());
    std::unique_ptr<Song> song(MakeInstanceSong(std::make_unique<PhraseInstance>(*c.Phrase()),
                                                120.0f, scale, chords, nullptr));
    if (song == nullptr || song->CountTracks() == 0)
        return out;
    Track* track = song->TrackAt(0);
    track->RenderIfNeeded();
    for (PhraseInstance* instance : track->instances) {
        for (const PhraseNoteEvent& note : instance->renderedNotes.events) {
            if (!note.IsFree() && IsMidiPitch(note.pitch) &&
                note.position < c.Phrase()->definition.length)
                out.emplace_back(instance->position + note.position, note.length, note.pitch);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// start and pitch of every note, for the rows that add or remove notes (the overlap repair may
// cut lengths).
std::multiset<std::pair<int32, int32>> Placed(const Snapshot& s)
{
    std::multiset<std::pair<int32, int32>> out;
    for (const PhraseNoteEvent& note : s.notes)
        out.emplace(note.position, note.pitch);
    return out;
}

// A row that changes each unlocked note's pitch by `map` (given the notes concerned), and
// nothing else: the notes after it, by start and length, against the expected pitches.
std::string MapsPitches(const Snapshot& before, const Snapshot& after,
                        const std::function<int32(int32 pitch, const std::vector<int32>& all)>& map)
{
    std::vector<int32> concerned;
    for (const PhraseNoteEvent& note : before.notes) {
        if (!note.IsLocked())
            concerned.push_back(note.pitch);
    }
    if (concerned.size() < 2)
        return ""; // a mirror of one note, or nothing: the row may act or not
    SoundList expected;
    for (const PhraseNoteEvent& note : before.notes) {
        const int32 pitch = note.IsLocked() ? note.pitch : map(note.pitch, concerned);
        expected.emplace_back(note.position, note.length, pitch);
    }
    std::sort(expected.begin(), expected.end());
    const SoundList got = Sounds(after);
    if (got == expected)
        return "";
    std::string out = "expected";
    for (const auto& [start, length, pitch] : expected)
        out += " " + std::to_string(start) + ":" + std::to_string(pitch);
    return out;
}

// The degree form of a pitch in C major as the scale pass reads it: degree, offset, octave.
struct DegreeForm {
    int32 degree;
    int32 offset;
    int32 octave;
};
DegreeForm DegreeOf(int32 pitch)
{
    const Scale major = CMajor();
    int8 offset = 0;
    int8 octave = 0;
    const int32 degree = major.FindNearestDegree(int16(pitch), offset, octave);
    return {degree, offset, octave};
}
int32 DegreePitch(int32 degree, int32 octave)
{
    const Scale major = CMajor();
    const int32 count = major.noteCount;
    const int32 wraps = degree >= 0 ? degree / count : -((count - 1 - degree) / count);
    return 60 + major.root + major.notes[degree - wraps * count] + 12 * (octave + wraps);
}

// Mirrored in the scale about the middle of the line's range, as the chromatic mirror is: each
// note's place in the scale (its octave's degrees and its degree) turned round between the
// lowest and the highest place of the notes, an offset from the scale turned round.
std::string MirroredDiatonically(const Snapshot& before, const Snapshot& after)
{
    return MapsPitches(before, after, [](int32 pitch, const std::vector<int32>& all) {
        const int32 count = CMajor().noteCount;
        const auto place = [count](const DegreeForm& f) { return f.octave * count + f.degree; };
        int32 low = 9999, high = -9999;
        for (const int32 p : all) {
            low = std::min(low, place(DegreeOf(p)));
            high = std::max(high, place(DegreeOf(p)));
        }
        const DegreeForm f = DegreeOf(pitch);
        return DegreePitch(low + high - place(f), 0) - f.offset;
    });
}

std::string MirroredChromatically(const Snapshot& before, const Snapshot& after)
{
    return MapsPitches(before, after, [](int32 pitch, const std::vector<int32>& all) {
        const auto [low, high] = std::minmax_element(all.begin(), all.end());
        return *low + *high - pitch;
    });
}

// The next degree of the scale up (a note off the scale: the degree after the one it leans on).
std::string RaisedByAScaleStep(const Snapshot& before, const Snapshot& after)
{
    return MapsPitches(before, after, [](int32 pitch, const std::vector<int32>&) {
        const DegreeForm f = DegreeOf(pitch);
        return DegreePitch(f.degree + 1, f.octave);
    });
}

std::string RaisedByASemitone(const Snapshot& before, const Snapshot& after)
{
    return MapsPitches(before, after,
                       [](int32 pitch, const std::vector<int32>&) { return pitch + 1; });
}

// Every note before still sounds at its start, and every added one lies the interval's size
// (a third 3 or 4 semitones, a fifth 6 to 8, a seventh 10 or 11) above or below (by the
// interval's sign) a note before that starts with it.
Oracle AddsIntervals(int32 interval)
{
    return [interval](const Snapshot& before, const Snapshot& after) -> std::string {
        const std::multiset<std::pair<int32, int32>> was = Placed(before);
        std::multiset<std::pair<int32, int32>> added = Placed(after);
        for (const auto& note : was) {
            auto it = added.find(note);
            if (it == added.end())
                return "a note went: " + std::to_string(note.second) + "@" +
                       std::to_string(note.first);
            added.erase(it);
        }
        const int32 size = std::abs(interval);
        const int32 low = size == 3 ? 3 : (size == 5 ? 6 : 10);
        const int32 high = size == 3 ? 4 : (size == 5 ? 8 : 11);
        for (const auto& [start, pitch] : added) {
            bool found = false;
            for (const auto& [from, source] : was) {
                const int32 by = (pitch - source) * (interval > 0 ? 1 : -1);
                found = found || (from == start && by >= low && by <= high);
            }
            if (!found)
                return "added " + std::to_string(pitch) + "@" + std::to_string(start) +
                       " is no interval of " + std::to_string(interval) + " from a note there";
        }
        if (added.empty() && !was.empty() && interval > 0 && before.IsPolyphonic())
            return "no note added";
        return "";
    };
}

// Every note keeps its start and moves by at most `most` semitones: the notes of each start,
// lowest first, against those before (a move of at most `most` keeps that order's distance
// within `most`). A row that changed the count (its declared pass over chords) is not held.
Oracle MovesEachNoteBy(int32 most)
{
    return [most](const Snapshot& before, const Snapshot& after) -> std::string {
        std::map<int32, std::vector<int32>> was, now;
        for (const PhraseNoteEvent& note : before.notes)
            was[note.position].push_back(note.pitch);
        for (const PhraseNoteEvent& note : after.notes)
            now[note.position].push_back(note.pitch);
        if (before.notes.size() != after.notes.size())
            return "";
        for (auto& [start, pitches] : was) {
            std::vector<int32>& moved = now[start];
            if (moved.size() != pitches.size())
                return "the notes at " + std::to_string(start) + " moved in time";
            std::sort(pitches.begin(), pitches.end());
            std::sort(moved.begin(), moved.end());
            for (size_t i = 0; i < pitches.size(); i++) {
                if (std::abs(moved[i] - pitches[i]) > most)
                    return std::to_string(pitches[i]) + "@" + std::to_string(start) + " moved to " +
                           std::to_string(moved[i]);
            }
        }
        return "";
    };
}

// Notes only go, and at most one is left of each start.
std::string KeepsOneNoteOfEachStart(const Snapshot& before, const Snapshot& after)
{
    std::multiset<std::pair<int32, int32>> had = Placed(before);
    std::map<int32, int32> perStart;
    for (const auto& note : Placed(after)) {
        auto it = had.find(note);
        if (it == had.end())
            return "a note came: " + std::to_string(note.second) + "@" + std::to_string(note.first);
        had.erase(it);
        if (++perStart[note.first] > 1)
            return "two notes left at " + std::to_string(note.first);
    }
    return "";
}

// Only notes go, and each of them was the lowest (highest) note starting where it starts.
Oracle RemovesOuterNotes(int32 side)
{
    return [side](const Snapshot& before, const Snapshot& after) -> std::string {
        std::multiset<std::pair<int32, int32>> gone = Placed(before);
        for (const auto& note : Placed(after)) {
            auto it = gone.find(note);
            if (it == gone.end())
                return "a note came: " + std::to_string(note.second) + "@" +
                       std::to_string(note.first);
            gone.erase(it);
        }
        for (const auto& [start, pitch] : gone) {
            for (const PhraseNoteEvent& note : before.notes) {
                if (note.position == start && (side < 0 ? note.pitch < pitch : note.pitch > pitch))
                    return "removed " + std::to_string(pitch) + "@" + std::to_string(start) +
                           " was not the outer note there";
            }
        }
        return "";
    };
}

Snapshot Take(KestrovaContext& c)
{
    Snapshot s;
    s.length = c.Phrase()->definition.length;
    for (const PhraseNoteEvent& event : c.Phrase()->workingNotes.events) {
        if (!event.IsFree())
            s.notes.push_back(event);
    }
    PBuffer chords;
    c.Chords().Write(chords);
    s.chords.assign(chords.Data(), chords.Data() + chords.Position());
    PBuffer scale;
    c.CurrentScale().Write(scale);
    s.scale.assign(scale.Data(), scale.Data() + scale.Position());
    s.historyCount = c.History().Count();
    s.historyIndex = c.History().Index();
    return s;
}

std::vector<Origin> Origins(OperationContractTest& test)
{
    std::vector<Origin> origins = {
        {"imported", ImportedLine()},
        {"played in", PlayedLine()},
        {"drawn", DrawnLine()},
        {"imported, some locked", Locked(ImportedLine())},
        {"drawn, some locked", Locked(DrawnLine())},
        {"imported chords", ImportedChords()},
        {"drawn chords", DrawnChords()},
        {"empty", NoteListOf(kPhraseLength, {})},
        {"default generated rhythm", PhraseNoteList()},
    };
    // The generator families' output, made as a user makes it.
    const struct {
        const char* name;
        PhraseNoteList (*start)();
        std::function<void(KestrovaContext&)> generate;
    } generated[] = {
        {"rhythm generator", ImportedLine, [](KestrovaContext& c) { c.RegenerateRhythm(3); }},
        {"melody generator", DrawnLine, [](KestrovaContext& c) { c.GenerateMelody(); }},
        {"chord voicing", ImportedChords, [](KestrovaContext& c) { c.ApplyVoicing(0); }},
        {"Markov generator", ImportedLine,
         [](KestrovaContext& c) {
             c.LearnMarkovFrom(c.Phrase()->definition);
             c.ApplyMarkovGenerator();
         }},
    };
    for (const auto& g : generated) {
        test.InstallOrigin(g.start());
        g.generate(test.Document());
        origins.push_back({g.name, test.Document().Phrase()->workingNotes});
    }
    return origins;
}

} // namespace

// Every button of the seven tabs that runs an operation has its row (the settings buttons,
// which open panels, and the dice of the Rhythm tab, which reseed a step, have none).
TEST_F(OperationContractTest, EveryButtonOfTheTabsHasARow)
{
    InstallOrigin(ImportedChords());
    std::set<std::string> covered;
    for (const Row& row : Rows())
        covered.insert(row.control);
    for (const Tab tab : {Tab::kRhythm, Tab::kRhythmGen, Tab::kMelody, Tab::kTiming, Tab::kAccents,
                          Tab::kChords, Tab::kShape}) {
        UIElement* panel = ShowTab(tab);
        for (UIButton* button : AllIn<UIButton>(panel)) {
            const std::string label = button->Label().String();
            const std::string help = button->PopUpHelp().String();
            // Toggles and choices set options (re-running the last operation, a row of its
            // own); only push buttons run operations.
            if ((button->behaviour & kButtonToggle) != 0 || (button->behaviour & kButtonPush) == 0)
                continue;
            // The dice reseed a step; the settings buttons ("More ... settings") open panels.
            if (label.empty() || help == "Use another random seed" || help.find("More ") == 0)
                continue;
            EXPECT_EQ(covered.count(label), 1u)
                << "no row for \"" << label << "\" (" << help << ")";
        }
    }
}

TEST_F(OperationContractTest, EveryRowKeepsWhatItDoesNotOwnOverEveryOrigin)
{
    const std::vector<Origin> origins = Origins(*this);
    std::map<std::string, int32> acted; // row -> origins it changed
    for (const Row& row : Rows()) {
        for (const Origin& origin : origins) {
            SCOPED_TRACE(std::string(row.control) + " over " + origin.name);
            InstallOrigin(origin.notes);
            UIElement* panel = ShowTab(row.tab);
            const Snapshot before = Take(*context);
            row.action(*this, panel);
            const Snapshot after = Take(*context);

            // Every pitch a MIDI note, and what the notes sound is what the song sends.
            for (const PhraseNoteEvent& note : after.notes)
                EXPECT_TRUE(IsMidiPitch(note.pitch)) << "pitch " << note.pitch;
            EXPECT_EQ(Sounds(after), Heard(*context)) << "shown against sent:\n" << Describe(after);
            // A pitch row gives what its name says.
            if (row.oracle != nullptr) {
                const std::string wrong = row.oracle(before, after);
                EXPECT_TRUE(wrong.empty()) << wrong << "\n" << Describe(before) << Describe(after);
            }
            // What the row does not own, note by note. A time row keeps what every note
            // sounds, a note drawn relative to its chord too, wherever the chords found again
            // lie under it.
            const uint32 kept = row.owns;
            if ((row.owns & kCount) == 0) {
                EXPECT_EQ(after.notes.size(), before.notes.size());
                EXPECT_TRUE(after.Kept(kept) == before.Kept(kept))
                    << "a note changed in what the row does not own:\n"
                    << Describe(before) << Describe(after);
            }
            // The chords follow the notes of a polyphonic phrase whatever changes them; over
            // a line they stay unless the row owns them. The scale is the user's.
            if ((row.owns & kChords) == 0 && !before.IsPolyphonic() && !after.IsPolyphonic()) {
                EXPECT_EQ(after.chords, before.chords) << "the chords changed";
            }
            if ((row.owns & kScale) == 0) {
                EXPECT_EQ(after.scale, before.scale) << "the scale changed";
            }
            // Locked notes as they were: where, how long, how loud, what they sound.
            if ((row.owns & kLocks) == 0) {
                const std::multiset<std::vector<uint8>> now = after.Kept(0);
                for (const PhraseNoteEvent& note : before.notes) {
                    if (note.IsLocked()) {
                        EXPECT_GE(now.count(KeptPart(note, 0)), 1u)
                            << "the locked note at " << note.position << " changed:\n"
                            << Describe(before) << Describe(after);
                    }
                }
            }

            // One click, one step; undo and redo give each side back exactly.
            const bool changed = after.Images() != before.Images();
            if (!changed) {
                // The operations that find nothing to do leave no step (the rest commit what
                // they found, as their Parts say; such a step is listed in the report).
                if (kNoEmptyStep.count(row.control) != 0 ||
                    (origin.name == "empty" && kNoEmptyStepOverNothing.count(row.control) != 0)) {
                    EXPECT_EQ(after.historyCount, before.historyCount) << "an empty undo step";
                    EXPECT_EQ(after.historyIndex, before.historyIndex);
                }
                continue;
            }
            acted[row.control]++;
            EXPECT_EQ(after.historyIndex, before.historyIndex + 1);
            ASSERT_TRUE(context->History().CanUndo());
            context->Undo();
            EXPECT_TRUE(Take(*context).Images() == before.Images()) << "undo";
            context->Redo();
            EXPECT_TRUE(Take(*context).Images() == after.Images()) << "redo";
        }
    }
    // Every row acted on some phrase: the table reaches what it says it runs.
    for (const Row& row : Rows())
        EXPECT_GT(acted[row.control], 0) << row.control << " changed no phrase";
}
