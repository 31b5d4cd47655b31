// The undo history over the editor as a user drives it: every deliberate change (a chord
// changed in the header, a box split or joined, a progression, the phrase's length, a burst
// of wheel steps on one control) is one undo step, a setting that changes no note is none,
// and undo and redo give the whole document back (the notes, the chords and their boxes).
// Time edits (quantize, the length field) keep what every note sounds, and the pitch edits
// keep the notes inside the MIDI range as the other pitch edits do. The notes are drawn by
// clicks in the roll, the controls reached through the window's event road.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

#include "framework/PBuffer.h"
#include "tests/editor/screen/PitchRoadFixture.h"
#include "ui/values/UIUniversalController2T.h"
#include "ui/values/UIValueSelector.h"

using namespace mainscreen_test;
using namespace pitch_road;

namespace {

constexpr int32 kBar = 1024;

class DocumentHistory : public PitchRoadTest {
protected:
    void SetUp() override
    {
        PitchRoadTest::SetUp();
        Locked([&] { document->ResetDocument(true); });
    }

public:
    using PitchRoadTest::Locked;
    KestrovaContext* Doc() { return document; }
    UIChordsHeaderKV* Header() { return screen->ChordsHeader(); }

    // The four bars of triads a user draws, with one melody note in each: C4 E4 G4 | A3 C4
    // E4 | F4 A4 C5 | G4 B4 D5, the melody (D5 B4 D5 C5) on the third beat.
    void DrawBars()
    {
        const struct {
            int32 bar;
            std::vector<int32> triad;
            int32 melody;
        } bars[] = {{0, {60, 64, 67}, 74},
                    {1, {57, 60, 64}, 71},
                    {2, {65, 69, 72}, 74},
                    {3, {67, 71, 74}, 72}};
        for (const auto& b : bars) {
            for (const int32 pitch : b.triad)
                DrawNote(b.bar * kBar, pitch);
            DrawNote(b.bar * kBar + 512, b.melody);
        }
        Locked([&] { document->HandleCommand('dese'); });
    }
    // The document as the user has it: the phrase as stored and its chords with their boxes.
    std::vector<uint8> Document()
    {
        PBuffer buffer;
        EXPECT_TRUE(window->LockWindow());
        document->Phrase()->definition.Save(buffer);
        document->Chords().Write(buffer);
        window->UnlockWindow();
        return std::vector<uint8>(buffer.Data(), buffer.Data() + buffer.Position());
    }
    int32 Steps()
    {
        EXPECT_TRUE(window->LockWindow());
        const int32 index = document->History().Index();
        window->UnlockWindow();
        return index;
    }
    void Undo()
    {
        Locked([&] { document->Undo(); });
    }
    void Redo()
    {
        Locked([&] { document->Redo(); });
    }
    // `count` wheel steps over `element`, given as a quick turn of the wheel gives them, then
    // the control's pause waited out.
    void Wheel(UIElement* element, int32 count, float delta, int32 modifiers = 0)
    {
        ASSERT_TRUE(window->LockWindow());
        const PPoint point = Middle(element);
        for (int32 i = 0; i < count; i++) {
            UIElement* under = window->FindElement(point, false, false);
            ASSERT_NE(under, nullptr);
            if (!under->InvokeMouseWheelHandler(delta, modifiers))
                under->MouseWheel(point, delta, modifiers);
        }
        window->UnlockWindow();
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // past every pause
        ASSERT_TRUE(Eventually([&] {
            const UIButton* button = dynamic_cast<const UIButton*>(element);
            return button == nullptr || button->Value() == 0;
        }));
        LayOut();
        Draw();
    }
    void ChooseDivision(int32 division)
    {
        Locked([&] {
            UIUniversalController2T<int>* field = NoteToolbar().division;
            field->SetValue(division);
            field->onChange(field);
        });
    }
    void ExpectSeenIsHeard(const char* when)
    {
        EXPECT_EQ(Describe(InsidePhrase(Seen())), Describe(InsidePhrase(Heard()))) << when;
    }
    // Alt and a click in chord box `index` of the header: at `fraction` of its width, or on
    // its right edge (-1).
    void AltClickBox(int32 index, float fraction)
    {
        UIChordBoxKV* box = nullptr;
        Locked([&] { box = screen->ChordsHeader()->BoxAt(index); });
        ASSERT_NE(box, nullptr);
        const PRect frame = box->Frame();
        PPoint at = Middle(box);
        at.x = fraction < 0 ? frame.right - 2 : std::floor(frame.left + frame.Width() * fraction);
        Click(at, 1, 1, kModifierAlt);
        LayOut();
        Draw();
    }
};

} // namespace

