// Key codes from the kit, key names and the modifier bits of the keyboard state.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "ui/core/UIKeyboard.h"

namespace {

TEST(UIKeyboardTest, KitCodesMapToSystemCodes)
{
    // Both cases of a letter give the capital. Function keys come in two runs: 0x4000000D gives
    // 0x100C, and the next code, 0x100D, comes from 0x40000030. Codes without a mapping, such as
    // 300 and 0x40000099, come back unchanged.
    const struct {
        int32 kit;
        int32 system;
    } cases[] = {
        {'a', 'A'},
        {'z', 'Z'},
        {'A', 'A'},
        {'5', '5'},
        {10, 13},
        {13, 13},
        {27, 27},
        {200, 200},
        {0x40000001, 16},
        {0x40000002, 0x1001},
        {0x40000005, 0x1004},
        {0x4000000D, 0x100C},
        {0x4000000E, 0x200D},
        {0x40000010, 0x200F},
        {0x40000011, 5},
        {0x40000012, 1},
        {0x40000013, 11},
        {0x40000014, 127},
        {0x40000015, 4},
        {0x40000016, 12},
        {0x40000017, 29},
        {0x40000018, 28},
        {0x40000019, 31},
        {0x4000001A, 30},
        {0x40000030, 0x100D},
        {0x40000032, 0x100F},
        {0x40000099, 0x40000099},
        {300, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kit);
        EXPECT_EQ(MapKitKeyCode(c.kit), c.system);
    }
    for (const int32 code :
         {0x4000009B, 0x4000009C, 0x4000009D, 0x4000009F, 0x400000A0, 0x400000A1})
        EXPECT_TRUE(IsKitModifierKey(code));
    // This code lies in a gap between modifier codes, so a plain range test from 0x4000009B to
    // 0x400000A1 would be wrong.
    EXPECT_FALSE(IsKitModifierKey(0x4000009E));
    EXPECT_FALSE(IsKitModifierKey('a'));
}

TEST(UIKeyboardTest, KeyNames)
{
    // Keys without a name are written as their decimal value in brackets: 0x1010, one past F15,
    // gives "[4112]".
    const struct {
        int32 key;
        const char* name;
    } cases[] = {
        {0, "Unknown"},
        {1, "Home"},
        {8, "Backspace"},
        {11, "Page Up"},
        {13, "Return"},
        {26, "Substitute"},
        {31, "Down"},
        {32, "Space"},
        {33, "!"},
        {'A', "A"},
        {126, "~"},
        {127, "Delete"},
        {186, ";"},
        {192, "`"},
        {220, "\\"},
        {222, "'"},
        {0x1001, "F1"},
        {0x1004, "F4"},
        {0x100F, "F15"},
        {0x200D, "Print"},
        {0x200E, "Scroll"},
        {0x200F, "Pause"},
        {0x1010, "[4112]"},
        {16, "[16]"},
        {-2147483647 - 1, "[-2147483648]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // The buffer must hold the longest fallback, "[-2147483648]", which takes 13 characters
        // and a terminator.
        char name[kKeyNameSize] = {};
        GetKeyName(c.key, name);
        EXPECT_EQ(std::string(name), c.name);
    }
}

// A keyboard whose held keys and locks the test sets.
struct ScriptedKeyboard : UIKeyboardState {
    bool IsKeyDown(UIStateKey key) override { return held.count(key) != 0; }
    bool IsLockOn(UIStateKey lock) override { return locks.count(lock) != 0; }
    std::set<UIStateKey> held;
    std::set<UIStateKey> locks;
};

TEST(UIKeyboardTest, ModifierKeysFromTheKeyboardState)
{
    // Holds only if every earlier test put back the state it replaced.
    EXPECT_EQ(GetModifierKeys(), 0); // no state registered
    ScriptedKeyboard keyboard;
    UIKeyboardState* previous = SetKeyboardState(&keyboard);
    keyboard.locks = {UIStateKey::CapsLock};
    EXPECT_EQ(GetModifierKeys(), 0x10);
    keyboard.locks = {UIStateKey::ScrollLock, UIStateKey::NumLock};
    keyboard.held = {UIStateKey::Shift, UIStateKey::LeftShift};
    // 0x1 is shift on either side and 0x80 the left one; 0x20 and 0x40 come from the two locks.
    EXPECT_EQ(GetModifierKeys(), 0x1 | 0x20 | 0x40 | 0x80);
    keyboard.locks.clear();
    // Only the right key is held, yet the general system bit 0x8 is expected along with the side's
    // own 0x4000.
    keyboard.held = {UIStateKey::RightSystem};
    EXPECT_EQ(GetModifierKeys(), 0x8 | 0x4000);
    keyboard.held = {UIStateKey::Control, UIStateKey::RightControl, UIStateKey::Alt,
                     UIStateKey::LeftAlt};
    EXPECT_EQ(GetModifierKeys(), 0x2 | 0x400 | 0x4 | 0x800);
    // The keyboard lives on this stack frame, so it must be unregistered before the test returns.
    SetKeyboardState(previous);
}

// A keyboard that counts how often it is asked.
struct CountingKeyboard : ScriptedKeyboard {
    bool IsKeyDown(UIStateKey key) override
    {
        // Counts key queries only; lock queries go uncounted.
        asked++;
        return ScriptedKeyboard::IsKeyDown(key);
    }
    int32 asked = 0;
};

// Inside an event's scope the held modifiers are the event's, the keyboard unasked; a live
// scope inside it, and any other thread, read the keyboard; each scope puts back the one it
// hid. Only shift, control, alt and system count, either side.
TEST(UIKeyboardTest, HeldModifiersComeFromTheEventBeingHandled)
{
    CountingKeyboard keyboard;
    UIKeyboardState* previous = SetKeyboardState(&keyboard);
    keyboard.held = {UIStateKey::Alt, UIStateKey::LeftAlt};
    keyboard.locks = {UIStateKey::CapsLock};
    // The left alt bit is dropped along with the locks, leaving the general alt bit alone.
    EXPECT_EQ(GetHeldModifiers(), kModifierAlt); // no scope: the keyboard, without its locks
    EXPECT_GT(keyboard.asked, 0);
    {
        const EventModifiersScope press(kModifierShift | kModifierLeftShift | kModifierCapsLock);
        // Cleared because the call before the scope already asked the keyboard; from here any
        // query would show.
        keyboard.asked = 0;
        EXPECT_EQ(GetHeldModifiers(), kModifierShift);
        EXPECT_EQ(keyboard.asked, 0);
        {
            const EventModifiersScope loop(EventModifiersScope::kLiveModifiers);
            EXPECT_EQ(GetHeldModifiers(), kModifierAlt);
            EXPECT_GT(keyboard.asked, 0);
            // Declared after the live scope in the same block, so it is destroyed first and the
            // scopes unwind in reverse order.
            const EventModifiersScope pumped(kModifierControl | kModifierSystem);
            EXPECT_EQ(GetHeldModifiers(), kModifierControl | kModifierSystem);
        }
        EXPECT_EQ(GetHeldModifiers(), kModifierShift);
        // Starts at a value no modifier mask gives here, so a thread that stored nothing could not
        // pass.
        int32 elsewhere = -1;
        // Joined at once, so the result is read only after the thread has written it.
        std::thread([&] { elsewhere = GetHeldModifiers(); }).join();
        EXPECT_EQ(elsewhere, kModifierAlt);
        // Zero is an event without modifiers, not the absence of a scope: the alt key still held
        // on the keyboard is ignored.
        const EventModifiersScope none(0);
        EXPECT_EQ(GetHeldModifiers(), 0);
    }
    EXPECT_EQ(GetHeldModifiers(), kModifierAlt);
    SetKeyboardState(previous);
}

} // namespace
