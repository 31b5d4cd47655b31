// Option menus from descriptors: marks from the variable, choices written back, the bit
// menu's toggles and the custom entries answered through the window's text prompt. Menus
// are answered by a fake tracker.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TestPlatformWindow.h"
#include "framework/PMessage.h"
#include "framework/PTime.h"
#include "ui/core/PBitmap.h"
#include "ui/options/StaticOptionSpecs.h"
#include "ui/options/UIspecControls.h"
#include "ui/widgets/UILabelGroup.h"
#include "ui/widgets/UIMenuField.h"
#include "ui/widgets/UINativeMenu.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/widgets/UITextControl.h"

namespace {

// Answers menus without showing them. The tracker is set through a free function and not per menu,
// so a test keeps one of these alive for as long as it opens menus.
struct MenuAnswers {
    MenuAnswers()
    {
        // The lambda captures this and reads `answer` when a menu opens, so the object must stay
        // where it is; a copy would not be the one consulted.
        SetPopUpMenuTracker([this](const UINativeMenu&, PPoint, UIWindowBase*) { return answer; });
    }
    // Removing the tracker keeps later menus from calling into a destroyed object.
    ~MenuAnswers() { SetPopUpMenuTracker(nullptr); }
    // Chooses entry `index` of the field inside `element`.
    void Choose(UIMenuField* field, int32 index)
    {
        // The answer must be set before the press, because the tracker runs inside MouseDown. It
        // is the entry's ID, not its index.
        answer = field->GetPopUp()->ItemAt(index)->ID();
        field->MouseDown(PPoint{5, 5}, 1, 1, 0);
    }
    int32 answer = 0;
};

UITextControl* FindTextControl(UIElement* element)
{
    if (auto* field = dynamic_cast<UITextControl*>(element))
        return field;
    // Depth-first search that returns the first match. The null test in the condition also covers
    // a null starting element, for which the cast above gives null.
    for (int32 i = 0; element != nullptr && i < element->CountChildren(); i++)
        if (UITextControl* found = FindTextControl(element->ChildAt(i)))
            return found;
    return nullptr;
}

UIMenuField* FieldOf(UIElement* element)
{
    if (auto* row = dynamic_cast<UILabelGroup*>(element))
        element = row->Control();
    auto* field = dynamic_cast<UIMenuField*>(element);
    // No layout runs here, so the field gets a frame by hand; the press at (5, 5) has to land
    // inside it.
    if (field != nullptr)
        field->SetFrame(PRect{0, 0, 200, 24});
    return field;
}

bool Marked(UIMenuField* field, int32 index)
{
    return field->GetPopUp()->ItemAt(index)->IsMarked();
}

TEST(OptionMenuTest, SingleChoiceMarksAndWritesTheValue)
{
    MenuAnswers menus;
    float variable = 0.5f;
    int calls = 0;
    UIspec spec;
    spec.kind = UIspecMenuField;
    spec.AddFloatItem("Quarter", 0.25f);
    spec.AddFloatItem("Half", 0.5f);
    std::unique_ptr<UIElement> own(CreateUIElementFor(variable, spec, [&] { calls++; }));
    UIMenuField* field = FieldOf(own.get());
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(Marked(field, 1));
    EXPECT_STREQ(field->Label().String(), "Half");
    menus.Choose(field, 0);
    EXPECT_EQ(variable, 0.25f);
    EXPECT_EQ(calls, 1);
    EXPECT_STREQ(field->Label().String(), "Quarter");
    float typeOf = 0;
    // A zero result means "val" was found as a float, so the entry's message carries the type of
    // the binding.
    EXPECT_EQ(field->GetPopUp()->ItemAt(0)->Message()->FindFloat("val", &typeOf), 0);

    // No item holds the value: nothing marked, the face says so.
    int number = 7;
    UIspec ints = UIspec::MenuField("Count:", -3, {{"One", 1}, {"Two", 2}});
    std::unique_ptr<UIElement> row(CreateUIElementFor(number, ints, nullptr));
    ASSERT_NE(dynamic_cast<UILabelGroup*>(row.get()), nullptr);
    EXPECT_STREQ(FieldOf(row.get())->Label().String(), "Select");
}

TEST(OptionMenuTest, BitMenuTogglesOneBit)
{
    MenuAnswers menus;
    // 5 is 1 + 4, so the first and third entries are marked and the second is not.
    short variable = 5;
    int calls = 0;
    UIspec spec;
    spec.kind = UIspecMenuFieldPlain;
    spec.AddItem("One", 1);
    spec.AddItem("Two", 2);
    spec.AddItem("Four", 4);
    std::unique_ptr<UIElement> own(CreateUIElementFor(variable, spec, [&] { calls++; }));
    UIMenuField* field = FieldOf(own.get());
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(Marked(field, 0));
    EXPECT_FALSE(Marked(field, 1));
    EXPECT_TRUE(Marked(field, 2));
    // Each choice flips one bit of what the last step left: 5 becomes 7, then 5 again, then 4.
    const struct {
        int32 index;
        short variable;
        bool marked;
    } steps[] = {{1, 7, true}, {1, 5, false}, {0, 4, false}};
    for (const auto& s : steps) {
        menus.Choose(field, s.index);
        EXPECT_EQ(variable, s.variable);
        EXPECT_EQ(Marked(field, s.index), s.marked);
    }
    EXPECT_EQ(calls, 3);
    // Even with the single bit 4 left, the face doesn't take over an entry's label.
    EXPECT_STREQ(field->Label().String(), "Select");
}

// A window holding the menu, with the prompt's field and its scripted editor.
struct PromptWindow {
    PromptWindow() : useClock(&clock), window(new TestPlatformWindow(400, 300))
    {
        window->SetRootElement(new UIElement, true, false);
    }
    ~PromptWindow()
    {
        // With this set, sleeping moves the manual clock, so a timed wait during the window's
        // teardown can run out.
        clock.SetAdvanceOnSleep(true);
        window.reset();
    }
    UIMenuField* Add(UIElement* element)
    {
        // The root element takes ownership, so tests don't wrap these elements in a unique_ptr.
        window->RootElement()->AddChild(element);
        UIElement::AttachToWindow(element, window.get());
        return FieldOf(element);
    }
    // The open prompt's starting text; empty when no prompt is open.
    std::string OpenPrompt()
    {
        // An open prompt that starts with empty text also gives an empty string, so the result
        // alone doesn't say that no prompt is open.
        if (window->CountLayers() == 0)
            return "";
        UITextControl* field = FindTextControl(window->LayerAt(window->CountLayers() - 1)->element);
        if (field != nullptr) {
            field->SetFrame(PRect{10, 10, 210, 30}); // no fonts here: no layout gave it a size
            PBitmap surface(PRect{0, 0, 400, 300});
            surface.clip = surface.Frame();
            field->Draw(&surface); // the prompt's editor opens at the first draw
        }
        return window->lastEditor != nullptr ? window->lastEditor->Setup().text.String() : "";
    }
    // OpenPrompt has to be called first: its draw opens the editor that is typed into here, and
    // nothing checks for a missing one.
    void Answer(const char* text)
    {
        window->lastEditor->Type(text, 0);
        window->lastEditor->PressEnter();
        // Cleared so that the next OpenPrompt can't report the text of an editor already answered.
        window->lastEditor = nullptr;
    }
    // The order of these members matters: the clock must exist before it is installed and before
    // the window is created, and must go last.
    PManualClock clock;
    ScopedClockForTesting useClock;
    TestWindowPtr window;
};

TEST(OptionMenuTest, CustomTextEntryAsksAndRelabels)
{
    MenuAnswers menus;
    PromptWindow w;
    PString variable = "A:4/4";
    int calls = 0;
    // A leading "!" makes a custom entry, split at the bars into the plain label, the label with
    // the answer filled in, and the prompt. The item's value is the prompt's first starting text,
    // and "-" makes a separator.
    UIspec spec = UIspec::MenuFieldTexts(
        "Structure:", -3,
        {{"None", ""},
         {"A:4/4...", "A:4/4"},
         {"-", ""},
         {"!Custom formula|Custom formula (%s)|Enter formula:", "A:2 B:4 A:2 C:4"}});
    UIMenuField* field = w.Add(CreateUIElementFor(variable, spec, [&] { calls++; }));
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(Marked(field, 1));
    EXPECT_TRUE(field->GetPopUp()->ItemAt(2)->IsSeparator());
    UIMenuItem* custom = field->GetPopUp()->ItemAt(3);
    EXPECT_STREQ(custom->Label().String(), "Custom formula");
    EXPECT_STREQ(custom->Message()->FindString("prompt"), "Enter formula:");

    menus.Choose(field, 3);
    EXPECT_EQ(calls, 0); // nothing is written before the prompt answers
    EXPECT_EQ(w.OpenPrompt(), "A:2 B:4 A:2 C:4");
    w.Answer("A:1 B:1");
    EXPECT_STREQ(variable.String(), "A:1 B:1");
    EXPECT_STREQ(custom->Label().String(), "Custom formula (A:1 B:1)");
    // The answer replaces the entry's stored value, which is why the next prompt starts with "A:1
    // B:1".
    EXPECT_STREQ(custom->Message()->FindString("val"), "A:1 B:1");
    EXPECT_STREQ(field->Label().String(), "Custom formula (A:1 B:1)");
    EXPECT_EQ(calls, 1);

    // An empty answer goes back to the first entry.
    menus.Choose(field, 3);
    EXPECT_EQ(w.OpenPrompt(), "A:1 B:1");
    w.Answer("");
    // The first entry's value is empty too, so the marks are what show that the choice went back
    // to it.
    EXPECT_TRUE(Marked(field, 0));
    EXPECT_FALSE(Marked(field, 3));
    EXPECT_STREQ(variable.String(), "");
    EXPECT_EQ(calls, 2);
}

TEST(OptionMenuTest, TypedNumbersByBinding)
{
    // Int bindings read decimal only, so "0x10" stops at the x and gives 0, while short bindings
    // accept the prefix and give 16. 99999 fits an int but is held at 32767 for a short.
    const struct {
        const char* typed;
        int asInt;
        short asShort;
    } cases[] = {{"12", 12, 12}, {"0x10", 0, 16}, {"x", 0, 0}, {"99999", 99999, 32767}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        MenuAnswers menus;
        PromptWindow w;
        int number = 1;
        short small = 1;
        UIspec spec = UIspec::MenuField("", -3, {{"One", 1}, {"!Other|Other (%d)|Value:", 5}});
        UIMenuField* intField = w.Add(CreateUIElementFor(number, spec, nullptr));
        UIMenuField* shortField = w.Add(CreateUIElementFor(small, spec, nullptr));
        menus.Choose(intField, 1);
        EXPECT_EQ(w.OpenPrompt(), "5");
        w.Answer(c.typed);
        EXPECT_EQ(number, c.asInt);
        menus.Choose(shortField, 1);
        EXPECT_EQ(w.OpenPrompt(), "5");
        w.Answer(c.typed);
        EXPECT_EQ(small, c.asShort);
        // The label shows the number as it was read, not as typed: "x" gives "Other (0)".
        EXPECT_EQ(intField->GetPopUp()->ItemAt(1)->Label(), PString::Format("Other (%d)", c.asInt));
    }
}

TEST(OptionMenuTest, PromptAnsweredAfterTheMenuIsGoneDoesNothing)
{
    MenuAnswers menus;
    PromptWindow w;
    int number = 1;
    int calls = 0;
    UIspec spec = UIspec::MenuField("", -3, {{"One", 1}, {"!Other|Other (%d)|Value:", 5}});
    UIMenuField* field = w.Add(CreateUIElementFor(number, spec, [&] { calls++; }));
    menus.Choose(field, 1);
    ASSERT_EQ(w.OpenPrompt(), "5");
    // Removing the field hands it back to the test, which deletes it while its prompt is still
    // open. The late answer must then touch neither the field nor the variable nor the owner.
    w.window->RootElement()->RemoveChild(field);
    delete field;
    w.Answer("9");
    EXPECT_EQ(number, 1);
    EXPECT_EQ(calls, 0);
}

TEST(OptionMenuTest, StaticStructureMenuMarksTheVariablesEntry)
{
    PString variable = "A:4/4";
    std::unique_ptr<UIElement> row(CreateUIElementFor(variable, specStructure, nullptr));
    ASSERT_NE(dynamic_cast<UILabelGroup*>(row.get()), nullptr);
    UIMenuField* field = FieldOf(row.get());
    EXPECT_STREQ(field->Label().String(), "A:4/4...");
    EXPECT_FALSE(field->PopUpHelp().IsEmpty());
    // A value typed earlier that no entry holds: nothing marked, the custom entry plain.
    variable = "A:3";
    // Marks are set from the variable when a menu is created, so the new value is checked on a
    // second menu.
    std::unique_ptr<UIElement> again(CreateUIElementFor(variable, specStructure, nullptr));
    UIMenuField* rebuilt = FieldOf(again.get());
    EXPECT_STREQ(rebuilt->Label().String(), "Select");
    EXPECT_EQ(rebuilt->GetPopUp()->FindMarkedItem(), nullptr);
    EXPECT_STREQ(rebuilt->GetPopUp()->ItemAt(7)->Label().String(), "Custom formula");
}

TEST(OptionMenuTest, FloatMenuOfTextsOnlyTellsTheOwner)
{
    MenuAnswers menus;
    PromptWindow w;
    float variable = 2.5f;
    int calls = 0;
    UIspec spec =
        UIspec::MenuFieldTexts("", -3, {{"Two and a half", "2.5"}, {"!Own|Own %s|Value:", "7"}});
    UIMenuField* field = w.Add(CreateUIElementFor(variable, spec, [&] { calls++; }));
    EXPECT_TRUE(Marked(field, 0));
    // For a float binding the item's text is parsed into the message, "7" as 7.0; the mark above
    // likewise comes from "2.5" equalling the variable.
    EXPECT_EQ(field->GetPopUp()->ItemAt(1)->Message()->GetFloatValue(), 7.0f);
    menus.Choose(field, 0);
    EXPECT_EQ(variable, 2.5f);
    EXPECT_EQ(calls, 1);
    menus.Choose(field, 1);
    EXPECT_EQ(w.OpenPrompt(), ""); // "val" holds the float written at construction
    w.Answer("abc");
    // The answer relabels the entry and reaches the owner's function, but the float isn't written;
    // otherwise "abc" would have left a 0 here.
    EXPECT_EQ(variable, 2.5f);
    EXPECT_STREQ(field->GetPopUp()->ItemAt(1)->Label().String(), "Own abc");
    EXPECT_EQ(calls, 2);
}

TEST(OptionMenuTest, CharBindingsShowCustomTextsAsPlainEntries)
{
    signed char small = 3;
    // With a char binding the "!" and the bars have no meaning: the whole text is the label, there
    // is no prompt, and the entry is marked because its value 3 matches.
    UIspec spec = UIspec::MenuField("", -3, {{"!Other|Other (%d)|Value:", 3}});
    std::unique_ptr<UIElement> own(CreateUIElementFor(small, spec, nullptr));
    UIMenuField* field = FieldOf(own.get());
    UIMenuItem* entry = field->GetPopUp()->ItemAt(0);
    EXPECT_STREQ(entry->Label().String(), "!Other|Other (%d)|Value:");
    EXPECT_EQ(entry->Message()->FindString("prompt"), nullptr);
    EXPECT_EQ(entry->Message()->GetInt8Value(), 3);
    EXPECT_TRUE(entry->IsMarked());
}

} // namespace
