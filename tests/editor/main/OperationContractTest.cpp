// The contract of every control that changes the phrase: one row per control of the seven
// option tabs and of the note editing toolbar, each saying what the control may change, run
// over phrases of every origin (a MIDI file's absolute notes, notes drawn with the pencil
// relative to their chord, the output of each generator family, notes partly locked, chords,
// and no notes at all).
//
// After each click: every pitch is a MIDI note; what the row does not own is as it was, byte
// for byte, note by note (in any order when the row owns the starts); locked notes are as they
// were; a click that changed the phrase is one undo step whose undo gives the phrase back
// exactly and whose redo gives the click's result again, and a click that changed nothing
// leaves the history alone. A row that changes more than its caption says declares it, with
// the reason.
#include "OptionTabsFixture.h"

#include <algorithm>
#include <map>
#include <set>

#include "editor/harmony/UITimingEditor.h"
#include "phrase/BeatTiming.h"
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
using Action = std::function<void(OperationContractTest& test, UIElement* panel)>;

struct Row {
    Tab tab;
    const char* control; // the caption of the button, or what the control is
    uint32 owns;
    Action action;
    // What the control changes beyond what its caption says, and why; null for nothing.
    const char* declared = nullptr;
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
        {Tab::kMelody, "['flsh'] Randomize pitches", kPitch,
         Pressing("['flsh'] Randomize pitches")},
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
        {Tab::kChords, "+3rd['down']", kPitch | kCount, Pressing("+3rd['down']")},
        {Tab::kChords, "+5th['down']", kPitch | kCount, Pressing("+5th['down']")},
        {Tab::kChords, "+7th['down']", kPitch | kCount, Pressing("+7th['down']")},
        {Tab::kChords, "[c:FF0000]['clea'][/c] Lowest", kPitch | kCount,
         Pressing("[c:FF0000]['clea'][/c] Lowest")},
        {Tab::kChords, "+3rd['up!!']", kPitch | kCount, Pressing("+3rd['up!!']")},
        {Tab::kChords, "+5th['up!!']", kPitch | kCount, Pressing("+5th['up!!']")},
        {Tab::kChords, "+7th['up!!']", kPitch | kCount, Pressing("+7th['up!!']")},
        {Tab::kChords, "[c:FF0000]['clea'][/c] Highest", kPitch | kCount,
         Pressing("[c:FF0000]['clea'][/c] Highest")},
        {Tab::kChords, "Make monophonic", kPitch | kCount, Pressing("Make monophonic")},
        // "Shape"
        {Tab::kShape, "['flsh'] Markov generator", kPitch | kStart | kLengths | kCount | kVelocity,
         Pressing("['flsh'] Markov generator"),
         "the new line after the leading locked notes is the learned phrase's, velocities too"},
        {Tab::kShape, "contour", kPitch, Sliding(kContourHelp, 2.0f)},
        {Tab::kShape, "Flatten contour", kPitch | kCount, Pressing("Flatten contour"),
         "over chords the scale-degree pass keeps one note of each start"},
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
         Toolbar([](KestrovaContext& c) { c.InvertNotes(true, false); })},
        {Tab::kToolbar, "transpose (one wheel step)", kPitch, Toolbar([](KestrovaContext& c) {
             c.TakeSnapshot(kTransposeOperation, 0, 1);
             c.EditPitches(false, [](PhraseNoteList& n) { n.TransposeSelected(false, 1); });
             c.FinishOperation();
             c.CommitToHistory();
         })},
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
    PhraseNoteEvent kept(event);
    if ((owns & kPitch) != 0) {
        kept.pitch = 0;
        kept.enteredPitch = 0;
        kept.noteIndex = 0;
        kept.scaleSteps = 0;
        kept.semitones = 0;
        kept.octave = 0;
        kept.flags &= ~(kPitchFormBits | kNoteWrapped | kNoteImported);
        kept.harmonyClass = 0;
        kept.harmonyIndex = 0;
        kept.degree = 0;
        kept.accidental = 0;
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

Snapshot Take(KestrovaContext& c)
{
    Snapshot s;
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

            // Every pitch a MIDI note.
            for (const PhraseNoteEvent& note : after.notes)
                EXPECT_TRUE(IsMidiPitch(note.pitch)) << "pitch " << note.pitch;
            // What the row does not own, note by note.
            if ((row.owns & kCount) == 0) {
                EXPECT_EQ(after.notes.size(), before.notes.size());
                EXPECT_TRUE(after.Kept(row.owns) == before.Kept(row.owns))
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
            // Locked notes as they were.
            if ((row.owns & kLocks) == 0) {
                std::multiset<std::vector<uint8>> now;
                for (const std::vector<uint8>& image : after.Images())
                    now.insert(image);
                for (const PhraseNoteEvent& note : before.notes) {
                    if (note.IsLocked()) {
                        EXPECT_GE(now.count(ImageOf(note)), 1u)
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
