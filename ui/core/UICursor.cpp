// The pointer handles: constant records for the system's shapes, and our six tool pointers,
// each drawn once into a 32 x 32 image in the TGA layout the first time it is asked for and
// kept for the rest of the process. The building runs under std::call_once, so windows on
// different threads asking at the same time get one handle; the current shape is an atomic,
// shared by every window of the process.
#include "ui/core/UICursor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "ui/core/UIWindowBase.h"

namespace {

// Indexed directly by shape value in GetCursor and ForShape, so the records must stay in the order
// 0 to 3 that UICursorShape and the first four CursorShape values share.
constexpr UICursor kCursors[kCursorShapeCount] = {
    {UICursorShape::Arrow, "left_ptr"},
    {UICursorShape::ResizeHorizontal, "sb_h_double_arrow"},
    {UICursorShape::ResizeVertical, "sb_v_double_arrow"},
    {UICursorShape::Move, "fleur"},
};
// Kept out of the table because its value is 5 and 4 is the pencil; GetCursor given this record's
// shape answers the arrow.
constexpr UICursor kWaitCursor = {UICursorShape(CursorWait), "watch"};

// TGA layout of the embedded images.
constexpr size_t kImageHeaderSize = 18;
constexpr size_t kWidthOffset = 12;
constexpr size_t kHeightOffset = 14;
constexpr int32 kOwnSize = 32;

constexpr uint32 kBlack = 0xFF000000;
constexpr uint32 kWhite = 0xFFFFFFFF;

std::atomic<int32> sCurrentShape{CursorArrow};
std::atomic<int32> sBuiltOwnPointers{0};

// A 32 x 32 drawing board for the own images; pixels 0xAARRGGBB, rows from the top.
class Board {
public:
    // Replaces the pixel without blending, so a later stroke covers an earlier one and an argb of
    // 0 erases. Points off the board are dropped.
    void Put(int32 x, int32 y, uint32 argb)
    {
        if (x >= 0 && y >= 0 && x < kOwnSize && y < kOwnSize)
            fPixels[y * kOwnSize + x] = argb;
    }
    // Every pixel whose centre lies within `radius` of the segment.
    void Line(float x1, float y1, float x2, float y2, float radius, uint32 argb)
    {
        const float dx = x2 - x1;
        const float dy = y2 - y1;
        const float lengthSquared = dx * dx + dy * dy;
        for (int32 y = 0; y < kOwnSize; y++) {
            for (int32 x = 0; x < kOwnSize; x++) {
                const float px = float(x) + 0.5f;
                const float py = float(y) + 0.5f;
                // The nearest point of the segment as a fraction of its length; the clamp gives
                // round ends. A segment of no length takes t = 0, which makes it a disc. With
                // radius 0.5, the line from (8, 14.5) to (24, 14.5) fills only row 14, from x = 7
                // to 24, since centres exactly at the radius count.
                float t = lengthSquared > 0 ? ((px - x1) * dx + (py - y1) * dy) / lengthSquared : 0;
                t = std::clamp(t, 0.0f, 1.0f);
                const float ex = px - (x1 + t * dx);
                const float ey = py - (y1 + t * dy);
                if (ex * ex + ey * ey <= radius * radius)
                    Put(x, y, argb);
            }
        }
    }
    void Disc(float cx, float cy, float radius, uint32 argb) { Line(cx, cy, cx, cy, radius, argb); }

