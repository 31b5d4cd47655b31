// Dragging out of a platform window: the drag token, the process-wide list of windows whose
// drag messages a token may name, and the drag cursor.
//
// A token carries the address of a window's drag message. The drop side never follows it:
// it compares the number with the drag messages of the windows in the live list and copies
// the one that matches, so a token from another process, a stale one or a made-up one
// names nothing.
#include <algorithm>
#include <cstring>

#include "ui/core/PBitmap.h"
#include "ui/core/UIApplicationWindow.h"
#include "ui/core/UIPlatformWindow.h"

namespace {

constexpr uint32 kFileDropMessage = '_DRP';
constexpr int32 kCornerSize = 3;
constexpr char kTokenSuffix[] = ".pmessage";

std::mutex sLiveWindowsMutex;
std::vector<UIPlatformWindow*> sLiveWindows; // sLiveWindowsMutex; creation order

std::mutex sDragCursorMutex;
std::shared_ptr<const UIPlatformWindow::DragCursorImage> sDragCursor; // sDragCursorMutex

// The pointer drawn over a drag image, 17 x 23: 'X' black, '.' white, ' ' clear.
constexpr int32 kPointerWidth = 17;
constexpr int32 kPointerHeight = 23;
constexpr const char* kPointerRows[kPointerHeight] = {
    "X",
    "XX",
    "X.X",
    "X..X",
    "X...X",
    "X....X",
    "X.....X",
    "X......X",
    "X.......X",
    "X........X",
    "X.........X",
    "X..........X",
    "X...........X",
    "X............X",
    "X.............X",
    "X..............X",
    "X.......XXXXXXXXX",
    "X....X..X",
    "X...XX..X",
    "X..X  X..X",
    "X.X   X..X",
    "XX     X..X",
    "X      XXXX",
};

uint32 PointerPixel(int32 column, int32 row)
{
    const char* text = kPointerRows[row];
    if (column >= int32(std::strlen(text)))
        return 0;
    switch (text[column]) {
    case 'X':
        return 0xFF000000;
    case '.':
        return 0xFFFFFFFF;
    default:
        return 0;
    }
}

// `top` over `bottom`, both unpremultiplied ARGB.
uint32 BlendOver(uint32 top, uint32 bottom)
{
    const uint32 topAlpha = top >> 24;
    if (topAlpha == 255)
        return top;
    if (topAlpha == 0)
        return bottom;
    const uint32 bottomAlpha = bottom >> 24;
    const uint32 bottomWeight = bottomAlpha * (255 - topAlpha) / 255;
    const uint32 alpha = topAlpha + bottomWeight;
    uint32 result = alpha << 24;
    for (int32 shift = 0; shift <= 16; shift += 8) {
        const uint32 channel =
            (((top >> shift) & 0xFF) * topAlpha + ((bottom >> shift) & 0xFF) * bottomWeight) /
            alpha;
        result |= std::min<uint32>(channel, 255) << shift;
    }
    return result;
}

} // namespace

void UIPlatformWindow::JoinLiveWindows()
{
    std::lock_guard<std::mutex> guard(sLiveWindowsMutex);
    if (std::find(sLiveWindows.begin(), sLiveWindows.end(), this) == sLiveWindows.end())
        sLiveWindows.push_back(this);
}

void UIPlatformWindow::LeaveLiveWindows()
{
    std::lock_guard<std::mutex> guard(sLiveWindowsMutex);
    sLiveWindows.erase(std::remove(sLiveWindows.begin(), sLiveWindows.end(), this),
                       sLiveWindows.end());
}

PString UIPlatformWindow::DragToken(const PMessage* message)
{
    return PString::Format("0x%llX%s", static_cast<unsigned long long>(uintptr_t(message)),
                           kTokenSuffix);
}

bool UIPlatformWindow::ParseDragToken(const char* path, uint64* address)
{
    if (path == nullptr)
        return false;
    const size_t length = std::strlen(path);
    const size_t suffixLength = sizeof(kTokenSuffix) - 1;
    const char* digits = nullptr;
    if (std::strncmp(path, "0x", 2) == 0)
        digits = path + 2;
    else if (std::strncmp(path, "/0x", 3) == 0)
        digits = path + 3;
    if (digits == nullptr || length < 9 || length < suffixLength ||
        std::strcmp(path + length - suffixLength, kTokenSuffix) != 0)
        return false;
    uint64 value = 0;
    int32 count = 0;
    for (; count < 17; count++) {
        const char c = digits[count];
        int32 digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            break;
        if (count == 16)
            return false; // more than 64 bits
        value = value * 16 + uint64(digit);
    }
    if (count == 0)
        return false;
    *address = value;
    return true;
}

