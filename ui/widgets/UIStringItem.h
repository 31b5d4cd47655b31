// UIStringItem.h — a text row of a UIList: one text, or two side by side or one above the
// other, in the list's colours (plain rows on the list background, optionally shaded every
// second row, selected rows on the selection colour). The whole text becomes the row's
// pop-up help when the list's edge cuts it off. Window looper thread, window lock held.
#pragma once

#include "framework/Types.h"
#include "ui/widgets/UIListItem.h"

class PFont;
class PRichText;

class UIStringItem : public UIListItem {
public:
    UIStringItem(const char* text, PFont* font); // null font: the default one

    // Virtual operations in slot order.
    ~UIStringItem() override;
    void Draw(PBitmap* target) override;
    void ComputePreferredSize() override;
    void GetPopUpHelp(PPoint point) override;

    void SetSecondText(const char* text); // below the main text (secondOffset 0)
    void SetFont(PFont* font);
    PRichText* RichText() const { return richText; }
    PRichText* SecondText() const { return secondText; }
    float Indentation() const; // where the texts start, from the list's left

    uint32 textColor = 0xF90000; // "List text normal"
    uint32 selectedTextColor = 0xFA0000;
    uint32 secondTextColor = 0xF90000;
    uint32 selectedSecondTextColor = 0xFA0000;
    uint32 backgroundColor = 0xF60000; // "List background"
    uint32 selectionColor = 0xF70000;  // "List selection active"
    float textTop = 0;
    float secondOffset = 0; // > 0 right of the main text, < 0 first, 0 below
    float secondTextTop = 0;

private:
    void Refit();

    PRichText* richText;             // owned
    PRichText* secondText = nullptr; // owned
};
