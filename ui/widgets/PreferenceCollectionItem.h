// PreferenceCollectionItem.h — one user preference bound to a variable of its owner: its
// section, label, pop-up help, type, range or format and named choices. A preferences panel
// takes the items of a section from the owner's collection and calls GenerateUI on each,
// which builds the control that fits the type and wires it to the variable.
//
// Window looper thread, like the controls it builds. The variables are not owned.
#pragma once

#include <functional>

#include "framework/PString.h"
#include "framework/TList.h"
#include "framework/TObjectList.h"
#include "framework/Types.h"

class PreferenceCollectionItem;
class UIElement;

// The items of one owner, in the order they were built; not owned.
class PreferenceCollection {
public:
    void Add(PreferenceCollectionItem* item) { fItems.AddItem(item); }
    void Remove(PreferenceCollectionItem* item) { fItems.RemoveItem(item); }
    int32 CountItems() const { return fItems.Count(); }
    PreferenceCollectionItem* ItemAt(int32 index) const { return fItems.ItemAt(index); }
    // The index-th item of a section (exact text comparison); null when there is none.
    PreferenceCollectionItem* ItemAt(const char* section, int32 index) const;
    // The collection of items built without an owner.
    static PreferenceCollection* Shared();

private:
    TList<PreferenceCollectionItem*> fItems;
};

enum PreferenceType : int32 {
    kPreferenceOnOff = 0,
    kPreferenceInteger = 1,
    kPreferenceChoice = 2,
    kPreferenceReal = 3,
    kPreferenceMask = 4,
    kPreferenceFormattedInteger = 5,
    kPreferenceText = 6,
    kPreferenceSmallChoice = 7,
};

class PreferenceCollectionItem {
public:
    struct PCIState {
        PString label;
        int32 value = 0;
    };
    using ChangeCallback = std::function<void(int32 value)>;

    // After the first choice come further (const char* label, int value) pairs, ended by a
    // null label, or by a label starting with ":", whose rest is the tooltip. The item joins
    // `owner` (null: the shared collection) and leaves it when destroyed.
    PreferenceCollectionItem(PreferenceCollection* owner, void* variable, const char* section,
                             const char* label, const char* firstLabel, int32 firstValue, ...);
    ~PreferenceCollectionItem();
    PreferenceCollectionItem(const PreferenceCollectionItem&) = delete;
    PreferenceCollectionItem& operator=(const PreferenceCollectionItem&) = delete;

    // The control for the type, the caller's to add to a panel; null for a type this build
    // cannot make (1, 3, 5 and 7 need the value selectors, which are not built yet).
    UIElement* GenerateUI(float labelWidth);

    int32 CountChoices() const { return choices.Count(); }
    const PCIState* ChoiceAt(int32 index) const { return choices.ItemAt(index); }

    PString section;
    PString label;
    PString tooltip;
    PString format;
    void* variable;
    float* floatVariable = nullptr;
    PString* textVariable = nullptr;
    int32 minimum = 0;
    int32 maximum = 0;
    float floatMinimum = 0;
    float floatMaximum = 0;
    int32 type = kPreferenceChoice;
    TObjectList<PCIState*> choices; // owns its choices
    ChangeCallback changeCallback;

private:
    PreferenceCollection* fOwner;
};
