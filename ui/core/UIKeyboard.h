// UIKeyboard.h — the system's key codes, the mapping from the window kit's key codes, the
// modifier bits read from the keyboard state, and the display names of keys.
//
// Keys reach the windows as '_KYD' messages posted to the window's looper (see
// UIWindowBase::HandleKeyDown); text typing goes through the in-place editor instead. The
// keyboard state (which keys are held, which locks are on) is the platform's: a backend
// registers a UIKeyboardState at start-up; without one no key reads as held.
#pragma once

#include "framework/Types.h"

// System key codes. 33 to 126 are the printable ASCII characters themselves (letters upper
// case); 186-192 and 219-222 are the OEM punctuation keys (names only).
constexpr int32 kKeyHome = 1;
constexpr int32 kKeyEnd = 4;
constexpr int32 kKeyInsert = 5;
constexpr int32 kKeyBackspace = 8;
constexpr int32 kKeyTab = 9;
constexpr int32 kKeyPageUp = 11;
constexpr int32 kKeyPageDown = 12;
constexpr int32 kKeyReturn = 13;
constexpr int32 kKeyKit40000001 = 16;
constexpr int32 kKeySubstitute = 26;
constexpr int32 kKeyEscape = 27;
constexpr int32 kKeyLeft = 28;
constexpr int32 kKeyRight = 29;
constexpr int32 kKeyUp = 30;
constexpr int32 kKeyDown = 31;
constexpr int32 kKeySpace = 32;
constexpr int32 kKeyDelete = 127;
constexpr int32 kKeyF1 = 0x1001; // F1 to F15: 0x1001 to 0x100F
constexpr int32 kKeyPrint = 0x200D;
constexpr int32 kKeyScrollLock = 0x200E;
constexpr int32 kKeyPause = 0x200F;

constexpr uint32 kKeyMessage =
    '_KYD'; // LONG "key", LONG "char", CSTR "mappedchar", LONG "modifiers"

// Modifier bits of pointer, wheel and key events, and the further bits of GetModifierKeys.
enum UIModifierBit : int32 {
    kModifierShift = 0x1,
    kModifierControl = 0x2,
    kModifierAlt = 0x4,
    kModifierSystem = 0x8, // the Windows key; Super on Linux
    kModifierCapsLock = 0x10,
    kModifierScrollLock = 0x20,
    kModifierNumLock = 0x40,
    kModifierLeftShift = 0x80,
    kModifierRightShift = 0x100,
    kModifierLeftControl = 0x200,
    kModifierRightControl = 0x400,
    kModifierLeftAlt = 0x800,
    kModifierRightAlt = 0x1000,
    kModifierLeftSystem = 0x2000,
    kModifierRightSystem = 0x4000,
};

// The keys and locks the keyboard state is asked about.
enum class UIStateKey : int32 {
    Shift,
    Control,
    Alt,
    LeftShift,
    RightShift,
    LeftControl,
    RightControl,
    LeftAlt,
    RightAlt,
    LeftSystem,
    RightSystem,
    CapsLock,
    ScrollLock,
    NumLock,
};

// What the platform knows of the keyboard at this moment. Any thread.
class UIKeyboardState {
public:
    virtual ~UIKeyboardState() = default;
    virtual bool IsKeyDown(UIStateKey key) = 0;
    virtual bool IsLockOn(UIStateKey lock) = 0; // down or toggled on
};
// Borrowed; null puts the no-keys stand-in back. Returns the previous one. Register at
// start-up or in a test; the state object must outlive its registration.
UIKeyboardState* SetKeyboardState(UIKeyboardState* state);

// The modifier bits above, read at the moment of the call. Any thread.
int32 GetModifierKeys();

// Shift, control, alt and system, either side: as the input event being handled on this
// thread reported them, where its platform reports them with the event (an X event's state),
// else as GetModifierKeys reads them. What a press does with its modifiers is then decided
// without asking the server for the keyboard (a round trip or two before the first pixel).
constexpr int32 kHeldModifiers = kModifierShift | kModifierControl | kModifierAlt | kModifierSystem;
int32 GetHeldModifiers();

// While one lives, GetHeldModifiers on this thread answers `modifiers` (only the bits of
// kHeldModifiers count); kLiveModifiers makes it read the keyboard again, as code that runs
// outside any event needs. Scopes nest; each puts back the one it hid.
class EventModifiersScope {
public:
    static constexpr int32 kLiveModifiers = -1;
    explicit EventModifiersScope(int32 modifiers);
    ~EventModifiersScope();
    EventModifiersScope(const EventModifiersScope&) = delete;
    EventModifiersScope& operator=(const EventModifiersScope&) = delete;

private:
    int32 fOuter;
};

// The kit's key code as a system key code; and whether it is one of the six modifier keys.
int32 MapKitKeyCode(int32 kitCode);
bool IsKitModifierKey(int32 kitCode);

// The display name of a system key code into `out` (at least 16 bytes): the names of the
// table, the character itself for 33-126, "[code]" for anything else.
constexpr int32 kKeyNameSize = 16;
void GetKeyName(int32 key, char* out);
