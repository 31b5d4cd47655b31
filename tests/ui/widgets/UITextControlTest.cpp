// Text fields: the box beside or below the label, the hint, edits through the scripted
// in-place editor (accepted, cancelled, handed from one field to another) and the reports.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "WidgetTestSupport.h"
#include "framework/PMessage.h"
#include "ui/core/PBitmap.h"
#include "ui/core/PRichText.h"
#include "ui/widgets/UITextControl.h"

namespace {

// Keeps the reports instead of posting them.
class RecordingField : public UITextControl {
public:
    RecordingField(const char* label, uint32 style) : UITextControl(label, style) {}
    // Replaces the sending of the report, so a test sees each one in order and no target is
    // needed.
    void Invoke(PMessage* report) override { enterPressed.push_back(report->GetBool("enterpressed")); }
    std::vector<bool> enterPressed;
};

// A window with fields on its root. AddField sets a field's size before its position, and Press
// aims at the box, so a field has to come from AddField or be sized some other way before it is
// pressed.
struct FieldFixture : WidgetWindowFixture {
    RecordingField* AddField(const char* label, PRect frame, uint32 style = 0xE3)
    {
        auto* field = new RecordingField(label, style);
        AddToRoot(field);
        field->ResizeTo(frame.Width(), frame.Height(), false);
        field->MoveTo(PPoint{frame.left, frame.top}, false);
        return field;
    }
    void Press(UITextControl* field)
    {
        // Two pixels in from the corner is past the border and inside the box.
        field->MouseDown(PPoint{field->Box().left + 2, field->Box().top + 2}, 1, 1, 0);
    }
    // The editor opened last, or null before the first one. It changes with each new edit, so
    // tests ask for it again after every press.
    TestEditor* Editor() { return window->lastEditor; }
};

TEST(UITextControlTest, BoxSitsBesideOrBelowTheLabel)
{
    FieldFixture f;
    const float label = TextWidth("Name:");
    // The box starts 8 px after the label. The styles differ by 0x40, the border, which moves the
    // box in by one pixel on both axes: a label of 30 px gives 38 without it and 39 with it.
    const struct {
        uint32 style;
        float left, top;
    } cases[] = {
        {0x83, label + 8, 0}, // no border
        {0xC3, label + 9, 1}, // the border takes a pixel
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        UITextControl* field = f.AddField("Name:", PRect{0, 0, 200, 24}, c.style);
        EXPECT_EQ(field->Box().left, c.left);
        EXPECT_EQ(field->Box().top, c.top);
    }
    // The added 0x100 puts the box under the label, at the left edge and 8 px below the label's
    // text.
    UITextControl* above = f.AddField("Name:", PRect{0, 0, 200, 50}, 0x183);
    PRichText measure("Name:");
    int32 w = 0, h = 0;
    measure.GetSize(&w, &h);
    EXPECT_EQ(above->Box().left, 0);
    EXPECT_EQ(above->Box().top, float(h) + 8);
    UITextControl plain(120); // style 0xE3: a border, no label column
    plain.ResizeTo(160, 20, false);
    EXPECT_EQ(plain.Box().left, 1);
}

TEST(UITextControlTest, HintIsDrawnHalfStrong)
{
    FieldFixture f;
    UITextControl* field = f.AddField(nullptr, PRect{0, 0, 120, 24}, 0x83);
    field->SetHint("Search");
    // Draws the field and returns the lowest blue value found; for black text on white that is the
    // strength of the darkest glyph pixel.
    auto darkest = [&]() {
        PBitmap surface(PRect{0, 0, 120, 24});
        surface.clip = surface.Frame();
        field->Draw(&surface);
        uint32 low = 255;
        for (int32 y = 0; y < 24; y++)
            for (int32 x = 0; x < 120; x++)
                low = std::min(low, surface.PixelAt(x, y) & 0xFF);
        return low;
    };
    EXPECT_GE(darkest(), 0x70u); // black at alpha 128 over white
    EXPECT_STREQ(field->GetText(), "");
    // The same word as the hint, now as real text, so only the strength of the drawing differs.
    field->SetText("Search");
    EXPECT_LT(darkest(), 0x40u);
}

TEST(UITextControlTest, AcceptedAndCancelledEdits)
{
    FieldFixture f;
    RecordingField* field = f.AddField("Name:", PRect{0, 0, 200, 24});
    field->SetText("before");
    int32 edited = 0;
    // Counts edits that end, whether accepted or cancelled, which is why Escape below already
    // makes it 1.
    field->SetEditedHandler([&](UITextControl*) { edited++; });

    f.Press(field);
    ASSERT_NE(f.Editor(), nullptr);
    EXPECT_STREQ(f.Editor()->Setup().text.String(), "before");
    EXPECT_TRUE(field->IsEditing());
    f.Editor()->Type("typed", 0);
    EXPECT_STREQ(field->GetText(), "typed"); // the open edit is ours
    f.Editor()->PressEscape();
    EXPECT_EQ(edited, 1);
    EXPECT_FALSE(field->IsEditing());
    // CopyText fills the string it is given and returns it. Escape has put back "before", although
    // GetText gave "typed" while the edit was open.
    PString copy;
    EXPECT_STREQ(field->CopyText(&copy)->String(), "before");

    f.Press(field);
    f.Editor()->Type("after", 0);
    f.Editor()->PressEnter();
    EXPECT_EQ(edited, 2);
    EXPECT_STREQ(field->GetText(), "after");
}

TEST(UITextControlTest, ANewEditOpensWithItsOwnText)
{
    FieldFixture f;
    RecordingField* first = f.AddField("A:", PRect{0, 0, 200, 24});
    RecordingField* second = f.AddField("B:", PRect{0, 30, 200, 54});
    first->SetText("first");
    second->SetText("second");
    f.Press(first);
    // Typed but not accepted with Enter, so the text reaches the first field only if the next
    // press ends its edit properly.
    f.Editor()->Type("typed into the first", 0);
    f.Press(second); // ends the first edit, accepted
    EXPECT_STREQ(f.Editor()->Setup().text.String(), "second");
    EXPECT_STREQ(first->GetText(), "typed into the first");
    EXPECT_STREQ(second->GetText(), "second"); // not the first field's text
    // The second edit is still open and is ended here, before the fixture goes away.
    f.window->EndEditing(false);
}

TEST(UITextControlTest, ReportsGoToTheMessageWithoutHandlers)
{
    FieldFixture f;
    RecordingField* field = f.AddField("Name:", PRect{0, 0, 200, 24});
    field->SetMessage(new PMessage('name'));
    f.Press(field);
    f.Editor()->Type("x", 0);
    f.Editor()->PressEnter();
    // Typing sends a report with the flag false and Enter sends one with it true, in that order.
    EXPECT_EQ(field->enterPressed, (std::vector<bool>{false, true}));
    int32 tabs = 0;
    // Once a tab handler is set, the Tab key goes to it and adds no report, so the count stays at
    // 2.
    field->tabHandler = [&](UITextControl*) { tabs++; };
    f.Press(field);
    f.Editor()->Type("x\t", '\t');
    EXPECT_EQ(tabs, 1);
    EXPECT_EQ(field->enterPressed.size(), 2u);
    f.window->EndEditing(false);
}

TEST(UITextControlTest, OpensAtTheFirstDrawOrNever)
{
    FieldFixture f;
    // Style 0x483 is 0x83 with the bit that opens the editor at the first draw.
    UITextControl* field = f.AddField(nullptr, PRect{0, 0, 120, 24}, 0x483);
    PBitmap surface(PRect{0, 0, 120, 24});
    surface.clip = surface.Frame();
    field->Draw(&surface);
    EXPECT_TRUE(field->IsEditing());
    // The bit is cleared when the edit opens, so later draws do not open it again after the user
    // has closed it.
    EXPECT_EQ(field->Style() & kTextOpensAtFirstDraw, 0u);
    f.window->EndEditing(true);

    // The added 0x800 keeps a press from opening an editor, inside the box or outside it.
    UITextControl* locked = f.AddField(nullptr, PRect{0, 30, 120, 54}, 0x883);
    f.Press(locked);
    EXPECT_FALSE(locked->IsEditing());
    locked->MouseDown(PPoint{500, 500}, 1, 1, 0); // outside the box
    EXPECT_FALSE(locked->IsEditing());
}

TEST(UITextControlTest, SettersAndResizes)
{
    LoadWidgetFonts();
    UITextControl field(120);
    field.SetText("kept");
    // A null text means no change, so this call sets only the editor's default text.
    field.SetText(nullptr, "default");
    EXPECT_STREQ(field.GetText(), "kept");
    EXPECT_STREQ(field.editorDefaultText.String(), "default");
    field.ResizeTo(150, 20, false);
    const PRect box = field.Box();
    // Same 150 by 20 size at a new position. ResizeTo compares sizes only, so the box keeps its
    // old left edge until the width really changes; then it is 50 plus 1 for the border.
    field.SetFrame(PRect{50, 50, 200, 70}); // the box is not told
    field.ResizeTo(150, 20, false);         // the same size: nothing recomputed
    EXPECT_EQ(field.Box().left, box.left);
    field.ResizeTo(160, 20, false);
    EXPECT_EQ(field.Box().left, 51);
}

TEST(UITextControlTest, DeletingAFieldClosesItsEdit)
{
    FieldFixture f;
    RecordingField* field = f.AddField("Name:", PRect{0, 0, 200, 24});
    f.Press(field);
    // Makes sure that an edit is open, or the check after the deletion would prove nothing.
    ASSERT_EQ(f.window->EditingState(), 1);
    // Deletes the field while its editor is open. The field has to end the edit itself, or the
    // window would keep an editor whose owner is gone.
    f.Root()->DeleteChild(field, false);
    EXPECT_EQ(f.window->EditingState(), 0);
}

} // namespace