    std::vector<uint8> Image() const
    {
        // Zero-filled, so the high bytes of width and height, which CreateCursorBitmaps also
        // reads, are already right. The whole is 18 + 4096 = 4114 bytes.
        std::vector<uint8> image(kImageHeaderSize + sizeof(fPixels), 0);
        image[2] = 2; // uncompressed true colour
        image[kWidthOffset] = uint8(kOwnSize);
        image[kHeightOffset] = uint8(kOwnSize);
        image[16] = 32;
        image[17] = 8;
        for (int32 i = 0; i < kOwnSize * kOwnSize; i++) {
            // Lowest byte first whatever the host's byte order: 0xFFF2C230 is stored as 30 C2 F2
            // FF.
            for (int32 b = 0; b < 4; b++)
                image[kImageHeaderSize + size_t(i) * 4 + size_t(b)] = uint8(fPixels[i] >> (8 * b));
        }
        return image;
    }

private:
    uint32 fPixels[kOwnSize * kOwnSize] = {};
};

std::vector<uint8> DrawPencil()
{
    Board board;
    // The wide black stroke must come first: the narrower coloured ones leave 3.5 - 2.2 = 1.3
    // pixels of it showing as the outline.
    board.Line(4, 27, 27, 4, 3.5f, kBlack);
    board.Line(5, 26, 25, 6, 2.2f, 0xFFF2C230);
    board.Line(25, 6, 28, 3, 2.2f, 0xFFE07080);
    // Starts at the centre of pixel (0, 30), the hot spot given in FindOwnPointer; move one and
    // the other has to follow.
    board.Line(0.5f, 30.5f, 4, 27, 1.2f, kBlack);
    return board.Image();
}

std::vector<uint8> DrawGrab()
{
    Board board;
    board.Disc(16, 17, 10, kBlack);
    board.Disc(16, 17, 8.8f, kWhite);
    // The added 0.5 puts each stroke on a column of pixel centres, so radius 0.5 gives a line one
    // pixel wide; on a whole number it would cover two columns.
    for (int32 x : {11, 15, 19})
        board.Line(float(x) + 0.5f, 9, float(x) + 0.5f, 14, 0.5f, kBlack);
    board.Line(8, 14.5f, 24, 14.5f, 0.5f, kBlack);
    return board.Image();
}

std::vector<uint8> DrawEraser()
{
    Board board;
    board.Line(9, 23, 24, 8, 5.5f, kBlack);
    board.Line(9, 23, 21, 11, 4.3f, 0xFF9CD3F0);
    board.Line(21, 11, 24, 8, 4.3f, 0xFFD03030);
    return board.Image();
}

std::vector<uint8> DrawScissors()
{
    Board board;
    for (float cx : {10.0f, 22.0f}) {
        board.Disc(cx, 24, 5.5f, kBlack);
        // Wipes the middle of the black disc, leaving a ring from 3.5 to 5.5.
        board.Disc(cx, 24, 3.5f, 0); // the finger holes stay transparent
    }
    board.Line(12, 20, 19, 6, 1.3f, kBlack);
    board.Line(20, 20, 13, 6, 1.3f, kBlack);
    // A dot on the hot spot (16, 8), between the blades, which cross lower down at (16, 12).
    board.Line(16, 8, 16, 8, 1.5f, kBlack);
    return board.Image();
}

std::vector<uint8> DrawMarker()
{
    Board board;
    board.Line(7, 7, 27, 27, 4.5f, kBlack);
    board.Line(8, 8, 26, 26, 3.3f, 0xFF30B040);
    board.Line(4, 4, 8, 8, 1.5f, 0xFF106020);
    return board.Image();
}

std::vector<uint8> DrawPlay()
{
    Board board;
    for (int32 y = 5; y <= 27; y++) {
        // Row 16 has reach 11 and runs from x = 9 to 31, the board's last column; rows 5 and 27
        // have reach 0 and are the single pixel x = 9. The slanted edge moves two pixels a row, so
        // the last two of each row are black to keep the outline closed.
        const int32 reach = 11 - std::abs(y - 16);
        for (int32 x = 9; x <= 9 + 2 * reach; x++)
            board.Put(x, y, (x == 9 || x >= 8 + 2 * reach || y == 5 || y == 27) ? kBlack : kWhite);
    }
    return board.Image();
}

// The image and the handle have separate flags so that OwnImage can draw without building a
// handle. The handle points at the bitmaps beside it, so a record must stay at its address.
struct OwnPointer {
    CursorShape shape;
    int32 hotX;
    int32 hotY;
    std::vector<uint8> (*draw)();
    std::once_flag imageOnce;
    std::vector<uint8> image;
    std::once_flag handleOnce;
    UICursorBitmaps bitmaps;
    UICursor handle{UICursorShape::Arrow, nullptr};
};

OwnPointer* FindOwnPointer(CursorShape shape)
{
    // Static, so the handles and images given out keep their addresses. The values follow the
    // field order of OwnPointer.
    static OwnPointer pointers[] = {
        {CursorPencil, 0, 30, &DrawPencil, {}, {}, {}, {}, {}},
        {CursorGrab, 16, 16, &DrawGrab, {}, {}, {}, {}, {}},
        {CursorEraser, 8, 24, &DrawEraser, {}, {}, {}, {}, {}},
        {CursorScissors, 16, 8, &DrawScissors, {}, {}, {}, {}, {}},
        {CursorMarker, 4, 4, &DrawMarker, {}, {}, {}, {}, {}},
        {CursorPlay, 16, 16, &DrawPlay, {}, {}, {}, {}, {}},
    };
    for (OwnPointer& pointer : pointers) {
        if (pointer.shape == shape)
            return &pointer;
    }
    return nullptr;
}

const std::vector<uint8>& ImageOf(OwnPointer* pointer)
{
    // Later callers wait for a drawing in progress; once it is done the image is not written
    // again, so it is read without a lock.
    std::call_once(pointer->imageOnce, [pointer] { pointer->image = pointer->draw(); });
    return pointer->image;
}

} // namespace

const UICursor* GetCursor(UICursorShape shape)
{
    const int32 index = int32(shape);
    return index >= 0 && index < kCursorShapeCount ? &kCursors[index] : &kCursors[0];
}

const UICursor* ArrowCursor()
{
    return GetCursor(UICursorShape::Arrow);
}

