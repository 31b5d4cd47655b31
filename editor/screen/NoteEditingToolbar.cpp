// The note editing toolbar: its row of selectors and buttons, the drag gesture its four
// amount buttons share, and the wheel steps of those buttons.
//
// The drags, by button (y0 the pointer's height at the press, y its height now):
//
//   button          step value                  with Ctrl held at the press
//   Quantize        amount (y0 - y) / 200 + the amount at the press, 0..1
//   Transpose       (y0 - y) / 10 steps          semitones instead of scale steps
//   Change velo     (y0 - y) added, -127..127    every velocity set to max(8, 64 + (y0 - y))
//   Change length   (y0 - y) / 10 32nds added    every length set to that many 32nds (>= 1)
//
// A step works only when its value changed, and always from the notes as they were at the
// press, so a drag ends where one click of its last value would. A double click on
// Change velo sets every velocity to 100; on Change length it makes every note as long as it
// can be without running into the next one of its pitch.
#include "editor/screen/NoteEditingToolbar.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "editor/phrase/PhraseEditorElement2.h"
#include "editor/screen/KestrovaMainScreen.h"
#include "editor/screen/MainScreenPrivate.h"
#include "phrase/PhraseInstance.h"
#include "plugin/KestrovaContext.h"
#include "song/Track.h"
#include "ui/core/UICursor.h"
#include "ui/core/UIDrag.h"
#include "ui/core/UIKeyboard.h"
#include "ui/core/UIWindowBase.h"
#include "ui/values/UIUniversalController2T.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIRoundedBackground.h"
#include "ui/widgets/UIStandardLayers.h"

