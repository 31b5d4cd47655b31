// The image element: a blended copy of its image, then the copied area made opaque.
#include "ui/widgets/UIRasterGraphics.h"

#include <cmath>

#include "ui/core/PBitmap.h"
#include "ui/core/UIScrollState.h"
#include "ui/core/UIWindowInterface.h"

namespace {

// All four bits are contained in kRasterFlags (0x3C0040), so as constructed the element has its
// minimum and maximum size pinned to the image in both directions.
constexpr uint32 kMinWidthIsPreferred = 0x40000;
constexpr uint32 kMinHeightIsPreferred = 0x80000;
constexpr uint32 kMaxWidthIsPreferred = 0x100000;
constexpr uint32 kMaxHeightIsPreferred = 0x200000;

// Brings a scroll offset to a whole pixel, with an exact half going down: 2.5 gives floor(2.999) =
// 2, while 2.6 gives 3.
float RoundOffset(float value)
{
    return std::floor(value + 0.499f);
}

} // namespace

UIRasterGraphics::UIRasterGraphics(PBitmap* image)
    : UIElement(PRect{0, 0, 16, 16}, nullptr, kRasterFlags, 1, 64000, 1, 64000, 0)
{
    if (image != nullptr) {
        fImageWidth = float(image->width);
        fImageHeight = float(image->height);
    }
    SetBitmap(image);
}

UIRasterGraphics::~UIRasterGraphics()
{
    delete fView;
    delete fImage;
}

void UIRasterGraphics::SetBitmap(PBitmap* image)
{
    UIWindowInterface* window = Window();
    // Outside a window no lock is needed. This exit must stay ahead of the deletes, because on
    // refusal the caller still owns the new image and the old one stays in place.
    if (window != nullptr && (!window->IsLockInService() || !window->LockWindow()))
        return;
    // The view goes first because it borrows the pixels of the image deleted after it.
    delete fView;
    fView = nullptr;
    delete fImage;
    fImage = image;
    // An image without pixels, or not of 4 bytes per pixel, is still owned but gets no view, and
    // Draw then paints nothing.
    if (image != nullptr && image->pixels != nullptr && image->bytesPerPixel == 4) {
        fView = new PBitmap(image->pixels, image->width, image->height, 4);
        fView->clip = PRect{0, 0, float(image->width), float(image->height)};
    }
    if (window != nullptr) {
        window->UnlockWindow();
        window->Invalidate(Frame());
    }
}

void UIRasterGraphics::Draw(PBitmap* target)
{
    if (fView == nullptr)
        return;
    float scrollX = 0;
    float scrollY = 0;
    if (const UIScrollState* state = ScrollState()) {
        scrollX = RoundOffset(state->offset.x);
        scrollY = RoundOffset(state->offset.y);
    }
    // Scrolling moves the picture against the frame: a frame at 100 with an offset of 10.4 draws
    // from 90.
    const float left = Frame().left - scrollX;
    const float top = Frame().top - scrollY;
    const PRect area{left, top, left + float(fView->width), top + float(fView->height)};
    target->CopyRect(*fView, area, kDrawBlend);
    target->FillRect(area, kDrawSetAlpha, 0xFF000000);
}

void UIRasterGraphics::ComputePreferredSize()
{
    SetPreferredSize(fImageWidth, fImageHeight);
    const uint32 flags = Flags();
    // A limit whose bit is cleared is handed back as it stands, so only the tied ones follow the
    // image.
    SetLiveLimits((flags & kMinWidthIsPreferred) != 0 ? fImageWidth : MinWidth(),
                  (flags & kMaxWidthIsPreferred) != 0 ? fImageWidth : MaxWidth(),
                  (flags & kMinHeightIsPreferred) != 0 ? fImageHeight : MinHeight(),
                  (flags & kMaxHeightIsPreferred) != 0 ? fImageHeight : MaxHeight());
    SetScrollContent(PRect{0, 0, fImageWidth, fImageHeight}, false);
    ClampSizes();
}
