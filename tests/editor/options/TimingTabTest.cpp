// The Timing tab: a beat dragged in its editor moves the notes with it and is one undo step,
// an edit that ends where it began changes no note but is still a step, a preset in another
// meter reaches the main screen's meter, and the document's meter reaches the editor.
#include <cmath>

#include "OptionTabsFixture.h"

#include "editor/harmony/UITimingEditor.h"
#include "framework/PBuffer.h"
#include "framework/Status.h"

using namespace option_tabs_test;

namespace {

// One note on each beat of a 4/4 bar, and one half-way into beat 3.
PhraseNoteList OnTheBeats()
{
    return Notes(1024, {Note(0, 256, 60), Note(256, 256, 62), Note(512, 128, 64),
                        Note(640, 128, 65), Note(768, 256, 67)});
}

UITimingEditor* EditorIn(UIElement* panel)
{
    const std::vector<UITimingEditor*> all = AllIn<UITimingEditor>(panel);
    return all.empty() ? nullptr : all.front();
}

// The Timing tab over the beat notes, laid out in the test window.
class TimingTabTest : public OptionTabsTest {
protected:
    UITimingEditor* ShowTab()
    {
        Install(OnTheBeats());
        return EditorIn(Show(tabs->CreateKestrovaTimingOptions()));
    }
};

// Where the handle of `beat` lies.
PPoint Handle(const UITimingEditor* editor, int32 beat)
{
    const PRect row = editor->RowRect(beat);
    return PPoint{editor->TickToX(editor->Timing().positions[beat]), (row.top + row.bottom) / 2};
}

} // namespace

TEST_F(TimingTabTest, ADraggedBeatTakesItsNotesAlongAsOneUndoStep)
{
    UITimingEditor* editor = ShowTab();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(tabs->TimingEditor(), editor);
    const int32 steps = HistoryCount();

    // Beat 3 (tick 512) a sixteenth later, in two moves. The pointer's events give whole pixels:
    // each move goes to the first pixel at or past its place.
    const PPoint from = Handle(editor, 2);
    const float quarter = editor->PixelsPerQuarter();
    Drag(from, {PPoint{std::ceil(from.x + quarter / 8), from.y},
                PPoint{std::ceil(from.x + quarter / 4), from.y}});

    const BeatTiming& timing = editor->Timing();
    EXPECT_GT(timing.positions[2], 512);
    EXPECT_EQ(context->GetBeatTiming().positions[2], timing.positions[2]);
    const std::vector<std::string> moved = Timing(Working());
    ASSERT_EQ(moved.size(), 5u);
    // The notes of beats 1 and 4 stay; the note of beat 2 ends where beat 3 went, the note on
    // beat 3 starts there and ends where its half-beat went, and the note after it ends at
    // beat 4.
    EXPECT_EQ(moved[0], "0:256");
    EXPECT_EQ(moved[1], "256:" + std::to_string(timing.positions[2] - 256));
    EXPECT_EQ(moved[2].substr(0, moved[2].find(':')), std::to_string(timing.positions[2]));
    EXPECT_EQ(moved[4], "768:256");
    const int32 halfBeat = timing.WarpTick(640);
    EXPECT_EQ(moved[2], std::to_string(timing.positions[2]) + ":" +
                            std::to_string(halfBeat - timing.positions[2]));
    EXPECT_EQ(moved[3], std::to_string(halfBeat) + ":" + std::to_string(768 - halfBeat));
    EXPECT_EQ(HistoryCount(), steps + 1);
    EXPECT_EQ(context->LastOperation(), KestrovaContext::kTimingEditOperation);

    // Dragged back: from the notes as they were at the start of this drag.
    const PPoint back = Handle(editor, 2);
    Drag(back, {PPoint{from.x, from.y}});
    EXPECT_EQ(editor->Timing().positions[2], 512);
    EXPECT_EQ(Timing(Working()), Timing(OnTheBeats()));
    EXPECT_EQ(HistoryCount(), steps + 2);
}

TEST_F(TimingTabTest, AnEditEndingWhereItBeganChangesNoNoteAndIsNoStep)
{
    UITimingEditor* editor = ShowTab();
    ASSERT_NE(editor, nullptr);
    const int32 steps = HistoryCount();
    const PPoint from = Handle(editor, 1);
    Drag(from, {PPoint{from.x + 30, from.y}, from});
    EXPECT_EQ(Timing(Working()), Timing(OnTheBeats()));
    EXPECT_EQ(HistoryCount(), steps); // an undo step would change nothing
}

TEST_F(TimingTabTest, TheMeterOfAPresetReachesTheMainScreenAndTheDocumentsReachesTheEditor)
{
    UITimingEditor* editor = ShowTab();
    ASSERT_NE(editor, nullptr);

    // A 3/4 preset: 'Tmng', version 1, the signature word, four positions.
    PBuffer preset;
    preset.AddUInt32('Tmng'); // the bytes "gnmT"
    preset.AddInt16(1);
    preset.AddInt32(3 | 4 << 8 | 0x01000000);
    for (const int32 position : {0, 300, 512, 768})
        preset.AddInt32(position);
    preset.SetPosition(0);
    ASSERT_EQ(editor->ApplyPreset(preset), kOK);
    ASSERT_FALSE(views.signatures.empty());
    EXPECT_EQ(views.signatures.back(), Signature(3, 4));
    EXPECT_EQ(context->GetBeatTiming().signature, Signature(3, 4));
    EXPECT_EQ(context->GetBeatTiming().positions[1], 300);

    // The document's own change of meter: the editor shows even beats of it.
    tabs->DocumentSignatureChanged(Signature(6, 8));
    EXPECT_EQ(editor->Timing().signature, Signature(6, 8));
    EXPECT_EQ(editor->BeatCount(), 6);
    EXPECT_EQ(editor->Timing().positions[1], 128);

    // The editor of a deleted panel is no longer reached.
    window->SetRootElement(nullptr, true, false);
    EXPECT_EQ(tabs->TimingEditor(), nullptr);
    tabs->DocumentSignatureChanged(Signature(4, 4));
}