namespace {

using namespace mainscreen;

// Tags given to TakeSnapshot as its first argument. The drag, the double click and the wheel of
// one button pass the same tag.
constexpr int32 kLockOperation = 9;
constexpr int32 kUnlockOperation = 19;
constexpr int32 kTransposeOperation = 2;
constexpr int32 kVelocityOperation = 5;
constexpr int32 kLengthOperation = 6;
// Also the pause after which a wheel burst ends: EndBurstAfterPause multiplies it by 1000 for
// AddTask, HoldPressedLook gets it as it is.
constexpr int32 kWheelHold = 100;           // milliseconds the pressed look stays
// 268,435,200 ticks, a whole number of 32nds that still fits an int32 with room to spare.
constexpr int32 kLongestLength = 0xFFFFF00; // cut back by the trim to what fits
// In ticks, on the scale of the tables below: a quarter is 256, so a 32nd is 256 / 8 = 32.
constexpr int32 kThirtySecond = 32;

// One entry of a selector's list: the text shown and the number that lands in the context variable
// the selector is bound to.
struct ValueLabel {
    const char* label;
    int32 value;
};
// Sizes in ticks, 256 to the quarter. The triplets are two thirds of the straight value, rounded
// down: 256 * 2 / 3 = 170.67 gives 170, and 1/16T gives 42. Off is 1, a step of a single tick, and
// not 0, because 0 has a meaning of its own in the grid list.
constexpr ValueLabel kSnapValues[] = {
    {"2/4", 512}, {"1/4", 256},  {"1/8", 128}, {"1/16", 64},  {"1/32", 32},
    {"1/64", 16}, {"1/4T", 170}, {"1/8T", 85}, {"1/16T", 42}, {"Off", 1},
};
// The same ticks as the snap list, except that 0 is a marker and no size: SnapChanged and
// GridChanged put the snap value in its place before the editor gets it. A new entry must
// therefore not use 0.
constexpr ValueLabel kGridValues[] = {
    {"2/4", 512}, {"1/4", 256},  {"1/8", 128}, {"1/16", 64},  {"1/32", 32},
    {"1/64", 16}, {"1/4T", 170}, {"1/8T", 85}, {"1/16T", 42}, {"(Snap)", 0},
};
// These values are codes, not ticks, and the menu order differs from their numeric order. 0 is a
// real division (1/4), so the test for a usable division has to be >= 0 and not != 0; only Off is
// negative.
constexpr ValueLabel kDivisionValues[] = {
    {"Off", -1},
    {"1/64", 4},
    {"1/32", 3},
    {"1/16", 2},
    {"1/8", 1},
    {"1/4", 0},
    {"Duplet", 5},
    {"1/16T", 8},
    {"1/8T", 7},
    {"1/4T", 6},
    {"Quadruplets", 9},
    {"Quintuplets 5:3", 10},
    {"Quintuplets 5:4", 11},
    {"Septuplets 7:4", 12},
    {"Septuplets 7:6", 13},
};

constexpr const char* kQuantizeHelp = "Quantize\n\nAfter selecting the quantize division, you can "
                                      "set the amount here from 0 to 100% (fully quantized).";
constexpr const char* kLockHelp =
    "Lock selected notes (prevent editing)\n\n[m]Double-click[/m] to lock all notes\n"
    "[m]Shift-click[/m] to lock the unselected notes";
constexpr const char* kUnlockHelp =
    "Unlock selected notes (allow editing).\n\n[m]Double-click[/m] to unlock all notes\n"
    "[m]Shift-click[/m] to unlock the unselected notes";
// Begins with an empty line because Build appends it to each of the three selection helps;
// kAppliedTo is made the same way.
constexpr const char* kSameChordNote =
    "\n\n[m]Shift-click[/m] on a note to select all notes under the same chord";
// The index is the bit number in auto_select_mode, so this order and that of kSelectIcons have to
// stay in step with each other and with the stored bits.
constexpr const char* kSelectHelps[3] = {
    "Automatically select other notes beginning at the same position",
    "Automatically select other notes ending at the same position",
    "Automatically select other notes of the same pitch",
};
constexpr uint32 kSelectIcons[3] = {'AliV', 'AlVR', 'AliH'};
constexpr const char* kAppliedTo = "\n\nThis is applied on unlocked selected notes, or all "
                                   "unlocked notes if there is no selection.";
constexpr const char* kMirrorHHelp = "['mirH'] Invert notes horizontally";
constexpr const char* kMirrorVHelp = "['mirV'] Invert notes vertically\n\n[m]Click[/m]: diatonic "
                                     "inversion\n[m]Ctrl-Click[/m]: chromatic inversion";
constexpr const char* kTransposeHelp =
    "['artb'] Transpose notes\n\n[m]Drag/mouse-wheel[/m]: diatonic transposition\n"
    "[m]Ctrl-Drag/Ctrl-mouse-wheel[/m]: chromatic transposition";
constexpr const char* kVelocityHelp =
    "['velo'] Change 'note on' velocities.\n\n[m]Ctrl-drag[/m]: set all 'note on' velocities to "
    "the same value\n[m]Double-click[/m]: set all 'note on' velocities to 100 (maximum is 127)";
constexpr const char* kLengthHelp =
    "['wid2'] Change note lengths by 1/32's.\n\n[m]Ctrl-drag[/m]: set all notes to the same "
    "length\n[m]Double-click[/m]: set all notes to maximum length (no overlap)";

// Makes a button in the row's style; the caller has to add it to the row, whose tree then owns it.
// `push` is false for the four drag buttons, whose pressed look is ended through ShowPressed, and
// for the selection switches, whose Value SelectClicked reads. The captions of the snap and grid
// selectors pass a null action.
UIButton* NoteButton(uint32 icon, const char* label, const PString& help, bool push, float scale,
                     UIButton::Action action)
{
    auto* button = new UIButton(label, std::move(action));
    button->SetIcon(icon, icon, push, help.String(), int32(std::floor(LineHeight())), scale,
                    kIconColor, kIconSelectedColor);
    button->SetStyle(kButtonFrameColor, -1, false);
    return button;
}

// Makes a selector bound to `variable` by pointer, so the variable must outlive the field. The
// onChange handlers take nothing from the field: they read the context, and so rely on the
// variable holding the new value by the time they are called.
UIUniversalController2T<int>* Choice(const ValueLabel* values, int32 count, int32* variable,
                                     const char* help)
{
    auto* field = new UIUniversalController2T<int>;
    for (int32 i = 0; i < count; i++)
        field->AddValue(values[i].label, values[i].value);
    field->SetVariable(variable);
    // Comes after the values and the variable are set, so that the text can match the variable's
    // present value from the start.
    field->UpdateText();
    field->SetPopUpHelp(help);
    field->SetSizeLimits(-1, -1, -1, -1, -4, 0.5f);
    return field;
}

// Truncation toward zero of a pointer distance, in steps.
int32 Steps(float pixels, double perStep)
{
    // With 0.1 per pixel, 27 pixels up give 2.7 and so 2 steps, and 27 down give -2. Rounding
    // toward zero leaves the same dead zone of just under 10 pixels on both sides of the press;
    // floor would already give -1 one pixel below it.
    return int32(std::trunc(double(pixels) * perStep));
}

} // namespace

// The state of one drag. The press handler creates and fills it before StartDrag, the steps
// compare against it and EndDrag destroys it, so a null fDrag tells a step that there is nothing
// to do.
struct NoteEditingToolbar::Drag {
    float y0 = 0;
    // Ctrl as it was at the press. Pressing or releasing the key during the drag does not change
    // the mode.
    bool control = false;
    // The step value last applied. It starts at 0, so a press without enough movement changes no
    // note, even with Ctrl held.
    int32 last = 0;
    // Used by Quantize alone, which compares amounts and not whole steps.
    float lastAmount = 0;
    float startAmount = 0;
    // Stays empty for Quantize, whose steps set an amount and let the context work out the notes.
    PhraseNoteList base; // the notes at the press
    // Set by StartDrag, not by the press handlers; EndDrag needs it to find the window and release
    // the button.
    UIButton* button = nullptr;
};

