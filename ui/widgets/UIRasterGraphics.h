// UIRasterGraphics.h — a leaf that shows one pixel image at its natural size and owns it.
//
// The element's size is tied to the image (its preferred, minimum and maximum size are the
// image's), and the image is the element's scrollable content, so a scroll offset moves it.
// The drawn area always ends opaque, even where the image is transparent.
#pragma once

#include "framework/Types.h"
#include "ui/core/UIElement.h"

class PBitmap;

class UIRasterGraphics : public UIElement {
public:
    static constexpr uint32 kRasterFlags = 0x3C0040; // draws itself; sizes tied to the image

    explicit UIRasterGraphics(PBitmap* image); // takes ownership; null shows nothing

    // Virtual operations in slot order.
    ~UIRasterGraphics() override;
    void Draw(PBitmap* target) override;
    void ComputePreferredSize() override;

    // Replaces the image, taking ownership, and repaints. In a window whose lock is out of
    // service or refused nothing happens and the caller keeps the image.
    void SetBitmap(PBitmap* image);
    const PBitmap* Image() const { return fImage; }
    float ImageWidth() const { return fImageWidth; }
    float ImageHeight() const { return fImageHeight; }

private:
    PBitmap* fImage = nullptr; // owned, with its pixels
    PBitmap* fView = nullptr;  // owned; borrows fImage's pixels
    float fImageWidth = 0;
    float fImageHeight = 0;
};
