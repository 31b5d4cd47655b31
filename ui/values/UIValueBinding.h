// UIValueBinding.h — where a value control's value lives, the entries of the choice controls,
// and the action codes their callbacks receive.
//
// A value control need not own its value. Its binding has four places: its own copy, a
// variable of the caller, a primary data item whose changes refresh the control, and an
// additional data item that receives every change as well. Reading takes the first that is
// bound in the order additional, primary, variable, own copy. Data items carry integers as
// 32 bits (widened by the type's signedness), floats as floats and texts as strings.
// Everything here runs on the looper thread of the control's window; no lock.
#pragma once

#include <type_traits>
#include <utility>

#include "framework/DataItem.h"
#include "framework/PString.h"
#include "framework/TObjectList.h"
#include "framework/Types.h"
#include "ui/widgets/UIUniversalController.h" // ui_action

// One choosable value of a choice control.
template <typename T> struct ui_value_info_t {
    bool on = false; // the entry's own flag (toggle mode, single check box)
    PString label;
    T value{};
};

// How a value of T sits in a data item.
template <typename T> struct UIValueItemTraits {
    static_assert(std::is_arithmetic_v<T>, "integer, float or PString values");
    using Stored = std::conditional_t<std::is_floating_point_v<T>, float, int32>;

    static T Read(const DataItem& item) { return T(item.Value<Stored>()); }
    // Writes and publishes when the value differs; true when it wrote.
    static bool Write(DataItem& item, T value) { return item.WriteValue<Stored>(Stored(value)); }
};

template <> struct UIValueItemTraits<PString> {
    static PString Read(const DataItem& item) { return item.ToString(); }
    // Only an item owning its string can be written.
    static bool Write(DataItem& item, const PString& value)
    {
        PString* text = item.OwnedString();
        if (text == nullptr || *text == value)
            return false;
        *text = value;
        PublishDataItem(&item);
        return true;
    }
};

template <typename T> class UIValueBinding {
public:
    using Traits = UIValueItemTraits<T>;

    // The current value: additional item, primary item, variable, own copy; first bound wins.
    T Get() const
    {
        if (fAdditional != nullptr)
            return Traits::Read(*fAdditional);
        if (fPrimary != nullptr)
            return Traits::Read(*fPrimary);
        if (fVariable != nullptr)
            return *fVariable;
        return fInternal;
    }

    // The program's own setting. True when the control should refresh now; false when a
    // primary item is bound, whose publication refreshes it (or nothing changed there).
    bool SetFromProgram(const T& value)
    {
        if (fAdditional != nullptr)
            Traits::Write(*fAdditional, value);
        if (fPrimary != nullptr) {
            Traits::Write(*fPrimary, value);
            return false;
        }
        WriteLocal(value);
        return true;
    }

    // A change made by the user: both items (published when they differed), then the
    // variable and the own copy. The control tells its owner afterwards.
    void SetFromUser(const T& value)
    {
        if (fAdditional != nullptr)
            Traits::Write(*fAdditional, value);
        if (fPrimary != nullptr)
            Traits::Write(*fPrimary, value);
        WriteLocal(value);
    }

    // Binds a variable (null unbinds); a bound variable's value becomes the own copy.
    void SetVariable(T* variable)
    {
        fVariable = variable;
        if (variable != nullptr)
            fInternal = *variable;
    }
    T* Variable() const { return fVariable; }
    void SetPrimaryItem(DataItem* item) { fPrimary = item; }
    void SetAdditionalItem(DataItem* item) { fAdditional = item; }
    DataItem* PrimaryItem() const { return fPrimary; }
    DataItem* AdditionalItem() const { return fAdditional; }
    const T& Internal() const { return fInternal; }

private:
    void WriteLocal(const T& value)
    {
        if (fVariable != nullptr)
            *fVariable = value;
        fInternal = value;
    }

    T fInternal{};
    T* fVariable = nullptr;        // borrowed; must outlive the control
    DataItem* fPrimary = nullptr;  // borrowed
    DataItem* fAdditional = nullptr;
};

// The entries of a choice control, in the order added (the display order); owned, never
// removed or reordered.
template <typename T> class UIValueList {
public:
    using Entry = ui_value_info_t<T>;

    void Add(const char* label, T value)
    {
        Entry* entry = new Entry;
        entry->label = label != nullptr ? label : "";
        entry->value = std::move(value);
        fEntries.AddItem(entry);
        fAdded = true;
    }
    void Add(const PString& label, T value)
    {
        Add(label.String(), std::move(value));
    }

    int32 Count() const { return fEntries.Count(); }
    Entry* At(int32 index) const { return fEntries.ItemAt(index); } // null outside the list
    // The first entry holding `value`; -1 when none does.
    int32 IndexOf(const T& value) const
    {
        for (int32 i = 0; i < fEntries.Count(); i++) {
            if (fEntries.ItemAt(i)->value == value)
                return i;
        }
        return -1;
    }
    bool EntriesAdded() const { return fAdded; }

private:
    TObjectList<Entry*> fEntries; // owning
    bool fAdded = false;
};

// A control's subscription to its primary data item: the item's publications call
// `refresh` with the control; dropped when the item changes and with the holder, so no
// publication reaches a control that is gone.
class UIValueItemSubscription {
public:
    UIValueItemSubscription() = default;
    UIValueItemSubscription(const UIValueItemSubscription&) = delete;
    UIValueItemSubscription& operator=(const UIValueItemSubscription&) = delete;
    ~UIValueItemSubscription() { Set(nullptr, nullptr, nullptr); }

    void Set(DataItem* item, DataItem::Callback refresh, void* control)
    {
        if (fItem != nullptr && fHandle != nullptr)
            fItem->Unsubscribe(fHandle);
        fItem = item;
        fHandle = item != nullptr ? item->Subscribe(refresh, control) : nullptr;
    }

private:
    DataItem* fItem = nullptr; // borrowed
    void* fHandle = nullptr;
};
