// The chords header over a document context in a scripted window: the boxes it makes from the
// progression and where it places them, the edge zones, Alt-click splits and joins, edge
// drags and the notes that follow them, the undo step of a drag, and boxes that are replaced
// while their own press handler runs.
#include "editor/harmony/UIChordsHeaderKV.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "HarmonyTestSupport.h"
#include "TestPlatformWindow.h"
#include "editor/harmony/UIChordController2.h"
#include "editor/harmony/UITimelineView.h"
#include "editor/phrase/PhraseEditorElement2.h"
#include "framework/Context.h"
#include "music/ChordProgression.h"
#include "music/MusicPreferences.h"
#include "phrase/PhraseInstance.h"
#include "plugin/KestrovaContext.h"
#include "tests/editor/DragEnds.h"
#include "tests/plugin/ContextTestViews.h"
#include "ui/core/PBitmap.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UIDrag.h"
#include "ui/core/UIScrollState.h"
#include "ui/widgets/UIString.h"

namespace {

constexpr float kMargin = 78; // the key column (6 x 12 px) plus 6
constexpr float kRow = 16;
constexpr float kTop = 10;
constexpr float kZoom = 32; // pixels per quarter: a chord of 256 ticks is 32 px wide
constexpr int32 kLength = 4096;

// The document's views as far as the header needs them: its regeneration.
class HeaderViews : public KestrovaContextViews {
public:
    void RegenerateChordsHeader() override
    {
        regenerations++;
        if (header != nullptr)
            header->Regenerate();
    }
    UIChordsHeaderKV* header = nullptr;
    int32 regenerations = 0;
};

struct HeaderWindow : HarmonyWindow {
    explicit HeaderWindow(int32 length = kLength)
    {
        scale = DatabaseScale("Major", 0);
        context = new KestrovaContext(&root, nullptr, nullptr);
        context->SetViews(&views);
        PhraseNoteList empty;
        empty.Clear(length);
        context->SetPhrase(empty);
        editor = Place(new PhraseEditorElement2(nullptr, kMainEditorFlags, kEditingModeMain),
                       PRect{0, 100, 800, 300});
        editor->SetHorizontalZoom(kZoom);
        // The view's content: the phrase at the zoom, the key column and 6 pixels.
        view = Place(new UIElement(kLayoutLeaf, "view"), PRect{0, 0, 800, 40});
        view->SetScrollContent(PRect{0, 0, float(length) * kZoom / 256 + kMargin, 40}, false);
        header = new UIChordsHeaderKV(context, kMargin, kRow);
        header->SetPhraseEditor(editor);
        header->SetScale(&scale);
        header->SetScrollView(view);
        view->AddChild(header); // as in the timeline view: the header inside the view
        header->SetFrame(PRect{0, kTop, 800, kTop + kRow});
        views.header = header;
    }
    ~HeaderWindow()
    {
        clock.SetAdvanceOnSleep(true);
        views.header = nullptr;
        context->SetViews(nullptr);
        window.reset(); // the header goes with the tree, before the context
        context->Release();
    }
    // A progression of major chords of these lengths, rooted a fourth apart, shown anew.
    void SetChords(std::initializer_list<int32> lengths)
    {
        ChordProgression& chords = context->Chords();
        chords.Assign(nullptr);
        int32 root = 0;
        for (const int32 length : lengths) {
            BasicChord chord = DatabaseChord("Major", root, &scale);
            chord.fLength = length;
            chords.InsertChord(chord, -1);
            root = (root + 5) % 12;
        }
        header->Regenerate();
        LayOut();
    }
    // The row laid out and drawn once: the boxes take their places.
    void LayOut()
    {
        header->SetFrame(PRect{0, kTop, 800, kTop + kRow});
        header->LayoutNow(800, kRow);
        PBitmap surface(PRect{0, 0, 800, 60});
        surface.clip = PRect{0, 0, 800, 60};
        header->Draw(&surface);
    }
    std::vector<int32> Lengths() const
    {
        std::vector<int32> lengths;
        for (const BasicChord* chord : context->Chords().Chords())
            lengths.push_back(chord->fLength);
        return lengths;
    }
    PRect BoxFrame(int32 index) const { return header->BoxAt(index)->Frame(); }
    // A press at the point, a motion event to each x in turn, then the drag's end (the
    // release at the last point unless given another).
    void Drag(PPoint from, const std::vector<float>& xs,
              const std::function<void(PPoint last)>& end = nullptr)
    {
        SendPress(window.get(), from);
        PPoint at = from;
        for (const float x : xs) {
            at.x = x;
            SendMove(window.get(), at);
        }
        if (end)
            end(at);
        else
            SendRelease(window.get(), at);
        LayOut(); // the end of the drag made new boxes
    }
    PhraseNoteList& Working() { return context->Phrase()->workingNotes; }

    Context root{nullptr, "plugin"};
    HeaderViews views;
    Scale scale;
    KestrovaContext* context = nullptr;
    PhraseEditorElement2* editor = nullptr;
    UIElement* view = nullptr;
    UIChordsHeaderKV* header = nullptr;
};

struct Span {
    int32 position;
    int32 length;
    friend bool operator==(const Span&, const Span&) = default;
};

std::vector<Span> Spans(const PhraseNoteList& notes)
{
    std::vector<Span> spans;
    for (const PhraseNoteEvent& event : notes.events) {
        if (!event.IsFree())
            spans.push_back({event.position, event.length});
    }
    return spans;
}

PhraseNoteList NotesAt(std::initializer_list<Span> spans)
{
    PhraseNoteList list;
    list.Clear(kLength);
    int32 pitch = 60;
    for (const Span& span : spans)
        list.AddEvent(FixedPitchNote(span.position, span.length, pitch++));
    return list;
}

} // namespace