// What the window holds while a drag button follows the pointer: each motion is a step at the
// pointer's height, and the end (the release, or Escape, a lost grab, the window gone) keeps
// the last step and closes the drag as one operation and one undo step.
class NoteEditingToolbar::ButtonDrag : public UIDrag {
public:
    ButtonDrag(NoteEditingToolbar* toolbar, std::function<void(float y)> step)
        : fToolbar(toolbar), fStep(std::move(step))
    {
    }
    void Moved(const UIPointerSample& at) override { fStep(at.point.y); }
    void Ended(const UIPointerSample&, UIDragEnd) override { fToolbar->EndDrag(); }

private:
    // Not owned. The window owns this object from CapturePointer on, so the toolbar has to live
    // until the drag has ended.
    NoteEditingToolbar* fToolbar;
    std::function<void(float y)> fStep;
};

NoteEditingToolbar::NoteEditingToolbar(KestrovaMainScreen& screen) : fScreen(screen) {}

// Defined here and not in the header because deleting the unique_ptr<Drag> needs the complete
// type, which the header only declares.
NoteEditingToolbar::~NoteEditingToolbar() = default;

// Builds the row and fills the public control pointers. It has to run before the handlers are
// used: DivisionChanged and SelectClicked, for example, go through those pointers without a test.
// The actions capture `this`, so the toolbar must also outlive the calls the row can make.
UIElement* NoteEditingToolbar::Build()
{
    KestrovaContext& context = fScreen.DocumentContext();
    // Rounded down twice to keep the gaps on whole pixels: a line height of 21.6 becomes 21, its
    // half 10.5 becomes 10.
    const float half = std::floor(std::floor(LineHeight()) / 2);
    auto* row = NewRow(0);
    row->SetName("notetoolbar");

    UIButton* snapLabel = NoteButton('snap', "Snap", "Snap", true, 0.9f, nullptr);
    // The button serves only as an icon and caption for the selector beside it, so it is disabled
    // and has no action.
    snapLabel->SetEnabled(false);
    row->AddChild(snapLabel);
    snap = Choice(kSnapValues, int32(std::size(kSnapValues)), &context.me_snap,
                  "Snap setting in the editor.\nHold down Shift during moving notes to disable "
                  "snap.");
    snap->onChange = [this](UIUniversalController2T<int>*) { SnapChanged(); };
    row->AddChild(snap);
    row->AddChild(NewSpacer(half));

    UIButton* gridLabel = NoteButton('grd2', "Grid", "Grid", true, 0.9f, nullptr);
    gridLabel->SetEnabled(false);
    row->AddChild(gridLabel);
    grid = Choice(kGridValues, int32(std::size(kGridValues)), &context.me_grid,
                  "Grid setting in the editor.");
    grid->onChange = [this](UIUniversalController2T<int>*) { GridChanged(); };
    row->AddChild(grid);
    row->AddChild(NewSpacer(half));

    quantize = NoteButton('quan', "Quantize", kQuantizeHelp, false, 0.8f,
                          [this](UIButton* button) { QuantizeClicked(button->PressPoint().y); });
    // The same condition as in DivisionChanged, applied here to the division the document already
    // has when the row is built.
    quantize->SetEnabled(context.quantize_division >= 0);
    quantize->SetMouseWheelHandler(
        [this](UIElement*, float delta, int32) { QuantizeWheel(delta); });
    row->AddChild(quantize);
    division = Choice(kDivisionValues, int32(std::size(kDivisionValues)),
                      &context.quantize_division, "Select the quantize division.");
    division->onChange = [this](UIUniversalController2T<int>*) { DivisionChanged(); };
    row->AddChild(division);
    row->AddChild(NewSpacer(half));

    lock = NoteButton('lock', "Lock", kLockHelp, true, 0.8f, [this](UIButton* button) {
        LockClicked(true, button->PressClicks(), button->PressModifiers());
    });
    unlock = NoteButton('unlo', "Unlock", kUnlockHelp, true, 0.8f, [this](UIButton* button) {
        LockClicked(false, button->PressClicks(), button->PressModifiers());
    });
    row->AddChild(lock);
    row->AddChild(unlock);
    row->AddChild(NewSpacer(half));

    for (int32 bit = 0; bit < 3; bit++) {
        // `bit` is captured by value, so each switch keeps its own number after the loop has moved
        // on.
        select[bit] =
            NoteButton(kSelectIcons[bit], "Select", PString(kSelectHelps[bit]) + kSameChordNote,
                       false, 0.8f, [this, bit](UIButton*) { SelectClicked(bit); });
        // Shows the stored mode: a mode of 5 (binary 101) lights the first and third switch and
        // leaves the second one off.
        select[bit]->SetValue((context.auto_select_mode >> bit) & 1);
        row->AddChild(select[bit]);
    }
    row->AddChild(NewSpacer(half));

    mirrorH =
        NoteButton('mirH', "Mirror H", PString(kMirrorHHelp) + kAppliedTo, true, 0.8f,
                   [this](UIButton* button) { MirrorClicked(false, button->PressModifiers()); });
    mirrorV =
        NoteButton('mirV', "Mirror V", PString(kMirrorVHelp) + kAppliedTo, true, 0.8f,
                   [this](UIButton* button) { MirrorClicked(true, button->PressModifiers()); });
    row->AddChild(mirrorH);
    row->AddChild(mirrorV);
    row->AddChild(NewSpacer(half));

    transpose = NoteButton('artb', "Transpose", kTransposeHelp, false, 0.9f, [this](UIButton* b) {
        TransposeClicked(b->PressPoint().y, b->PressModifiers());
    });
    transpose->SetMouseWheelHandler(
        [this](UIElement*, float delta, int32 modifiers) { TransposeWheel(delta, modifiers); });
    row->AddChild(transpose);
    row->AddChild(NewSpacer(half));

    velocity =
        NoteButton('velo', "Change velo", PString(kVelocityHelp) + kAppliedTo, false, 0.9f,
                   [this](UIButton* b) {
                       VelocityClicked(b->PressPoint().y, b->PressClicks(), b->PressModifiers());
                   });
    velocity->SetMouseWheelHandler(
        [this](UIElement*, float delta, int32) { VelocityWheel(delta); });
    row->AddChild(velocity);
    row->AddChild(NewSpacer(half));

    lengths =
        NoteButton('wid2', "Change length", PString(kLengthHelp) + kAppliedTo, false, 0.9f,
                   [this](UIButton* b) {
                       LengthClicked(b->PressPoint().y, b->PressClicks(), b->PressModifiers());
                   });
    lengths->SetMouseWheelHandler([this](UIElement*, float delta, int32) { LengthWheel(delta); });
    row->AddChild(lengths);
    row->AddChild(NewSpacer(half));
    return row;
}