bool UIPlatformWindow::CopyLiveDragMessage(uint64 address, PMessage* into)
{
    if (address == 0 || into == nullptr)
        return false;
    std::lock_guard<std::mutex> guard(sLiveWindowsMutex);
    for (UIPlatformWindow* window : sLiveWindows) {
        if (uint64(uintptr_t(&window->fDragMessage)) == address) {
            *into = window->fDragMessage;
            return true;
        }
    }
    return false;
}

void UIPlatformWindow::StartDrag(PMessage* message, PBitmap* image, PPoint* hotSpot, void* pointer)
{
    if (message == nullptr || !OnApplicationThread())
        return;
    PString path;
    if (message->What() == kFileDropMessage) {
        const char* file = message->FindString("file");
        if (file == nullptr)
            return;
        path.SetTo(file);
    } else {
        fDragMessage = *message;
        path = DragToken(&fDragMessage);
    }
    std::shared_ptr<const DragCursorImage> cursor;
    if (image != nullptr) {
        const int32 hotX = hotSpot != nullptr ? int32(hotSpot->x) : 0;
        const int32 hotY = hotSpot != nullptr ? int32(hotSpot->y) : 0;
        cursor = CreateDragCursor(image, hotX, hotY);
    }
    {
        std::lock_guard<std::mutex> guard(sDragCursorMutex);
        sDragCursor = cursor;
    }
    if (fKitWindow == nullptr)
        return;
    // The system's drag shows the drag cursor while it runs.
    WindowCursorImage pointerImage;
    if (cursor != nullptr) {
        pointerImage.pixels = cursor->pixels.data();
        pointerImage.width = cursor->width;
        pointerImage.height = cursor->height;
        pointerImage.hotX = std::clamp(cursor->hotX, 0, cursor->width - 1);
        pointerImage.hotY = std::clamp(cursor->hotY, 0, cursor->height - 1);
    }
    fKitWindow->SetDragSource(path.String(), cursor != nullptr ? &pointerImage : nullptr);
}

std::shared_ptr<const UIPlatformWindow::DragCursorImage>
UIPlatformWindow::CreateDragCursor(const PBitmap* image, int32 hotX, int32 hotY)
{
    if (image == nullptr || image->pixels == nullptr || image->bytesPerPixel != 4 ||
        image->width <= 0 || image->height <= 0)
        return nullptr;
    auto cursor = std::make_shared<DragCursorImage>();
    const int32 width = image->width;
    const int32 height = image->height;
    cursor->width = width;
    cursor->height = height;
    cursor->hotX = hotX;
    cursor->hotY = hotY;
    cursor->pixels.resize(size_t(width) * size_t(height));
    std::memcpy(cursor->pixels.data(), image->pixels, cursor->pixels.size() * 4);
    uint32* pixels = cursor->pixels.data();
    // The corners clear, so the image reads as a rounded card.
    const int32 cornerWidth = std::min(kCornerSize, width);
    const int32 cornerHeight = std::min(kCornerSize, height);
    for (int32 row = 0; row < cornerHeight; row++) {
        for (int32 column = 0; column < cornerWidth; column++) {
            pixels[size_t(row) * width + column] = 0;
            pixels[size_t(row) * width + (width - 1 - column)] = 0;
            pixels[size_t(height - 1 - row) * width + column] = 0;
            pixels[size_t(height - 1 - row) * width + (width - 1 - column)] = 0;
        }
    }
    for (uint32& pixel : cursor->pixels) {
        const uint32 alpha = pixel >> 24;
        pixel = (pixel & 0x00FFFFFF) | ((alpha / 2 + alpha / 4 + alpha / 8) << 24);
    }
    for (int32 row = 0; row < kPointerHeight; row++) {
        const int64 y = int64(hotY) + row;
        if (y < 0 || y >= height)
            continue;
        for (int32 column = 0; column < kPointerWidth; column++) {
            const int64 x = int64(hotX) + column;
            if (x < 0 || x >= width)
                continue;
            uint32& target = pixels[size_t(y) * width + size_t(x)];
            target = BlendOver(PointerPixel(column, row), target);
        }
    }
    return cursor;
}

std::shared_ptr<const UIPlatformWindow::DragCursorImage> UIPlatformWindow::CurrentDragCursor()
{
    std::lock_guard<std::mutex> guard(sDragCursorMutex);
    return sDragCursor;
}