TEST(UIChordsHeaderKVTest, RegenerateFitsTheProgressionToThePhrase)
{
    const struct {
        const char* name;
        std::initializer_list<int32> given;
        std::vector<int32> fitted;
    } cases[] = {
        {"shorter: the last chord is stretched", {1024, 1024}, {1024, 3072}},
        {"longer: the last chord is cut", {1024, 4096}, {1024, 3072}},
        {"chords past the end are dropped", {2048, 2048, 2048}, {2048, 2048}},
        {"exactly the phrase", {1024, 1024, 2048}, {1024, 1024, 2048}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeaderWindow f;
        f.SetChords(c.given);
        EXPECT_EQ(c.fitted, f.Lengths());
        ASSERT_EQ(int32(c.fitted.size()), f.header->CountBoxes());
        for (int32 i = 0; i < f.header->CountBoxes(); i++)
            EXPECT_EQ(i, f.header->BoxAt(i)->Index());
        // The row: a spacer, the label, the boxes' container.
        ASSERT_EQ(3, f.header->CountChildren());
        auto* label = dynamic_cast<UIString*>(f.header->ChildAt(1));
        ASSERT_NE(label, nullptr);
        EXPECT_STREQ("CHORDS:", label->Text().String());
    }
}

TEST(UIChordsHeaderKVTest, BoxesSpanTheirChordsAlongTime)
{
    HeaderWindow f;
    f.SetChords({1024, 512, 2560});
    // 32 px per quarter from the margin on: 128, 64 and 320 px.
    const float left = kMargin;
    const struct {
        float left, right;
    } expected[] = {{left, left + 128}, {left + 128, left + 192}, {left + 192, left + 512}};
    for (int32 i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        const PRect box = f.BoxFrame(i);
        EXPECT_EQ(expected[i].left, box.left);
        EXPECT_EQ(expected[i].right, box.right);
        EXPECT_EQ(kTop, box.top);
        EXPECT_EQ(kTop + kRow, box.bottom);
        // The controller keeps the edge zones free.
        const PRect controller = f.header->BoxAt(i)->Controller()->Frame();
        EXPECT_EQ(box.left + 8, controller.left);
        EXPECT_EQ(box.right - 8, controller.right);
    }

    // Scrolled by 100 pixels, every box moves left by as much.
    f.view->ScrollTo(PPoint{100, 0}, false);
    f.LayOut();
    EXPECT_EQ(left - 100, f.BoxFrame(0).left);
    EXPECT_EQ(left + 512 - 100, f.BoxFrame(2).right);
}

// The layout places the boxes as a draw would, so that a press or a check of the tree between
// a layout and the next draw finds them where they show: boxes made anew, and a scroll.
TEST(UIChordsHeaderKVTest, TheLayoutPlacesTheBoxesBeforeAnyDraw)
{
    HeaderWindow f;
    f.SetChords({1024, 512, 2560});
    const float left = kMargin;
    f.header->Regenerate(); // new boxes, not drawn yet
    f.view->ScrollTo(PPoint{100, 0}, false);
    f.header->LayoutNow(800, kRow);
    EXPECT_EQ(left - 100, f.BoxFrame(0).left);
    EXPECT_EQ(left + 128 - 100, f.BoxFrame(0).right);
    EXPECT_EQ(left + 512 - 100, f.BoxFrame(2).right);
    EXPECT_EQ(kTop + kRow, f.BoxFrame(2).bottom);
}

// A regeneration that finds every box showing its chord where it lies asks for no drawing
// and no layout; one whose chord lasts longer, or whose phrase does, asks for both.
TEST(UIChordsHeaderKVTest, ARegenerationThatChangesNothingAsksForNothing)
{
    struct Case {
        const char* what;
        int32 firstLength;  // the first chord's new length, taken from the second; 0 keeps it
        int32 phraseLength; // 0 keeps it
        bool quiet;
    };
    const Case cases[] = {
        {"nothing changed", 0, 0, true},
        {"a chord lasts longer", 1280, 0, false},
        {"the phrase is longer", 0, kLength + 1024, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeaderWindow f;
        f.SetChords({1024, 512, 2560});
        f.window->DrawWindowCallback();
        ASSERT_FALSE(f.window->IsDirty());
        ASSERT_FALSE(f.window->IsLayoutPending());
        ChordProgression& chords = f.context->Chords();
        if (c.firstLength != 0) {
            chords.ChordAt(1)->fLength = 1536 - c.firstLength;
            chords.ChordAt(0)->fLength = c.firstLength;
        }
        if (c.phraseLength != 0)
            f.context->Phrase()->definition.length = c.phraseLength;
        f.header->Regenerate();
        EXPECT_EQ(!c.quiet, f.window->IsDirty());
        EXPECT_EQ(!c.quiet, f.window->IsLayoutPending());
    }
}

// A box made for a chord added lies nowhere until it is placed (not in the window's
// corner, where the layout that places it would ask for the corner to be drawn again, and a
// press could find it); the layout places it and its controller.
TEST(UIChordsHeaderKVTest, ANewBoxLiesNowhereUntilPlaced)
{
    HeaderWindow f;
    f.SetChords({1024, 512, 2560});
    ChordProgression& chords = f.context->Chords();
    BasicChord second(*chords.ChordAt(0)); // the first chord split in two
    second.fLength = 512;
    second.fStart = 512;
    chords.ChordAt(0)->fLength = 512;
    chords.InsertChord(second, 1);
    f.header->Regenerate();
    ASSERT_EQ(4, f.header->CountBoxes());
    const UIChordBoxKV* made = f.header->BoxAt(1);
    EXPECT_FALSE(made->Frame().IsValid() && made->Frame().Width() > 0);
    EXPECT_EQ(0, made->Controller()->Frame().Width());
    EXPECT_NE(made, f.window->FindElement(PPoint{4, 4}, false, true));
    f.LayOut();
    EXPECT_EQ(kMargin + 64, f.BoxFrame(1).left); // 512 ticks at 32 px a quarter
    EXPECT_EQ(kMargin + 64 + UIChordBoxKV::kEdgeZone, made->Controller()->Frame().left);
}

TEST(UIChordsHeaderKVTest, APhraseOfNoLengthGivesEmptyBoxes)
{
    // The fit divides by the phrase's length: none means no width, not a failure.
    HeaderWindow f(0);
    f.SetChords({1024});
    ASSERT_EQ(1, f.header->CountBoxes());
    EXPECT_EQ(f.BoxFrame(0).left, f.BoxFrame(0).right);
}

TEST(UIChordsHeaderKVTest, EdgeZonesExistOnlyBetweenChords)
{
    HeaderWindow f;
    f.SetChords({1024, 1024, 2048});
    const struct {
        int32 box;
        float dx; // from the box's left edge; negative from its right edge
        bool right, left;
    } cases[] = {
        {0, 2, false, false},                        // the first box has no left edge
        {0, -2, true, false}, {0, -9, false, false}, // the controller's middle
        {1, 2, false, true},  {1, 7.5f, false, true}, {1, 8, false, false}, {1, -8, true, false},
        {2, 2, false, true},  {2, -2, false, false}, // the last box has no right edge
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "box " << c.box << " dx " << c.dx);
        const PRect frame = f.BoxFrame(c.box);
        const PPoint point{c.dx >= 0 ? frame.left + c.dx : frame.right + c.dx, kTop + 4};
        EXPECT_EQ(c.right, f.header->BoxAt(c.box)->InRightEdgeZone(point));
        EXPECT_EQ(c.left, f.header->BoxAt(c.box)->InLeftEdgeZone(point));
    }

    // One chord alone has neither edge.
    f.SetChords({4096});
    const PRect alone = f.BoxFrame(0);
    EXPECT_FALSE(f.header->BoxAt(0)->InLeftEdgeZone(PPoint{alone.left + 1, kTop + 4}));
    EXPECT_FALSE(f.header->BoxAt(0)->InRightEdgeZone(PPoint{alone.right - 1, kTop + 4}));
}

TEST(UIChordsHeaderKVTest, AltClicksSplitAndJoin)
{
    // Alt-clicks at a point of a box; the snap is 64 ticks (8 px at the test's zoom).
    const struct {
        const char* name;
        std::initializer_list<int32> chords;
        int32 box;
        float dx; // from the box's left edge; negative from the right
        bool alt;
        std::vector<int32> lengths;
    } cases[] = {
        {"inside splits at the snapped tick", {1024, 3072}, 1, 33, true, {1024, 256, 2816}},
        {"one chord alone splits", {4096}, 0, 130, true, {1024, 3072}},
        {"without Alt nothing", {1024, 3072}, 1, 33, false, {1024, 3072}},
        {"on the right edge joins the next", {1024, 1024, 2048}, 0, -2, true, {2048, 2048}},
        {"on the left edge joins the previous", {1024, 1024, 2048}, 1, 2, true, {2048, 2048}},
        {"onto the first chord's start: nothing", {1024, 3072}, 0, 1, true, {1024, 3072}},
        {"onto the last chord's end: nothing", {1024, 3072}, 1, -3, true, {1024, 3072}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeaderWindow f;
        f.SetChords(c.chords);
        const PRect frame = f.BoxFrame(c.box);
        const PPoint point{c.dx >= 0 ? frame.left + c.dx : frame.right + c.dx, kTop + 4};
        HeldKeys keys(c.alt ? kModifierAlt : 0);
        f.Click(point, 1, 1, c.alt ? kModifierAlt : 0);
        EXPECT_EQ(c.lengths, f.Lengths());
        EXPECT_EQ(int32(c.lengths.size()), f.header->CountBoxes());
        EXPECT_EQ(0, f.header->CountRetired());
    }
}

TEST(UIChordsHeaderKVTest, AnAltPressOnTheChordControllerSplitsItsBox)
{
    // The controller covers the box but its edge zones. A press whose event carries Alt while
    // the keyboard read shows none (Alt pressed a moment before the button) still splits; a
    // press without Alt stays the controller's.
    for (const bool alt : {true, false}) {
        SCOPED_TRACE(alt ? "Alt" : "no Alt");
        HeaderWindow f;
        f.SetChords({1024, 3072});
        const PRect frame = f.BoxFrame(1);
        const PPoint point{frame.left + 33, kTop + 4};
        ASSERT_TRUE(f.header->BoxAt(1)->Controller()->Frame().Contains(point));
        HeldKeys keys(0);
        f.Click(point, 1, 1, alt ? kModifierAlt : 0);
        const std::vector<int32> lengths =
            alt ? std::vector<int32>{1024, 256, 2816} : std::vector<int32>{1024, 3072};
        EXPECT_EQ(lengths, f.Lengths());
        EXPECT_EQ(0, f.header->CountRetired());
    }
}

TEST(UIChordsHeaderKVTest, AltClickAtAPointSnappingOntoTheStartJoinsThePrevious)
{
    // Just past the edge zone, 8.5 px in, is 68 ticks past the start at 32 px a quarter: it
    // snaps to 64, inside, and splits. At 128 px a quarter, 12 px in is 24 ticks: that snaps
    // onto the start itself and joins with the previous chord.
    HeaderWindow f;
    f.SetChords({1024, 1024, 2048});
    const PRect second = f.BoxFrame(1);
    HeldKeys keys(kModifierAlt);
    f.Click(PPoint{second.left + 8.5f, kTop + 4}, 1, 1, kModifierAlt);
    EXPECT_EQ((std::vector<int32>{1024, 64, 960, 2048}), f.Lengths());
    f.SetChords({1024, 1024, 2048});
    f.editor->SetHorizontalZoom(4 * kZoom);
    const PRect wide = f.BoxFrame(1);
    f.Click(PPoint{wide.left + 12, kTop + 4}, 1, 1, kModifierAlt);
    EXPECT_EQ((std::vector<int32>{2048, 2048}), f.Lengths());
}

TEST(UIChordsHeaderKVTest, AnEdgeDragStopsAtBothEndsOfTheTwoChords)
{
    const struct {
        const char* name;
        std::vector<float> xs; // from the first box's left edge
        std::vector<int32> lengths;
    } cases[] = {
        {"to the middle", {64}, {512, 1536, 2048}},
        {"fully left leaves an empty chord", {0, -40}, {0, 2048, 2048}},
        {"fully right leaves an empty next chord", {256, 400}, {2048, 0, 2048}},
        {"back to where it began", {100, 128}, {1024, 1024, 2048}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeaderWindow f;
        f.SetChords({1024, 1024, 2048});
        const PRect first = f.BoxFrame(0);
        std::vector<float> xs;
        for (const float x : c.xs)
            xs.push_back(first.left + x);
        f.Drag(PPoint{first.right - 2, kTop + 4}, xs);
        EXPECT_EQ(c.lengths, f.Lengths());
        // The end of the drag regenerated the row.
        EXPECT_EQ(3, f.header->CountBoxes());
    }
}

TEST(UIChordsHeaderKVTest, NotesFollowTheMovedBoundary)
{
    // The boundary at 1024 moves to 512 (left) or 1536 (right). Notes wholly between the two
    // places go; a note from before that ends between them (either end counts) ends at the
    // new place; one that starts between them and ends after both starts there.
    const struct {
        const char* name;
        int32 to;
        Span before;
        std::vector<Span> after;
    } cases[] = {
        {"left: wholly between goes", 512, {600, 200}, {}},
        {"left: starts at the new place, ends between", 512, {512, 288}, {}},
        {"left: ends between", 512, {256, 444}, {{256, 256}}},
        {"left: ends at the old place", 512, {256, 768}, {{256, 256}}},
        {"left: starts between, ends after", 512, {700, 800}, {{512, 988}}},
        {"left: starts at the old place", 512, {1024, 476}, {{512, 988}}},
        {"left: spans both", 512, {0, 2000}, {{0, 2000}}},
        {"left: ends at the new place", 512, {256, 256}, {{256, 256}}},
        {"left: after both", 512, {2048, 256}, {{2048, 256}}},
        {"right: wholly between goes", 1536, {1100, 300}, {}},
        {"right: ends between", 1536, {800, 400}, {{800, 736}}},
        {"right: ends at the old place", 1536, {800, 224}, {{800, 736}}},
        {"right: starts between, ends after", 1536, {1200, 800}, {{1536, 464}}},
        {"right: starts at the old place", 1536, {1024, 976}, {{1536, 464}}},
        {"right: starts at the new place", 1536, {1536, 464}, {{1536, 464}}},
        {"right: spans both", 1536, {512, 2048}, {{512, 2048}}},
        {"right: before both", 1536, {0, 512}, {{0, 512}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeaderWindow f;
        f.SetChords({1024, 3072});
        f.context->SetPhrase(NotesAt({c.before}));
        f.header->EditBegins(1024);
        f.header->EdgeMoved(c.to);
        EXPECT_EQ(c.after, Spans(f.Working()));
        EXPECT_EQ(c.to, f.header->chordEdgeTick);
    }
}

TEST(UIChordsHeaderKVTest, AnEdgeDragIsOneUndoStepAndDraggingBackRestoresTheNotes)
{
    HeaderWindow f;
    const PhraseNoteList notes = NotesAt({{0, 256}, {640, 256}, {1024, 512}, {2048, 512}});
    f.context->SetPhrase(notes);
    f.SetChords({1024, 3072});
    const std::vector<Span> before = Spans(f.Working());
    const int32 entries = f.context->History().Count();

    // Out to 512 (the note at 640 lies between: it goes), then back to the start.
    const PRect first = f.BoxFrame(0);
    f.Drag(PPoint{first.right - 2, kTop + 4}, {first.left + 64, first.left + 128});
    EXPECT_EQ(before, Spans(f.Working()));
    EXPECT_EQ(entries + 1, f.context->History().Count());

    // A drag that keeps its end: the note between is gone, and one undo brings it back.
    const PRect again = f.BoxFrame(0);
    f.Drag(PPoint{again.right - 2, kTop + 4}, {again.left + 96, again.left + 64});
    EXPECT_EQ((std::vector<Span>{{0, 256}, {512, 1024}, {2048, 512}}), Spans(f.Working()));
    EXPECT_EQ(entries + 2, f.context->History().Count());
    f.context->Undo();
    EXPECT_EQ(before, Spans(f.Working()));
}

// The edge's drag as the window's events drive it: the press returns with the pointer held,
// every motion moves the boundary, the boxes and the notes before the next event comes (the
// row is not made anew on a step), and whatever ends the drag keeps its last step and closes
// it as one undo step, the row made anew. Nothing follows the pointer afterwards.
TEST(UIChordsHeaderKVTest, EveryEndOfAnEdgeDragKeepsItsLastStepAsOneUndoStep)
{
    for (const DragEndCase& e : DragEnds()) {
        SCOPED_TRACE(e.name);
        HeaderWindow f;
        f.context->SetPhrase(NotesAt({{0, 256}, {640, 256}, {1024, 512}}));
        f.SetChords({1024, 3072});
        const int32 entries = f.context->History().Count();
        const int32 regenerations = f.views.regenerations;
        const PRect first = f.BoxFrame(0);
        SendPress(f.window.get(), PPoint{first.right - 2, kTop + 4});
        ASSERT_TRUE(f.window->HasPointerCapture());
        // 8 ticks a pixel: 96 pixels are 768 ticks, 64 are 512.
        SendMove(f.window.get(), PPoint{first.left + 96, kTop + 4});
        EXPECT_EQ((std::vector<int32>{768, 3328}), f.Lengths());
        EXPECT_EQ(96, f.header->BoxAt(0)->Frame().Width());
        EXPECT_EQ((std::vector<Span>{{0, 256}, {640, 128}, {768, 768}}), Spans(f.Working()));
        SendMove(f.window.get(), PPoint{first.left + 64, kTop + 4});
        EXPECT_EQ((std::vector<int32>{512, 3584}), f.Lengths());
        EXPECT_EQ(64, f.header->BoxAt(0)->Frame().Width());
        EXPECT_EQ(regenerations, f.views.regenerations);
        EXPECT_EQ(entries, f.context->History().Count());

        e.end(f.window.get(), PPoint{first.left + 64, kTop + 4});
        EXPECT_FALSE(f.window->HasPointerCapture());
        f.LayOut();
        EXPECT_EQ((std::vector<int32>{512, 3584}), f.Lengths());
        EXPECT_EQ((std::vector<Span>{{0, 256}, {512, 1024}}), Spans(f.Working()));
        EXPECT_EQ(entries + 1, f.context->History().Count());
        EXPECT_GT(f.views.regenerations, regenerations);
        SendMove(f.window.get(), PPoint{first.left + 200, kTop + 4});
        EXPECT_EQ((std::vector<int32>{512, 3584}), f.Lengths());
        SendRelease(f.window.get(), PPoint{first.left + 200, kTop + 4});
        f.window->NoteNativeWindowShown(true);
    }
}

// Between two motions a command may change the chords under the drag: one that makes the row
// anew takes the pressed box away (and its drag with it); one that leaves the boxes finds the
// next step refusing chords that are no longer the ones it moved. Neither touches them.
TEST(UIChordsHeaderKVTest, AnEdgeDragLetsGoOfChordsChangedBetweenTwoMotions)
{
    for (const bool rowMadeAnew : {true, false}) {
        SCOPED_TRACE(rowMadeAnew ? "the row made anew" : "the boxes kept");
        HeaderWindow f;
        f.SetChords({1024, 3072});
        const PRect first = f.BoxFrame(0);
        SendPress(f.window.get(), PPoint{first.right - 2, kTop + 4});
        SendMove(f.window.get(), PPoint{first.left + 96, kTop + 4});
        ASSERT_TRUE(f.window->HasPointerCapture());
        if (rowMadeAnew) {
            f.SetChords({2048, 2048});
        } else {
            ChordProgression& chords = f.context->Chords();
            chords.ChordAt(0)->fLength = 1536;
            chords.ChordAt(1)->fLength = 2560;
        }
        SendMove(f.window.get(), PPoint{first.left + 64, kTop + 4});
        EXPECT_FALSE(f.window->HasPointerCapture());
        EXPECT_EQ(rowMadeAnew ? (std::vector<int32>{2048, 2048}) : (std::vector<int32>{1536, 2560}),
                  f.Lengths());
        SendRelease(f.window.get(), PPoint{first.left + 64, kTop + 4});
    }
}

TEST(UIChordsHeaderKVTest, BoxesReplacedDuringTheirOwnHandlerLiveUntilItReturns)
{
    HeaderWindow f;
    f.SetChords({1024, 3072});
    UIChordBoxKV* pressed = f.header->BoxAt(1);
    {
        UIChordsHeaderKV::HandlerScope scope(f.header);
        f.header->Regenerate();
        EXPECT_EQ(1, f.header->CountRetired());
        EXPECT_NE(pressed, f.header->BoxAt(1));
        EXPECT_EQ(1, pressed->Index()); // still there to return from
        EXPECT_EQ(nullptr, pressed->Window());
    }
    EXPECT_EQ(0, f.header->CountRetired());

    // The real road: a split from a box's press regenerates the row from inside the press.
    const int32 before = f.views.regenerations;
    f.LayOut();
    HeldKeys keys(kModifierAlt);
    f.Click(PPoint{f.BoxFrame(1).left + 64, kTop + 4}, 1, 1, kModifierAlt);
    EXPECT_EQ(before + 1, f.views.regenerations);
    EXPECT_EQ(3, f.header->CountBoxes());
    EXPECT_EQ(0, f.header->CountRetired());
    EXPECT_EQ(nullptr, f.window->PressedElement());
}

TEST(UIChordsHeaderKVTest, AnEditedChordKeepsItsPlaceAndTakesTheDefaultOctave)
{
    HeaderWindow f;
    f.SetChords({1024, 3072});
    BasicChord minor = DatabaseChord("Minor", 9, &f.scale);
    minor.fOctave = 4;
    minor.fStart = 77;
    minor.fLength = 99;
    f.header->BoxAt(1)->Controller()->SetChord(&minor, true);
    const BasicChord* edited = f.context->Chords().ChordAt(1);
    EXPECT_STREQ("Minor", edited->fName.String());
    EXPECT_EQ(9, edited->fRoot);
    EXPECT_EQ(-1, edited->fOctave);
    EXPECT_EQ(1024, edited->fStart);
    EXPECT_EQ(3072, edited->fLength);
    EXPECT_STREQ("Major", f.context->Chords().ChordAt(0)->fName.String());
}

TEST(UIChordsHeaderKVTest, OddBoxesAreLighterAndTheLabelStartStaysUnpainted)
{
    HeaderWindow f;
    f.SetChords({1024, 3072});
    const uint32 background = UIColorManager::Resolve(0xF00000, 0xFF303030);
    auto red = [](uint32 c) { return int32((c >> 16) & 0xFF); };
    const uint32 even = UIChordBoxKV::FillColor(0, background);
    const uint32 odd = UIChordBoxKV::FillColor(1, background);
    // A mix with white by 16/256 and by 32/256.
    EXPECT_EQ((red(background) * 240 + 4080) >> 8, red(even));
    EXPECT_EQ((red(background) * 224 + 8160) >> 8, red(odd));
    EXPECT_GT(red(odd), red(even));

    // A box reaching under the label paints nothing in the row's first 70 pixels.
    UIChordBoxKV* box = f.header->BoxAt(0);
    box->SetFrame(PRect{20, kTop, 200, kTop + kRow});
    PBitmap surface(PRect{0, 0, 300, 40});
    surface.clip = PRect{0, 0, 300, 40};
    box->Draw(&surface);
    EXPECT_EQ(0u, surface.PixelAt(69, int32(kTop) + 2));
    EXPECT_EQ(even, surface.PixelAt(70, int32(kTop) + 2));
    const uint32 bottom = surface.PixelAt(100, int32(kTop + kRow) - 1);
    EXPECT_EQ((red(even) * 192) >> 8, red(bottom));
}

TEST(UIChordsHeaderKVTest, TheScrollBarZoomKeepsTheVisibleStartOrEnd)
{
    // A view 600 px wide with a 72 px key column over eight bars at 64 px a quarter, scrolled
    // to 300 px: ticks 1200 .. 7776 / 3 show.
    constexpr float kKeys = 72;
    const struct {
        const char* name;
        int32 mode;
        float extent, ratio;
        int32 maximum;
        float zoom;         // pixels per quarter afterwards
        double keptQuarter; // the quarter at the view's start (mode 0) or end (mode 1)
    } cases[] = {
        {"the far end keeps the start", 0, 1078, 0, 1024, 31.25f, 300.0 / 64},
        {"the near end keeps the end", 1, 4174, 0, 1024, 128, (300.0 + 528 - 6) / 64},
        {"zoomed out, the end cannot stay: the start is 0", 1, 1078, 0, 1024, 31.25f, -1},
        {"never above 1024", 0, 1e7f, 0, 1024, 1024, 300.0 / 64},
        {"never above the editor's maximum", 0, 1e7f, 0, 800, 800, 300.0 / 64},
        {"never below 1", 1, 10, 0, 1024, 1, -1},
        {"a double click fits and scrolls by the ratio", 2, 1078, 0, 1024, 31.25f, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HarmonyWindow f;
        auto* view = f.Place(new UITimelineView, PRect{0, 0, 600, 200});
        auto* editor = new PhraseEditorElement2(nullptr, kMainEditorFlags, kEditingModeMain);
        view->AddChild(editor);
        editor->SetFrame(PRect{0, 40, 600, 200});
        view->SetEditor(editor);
        view->SetKeyColumnWidth(kKeys);
        editor->SetKeyColumnWidth(kKeys);
        editor->SetMaximumZoom(c.maximum);
        editor->SetTickRange(0, 8192);
        editor->SetHorizontalZoom(64);
        view->LayOutContent();
        view->ScrollHorizontallyTo(300);
        ASSERT_FLOAT_EQ(300, view->HorizontalScroll());
        ZoomFromScrollbar(c.extent, c.ratio, view, c.mode);
        EXPECT_FLOAT_EQ(c.zoom, editor->Zoom());
        const double start = double(view->HorizontalScroll()) / editor->Zoom();
        const double end = double(view->HorizontalScroll() + 600 - kKeys - 6) / editor->Zoom();
        if (c.keptQuarter >= 0) {
            EXPECT_NEAR(c.keptQuarter, c.mode == 0 ? start : end, 1.0 / editor->Zoom());
        }
        if (c.keptQuarter < 0) {
            EXPECT_FLOAT_EQ(0, view->HorizontalScroll()); // never before the start
        }
    }
    // A range of no length has no zoom to fit: nothing changes.
    HarmonyWindow f;
    auto* view = f.Place(new UITimelineView, PRect{0, 0, 600, 200});
    auto* editor = new PhraseEditorElement2(nullptr, kMainEditorFlags, kEditingModeMain);
    view->AddChild(editor);
    view->SetEditor(editor);
    editor->SetTickRange(512, 512);
    editor->SetHorizontalZoom(64);
    ZoomFromScrollbar(1078, 0, view, 0);
    EXPECT_FLOAT_EQ(64, editor->Zoom());
}

namespace {

// A frame's edges, left, top, right and bottom.
using Edges = std::array<float, 4>;

Edges EdgesOf(const PRect& r)
{
    return {r.left, r.top, r.right, r.bottom};
}

// What a header shows and holds after a layout and a draw, in a form two headers compare by.
struct BoxRecord {
    int32 index;
    Edges frame, controllerFrame;
    std::string root, name, chordName;
    int32 chordRoot, start, length, octave;
    float preferredWidth;
    bool inOrder; // the container's child at the box's place is the box
    friend bool operator==(const BoxRecord&, const BoxRecord&) = default;
};

std::ostream& operator<<(std::ostream& out, const Edges& e)
{
    return out << "{" << e[0] << ", " << e[1] << ", " << e[2] << ", " << e[3] << "}";
}

std::ostream& operator<<(std::ostream& out, const BoxRecord& b)
{
    return out << "box " << b.index << " " << b.frame << " " << b.controllerFrame << " '" << b.root
               << "' '" << b.name << "' " << b.chordName << " root " << b.chordRoot << " at "
               << b.start << "+" << b.length << " octave " << b.octave << " width "
               << b.preferredWidth << (b.inOrder ? "" : " out of order");
}

struct HeaderRecord {
    std::vector<Edges> rowFrames; // the spacer, the label and the container
    std::string label;
    std::vector<BoxRecord> boxes;
    friend bool operator==(const HeaderRecord&, const HeaderRecord&) = default;
};

HeaderRecord RecordOf(UIChordsHeaderKV* header)
{
    HeaderRecord record;
    for (int32 i = 0; i < header->CountChildren(); i++)
        record.rowFrames.push_back(EdgesOf(header->ChildAt(i)->Frame()));
    if (auto* label = dynamic_cast<UIString*>(header->ChildAt(1)))
        record.label = label->Text().String();
    const UIElement* container = header->CountChildren() > 2 ? header->ChildAt(2) : nullptr;
    for (int32 i = 0; i < header->CountBoxes(); i++) {
        const UIChordBoxKV* box = header->BoxAt(i);
        const UIChordController2* controller = box->Controller();
        const BasicChord& chord = controller->GetChord();
        record.boxes.push_back({box->Index(), EdgesOf(box->Frame()), EdgesOf(controller->Frame()),
                                controller->RootText().String(), controller->NameText().String(),
                                chord.fName.String(), chord.fRoot, chord.fStart, chord.fLength,
                                chord.fOctave, controller->PreferredWidth(),
                                container != nullptr && container->ChildAt(i) == box});
    }
    return record;
}

// The record with the chords' own fields blanked: what the header shows of them.
HeaderRecord ShownOf(HeaderRecord record)
{
    for (BoxRecord& box : record.boxes) {
        box.chordName.clear();
        box.chordRoot = box.start = box.length = box.octave = 0;
    }
    return record;
}

// The header kept up to date step by step beside one made from scratch for the same document,
// in the same view.
testing::AssertionResult SameAsFromScratch(HeaderWindow& f)
{
    auto* fresh = new UIChordsHeaderKV(f.context, kMargin, kRow);
    fresh->SetPhraseEditor(f.editor);
    fresh->SetScale(&f.scale);
    fresh->SetScrollView(f.view);
    f.view->AddChild(fresh);
    fresh->Regenerate();
    f.LayOut();
    fresh->SetFrame(PRect{0, kTop, 800, kTop + kRow});
    fresh->LayoutNow(800, kRow);
    PBitmap surface(PRect{0, 0, 800, 60});
    surface.clip = PRect{0, 0, 800, 60};
    fresh->Draw(&surface);
    const HeaderRecord kept = RecordOf(f.header);
    const HeaderRecord made = RecordOf(fresh);
    f.view->RemoveChild(fresh);
    delete fresh;
    if (kept == made)
        return testing::AssertionSuccess();
    auto failure = testing::AssertionFailure();
    failure << "kept " << kept.boxes.size() << " boxes, from scratch " << made.boxes.size();
    if (kept.label != made.label)
        failure << "; label '" << kept.label << "' against '" << made.label << "'";
    if (kept.rowFrames != made.rowFrames)
        failure << "; the row's children differ";
    for (size_t i = 0; i < std::max(kept.boxes.size(), made.boxes.size()); i++) {
        if (i < kept.boxes.size() && i < made.boxes.size() && kept.boxes[i] == made.boxes[i])
            continue;
        failure << "\n  first difference at box " << i;
        if (i < kept.boxes.size())
            failure << "\n  kept:         " << kept.boxes[i];
        if (i < made.boxes.size())
            failure << "\n  from scratch: " << made.boxes[i];
        break;
    }
    return failure;
}

// Each box's texts and their widths as a controller of its own makes them for its chord.
testing::AssertionResult TextsAsMeasured(UIChordsHeaderKV* header, const Scale* scale)
{
    for (int32 i = 0; i < header->CountBoxes(); i++) {
        const UIChordController2* shown = header->BoxAt(i)->Controller();
        UIChordController2 own(shown->Options());
        own.SetExternalScale(scale);
        own.SetChord(&shown->GetChord(), false);
        own.ComputePreferredSize();
        if (own.RootText() != shown->RootText() || own.NameText() != shown->NameText() ||
            own.PreferredWidth() != shown->PreferredWidth()) {
            return testing::AssertionFailure()
                   << "box " << i << " shows '" << shown->RootText().String() << "' '"
                   << shown->NameText().String() << "' width " << shown->PreferredWidth()
                   << ", its own controller '" << own.RootText().String() << "' '"
                   << own.NameText().String() << "' width " << own.PreferredWidth();
        }
    }
    return testing::AssertionSuccess();
}

} // namespace

// Seeded random edits of a phrase and its chords, each followed by the header's regeneration
// on the road the document takes: after every step the header equals one built from scratch,
// and a step that asked for no drawing nor layout left it showing what it showed.
TEST(UIChordsHeaderKVTest, RegenerationKeepsTheHeaderAsIfBuiltAnew)
{
    constexpr int32 kBars = 16;
    constexpr int32 kSteps = 60;
    const char* const kChordTypes[] = {"Major", "Minor"};
    int32 quietSteps = 0;
    for (const uint32 seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        HeaderWindow f(kBars * 1024);
        std::mt19937 random(seed);
        auto pick = [&](int32 low, int32 high) {
            return std::uniform_int_distribution<int32>(low, high)(random);
        };
        // A note a beat, so that the detection finds chords along the whole phrase.
        PhraseNoteList notes;
        notes.Clear(kBars * 1024);
        for (int32 beat = 0; beat < kBars * 4; beat++)
            notes.AddEvent(FixedPitchNote(beat * 256, 256, 48 + pick(0, 24)));
        f.context->SetPhrase(notes);
        f.LayOut();
        ASSERT_TRUE(SameAsFromScratch(f)) << "seed " << seed << " before the first step";
        for (int32 step = 0; step < kSteps; step++) {
            // The window drawn: a step that asks for no drawing nor layout must show as before.
            f.window->DrawWindowCallback();
            const HeaderRecord before = ShownOf(RecordOf(f.header));
            ChordProgression& chords = f.context->Chords();
            PhraseNoteList& working = f.Working();
            const int32 action = pick(0, 9);
            std::string what;
            switch (action) {
            case 0: { // a note added
                const int32 at = pick(0, kBars * 16 - 1) * 64;
                working.AddEvent(FixedPitchNote(at, 64 * pick(1, 8), 40 + pick(0, 40)));
                f.context->PhraseChanged();
                what = "note added";
                break;
            }
            case 1:
            case 2: { // a note resized
                const int32 count = working.events.Count();
                if (count > 0) {
                    PhraseNoteEvent& event = working.events[pick(0, count - 1)];
                    if (!event.IsFree())
                        event.length = 32 * pick(1, 32);
                }
                f.context->PhraseChanged();
                what = "note resized";
                break;
            }
            case 3: // the notes quantized
                f.context->quantize_division = pick(0, 3);
                f.context->quantize_amount = 1.0f;
                f.context->QuantizeNotes();
                what = "quantized";
                break;
            case 4: { // a chord chosen in its box
                if (f.header->CountBoxes() > 0) {
                    const int32 box = pick(0, f.header->CountBoxes() - 1);
                    const BasicChord chord =
                        DatabaseChord(kChordTypes[pick(0, 1)], pick(0, 11), &f.scale);
                    f.header->BoxAt(box)->Controller()->SetChord(&chord, true);
                }
                f.header->Regenerate();
                what = "chord chosen";
                break;
            }
            case 5: { // a chord split in two or joined with the next in the progression
                const int32 count = chords.CountChords();
                const int32 index = pick(0, std::max(0, count - 1));
                BasicChord* chord = count > 0 ? chords.ChordAt(index) : nullptr;
                if (chord != nullptr && chord->fLength >= 128 && pick(0, 1) == 0) {
                    BasicChord second(*chord);
                    second.fLength = chord->fLength / 2;
                    chord->fLength -= second.fLength;
                    second.fStart = chord->fStart + chord->fLength;
                    chords.InsertChord(second, index + 1);
                } else if (chord != nullptr && index + 1 < count) {
                    chord->fLength += chords.ChordAt(index + 1)->fLength;
                    chords.Chords().RemoveItemAt(index + 1); // deletes it
                }
                f.header->Regenerate();
                what = "chords split or joined";
                break;
            }
            case 6: { // another chord in place of one
                const int32 count = chords.CountChords();
                if (count > 0) {
                    BasicChord* chord = chords.ChordAt(pick(0, count - 1));
                    const BasicChord other =
                        DatabaseChord(kChordTypes[pick(0, 1)], pick(0, 11), &f.scale);
                    chord->CopyDefinition(other);
                }
                f.header->Regenerate();
                what = "chord replaced";
                break;
            }
            case 7: // the accidentals' glyphs switched
                SetUseUTF8ForSharpFlat(GetUseUTF8ForSharpFlat() != 0 ? 0 : 1);
                f.header->Regenerate();
                what = "glyphs switched";
                break;
            case 8: // short or full chord names
                f.context->me_short_chord_names = f.context->me_short_chord_names != 0 ? 0 : 1;
                f.header->Regenerate();
                what = "names switched";
                break;
            default: { // the pointer rests on a box, or leaves the row, then a regeneration
                if (f.header->CountBoxes() > 0 && pick(0, 1) == 0) {
                    const PRect box = f.BoxFrame(pick(0, f.header->CountBoxes() - 1));
                    f.Hover(PPoint{std::floor((box.left + box.right) / 2), kTop + 4});
                } else {
                    f.Hover(PPoint{400, 200});
                }
                f.header->Regenerate();
                what = "hover";
                break;
            }
            }
            const bool quiet = !f.window->IsDirty() && !f.window->IsLayoutPending();
            quietSteps += quiet ? 1 : 0;
            f.LayOut();
            ASSERT_TRUE(!quiet || before == ShownOf(RecordOf(f.header)))
                << "seed " << seed << " step " << step << " (" << what << ") drew nothing";
            ASSERT_TRUE(SameAsFromScratch(f))
                << "seed " << seed << " step " << step << " (" << what << ")";
            ASSERT_TRUE(TextsAsMeasured(f.header, &f.scale))
                << "seed " << seed << " step " << step << " (" << what << ")";
            ASSERT_EQ(0, f.header->CountRetired()) << "seed " << seed << " step " << step;
        }
    }
    EXPECT_GT(quietSteps, 0); // the road that draws nothing was taken
}
