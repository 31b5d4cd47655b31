// Reading the keyboard from the X server. The key codes of the modifier keys come from the
// server's key map once per connection; a query is then one XQueryKeymap round trip and
// three named-indicator lookups. A display that cannot be opened is tried again only after a
// second, so that a caller asking for modifiers on every pointer move never waits on a dead
// connection attempt each time.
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
    Atom caps = None;
    Atom num = None;
    Atom scroll = None;
};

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
    reader.caps = XInternAtom(reader.display, "Caps Lock", False);
    reader.num = XInternAtom(reader.display, "Num Lock", False);
    reader.scroll = XInternAtom(reader.display, "Scroll Lock", False);
    return true;
}

bool IndicatorOn(Display* display, Atom name)
{
    Bool on = False;
    if (name == None || !XkbGetNamedIndicator(display, name, nullptr, &on, nullptr, nullptr))
        return false;
    return on != False;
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
    snapshot->capsLock = IndicatorOn(reader.display, reader.caps);
    snapshot->numLock = IndicatorOn(reader.display, reader.num);
    snapshot->scrollLock = IndicatorOn(reader.display, reader.scroll);
    return true;
}