// A chord changed in the header, a split and a join: each is an undo step of its own, undo
// gives the document before it back and redo the edit, chords and notes alike.
TEST_F(DocumentHistory, EveryHeaderEditIsAStepOfItsOwn)
{
    const struct {
        const char* name;
        std::function<void(DocumentHistory&)> edit;
    } cases[] = {
        {"the second chord made major",
         [](DocumentHistory& t) {
             t.Locked([&] {
                 ChordProgression& chords = t.Doc()->Chords();
                 ASSERT_GE(chords.CountChords(), 2);
                 const BasicChord old(*chords.ChordAt(1));
                 BasicChord major;
                 const int16 triad[] = {0, 4, 7};
                 major.InitFromNotes("Major", 3, triad, false);
                 major.SetRootNote(old.fRoot);
                 major.fStart = old.fStart;
                 major.fLength = old.fLength;
                 t.Header()->ChordEdited(1, &old, &major);
             });
         }},
        {"a box split", [](DocumentHistory& t) { t.AltClickBox(0, 0.5f); }},
        {"two boxes joined", [](DocumentHistory& t) { t.AltClickBox(0, -1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Locked([&] { document->ResetDocument(true); });
        DrawBars();
        Locked([&] { document->RandomizeProgression(); }); // a step before the edit
        const std::vector<uint8> before = Document();
        const int32 steps = Steps();
        c.edit(*this);
        const std::vector<uint8> after = Document();
        ASSERT_NE(before, after);
        EXPECT_EQ(steps + 1, Steps());
        Undo();
        EXPECT_EQ(before, Document()) << "undo";
        EXPECT_EQ(steps, Steps());
        ExpectSeenIsHeard("undo");
        Redo();
        EXPECT_EQ(after, Document()) << "redo";
        ExpectSeenIsHeard("redo");
    }
}

// "Randomize progression", undo and redo: the header names the same chords in the same form,
// every byte of them as the progression left them.
TEST_F(DocumentHistory, RedoGivesTheProgressionBackAsItWas)
{
    DrawBars();
    for (int32 round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        Locked([&] { document->RandomizeProgression(); });
        const std::vector<uint8> made = Document();
        Undo();
        Redo();
        EXPECT_EQ(made, Document());
        ExpectSeenIsHeard("redo");
    }
}

// Choosing a division that moves no note leaves no undo step, and the quantize that moves
// notes is one: the first undo takes it back.
TEST_F(DocumentHistory, ADivisionThatMovesNoNoteMakesNoStep)
{
    DrawBars();
    const int32 steps = Steps();
    const std::vector<Sounding> seen = Seen();
    ChooseDivision(0); // "1/4": every note lies on a beat already
    EXPECT_EQ(Describe(seen), Describe(Seen()));
    EXPECT_EQ(steps, Steps());
    ChooseDivision(-1);
    EXPECT_EQ(steps, Steps());
}

// A note moved off the beat and quantized back keeps the pitch it sounds, whatever chords the
// detection finds under the notes afterwards; one undo gives the moved note back.
TEST_F(DocumentHistory, QuantizeKeepsWhatAMovedDrawnNoteSounds)
{
    DrawBars();
    // The melody note of the first bar, a sixteenth later (the arrow key's snap).
    Locked([&] {
        PhraseEditorElement2* roll = screen->PhraseEditor();
        PhraseInstance* shown = roll->FirstEditedInstance();
        const TArray<PhraseNoteEvent>& events = roll->EditedNotes(*shown).events;
        for (int32 i = 0; i < events.Count(); i++) {
            if (!events[i].IsFree() && events[i].position == 512 && events[i].pitch == 74)
                roll->SelectNote(shown, i);
        }
        document->HandleCommand('mvrt');
        document->HandleCommand('dese');
    });
    const std::vector<Sounding> moved = Seen();
    ASSERT_TRUE(std::any_of(moved.begin(), moved.end(), [](const Sounding& n) {
        return n.start == 576 && n.pitch == 74;
    })) << Describe(moved);
    ExpectSeenIsHeard("moved");
    const std::vector<uint8> before = Document();
    ChooseDivision(0); // "1/4" at the full amount: the note goes back to the beat
    const std::vector<Sounding> quantized = Seen();
    std::vector<int32> was = Pitches(moved);
    std::vector<int32> now = Pitches(quantized);
    std::sort(was.begin(), was.end());
    std::sort(now.begin(), now.end());
    EXPECT_EQ(was, now) << Describe(quantized);
    EXPECT_TRUE(std::any_of(quantized.begin(), quantized.end(), [](const Sounding& n) {
        return n.start == 512 && n.pitch == 74;
    })) << Describe(quantized);
    ExpectSeenIsHeard("quantized");
    Undo();
    EXPECT_EQ(before, Document());
}

// Four wheel steps down over the length field and four up: the notes of the last bar come
// back sounding what they did, as the roll shows them; each burst is one undo step.
TEST_F(DocumentHistory, ALengthMadeShorterAndLongerAgainPlaysWhatTheRollShows)
{
    DrawBars();
    const std::vector<Sounding> drawn = Seen();
    const int32 steps = Steps();
    UIValueSelector<int>* field = Toolbar().length;
    Wheel(field, 4, -1);
    EXPECT_EQ(3 * kBar, document->Phrase()->definition.length);
    EXPECT_EQ(steps + 1, Steps());
    ExpectSeenIsHeard("shorter");
    Wheel(field, 4, 1);
    EXPECT_EQ(4 * kBar, document->Phrase()->definition.length);
    EXPECT_EQ(steps + 2, Steps());
    EXPECT_EQ(Describe(drawn), Describe(Seen()));
    ExpectSeenIsHeard("longer again");
    Wheel(field, 2, -1);
    Wheel(field, 2, 1);
    EXPECT_EQ(Describe(drawn), Describe(Seen()));
    ExpectSeenIsHeard("two down and two up");
    Undo();
    EXPECT_EQ(14 * 256, document->Phrase()->definition.length);
}

// Transposing past the top or the bottom of the MIDI range stops at the edge with every
// interval kept; the whole turn of the wheel is one undo step.
TEST_F(DocumentHistory, TranspositionStopsAtTheEdgeKeepingIntervals)
{
    const struct {
        const char* name;
        float delta;
        int32 modifiers;
        int32 count;
    } cases[] = {
        {"60 semitones up", 1, kModifierControl, 60},
        {"70 semitones down", -1, kModifierControl, 70},
        {"60 scale steps up", 1, 0, 60},
        {"70 scale steps down", -1, 0, 70},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Install(Phrase(
            2048, {Note(0, 256, 60), Note(256, 256, 64), Note(512, 256, 67), Note(768, 256, 72)}));
        const int32 steps = Steps();
        Wheel(NoteToolbar().transpose, c.count, c.delta, c.modifiers);
        const std::vector<int32> pitches = Pitches(Seen());
        ASSERT_EQ(4u, pitches.size());
        for (const int32 pitch : pitches)
            EXPECT_TRUE(IsMidiPitch(pitch)) << pitch;
        EXPECT_EQ(12, pitches[3] - pitches[0]) << "the octave between the ends";
        EXPECT_TRUE(c.delta > 0 ? pitches[3] + (c.modifiers != 0 ? 1 : 2) > 127
                                : pitches[0] - (c.modifiers != 0 ? 1 : 2) < 0)
            << "stopped at the edge: " << pitches[0] << ".." << pitches[3];
        ExpectSeenIsHeard(c.name);
        EXPECT_EQ(steps + 1, Steps());
    }
}

// "Mirror V" over imported notes keeps the line's range, as over drawn ones and as the
// chromatic mirror (both about the middle of the line's range): C4 D4 E4 F4 G4 A4 B4 C5
// becomes C5 B4 A4 G4 F4 E4 D4 C4.
TEST_F(DocumentHistory, TheDiatonicMirrorOfImportedNotesKeepsTheirRange)
{
    const int32 line[] = {60, 62, 64, 65, 67, 69, 71, 72};
    const struct {
        const char* name;
        int32 modifiers;
        std::vector<int32> expected;
    } cases[] = {
        {"by scale degrees", 0, {72, 71, 69, 67, 65, 64, 62, 60}},
        {"by semitones (Ctrl)", kModifierControl, {72, 70, 68, 67, 65, 63, 61, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhraseNoteList notes = Phrase(2048, {});
        for (int32 i = 0; i < 8; i++)
            notes.AddEvent(Note(i * 256, 256, line[i]));
        Install(notes);
        Click(NoteToolbar().mirrorV, 1, 1, c.modifiers);
        LayOut();
        Draw();
        EXPECT_EQ(c.expected, Pitches(Seen()));
        ExpectSeenIsHeard(c.name);
    }
}

// "Randomize pitches" in semitones next to the top of the range folds a step that would pass
// 127 back by an octave, as every other pitch edit does: no note wraps to a pitch below 0.
TEST_F(DocumentHistory, RandomSemitoneStepsStayInsideTheRange)
{
    for (uint32 seed = 1; seed <= 8; seed++) {
        SCOPED_TRACE(seed);
        Install(Phrase(2048, {Note(0, 256, 124), Note(256, 256, 125), Note(512, 256, 126),
                              Note(768, 256, 127), Note(1024, 256, 0), Note(1280, 256, 3)}));
        Locked([&] {
            *ProcessRandomContext() = rnd_context{seed, ~seed};
            KestrovaOptions& options = document->Options();
            options.pitch_offset_chromatic = 1;
            options.pitch_offset_note_count = 6;
            options.pitch_offset_up_mask = 0xF00;   // 9 .. 12 semitones up
            options.pitch_offset_down_mask = 0xF00; // or down
            document->RandomizePitches(false, false);
        });
        for (const Sounding& n : Seen())
            EXPECT_TRUE(IsMidiPitch(n.pitch)) << Describe(Seen());
        ExpectSeenIsHeard("randomized");
    }
}

// The Up key over "Select all" moves the notes the phrase plays; a note kept past its end (a
// shorter length), which never sounds, is not selected and refuses no step of theirs.
TEST_F(DocumentHistory, UpOverSelectAllMovesTheNotesThePhrasePlays)
{
    Install(Phrase(2 * kBar, {Note(0, 256, 60), Note(256, 256, 64), Note(kBar, 256, 127)}));
    Wheel(Toolbar().length, 4, -1); // one bar: the note at G9 is kept past the end
    ASSERT_EQ(kBar, document->Phrase()->definition.length);
    Locked([&] {
        screen->SelectAllNotes();
        document->HandleCommand('mvup');
    });
    EXPECT_EQ(std::vector<int32>({62, 65}), Pitches(Seen()));
    ExpectSeenIsHeard("moved");
}

// Drawn notes played a little early (a timing offset that keeps their place on the grid in
// the next chord) keep that place through a transposition: they sound two semitones higher,
// read in the chord the roll shows them in.
TEST_F(DocumentHistory, ATranspositionKeepsTheGridPlaceOfNotesPlayedEarly)
{
    DrawBars();
    Locked([&] {
        PhraseNoteList& working = document->Phrase()->workingNotes;
        for (PhraseNoteEvent& event : working.events) {
            if (!event.IsFree() && event.position == 2 * kBar) {
                event.position -= 3;
                event.timingOffset = -3;
            }
        }
        document->PhraseChanged(false);
    });
    LayOut();
    Draw();
    const std::vector<Sounding> before = Seen();
    // The roll draws them on the grid, the renderer sends them early: the pitches agree.
    EXPECT_EQ(Pitches(before), Pitches(Heard()));
    Wheel(NoteToolbar().transpose, 2, 1, kModifierControl);
    const std::vector<Sounding> after = Seen();
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); i++)
        EXPECT_EQ(before[i].pitch + 2, after[i].pitch) << Describe(after);
    EXPECT_EQ(Pitches(after), Pitches(Heard()));
}
