// Feeds arbitrary bytes to the shortcut file reader of a registry holding the main screen's
// seventeen actions. A refused file must leave every shortcut as it was; an accepted one
// must save as an image that reads back to the same shortcuts and saves as the same bytes.
#include <cstdlib>
#include <vector>

#include "editor/app/KestrovaEditor.h"
#include "editor/app/KeyboardFocusHandler.h"
#include "framework/PMessage.h"
#include "framework/Status.h"

namespace {

struct Shortcuts {
    std::vector<int32> values; // every action's six values, in list order
    bool operator==(const Shortcuts&) const = default;
};

Shortcuts Read(const KeyboardFocusHandler& handler)
{
    Shortcuts out;
    for (int32 i = 0; i < handler.CountActions(); i++) {
        const action_info* a = handler.ActionAt(i);
        out.values.insert(out.values.end(), {int32(a->focusID), int32(a->actionID), a->global,
                                             a->key, a->modifiers, a->midi});
    }
    return out;
}

// What SaveShortcutFile writes, in memory.
std::vector<uint8_t> Save(const KeyboardFocusHandler& handler)
{
    PMessage message(0);
    handler.WriteShortcuts(&message);
    std::vector<uint8_t> image(size_t(message.FlattenedSize()));
    if (message.Flatten(image.data(), uint32(image.size())) != kOK)
        std::abort();
    return image;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KeyboardFocusHandler handler([](uint32, uint32, bool) { return true; });
    AddMainScreenShortcuts(handler);
    const Shortcuts before = Read(handler);
    const uint8_t none = 0;
    const void* bytes = size > 0 ? static_cast<const void*>(data) : &none;
    const int32 length = size > size_t(KeyboardFocusHandler::kMaxShortcutFileBytes) + 1
                             ? int32(KeyboardFocusHandler::kMaxShortcutFileBytes + 1)
                             : int32(size);
    if (handler.ApplyShortcutImage(bytes, length) != kOK) {
        if (!(Read(handler) == before))
            std::abort();
        return 0;
    }

    const std::vector<uint8_t> saved = Save(handler);
    KeyboardFocusHandler again([](uint32, uint32, bool) { return true; });
    AddMainScreenShortcuts(again);
    if (again.ApplyShortcutImage(saved.data(), int32(saved.size())) != kOK ||
        !(Read(again) == Read(handler)) || Save(again) != saved)
        std::abort();
    return 0;
}