// ---- selectors ----

void NoteEditingToolbar::SnapChanged()
{
    KestrovaContext& context = fScreen.DocumentContext();
    // Without an editor the choice is still kept, since the selector has already put it in the
    // context.
    if (PhraseEditorElement2* editor = fScreen.PhraseEditor()) {
        editor->SetSnap(context.me_snap);
        // A grid set to "(Snap)" has no size of its own, so it has to be passed on again whenever
        // the snap changes.
        if (context.me_grid == 0)
            editor->SetGrid(context.me_snap);
        editor->Invalidate();
    }
}

void NoteEditingToolbar::GridChanged()
{
    KestrovaContext& context = fScreen.DocumentContext();
    if (PhraseEditorElement2* editor = fScreen.PhraseEditor()) {
        // With the grid at 0 and the snap at 64 the editor gets 64; with the grid at 128 it gets
        // 128 whatever the snap is.
        editor->SetGrid(context.me_grid != 0 ? context.me_grid : context.me_snap);
        editor->Invalidate();
    }
}

void NoteEditingToolbar::DivisionChanged()
{
    // Comes before the notes are worked on, as in the other handlers that change them:
    // HasSelection, for one, looks at the flags in the working notes and not at the editor.
    fScreen.TakeEditorSelection();
    KestrovaContext& context = fScreen.DocumentContext();
    // A newly chosen division starts at the full amount, whatever an earlier drag or wheel step
    // had set. The next drag then begins at 100 %.
    context.quantize_amount = 1.0f;
    quantize->SetEnabled(context.quantize_division >= 0);
    context.QuantizeNotes();
}

// ---- clicks ----

bool NoteEditingToolbar::HasSelection() const
{
    const PhraseInstance* phrase = fScreen.DocumentContext().Phrase();
    if (phrase == nullptr)
        return false;
    // The answer decides the scope of an edit: true limits it to the selected notes, false lets it
    // reach every unlocked one. Free entries of the list are passed over, so a flag left on one of
    // them does not count as a selection.
    for (const PhraseNoteEvent& event : phrase->workingNotes.events) {
        if (!event.IsFree() && event.IsSelected())
            return true;
    }
    return false;
}

void NoteEditingToolbar::Redraw()
{
    fScreen.InvalidateEditor();
}

