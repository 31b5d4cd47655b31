// The compact choice field: its text, the drag, the menu, the wheel and the trackpad.
//
// The delicate parts are lifetimes and time. onChange may rebuild the panel that holds the
// field, so a drag or a menu checks a shared alive flag after every report and stops
// touching the field once it is gone. The trackpad's pause is one value per type across
// all windows (an atomic); a clock that went back does not block further steps.
#include "ui/values/UIUniversalController2T.h"

#include <algorithm>
#include <cmath>

#include "framework/PTime.h"
#include "ui/core/PBitmap.h"
#include "ui/core/UIWindowBase.h"
#include "ui/values/ValueFieldText.h"
#include "ui/widgets/UIPopUp.h"

namespace {

constexpr int32 kPrimaryButton = 1;
constexpr uint32 kFieldFlags =
    kElementReceivesHover | kElementReceivesClicks | kElementHasPopUpHelp | kElementDrawsItself;

} // namespace

// Each instantiated value type gets its own copy of this counter, so a step on an int field does
// not hold back a step on a float field.
template <typename T> std::atomic<int64> UIUniversalController2T<T>::sLastTrackpadStep{0};

template <typename T>
UIUniversalController2T<T>::UIUniversalController2T()
    : UIElement(PRect{0, 0, 100, 100}, nullptr, kFieldFlags, 1, 64000, 1, 64000, kWeightFixed),
      fText("0", value_field::TextFont().Get())
{
    value_field::ClearInsets(this);
}

template <typename T> UIUniversalController2T<T>::~UIUniversalController2T()
{
    *fAlive = false;
}

template <typename T>
UIUniversalController2T<T>* UIUniversalController2T<T>::AddValue(const char* label, T value)
{
    fValues.Add(label, std::move(value));
    return this;
}

template <typename T>
UIUniversalController2T<T>* UIUniversalController2T<T>::AddValueString(const PString& label,
                                                                       T value)
{
    fValues.Add(label, std::move(value));
    return this;
}

// The binding and the subscription must name the same item, or the text would follow one item
// while GetValue reads another. Set drops the earlier subscription first, and null leaves the
// field without one.
template <typename T> void UIUniversalController2T<T>::SetPrimaryItem(DataItem* item)
{
    fBinding.SetPrimaryItem(item);
    fSubscription.Set(item, &ItemPublished, this);
}

// The pointer is the one SetPrimaryItem handed over as this, so the cast must name exactly this
// class.
template <typename T> void UIUniversalController2T<T>::ItemPublished(DataItem*, void* field)
{
    static_cast<UIUniversalController2T*>(field)->UpdateText();
}

template <typename T> void UIUniversalController2T<T>::SetValue(T value)
{
    // With a primary item bound this is false, and the refresh arrives through ItemPublished
    // instead; refreshing here too would do the work twice.
    if (fBinding.SetFromProgram(value))
        UpdateText();
}

// When several entries hold the same value, the first one's label is returned. The pointer leads
// into the list's own entry, so it shows later edits of that label.
template <typename T> const PString* UIUniversalController2T<T>::FindCurrentLabel() const
{
    const int32 index = fValues.IndexOf(GetValue());
    return index >= 0 ? &fValues.At(index)->label : nullptr;
}

// Kept free of layout and redraw requests because ComputePreferredSize calls it while measuring.
template <typename T> void UIUniversalController2T<T>::ShowLabel()
{
    const PString* label = FindCurrentLabel();
    // PRichText reads markup exactly when the text holds both brackets.
    fText.SetTextString(label != nullptr ? *label : PString());
}

template <typename T> void UIUniversalController2T<T>::UpdateText()
{
    ShowLabel();
    // Otherwise the width comes from the widest label, which a change of value cannot alter.
    if (sizeToCurrent)
        Relayout(0, PPoint{0, 0});
    InvalidateFrame();
}

template <typename T> PRect UIUniversalController2T<T>::GetTextRect()
{
    return value_field::TextRect(Frame(), fText);
}

template <typename T> bool UIUniversalController2T<T>::InText(PPoint point)
{
    return value_field::InsideText(GetTextRect(), point);
}

// Drag, menu, wheel and trackpad all end here. The value is written before the report, so onChange
// already reads the new one. The field may be gone once the report returns, so nothing may touch a
// member after it.
template <typename T> void UIUniversalController2T<T>::Choose(int32 index)
{
    const ui_value_info* entry = fValues.At(index);
    if (entry == nullptr)
        return;
    SetValue(entry->value);
    if (onChange) {
        const ChangeFunction report = onChange; // outlives a report that removes the field
        report(this);
    }
}

// ---- pointer ----

template <typename T>
void UIUniversalController2T<T>::MouseDown(PPoint point, int32 buttons, int32, int32)
{
    if (!InText(point))
        return;
    auto* window = dynamic_cast<UIWindowBase*>(Window());
    if (buttons == kPrimaryButton)
        Drag(window, point);
    else
        OpenMenu(window, point);
}

