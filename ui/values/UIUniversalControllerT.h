// UIUniversalControllerT.h — the choice control over a value of type T: a row of buttons, a
// menu field or a check box, whichever fits, beside or above an optional label.
//
// The controls, their layout and the turning of presses into choices are the widget set's
// chooser engine (UIUniversalControllerBase); this template adds the value of type T, bound
// as UIValueBinding.h describes (own copy, caller's variable, primary and additional data
// items), and its entries (UIValueList<T>). Instances: int, unsigned char, signed char,
// short, unsigned short, float and PString. Float and text values have no bits: in the
// bit-mask mode (3) their controls stay as they are and presses change nothing.
//
// Set-up: construct with a mode and a style word (kChooser... bits of UIUniversalController.h),
// add entries, set the label, the variable and the callback, UpdateButtons once, add it to
// a tree; the first layout pass builds the controls. A user's choice writes the value
// through the binding and then calls the callback with ui_action_change; SetValue writes
// and refreshes without a report. Window looper thread.
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "framework/DataItem.h"
#include "framework/PString.h"
#include "framework/Types.h"
#include "ui/values/UIValueBinding.h"
#include "ui/widgets/UIUniversalController.h"

template <typename T> class UIUniversalControllerT : public UIUniversalControllerBase {
public:
    using ui_value_info = ui_value_info_t<T>;
    using Callback = std::function<void(UIUniversalControllerT* controller, ui_action action)>;

    static constexpr bool kHasBits = std::is_integral_v<T>;

    UIUniversalControllerT(int32 mode, uint32 style)
        : UIUniversalControllerBase(mode, style, NarrowLabel::kMoveAbove, true)
    {
    }
    ~UIUniversalControllerT() override = default;

    // Set-up; each returns the controller so that calls chain.
    UIUniversalControllerT* SetLabel(const char* text)
    {
        UIUniversalControllerBase::SetLabel(text);
        return this;
    }
    UIUniversalControllerT* SetLabelWidth(float width)
    {
        UIUniversalControllerBase::SetLabelWidth(width);
        return this;
    }
    UIUniversalControllerT* AddValue(const char* label, T value)
    {
        fValues.Add(label, std::move(value));
        return this;
    }
    UIUniversalControllerT* AddValueString(const PString& label, T value)
    {
        fValues.Add(label, std::move(value));
        return this;
    }
    void SetCallback(Callback callback) { fCallback = std::move(callback); }

    // The binding. A bound variable must outlive the controller.
    void SetVariable(T* variable)
    {
        fBinding.SetVariable(variable);
        UpdateButtons();
    }
    // The primary item's publications refresh the controller; null unbinds.
    void SetPrimaryItem(DataItem* item)
    {
        fBinding.SetPrimaryItem(item);
        fSubscription.Set(item, &ItemPublished, this);
    }
    void SetAdditionalItem(DataItem* item) { fBinding.SetAdditionalItem(item); }
    T GetValue() const { return fBinding.Get(); }
    // The program's setting: written, refreshed, not reported.
    void SetValue(T value)
    {
        if (fBinding.SetFromProgram(value))
            UpdateButtons();
    }
    // The user's change: written, reported with ui_action_change, then shown.
    void ChangeValue(T value)
    {
        fBinding.SetFromUser(value);
        const std::shared_ptr<const bool> alive = AliveFlag();
        if (fCallback) {
            const Callback callback = fCallback; // outlives a report that removes us
            callback(this, ui_action_change);
        }
        if (*alive) // the report may have removed the controller
            RefreshAfterChange(true);
    }

    const UIValueList<T>& Values() const { return fValues; }
    int32 CountValues() const { return fValues.Count(); }
    ui_value_info* ValueAt(int32 index) const { return fValues.At(index); } // labels may change
    const UIValueBinding<T>& Binding() const { return fBinding; }

protected:
    int32 CountEntries() const override { return fValues.Count(); }
    const PString& EntryLabel(int32 index) const override { return fValues.At(index)->label; }
    void* EntryRecord(int32 index) const override { return fValues.At(index); }
    bool EntryFlag(int32 index) const override { return fValues.At(index)->on; }
    void SetEntryFlag(int32 index, bool on) override { fValues.At(index)->on = on; }
    bool EntryMatches(int32 index, bool bits) const override
    {
        const T& value = fValues.At(index)->value;
        if constexpr (kHasBits) {
            if (bits)
                return (int64(value) & int64(GetValue())) != 0;
        }
        return Same(value, GetValue());
    }
    bool ValueIsFlagOf(int32 index) const override
    {
        if constexpr (std::is_same_v<T, PString>)
            return false; // a text never shows the flag
        else
            return Same(GetValue(), T(fValues.At(index)->on ? 1 : 0));
    }
    bool HasBits() const override { return kHasBits; }
    bool RefreshesCheckBox() const override { return !std::is_same_v<T, PString>; }
    bool TakeMenuRebuild() override { return fValues.EntriesAdded(); }
    void Choose(int32 index, Choice choice) override
    {
        const T value = fValues.At(index)->value;
        switch (choice) {
        case Choice::kEntryValue:
            ChangeValue(value);
            return;
        case Choice::kEmpty:
            ChangeValue(T{});
            return;
        default:
            break;
        }
        if constexpr (kHasBits) {
            const int64 bits = int64(value);
            const int64 current = int64(GetValue());
            if (choice == Choice::kSetBits)
                ChangeValue(T(current | bits));
            else if (choice == Choice::kClearBits)
                ChangeValue(T(current & ~bits));
            else
                ChangeValue(T(current ^ bits));
        }
    }

private:
    // Floats are the same when neither is less than the other (a NaN matches anything).
    static bool Same(const T& a, const T& b)
    {
        if constexpr (std::is_floating_point_v<T>)
            return !(a < b) && !(b < a);
        else
            return a == b;
    }
    static void ItemPublished(DataItem*, void* controller)
    {
        static_cast<UIUniversalControllerT*>(controller)->UpdateButtons();
    }

    UIValueList<T> fValues;
    UIValueBinding<T> fBinding;
    Callback fCallback;
    UIValueItemSubscription fSubscription; // to the primary item
};

extern template class UIUniversalControllerT<int>;
extern template class UIUniversalControllerT<unsigned char>;
extern template class UIUniversalControllerT<signed char>;
extern template class UIUniversalControllerT<short>;
extern template class UIUniversalControllerT<unsigned short>;
extern template class UIUniversalControllerT<float>;
extern template class UIUniversalControllerT<PString>;