void NoteEditingToolbar::LockClicked(bool locking, int32 clicks, int32 modifiers)
{
    fScreen.TakeEditorSelection();
    KestrovaContext& context = fScreen.DocumentContext();
    // Taken before SetLockFlags so that the snapshot holds the flags as they were.
    context.TakeSnapshot(locking ? kLockOperation : kUnlockOperation, 0, 0);
    KestrovaContext::NoteScope scope = KestrovaContext::NoteScope::kSelected;
    // The double click is tested first, so it means every note even when Shift is held.
    if (clicks >= 2)
        scope = KestrovaContext::NoteScope::kEvery;
    else if ((modifiers & kModifierShift) != 0)
        scope = KestrovaContext::NoteScope::kUnselected;
    context.SetLockFlags(locking, scope); // commits and redraws
}

void NoteEditingToolbar::SelectClicked(int32 bit)
{
    KestrovaContext& context = fScreen.DocumentContext();
    const int32 mask = 1 << bit;
    // Reads the state the button has after the click and copies it to the one bit, leaving the
    // other two alone: with mode 5, switching bit 1 on gives 7, and then switching bit 0 off gives
    // 6. No note changes here, so no snapshot is taken.
    if (select[bit]->Value() != 0)
        context.auto_select_mode |= mask;
    else
        context.auto_select_mode &= ~mask;
}

void NoteEditingToolbar::MirrorClicked(bool vertically, int32 modifiers)
{
    fScreen.TakeEditorSelection();
    // The second argument asks for the chromatic form and can be true only for a vertical mirror;
    // Ctrl on the horizontal button has no effect.
    fScreen.DocumentContext().InvertNotes(vertically,
                                          vertically && (modifiers & kModifierControl) != 0);
}

// ---- the drag gesture ----

void NoteEditingToolbar::SetBubbleText(const PString& text)
{
    // Stored even when no bubble is open, so BubbleText still gives the text of the latest step.
    // An fBubble of 0 means that there is no layer to update.
    fBubbleText = text;
    if (fBubble != 0) {
        if (UIWindowBase* window = fScreen.Window())
            SetLayerText(window, fBubble, text.String());
    }
}

void NoteEditingToolbar::StartDrag(UIButton* button, const PString& text, bool status,
                                   std::function<void(float y)> step)
{
    // Expects fDrag to be filled by the caller, with the press height and whatever the steps start
    // from; only the button is added here.
    UIWindowBase* window = WindowOf(button);
    fBubbleText = text;
    // Set before the window is tested, because EndDrag takes the button from fDrag on that path
    // too.
    fDrag->button = button;
    if (window == nullptr) {
        EndDrag(); // nothing to follow the pointer in
        return;
    }
    UICursor::SetTo(CursorSizeNS, window);
    const PRect frame = button->Frame();
    // The middle of the button's top edge on a whole pixel: edges at 101 and 146 give 123.5 and so
    // 123.
    const PPoint at{std::floor((frame.left + frame.right) / 2), frame.top};
    fBubble = status ? ShowStatusMessage(window, at, text, -1, false, 0)
                     : ShowMessageBubble(window, at, kSideBottom, text, kBubbleColor);
    // Comes last, so that the bubble and its text are ready when the first motion arrives. The
    // window takes ownership of the drag and, with it, of the step function.
    window->CapturePointer(button, std::make_unique<ButtonDrag>(this, std::move(step)));
}

void NoteEditingToolbar::EndDrag()
{
    // Read first, because fDrag is reset further down and the button is still needed after that.
    UIButton* button = fDrag != nullptr ? fDrag->button : nullptr;
    if (UIWindowBase* window = WindowOf(button)) {
        if (fBubble != 0 && window->LockWindow()) {
            // The layer is looked up by its id and not kept as a pointer, since it may have gone
            // before the drag ended.
            if (layer_info* layer = window->FindLayer(fBubble))
                window->CloseLayer(layer, true, true);
            window->UnlockWindow();
        }
        UICursor::SetTo(CursorArrow, window);
    }
    // Cleared so that a later SetBubbleText does not address a layer that belonged to this drag.
    fBubble = 0;
    // Dropped before the operation is finished: from here on a step that still arrives finds no
    // drag and returns.
    fDrag.reset();
    ShowPressed(button, false);
    KestrovaContext& context = fScreen.DocumentContext();
    // The finish and the commit run in this order for a drag, a double click and a wheel step
    // alike. Here no history key is passed, whereas the wheel steps pass their button.
    context.FinishOperation();
    context.CommitToHistory();
    Redraw();
}

// Only the notes and the song the roll shows follow a step: the chords, the header and the
// host's song follow once, in the finish at the drag's end (as after a double click or a
// wheel step). A full operation here would run the chord detection and build both songs at
// every pointer move, and each would be an undo step of its own.
void NoteEditingToolbar::ShowStepNotes()
{
    KestrovaContext& context = fScreen.DocumentContext();
    context.UpdateDefinition();
    context.RebuildPreviewSong();
    if (PhraseInstance* phrase = context.Phrase(); phrase != nullptr && phrase->track != nullptr)
        phrase->track->InvalidateRendering();
    Redraw();
}

