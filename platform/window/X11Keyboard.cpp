// Reading the keyboard from the X server. The key codes of the modifier keys and the indices
// of the three lock indicators come from the server once per connection; a query is then two
// round trips, XQueryKeymap and XkbGetIndicatorState (a press reads the keyboard before the
// window draws its answer, so every round trip here is on the road to the first pixel; a
// lookup by name for each lock took three more). A display that cannot be opened is tried
// again only after a second, so that a caller asking for modifiers on every pointer move
// never waits on a dead connection attempt each time.
#include "platform/window/X11Keyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <mutex>

namespace {

struct Reader {
    std::mutex mutex;
    Display* display = nullptr;
    ModifierKeycodes codes;
    std::chrono::steady_clock::time_point nextAttempt;
    int caps = -1; // the lock indicators' indices; -1: the keyboard has no such indicator
    int num = -1;
    int scroll = -1;
};

int IndicatorIndex(Display* display, const char* name)
{
    const Atom atom = XInternAtom(display, name, False);
    int index = -1;
    if (atom == None || !XkbGetNamedIndicator(display, atom, &index, nullptr, nullptr, nullptr))
        return -1;
    return index >= 0 && index < 32 ? index : -1;
}

bool IndicatorOn(unsigned int state, int index)
{
    return index >= 0 && (state & (1u << unsigned(index))) != 0;
}

Reader& TheReader()
{
    static Reader sReader;
    return sReader;
}

bool Connect(Reader& reader)
{
    if (reader.display != nullptr)
        return true;
    const auto now = std::chrono::steady_clock::now();
    if (now < reader.nextAttempt)
        return false;
    reader.nextAttempt = now + std::chrono::seconds(1);
    reader.display = XOpenDisplay(nullptr);
    if (reader.display == nullptr)
        return false;
    const KeySym symbols[8] = {XK_Shift_L,   XK_Shift_R, XK_Control_L, XK_Control_R,
                               XK_Alt_L,     XK_Alt_R,   XK_Super_L,   XK_Super_R};
    for (int32 i = 0; i < 8; i++)
        reader.codes.codes[i] = uint8(XKeysymToKeycode(reader.display, symbols[i]));
    reader.caps = IndicatorIndex(reader.display, "Caps Lock");
    reader.num = IndicatorIndex(reader.display, "Num Lock");
    reader.scroll = IndicatorIndex(reader.display, "Scroll Lock");
    return true;
}

} // namespace

void ReadHeldModifiers(const uint8 (&keymap)[32], const ModifierKeycodes& codes,
                       KeyboardSnapshot* snapshot)
{
    bool* held[8] = {&snapshot->leftShift,  &snapshot->rightShift, &snapshot->leftControl,
                     &snapshot->rightControl, &snapshot->leftAlt,  &snapshot->rightAlt,
                     &snapshot->leftSuper,  &snapshot->rightSuper};
    for (int32 i = 0; i < 8; i++) {
        const uint8 code = codes.codes[i];
        *held[i] = code != 0 && (keymap[code >> 3] & (1u << (code & 7))) != 0;
    }
}

bool ReadX11Keyboard(KeyboardSnapshot* snapshot)
{
    *snapshot = KeyboardSnapshot();
    Reader& reader = TheReader();
    std::lock_guard guard(reader.mutex);
    if (!Connect(reader))
        return false;
    char keys[32] = {};
    XQueryKeymap(reader.display, keys);
    uint8 keymap[32];
    for (int32 i = 0; i < 32; i++)
        keymap[i] = uint8(keys[i]);
    ReadHeldModifiers(keymap, reader.codes, snapshot);
    unsigned int indicators = 0;
    if (XkbGetIndicatorState(reader.display, XkbUseCoreKbd, &indicators) != Success)
        indicators = 0;
    snapshot->capsLock = IndicatorOn(indicators, reader.caps);
    snapshot->numLock = IndicatorOn(indicators, reader.num);
    snapshot->scrollLock = IndicatorOn(indicators, reader.scroll);
    return true;
}