template <typename T> void UIUniversalController2T<T>::Drag(UIWindowBase* window, PPoint press)
{
    if (window == nullptr)
        return;
    // A value that no entry holds gives -1, and the drag then starts from the first entry.
    const int32 start = std::max(fValues.IndexOf(GetValue()), int32(0));
    const std::shared_ptr<bool> alive = fAlive;
    value_field::StartVerticalDrag(window, this, press, [this, alive, start](float rise) {
        const int32 count = fValues.Count();
        // An empty list would make the upper clamp bound -1, below the lower one, which std::clamp
        // does not allow.
        if (count == 0)
            return true;
        // The index is worked out from the starting entry each time, so rounding does not add up.
        // From entry 2 with a rise of 30, moved is about -1.5: f is about 0.5 and picks entry 0,
        // or about 3.5 and picks entry 3 when upSelectsNext is set.
        const double moved = -double(rise) * double(kEntriesPerPixel);
        const double f = upSelectsNext ? start - moved : start + moved;
        const double index = std::clamp(std::floor(f), 0.0, double(count - 1));
        Choose(int32(index));
        return *alive; // false: the report took the field away
    });
}

template <typename T> void UIUniversalController2T<T>::OpenMenu(UIWindowBase* window, PPoint point)
{
    auto popUp = std::make_unique<UIPopUp>();
    const T current = GetValue();
    for (int32 i = 0; i < fValues.Count(); i++) {
        const ui_value_info* entry = fValues.At(i);
        UIMenuItem* item = popUp->AddItem(new UIMenuItem(entry->label.String(), int32(0)));
        // Every entry equal to the current value is marked, so duplicates are all marked although
        // the text shows only the first label.
        if (item != nullptr && entry->value == current)
            UIMenuItem::SetMarked(item, true);
    }
    const std::shared_ptr<bool> alive = fAlive;
    // Taken before the move below empties popUp; the handler needs it to look up the chosen item.
    const UIPopUp* shown = popUp.get();
    UIPopUp::Show(std::move(popUp), point, window, this, [this, alive, shown](UIMenuItem* chosen) {
        if (chosen == nullptr || !*alive)
            return;
        // Items were added in list order, one for each entry, so an item's position is its entry's
        // index. Entries added meanwhile go to the end and do not shift it.
        for (int32 i = 0; i < shown->CountItems(); i++)
            if (shown->ItemAt(i) == chosen) {
                Choose(i);
                return;
            }
    });
}

// A positive d moves towards the start of the list. A value not in the list stays put in that
// direction; in the other it counts as index 0, so the step lands on entry 1. At either end
// nothing is written or reported.
template <typename T> void UIUniversalController2T<T>::Step(float delta)
{
    const float d = upSelectsNext ? -delta : delta;
    const int32 count = fValues.Count();
    const int32 i = fValues.IndexOf(GetValue());
    if (d > 0) {
        if (i > 0)
            Choose(i - 1);
        return;
    }
    const int32 j = std::max(i, int32(0));
    if (j < count - 1)
        Choose(j + 1);
}

template <typename T> void UIUniversalController2T<T>::MouseWheel(PPoint point, float delta, int32)
{
    if (InText(point))
        Step(delta);
}

template <typename T>
void UIUniversalController2T<T>::Trackpad(PPoint point, float, float dy, int32)
{
    const int64 now = PSystemTime();
    // Relaxed order is enough because the number stands alone and guards no other data.
    const int64 last = sLastTrackpadStep.load(std::memory_order_relaxed);
    if (now >= last && now - last < kTrackpadPause)
        return; // too soon after the last step
    // Stored before the hit test, so an event beside the text starts the pause too. Events dropped
    // above leave the time alone: after a step at 1000000, one at 1200000 is dropped and one at
    // 1300000 passes.
    sLastTrackpadStep.store(now, std::memory_order_relaxed);
    if (InText(point))
        Step(dy);
}

template <typename T>
void UIUniversalController2T<T>::MouseMoved(PPoint point, UITransitMode transit, PMessage* drag)
{
    if (value_field::TrackHover(hovered, transit, transit != 0 && InText(point), drag,
                                dynamic_cast<UIWindowBase*>(Window())))
        InvalidateFrame();
}

// ---- look ----

template <typename T> void UIUniversalController2T<T>::Draw(PBitmap* target)
{
    if (target == nullptr)
        return;
    fText.SetColor(value_field::TextColor(hovered, IsEnabled()));
    const PPoint origin{Frame().left, Frame().top};
    fText.Draw(target, &origin);
}

template <typename T> void UIUniversalController2T<T>::ComputePreferredSize()
{
    int32 width = 0;
    if (sizeToCurrent) {
        // A bound variable may have changed without an UpdateText, so the label is fetched again
        // before it is measured.
        ShowLabel();
        int32 height = 0;
        fText.GetSize(&width, &height);
    } else {
        for (int32 i = 0; i < fValues.Count(); i++)
            width = std::max(
                width, value_field::RichTextWidth(fValues.At(i)->label.String(), fText.Font()));
    }
    SetPreferredSize(float(width), value_field::LineHeight());
    ClampSizes();
}

// The template bodies are visible only here, so a new value type needs a line here as well as its
// extern line in the header, or its users will not link.
template class UIUniversalController2T<int>;
template class UIUniversalController2T<short>;
template class UIUniversalController2T<signed char>;
template class UIUniversalController2T<unsigned char>;
template class UIUniversalController2T<float>;
template class UIUniversalController2T<PString>;
