// The held modifier keys read out of the server's key vector. (The live read under Xvfb is
// among the X11 backend's smoke tests.)

#include "platform/window/X11Keyboard.h"

#include <gtest/gtest.h>

TEST(X11KeyboardTest, HeldModifiersComeFromTheirKeyCodesBits)
{
    ModifierKeycodes codes;
    const uint8 keycodes[8] = {50, 62, 37, 105, 64, 108, 133, 0}; // no right Super key
    for (int i = 0; i < 8; i++)
        codes.codes[i] = keycodes[i];
    uint8 keymap[32] = {};
    auto press = [&](uint8 code) { keymap[code >> 3] |= uint8(1u << (code & 7)); };
    press(62);  // right shift
    press(37);  // left control
    press(133); // left super
    press(0);   // key code 0 is no key: the missing right Super must not read it
    KeyboardSnapshot snapshot;
    snapshot.capsLock = true; // locks are not the key vector's business
    ReadHeldModifiers(keymap, codes, &snapshot);
    EXPECT_FALSE(snapshot.leftShift);
    EXPECT_TRUE(snapshot.rightShift);
    EXPECT_TRUE(snapshot.leftControl);
    EXPECT_FALSE(snapshot.rightControl);
    EXPECT_FALSE(snapshot.leftAlt);
    EXPECT_FALSE(snapshot.rightAlt);
    EXPECT_TRUE(snapshot.leftSuper);
    EXPECT_FALSE(snapshot.rightSuper);
    EXPECT_TRUE(snapshot.capsLock);
}
