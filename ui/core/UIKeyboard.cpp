// Key codes and names, and the modifier bits from the registered keyboard state.
#include "ui/core/UIKeyboard.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// Release on the exchange and acquire on the load make a state object's construction visible to
// whichever thread reads the pointer.
std::atomic<UIKeyboardState*> sKeyboardState{nullptr};
// The modifiers of the event this thread is handling; kLiveModifiers: none, read the keyboard.
thread_local int32 sEventModifiers = EventModifiersScope::kLiveModifiers;

// The run has a gap: 0x4000009E is not in the list, so a plain range test would accept one code
// too many.
constexpr int32 kKitModifierKeys[] = {0x4000009B, 0x4000009C, 0x4000009D,
                                      0x4000009F, 0x400000A0, 0x400000A1};

// Kit codes from 0x40000011 to 0x4000001A, in order.
constexpr int32 kKitNavigationKeys[] = {kKeyInsert,   kKeyHome,  kKeyPageUp, kKeyDelete, kKeyEnd,
                                        kKeyPageDown, kKeyRight, kKeyLeft,   kKeyDown,   kKeyUp};

struct KeyName {
    int32 key;
    const char* name;
};
// GetKeyName searches this table before its ranges, and the first match wins. A name must fit
// kKeyNameSize with its terminator or it is cut.
constexpr KeyName kKeyNames[] = {
    {0, "Unknown"},
    {kKeyHome, "Home"},
    {kKeyEnd, "End"},
    {kKeyInsert, "Insert"},
    {kKeyBackspace, "Backspace"},
    {kKeyTab, "Tab"},
    {kKeyPageUp, "Page Up"},
    {kKeyPageDown, "Page Down"},
    {kKeyReturn, "Return"},
    {kKeySubstitute, "Substitute"},
    {kKeyEscape, "Escape"},
    {kKeyLeft, "Left"},
    {kKeyRight, "Right"},
    {kKeyUp, "Up"},
    {kKeyDown, "Down"},
    {kKeySpace, "Space"},
    {kKeyDelete, "Delete"},
    {186, ";"},
    {187, "="},
    {188, ","},
    {189, "-"},
    {190, "."},
    {191, "/"},
    {192, "`"},
    {219, "["},
    {220, "\\"},
    {221, "]"},
    {222, "'"},
    {kKeyPrint, "Print"},
    {kKeyScrollLock, "Scroll"},
    {kKeyPause, "Pause"},
};

} // namespace

// The swap does not wait for readers: a GetModifierKeys call on another thread may still be using
// the returned object, so keep it alive until such calls are over.
UIKeyboardState* SetKeyboardState(UIKeyboardState* state)
{
    return sKeyboardState.exchange(state, std::memory_order_acq_rel);
}

int32 GetModifierKeys()
{
    // Loaded once, so the whole answer comes from one state object even if another is registered
    // meanwhile.
    UIKeyboardState* state = sKeyboardState.load(std::memory_order_acquire);
    if (state == nullptr)
        return 0;
    // No state key stands for "either system key", so both sides also set the general bit: the
    // right one alone gives 0x8 | 0x4000 = 0x4008.
    const struct {
        UIStateKey key;
        int32 bit;
    } held[] = {
        {UIStateKey::Shift, kModifierShift},
        {UIStateKey::Control, kModifierControl},
        {UIStateKey::Alt, kModifierAlt},
        {UIStateKey::LeftSystem, kModifierSystem},
        {UIStateKey::RightSystem, kModifierSystem},
        {UIStateKey::LeftShift, kModifierLeftShift},
        {UIStateKey::RightShift, kModifierRightShift},
        {UIStateKey::LeftControl, kModifierLeftControl},
        {UIStateKey::RightControl, kModifierRightControl},
        {UIStateKey::LeftAlt, kModifierLeftAlt},
        {UIStateKey::RightAlt, kModifierRightAlt},
        {UIStateKey::LeftSystem, kModifierLeftSystem},
        {UIStateKey::RightSystem, kModifierRightSystem},
    };
    int32 bits = 0;
    for (const auto& h : held) {
        if (state->IsKeyDown(h.key))
            bits |= h.bit;
    }
    if (state->IsLockOn(UIStateKey::CapsLock))
        bits |= kModifierCapsLock;
    if (state->IsLockOn(UIStateKey::ScrollLock))
        bits |= kModifierScrollLock;
    if (state->IsLockOn(UIStateKey::NumLock))
        bits |= kModifierNumLock;
    return bits;
}

int32 GetHeldModifiers()
{
    // Test for the sentinel before masking: -1 & 0xF is 0xF, which would read as all four
    // modifiers held.
    if (sEventModifiers != EventModifiersScope::kLiveModifiers)
        return sEventModifiers & kHeldModifiers;
    return GetModifierKeys() & kHeldModifiers;
}

EventModifiersScope::EventModifiersScope(int32 modifiers) : fOuter(sEventModifiers)
{
    sEventModifiers = modifiers;
}

EventModifiersScope::~EventModifiersScope()
{
    // Scopes must end in reverse order on the thread that made them, since each restores only its
    // own saved value.
    sEventModifiers = fOuter;
}

// MapKitKeyCode returns these six codes unchanged, so the answer is the same before and after
// mapping.
bool IsKitModifierKey(int32 kitCode)
{
    for (const int32 code : kKitModifierKeys) {
        if (code == kitCode)
            return true;
    }
    return false;
}

int32 MapKitKeyCode(int32 kitCode)
{
    // Must precede the 0 to 255 pass-through, which would keep 'a' as 97 instead of 65.
    if (kitCode >= 'a' && kitCode <= 'z')
        return kitCode - 32;
    if (kitCode == 10)
        return kKeyReturn;
    if (kitCode >= 0 && kitCode <= 255)
        return kitCode;
    if (kitCode == 0x40000001)
        return kKeyKit40000001;
    // Twelve codes land on F1 to F12: 0x40000002 gives 0x1001 and 0x4000000D gives 0x100C.
    if (kitCode >= 0x40000002 && kitCode <= 0x4000000D)
        return kitCode - 0x3FFFF001;
    if (kitCode >= 0x4000000E && kitCode <= 0x40000010)
        return kKeyPrint + (kitCode - 0x4000000E);
    // The range and the table must both span ten codes; 0x40000013 takes index 2, Page Up.
    if (kitCode >= 0x40000011 && kitCode <= 0x4000001A)
        return kKitNavigationKeys[kitCode - 0x40000011];
    // Continues where the first function key range stopped: 0x100D to 0x100F, F13 to F15.
    if (kitCode >= 0x40000030 && kitCode <= 0x40000032)
        return 0x100D + (kitCode - 0x40000030);
    return kitCode;
}

void GetKeyName(int32 key, char* out)
{
    if (out == nullptr)
        return;
    for (const KeyName& entry : kKeyNames) {
        if (entry.key == key) {
            std::snprintf(out, kKeyNameSize, "%s", entry.name);
            return;
        }
    }
    // Reached only when the table has no entry. 0x100D prints as F13, and the longest bracketed
    // number needs 14 bytes, so it fits.
    if (key >= 33 && key <= 126)
        std::snprintf(out, kKeyNameSize, "%c", char(key));
    else if (key >= kKeyF1 && key <= kKeyF1 + 14)
        std::snprintf(out, kKeyNameSize, "F%d", key - kKeyF1 + 1);
    else
        std::snprintf(out, kKeyNameSize, "[%d]", key);
}
