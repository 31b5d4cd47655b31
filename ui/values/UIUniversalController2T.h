// UIUniversalController2T.h — the compact choice field: one line of text showing the label
// of the current value, chosen from a list of labelled values. A vertical drag with the
// primary button steps through the list (20 pixels an entry), any other button opens a
// menu of all labels with the current one marked, the wheel and the trackpad step one entry
// at a time without wrapping.
//
// Set-up: construct, add the entries, bind the variable (SetVariable), UpdateText, assign
// onChange, add it to a tree. onChange is the only report of a user's change and comes
// after the value was written; SetValue writes and shows without a report. Instances: int,
// short, signed char, unsigned char, float and PString; floats match exactly.
//
// Window looper thread. The trackpad's pause between steps is shared by all fields of one
// value type and kept in an atomic, since each plug-in window has a thread of its own.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "framework/PString.h"
#include "framework/Types.h"
#include "ui/core/PRichText.h"
#include "ui/core/UIElement.h"
#include "ui/values/UIValueBinding.h"

class UIWindowBase;

template <typename T> class UIUniversalController2T : public UIElement {
public:
    using ui_value_info = ui_value_info_t<T>;
    using ChangeFunction = std::function<void(UIUniversalController2T* field)>;

    static constexpr float kEntriesPerPixel = 0.05f;  // 20 pixels of drag make one entry
    static constexpr int64 kTrackpadPause = 300000;   // microseconds between accepted steps

    UIUniversalController2T();

    // Element operations.
    ~UIUniversalController2T() override;
    void Draw(PBitmap* target) override;
    void MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* drag) override;
    void MouseWheel(PPoint point, float delta, int32 modifiers) override;
    void Trackpad(PPoint point, float dx, float dy, int32 modifiers) override;
    // The pause outlives every field of its type: a test starts it from 0 again.
    static void ResetTrackpadPauseForTesting() { sLastTrackpadStep.store(0); }
    void ComputePreferredSize() override;

    // Entries; each returns the field so that calls chain. A null label gives an empty one.
    UIUniversalController2T* AddValue(const char* label, T value);
    UIUniversalController2T* AddValueString(const PString& label, T value);
    // The owner may rewrite labels in place, then calls UpdateText.
    UIValueList<T>& Values() { return fValues; }

    // The binding (UIValueBinding.h). A bound variable must outlive the field.
    void SetVariable(T* variable) { fBinding.SetVariable(variable); }
    void SetPrimaryItem(DataItem* item); // its publications refresh the text
    void SetAdditionalItem(DataItem* item) { fBinding.SetAdditionalItem(item); }
    T GetValue() const { return fBinding.Get(); }
    void SetValue(T value); // written and shown, not reported

    // The shown text: the label of the first entry holding the current value.
    void UpdateText();
    const PString* FindCurrentLabel() const; // null when no entry holds the value
    const PString& Text() const { return fText.Text(); }
    bool TextHasMarkup() const { return fText.HasMarkup(); }
    PRect GetTextRect();

    ChangeFunction onChange;
    bool hovered = false;
    bool sizeToCurrent = false; // the width follows the current label, not the widest
    bool upSelectsNext = false; // upward wheel, trackpad and drag take the next entry

private:
    bool InText(PPoint point);
    void Choose(int32 index); // a user's choice: written, then reported
    void Step(float delta);   // the wheel's rule: one entry at most
    void Drag(UIWindowBase* window, PPoint press);
    void OpenMenu(UIWindowBase* window, PPoint point);
    void ShowLabel(); // the text from the current value, nothing more
    static void ItemPublished(DataItem*, void* field);

    UIValueList<T> fValues;
    UIValueBinding<T> fBinding;
    PRichText fText;
    // Cleared by the destructor; a drag or menu that outlives its report checks it.
    std::shared_ptr<bool> fAlive = std::make_shared<bool>(true);
    UIValueItemSubscription fSubscription;

    static std::atomic<int64> sLastTrackpadStep; // per value type
};

extern template class UIUniversalController2T<int>;
extern template class UIUniversalController2T<short>;
extern template class UIUniversalController2T<signed char>;
extern template class UIUniversalController2T<unsigned char>;
extern template class UIUniversalController2T<float>;
extern template class UIUniversalController2T<PString>;