void NoteEditingToolbar::QuantizeClicked(float y0)
{
    fScreen.TakeEditorSelection();
    KestrovaContext& context = fScreen.DocumentContext();
    fDrag = std::make_unique<Drag>();
    fDrag->y0 = y0;
    // The last amount begins equal to the start amount, so a motion at the height of the press
    // counts as no change.
    fDrag->startAmount = context.quantize_amount;
    fDrag->lastAmount = context.quantize_amount;
    StartDrag(quantize,
              PString::Format("Quantize amount: %.0f %%", double(context.quantize_amount) * 100),
              true, [this](float y) { QuantizeStep(y); });
}

void NoteEditingToolbar::QuantizeStep(float y)
{
    if (fDrag == nullptr)
        return;
    KestrovaContext& context = fScreen.DocumentContext();
    // The whole range takes 200 pixels. From 0.5, 60 pixels up add 0.3 and give 0.8; 120 pixels
    // down would give -0.1 and are held at 0.
    const float amount =
        std::clamp(float((fDrag->y0 - y) * 0.005 + fDrag->startAmount), 0.0f, 1.0f);
    // An exact comparison is enough, as both sides come from the same formula. Past either end the
    // clamp gives the same number again, so further movement costs no work.
    if (amount == fDrag->lastAmount)
        return;
    SetBubbleText(PString::Format("Quantize amount: %.0f %%", double(amount) * 100));
    context.quantize_amount = amount;
    context.QuantizeWorkingNotes();
    ShowStepNotes();
    fDrag->lastAmount = amount;
}

void NoteEditingToolbar::TransposeClicked(float y0, int32 modifiers)
{
    fScreen.TakeEditorSelection();
    KestrovaContext& context = fScreen.DocumentContext();
    fDrag = std::make_unique<Drag>();
    fDrag->y0 = y0;
    fDrag->control = (modifiers & kModifierControl) != 0;
    // Taken at the press, before any step touches the notes, so the undo step of the whole drag
    // goes back to this state.
    context.TakeSnapshot(kTransposeOperation, 0, 1);
    if (PhraseInstance* phrase = context.Phrase())
        CopyNoteList(phrase->workingNotes, fDrag->base);
    StartDrag(transpose, fDrag->control ? "Chromatic transposition" : "Diatonic transposition",
              false, [this](float y) { TransposeStep(y); });
}

void NoteEditingToolbar::TransposeStep(float y)
{
    if (fDrag == nullptr)
        return;
    // From a press at 300, a pointer at 265 gives 3.5 and so +3 steps; at 335 it gives -3.
    const int32 steps = Steps(fDrag->y0 - y, 0.1);
    if (steps == fDrag->last)
        return;
    const char* plural = steps == 1 || steps == -1 ? "" : "s";
    SetBubbleText(fDrag->control ? PString::Format("%+d semitone%s", int(steps), plural)
                                 : PString::Format("%+d scale step%s", int(steps), plural));
    KestrovaContext& context = fScreen.DocumentContext();
    PhraseInstance* phrase = context.Phrase();
    if (phrase == nullptr)
        return;
    // Keeps what the previous step left in the roll. The working notes are overwritten with the
    // base on the next line, and a refused step must be able to bring these back.
    PhraseNoteList shown;
    CopyNoteList(phrase->workingNotes, shown);
    CopyNoteList(fDrag->base, phrase->workingNotes);
    // Asked after the base is back in place, so that the scope follows the selection of the press.
    // Zero steps need no edit at all: the restored base is already the result.
    const bool selected = HasSelection();
    // The pitches are read under the chords of the press: none is detected before the
    // release, so every step transposes the same sounding notes. A step that would carry a
    // note out of the MIDI range is refused: the notes stop at the edge, intervals kept.
    if (steps != 0 &&
        !context.EditPitches(
            fDrag->control,
            [selected, steps](PhraseNoteList& notes) { notes.TransposeSelected(selected, steps); },
            KestrovaContext::PitchEdge::kRefuse)) {
        // Without this the notes would jump back to their pitches at the press instead of staying
        // at the last step that fitted.
        CopyNoteList(shown, phrase->workingNotes);
        return;
    }
    ShowStepNotes();
    fScreen.FitPitchRangeToNotes(); // the rows follow the notes up or down
    fDrag->last = steps;
}

void NoteEditingToolbar::VelocityClicked(float y0, int32 clicks, int32 modifiers)
{
    PressAmountButton(
        velocity, kVelocityOperation, y0, clicks, modifiers, "Set note velocities",
        "Adjust note velocities",
        [](PhraseNoteList& notes, bool selected) { notes.SetVelocities(100, selected); },
        [this](float y) { VelocityStep(y); });
}

