// UIspec.h — the option descriptor: which control to build for one option, its texts, size
// hints, up to four numbers and its choices, without the option's value.
//
// Only the record lives here, so that the phrase controllers' parameter records can embed
// one without reaching up into the interface; the factory that turns a descriptor into a
// control, the size-limit rule and the static descriptors are in ui/options/.
#pragma once

#include <initializer_list>

#include "framework/PString.h"
#include "framework/TArray.h"
#include "framework/Types.h"

// Which control a descriptor builds; any other number builds an empty element.
enum UIspecKind : uint8 {
    UIspecTwoState = 10,
    UIspecTwoStateLabelled = 11,
    UIspecSlider = 20,
    UIspecSliderAccent = 21,
    UIspecSliderFloat = 22,
    UIspecValueSelector = 30,
    UIspecValueSelectorArrows = 31,
    UIspecButtonRow = 40,
    UIspecCompactChoice = 41,
    UIspecMenuField = 50,
    UIspecMenuFieldPlain = 51,
    UIspecNoteSelector = 60,
    UIspecNoteRange = 61,
    UIspecBitMaskButtons = 70,
    UIspecIconButton = 80,
    UIspecButton2 = 81,
    UIspecTextField = 90,
};

// Bits of UIspec::flags the factory reads.
constexpr uint32 kUIspecIconLabel = 0x4;         // the label holds icon codes
constexpr uint32 kUIspecPushButton = 0x20;       // the icon button pushes, whatever number 1
constexpr uint32 kUIspecIgnoreMode = 0x40;       // number 1 is not read
constexpr uint32 kUIspecClearLayout = 0x20000;   // size limits drop the layout properties

// Item value types.
constexpr uint8 kUIspecItemInteger = 0;
constexpr uint8 kUIspecItemFloat = 1;
constexpr uint8 kUIspecItemText = 2;

// The label width that lets sliders and text fields place their label themselves.
constexpr float kUIspecOwnLabel = -3.0f;
// A maximum size given as this is unbounded.
constexpr float kUIspecUnbounded = 1000000.0f;
// Weight and alignment not given.
constexpr float kUIspecNotGiven = -100.0f;

// One choice. A text starting with "!" is a custom entry of a menu field:
// "!label|caption pattern|prompt"; the builders never store a text starting with ":".
struct UIspecItem {
    PString text;
    uint8 type = kUIspecItemInteger;
    union {
        int64 integer;
        float real;       // in the first four bytes
        const char* text; // a constant string, not owned; copies share it
    } value = {0};

    // The value as an integer: a float truncated toward zero (saturated), a text read with
    // its C prefix ("0x" hex, "0" octal), 0 for a text without digits or an unknown type.
    int64 GetIntValue() const;
    // The value as a float: a text read as a decimal number (0 without one), 0 for an unknown
    // type.
    float GetFloatValue() const;
    // The value as text: an integer as "%lld", a float as "%.3f", a copy of a text; empty for
    // an unknown type or a null text.
    PString GetStringValue() const;
};

// A (text, value) pair of the list builders. A null text after the pairs a builder always
// reads ends the list; a text starting with ":" ends it and its rest becomes the help.
struct UIspecChoice {
    const char* text;
    int64 value;
};
struct UIspecTextChoice {
    const char* text;
    const char* value; // constant, not copied
};

struct UIspec {
    // Life cycle: the defaults below and an empty item list whose growth step is 128.
    // Copies share the text values of string items; a move leaves the source without items.
    UIspec();
    UIspec(const UIspec& other) = default;
    UIspec(UIspec&& other) noexcept = default;
    UIspec& operator=(const UIspec& other) = default;
    UIspec& operator=(UIspec&& other) noexcept = default;
    ~UIspec() = default;
    void CopyFrom(const UIspec& other) { *this = other; }

    // The list builders.
    static UIspec CompactChoice(const char* label, float labelWidth,
                                std::initializer_list<UIspecChoice> choices); // two read
    static UIspec CompactChoiceUnlabelled(std::initializer_list<UIspecChoice> choices);
    static UIspec BitMaskButtons(const char* label, float labelWidth,
                                 std::initializer_list<UIspecChoice> choices);
    static UIspec MenuField(const char* label, float labelWidth,
                            std::initializer_list<UIspecChoice> choices);
    static UIspec MenuFieldTexts(const char* label, float labelWidth,
                                 std::initializer_list<UIspecTextChoice> choices);
    static UIspec MenuFieldPlain(const char* label, float labelWidth,
                                 std::initializer_list<UIspecChoice> choices);

    // Items.
    void AddItem(UIspecItem item);                          // appended at the end
    void AddItem(const char* text, int64 value);            // type 0
    void AddFloatItem(const char* text, float value);       // type 1
    void AddTextItem(const char* text, const char* value);  // type 2, value not copied

    // ---- fields, in this order ----
    uint8 kind = 0; // a UIspecKind
    uint32 flags = 0;
    PString help;
    PString format;  // printf pattern or display token of the slider texts
    PString minText; // low end of a slider; the unit of a value selector
    PString maxText;
    PString label;
    float labelWidth = kUIspecOwnLabel; // -2 column of the widest, other < 0 fits, >= 0 at least
    float minWidth = -1.0f;             // font units; negative: not given
    float maxWidth = -1.0f;
    float minHeight = -1.0f;
    float maxHeight = -1.0f;
    float weight = kUIspecNotGiven;
    float alignment = kUIspecNotGiven;
    int32 style = 0; // of the button row (kind 40); 0 means 6
    union Number {
        int64 integer;
        double real;
    } number[4] = {{0}, {0}, {0}, {0}};
    TArray<UIspecItem> items; // in display order
};