const UICursor* ResizeHorizontalCursor()
{
    return GetCursor(UICursorShape::ResizeHorizontal);
}

const UICursor* ResizeVerticalCursor()
{
    return GetCursor(UICursorShape::ResizeVertical);
}

const UICursor* MoveCursor()
{
    return GetCursor(UICursorShape::Move);
}

bool UICursor::CreateCursorBitmaps(const uint8* image, size_t size, UICursorBitmaps* out)
{
    // The size test also guards the unsigned subtraction below, which would wrap for a size under
    // 18.
    if (image == nullptr || out == nullptr || size < kImageHeaderSize)
        return false;
    const int32 width = int32(image[kWidthOffset]) | int32(image[kWidthOffset + 1]) << 8;
    const int32 height = int32(image[kHeightOffset]) | int32(image[kHeightOffset + 1]) << 8;
    const size_t pixels = size_t(width) * size_t(height);
    // Dividing the size avoids overflow in pixels * 4. For our images (4114 - 18) / 4 = 1024 = 32
    // * 32, just enough; one byte less is refused.
    if (pixels == 0 || (size - kImageHeaderSize) / 4 < pixels)
        return false;
    UICursorBitmaps built;
    built.width = width;
    built.height = height;
    built.mask.resize(pixels);
    built.color.resize(pixels);
    for (size_t i = 0; i < pixels; i++) {
        const uint8* p = image + kImageHeaderSize + i * 4;
        const uint32 v = uint32(p[0]) | uint32(p[1]) << 8 | uint32(p[2]) << 16 | uint32(p[3]) << 24;
        // True for any alpha above 0, so a faint pixel counts as fully covered.
        if (v > 0x00FFFFFF) {
            built.mask[i] = 0x000000;
            // Swaps red and blue and drops alpha: 0xFFF2C230 becomes 0x0030C2F2.
            built.color[i] = (v >> 16 & 0xFF) | (v & 0xFF00) | (v & 0xFF) << 16;
        } else {
            built.mask[i] = 0xFFFFFF;
            built.color[i] = 0;
        }
    }
    *out = std::move(built);
    return true;
}

const std::vector<uint8>* UICursor::OwnImage(CursorShape shape)
{
    OwnPointer* pointer = FindOwnPointer(shape);
    return pointer != nullptr ? &ImageOf(pointer) : nullptr;
}

const UICursor* UICursor::ForShape(CursorShape shape)
{
    if (shape >= CursorArrow && shape <= CursorSizeAll)
        return &kCursors[shape];
    if (shape == CursorWait)
        return &kWaitCursor;
    OwnPointer* pointer = FindOwnPointer(shape);
    if (pointer == nullptr)
        return nullptr;
    // ImageOf takes the image's own flag inside this one; nothing takes them in the opposite
    // order, so they cannot block each other. The handle must be complete before the block ends,
    // since other threads read it unlocked afterwards.
    std::call_once(pointer->handleOnce, [pointer] {
        const std::vector<uint8>& image = ImageOf(pointer);
        CreateCursorBitmaps(image.data(), image.size(), &pointer->bitmaps);
        pointer->handle.shape = UICursorShape(pointer->shape);
        pointer->handle.hotX = pointer->hotX;
        pointer->handle.hotY = pointer->hotY;
        pointer->handle.bitmaps = &pointer->bitmaps;
        sBuiltOwnPointers++;
    });
    return &pointer->handle;
}

int32 UICursor::BuiltOwnPointers()
{
    return sBuiltOwnPointers.load();
}

CursorShape UICursor::CurrentShape()
{
    return CursorShape(sCurrentShape.load());
}

void UICursor::SetTo(CursorShape shape, UIWindowBase* window)
{
    // Exchanging in one step gives each of two racing calls the shape it really replaced. It comes
    // before the null tests, so shapes without a handle are recorded and saved too.
    const int32 previous = sCurrentShape.exchange(shape);
    if (window != nullptr)
        window->SetSavedCursorShape(previous);
    const UICursor* cursor = ForShape(shape);
    if (cursor == nullptr || window == nullptr)
        return;
    // The handle has static storage, so its bare pointer stays good until the call runs; the
    // window must still exist then.
    window->RunOnApplicationThread([window, cursor] { window->SetPlatformCursor(cursor); });
}

// Only one shape is remembered. After arrow (0), pencil (4) and wait (5), the saved shape is 4 and
// the arrow is lost. Since SetTo saves the shape it replaces, a second Restore in a row brings
// back the wait pointer.
void UICursor::Restore(UIWindowBase* window)
{
    // SetTo hops to the application thread itself; hopping here as well would nest one
    // call of the window's call gate in another on that thread, and the gate is not
    // recursive.
    if (window != nullptr)
        SetTo(CursorShape(window->SavedCursorShape()), window);
}