// Shared by Change velo and Change length, which differ only in the operation, the texts and the
// two functions. `whole` gets the notes and whether to keep to the selection; `setText` is the
// bubble's first text with Ctrl held, `adjustText` the one without.
void NoteEditingToolbar::PressAmountButton(UIButton* button, int32 operation, float y0,
                                           int32 clicks, int32 modifiers, const char* setText,
                                           const char* adjustText,
                                           const std::function<void(PhraseNoteList&, bool)>& whole,
                                           const std::function<void(float y)>& step)
{
    fScreen.TakeEditorSelection();
    KestrovaContext& context = fScreen.DocumentContext();
    context.TakeSnapshot(operation, 0, 0);
    PhraseInstance* phrase = context.Phrase();
    if (phrase == nullptr)
        return;
    // No drag is started on this path, so it has to do for itself what EndDrag does: release the
    // button, finish, commit and redraw.
    if (clicks >= 2) {
        whole(phrase->workingNotes, HasSelection());
        ShowPressed(button, false);
        context.FinishOperation();
        context.CommitToHistory();
        Redraw();
        return;
    }
    fDrag = std::make_unique<Drag>();
    fDrag->y0 = y0;
    fDrag->control = (modifiers & kModifierControl) != 0;
    CopyNoteList(phrase->workingNotes, fDrag->base);
    // StartDrag takes the function by value, so a copy goes into the drag. That matters because
    // `step` refers to a temporary of the calling handler, which is gone long before the pointer
    // is released.
    StartDrag(button, fDrag->control ? setText : adjustText, false, step);
}

void NoteEditingToolbar::VelocityStep(float y)
{
    KestrovaContext& context = fScreen.DocumentContext();
    PhraseInstance* phrase = context.Phrase();
    if (fDrag == nullptr || phrase == nullptr)
        return;
    // One pixel is one unit of velocity, ten times finer than the steps of transposition and
    // length.
    const int32 a = Steps(fDrag->y0 - y, 1.0);
    if (a == fDrag->last)
        return;
    PhraseNoteList& notes = phrase->workingNotes;
    // Starting from the base each time also keeps the differences between notes: a note pushed
    // against the limit gets its old distance back when the pointer returns.
    CopyNoteList(fDrag->base, notes);
    const bool selected = HasSelection();
    if (fDrag->control) {
        // The bubble shows the value asked for; the notes take at most 127.
        const int32 value = std::max(8, a + 64);
        SetBubbleText(PString::Format("Velocity= %d", int(value)));
        // 80 pixels down give -16 and so 8, 30 up give 94, and 90 up show 154. The limit of 32767
        // keeps a very large value from changing sign in the cast to int16.
        notes.SetVelocities(int16(std::min(value, 32767)), selected);
    } else {
        // 127 is the full width of the velocity range, so a larger change could do no more; the
        // limit also makes the cast to int16 exact.
        const int32 delta = std::clamp(a, -127, 127);
        SetBubbleText(PString::Format("Velocity: %+d", int(delta)));
        notes.AddToVelocities(int16(delta), selected);
    }
    ShowStepNotes();
    fDrag->last = a;
}

void NoteEditingToolbar::LengthClicked(float y0, int32 clicks, int32 modifiers)
{
    PressAmountButton(
        lengths, kLengthOperation, y0, clicks, modifiers, "Set note lengths", "Adjust note lengths",
        [](PhraseNoteList& notes, bool selected) {
            notes.SetLengths(kLongestLength, selected); // trims
        },
        [this](float y) { LengthStep(y); });
}

void NoteEditingToolbar::LengthStep(float y)
{
    KestrovaContext& context = fScreen.DocumentContext();
    PhraseInstance* phrase = context.Phrase();
    if (fDrag == nullptr || phrase == nullptr)
        return;
    const int32 k = Steps(fDrag->y0 - y, 0.1);
    if (k == fDrag->last)
        return;
    PhraseNoteList& notes = phrase->workingNotes;
    CopyNoteList(fDrag->base, notes);
    const bool selected = HasSelection();
    // Multiplied as int64 so that a large k cannot overflow before ClampTick brings the product
    // back into range. A k of 5 gives 160 ticks.
    const int32 ticks = ClampTick(int64(kThirtySecond) * k);
    if (fDrag->control) {
        SetBubbleText(PString::Format("Length= %d/32", int(k)));
        // A length of zero or less makes no sense as a target, so a Ctrl drag below the press
        // gives one 32nd: k = -3 is -96 ticks and becomes 32.
        notes.SetLengths(ticks <= 0 ? kThirtySecond : ticks, selected); // trims
    } else {
        SetBubbleText(PString::Format("Length: %+d/32", int(k)));
        // Here negative ticks are valid: a note of 128 ticks becomes 192 at k = 2 and 64 at k =
        // -2.
        notes.AddToLengths(ticks, selected); // at least 32 ticks; trims
    }
    ShowStepNotes();
    fDrag->last = k;
}

