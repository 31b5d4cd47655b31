// UIMenuField.h — a button that opens a pop-up menu when pressed and reports the chosen
// item. It can keep the menu's marks as a single or multiple choice and shows on its face
// the marked item, a list of marked items or a summary of the leading items ("Select" when
// nothing is marked). A caption may stand left of the button box.
//
// Window looper thread. While the menu is open that thread waits for the application thread
// that tracks it; marks and the face change under the window lock afterwards, and the
// callbacks run once the lock is released.
#pragma once

#include <functional>

#include "framework/PString.h"
#include "framework/Types.h"
#include "ui/widgets/UIButton.h"

class UIMenuItem;
class UIWindowBase;
class UIPopUp;

enum UIMenuFieldFlag : uint32 {
    kMenuSingleChoice = 0x1,
    kMenuFaceFollowsChoice = 0x2, // with 0x1: the face takes the chosen label at once
    kMenuPressAnywhere = 0x4,
    kMenuFaceBeforeParenthesis = 0x10, // with 0x1 and 0x2
    kMenuToggleChoice = 0x800,
    kMenuMultipleChoice = 0x1000,
    kMenuListLeadingItems = 0x2000,
    kMenuCountLeadingItems = 0x4000, // with 0x2000
    kMenuChoiceInOwnPopUp = 0x8000,
    kMenuAlways = 0x10000,
    kMenuButtonSpansFrame = 0x20000,
    kMenuNoContentMinimumWidth = 0x40000,
};

class UIMenuField : public UIButton {
public:
    using ChoiceCallback = std::function<void(UIMenuField* field, UIMenuItem* item)>;
    using OpenCallback = std::function<void(UIPopUp* popUp)>;

    static constexpr size_t kMaxMultipleFace = 4095;
    static constexpr size_t kMaxLeadingFace = 200;

    // The caption form. Takes ownership of the pop-up (null: a new empty one).
    UIMenuField(const char* caption, const char* label, float captionWidth, UIPopUp* popUp,
                uint32 flags, ChoiceCallback callback = nullptr);
    // The bare form: an empty face the owner sets.
    UIMenuField(UIPopUp* popUp, uint32 flags);

    // Virtual operations in slot order.
    ~UIMenuField() override;
    void MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers) override;

    UIPopUp* GetPopUp() const { return fPopUp; }
    void SetChoiceCallback(ChoiceCallback callback) { fCallback = std::move(callback); }
    void UpdateLabel(); // the face from the marks
    uint32 MenuFlags() const { return fMenuFlags; }
    // The 0xC2 rule: a lone byte 0xA9, 0xAE or 0xB2 becomes its two-byte UTF-8 form.
    static PString WithUTF8Signs(const char* label);

    OpenCallback beforeOpen;

private:
    void MenuClosed(UIWindowBase* window, UIMenuItem* chosen); // the menu's choice or none
    void Adopt(UIPopUp* popUp, const char* label);
    PString FaceOf(const char* label, bool convert) const;
    bool InButtonBox(PPoint point) const;
    // The menu position the menu opens with over the box (the marked item of a single
    // choice); -1: none.
    int32 OpeningPosition() const;

    UIPopUp* fPopUp = nullptr; // owned
    uint32 fMenuFlags;
    ChoiceCallback fCallback;
};
