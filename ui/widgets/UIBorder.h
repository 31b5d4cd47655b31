// UIBorder.h — a frame drawn around exactly one child that it lays out inside itself (styles
// 0 and 1), or a thin separator line drawn from a list of per-pixel colours (style 3).
//
// Constructors and what they make:
//   UIBorder(uint32 left, top, right, bottom)  style 1: one-pixel lines in four colours
//   UIBorder(uint32 argb)                      style 0: a flat frame, the colour used as is
//   UIBorder(const uint32 colours[2])          style 3: a two-pixel horizontal line
//   UIBorder(int orientation)                  style 3: the etched separator in a 12 px band,
//                                              horizontal for orientation 1, else vertical
// Note the last two differ only in the argument's type: an int literal makes a separator.
// Every line is blended, so colour 0 draws nothing.
#pragma once

#include <memory>

#include "framework/Types.h"
#include "ui/core/UIElement.h"

class UIBorder : public UIElement {
public:
    static constexpr int32 kLayoutBorder = 103; // measures and places its first child
    static constexpr int32 kSeparatorThickness = 12;

    UIBorder(uint32 left, uint32 top, uint32 right, uint32 bottom);
    explicit UIBorder(uint32 argb);
    explicit UIBorder(const uint32 colors[2]);
    explicit UIBorder(int orientation);

    // Virtual operations in slot order.
    ~UIBorder() override;
    void Draw(PBitmap* target) override;
    void ComputePreferredSize() override;
    bool LayoutChildren(float width, float height) override;
    void MeasureChildren() override;

    int32 Style() const { return fStyle; }
    int32 Thickness() const { return fThickness; }
    bool IsVertical() const { return fVertical; }
    uint32 ProfileAt(int32 index) const; // 0 outside the profile

private:
    UIBorder(int32 style, int32 thickness, PRect frame);

    int32 fStyle;
    int32 fThickness;
    uint32 fFrameColor = 0;
    uint32 fEdgeColors[4] = {}; // left, top, right, bottom
    bool fVertical = false;
    std::unique_ptr<uint32[]> fProfile; // fThickness entries (style 3)
};