// ---- wheel steps ----

void NoteEditingToolbar::PostWheelStep(UIButton* button, std::function<void()> work)
{
    // Done while the wheel message is handled, so the posted work uses the selection of that
    // moment.
    fScreen.TakeEditorSelection();
    ShowPressed(button, true);
    // Only the pressed look is shown at once. The work is moved into the posted function because
    // this call has returned by the time it runs.
    fScreen.PostToWindow([this, button, work = std::move(work)] {
        work();
        HoldPressedLook(button, kWheelHold);
        EndBurstAfterPause(button);
    });
}

void NoteEditingToolbar::EndBurstAfterPause(UIButton* button)
{
    // Like the pressed look's release, the task runs in the first pass of the window's tasks
    // after the pause, under the window lock; the task thread ends before the window deletes
    // its tree, so the toolbar outlives it.
    const uint32 step = ++fWheelSteps;
    // Each task remembers the number of its own step. If steps 7 and 8 come 40 ms apart, the task
    // of 7 finds the counter at 8 and does nothing, and the task of 8 ends the burst after its own
    // pause.
    const auto end = [this, button, step](uint64) {
        if (fWheelSteps == step)
            fScreen.DocumentContext().EndBurst(button);
        return false; // once
    };
    UIWindowBase* window = WindowOf(button);
    // When no task can be set up, nothing would end the burst later, so it ends at once.
    if (window == nullptr || window->AddTask(end, uint64(kWheelHold) * 1000) == nullptr)
        fScreen.DocumentContext().EndBurst(button);
}

void NoteEditingToolbar::QuantizeWheel(float delta)
{
    PostWheelStep(quantize, [this, delta] {
        KestrovaContext& context = fScreen.DocumentContext();
        // A tenth per event, whatever the size of `delta`; only its sign counts, and 0 counts as
        // up. From 0.95 a step up stops at 1.
        context.quantize_amount =
            std::clamp(context.quantize_amount + (delta >= 0 ? 0.1f : -0.1f), 0.0f, 1.0f);
        // The button is the key of the burst, the same pointer that EndBurstAfterPause gives to
        // EndBurst. The other wheel steps hand theirs to CommitToHistory.
        context.QuantizeNotes(quantize);
    });
}

void NoteEditingToolbar::TransposeWheel(float delta, int32 modifiers)
{
    KestrovaContext& context = fScreen.DocumentContext();
    context.TakeSnapshot(kTransposeOperation, 0, 1);
    // Worked out now and captured as a bool, so the posted work keeps the mode the wheel event
    // had.
    const bool chromatic = (modifiers & kModifierControl) != 0;
    PostWheelStep(transpose, [this, delta, chromatic] {
        KestrovaContext& document = fScreen.DocumentContext();
        const bool selected = HasSelection();
        const int32 by = delta >= 0 ? 1 : -1;
        // A step that would carry a note out of the MIDI range is refused (intervals kept).
        document.EditPitches(
            chromatic,
            [selected, by](PhraseNoteList& notes) { notes.TransposeSelected(selected, by); },
            KestrovaContext::PitchEdge::kRefuse);
        // Reached after a refused step as well, so the snapshot taken above is followed by its
        // finish and commit in either case.
        document.FinishOperation();
        document.CommitToHistory(transpose);
        Redraw();
    });
}

void NoteEditingToolbar::VelocityWheel(float delta)
{
    fScreen.DocumentContext().TakeSnapshot(kVelocityOperation, 0, 0);
    PostWheelStep(velocity, [this, delta] {
        KestrovaContext& context = fScreen.DocumentContext();
        // Eight units per event, so a velocity of 64 goes to 72 or 56. The phrase is fetched
        // inside the posted work and not before, because it is used only then.
        if (PhraseInstance* phrase = context.Phrase())
            phrase->workingNotes.AddToVelocities(delta >= 0 ? 8 : -8, HasSelection());
        context.FinishOperation();
        context.CommitToHistory(velocity);
        Redraw();
    });
}

void NoteEditingToolbar::LengthWheel(float delta)
{
    fScreen.DocumentContext().TakeSnapshot(kLengthOperation, 0, 0);
    PostWheelStep(lengths, [this, delta] {
        KestrovaContext& context = fScreen.DocumentContext();
        // One 32nd per event: a note of 128 ticks goes to 160 or 96, under the same lower limit
        // and trim as in a drag.
        if (PhraseInstance* phrase = context.Phrase())
            phrase->workingNotes.AddToLengths(delta >= 0 ? kThirtySecond : -kThirtySecond,
                                              HasSelection());
        context.FinishOperation();
        context.CommitToHistory(lengths);
        Redraw();
    });
}
