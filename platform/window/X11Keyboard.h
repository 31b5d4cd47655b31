// X11Keyboard.h — the keyboard at this moment as the X server sees it: which modifier keys
// are held and which locks are on. Any thread: the reader keeps one display connection of
// its own and serialises its queries.
#pragma once

#include "framework/Types.h"

struct KeyboardSnapshot {
    // Held keys, in the order of ModifierKeycodes.
    bool leftShift = false;
    bool rightShift = false;
    bool leftControl = false;
    bool rightControl = false;
    bool leftAlt = false;
    bool rightAlt = false;
    bool leftSuper = false;
    bool rightSuper = false;
    // Locks that are on.
    bool capsLock = false;
    bool numLock = false;
    bool scrollLock = false;
};

// The key codes of the eight modifier keys in the snapshot's order; 0 for a key the
// keyboard does not have.
struct ModifierKeycodes {
    uint8 codes[8] = {};
};

// The held keys read from the 32 bytes of XQueryKeymap (bit n of the vector: key code n is
// down); the locks are left as they are.
void ReadHeldModifiers(const uint8 (&keymap)[32], const ModifierKeycodes& codes,
                       KeyboardSnapshot* snapshot);

// Reads the keyboard of $DISPLAY. False (and an all-clear snapshot) when no display can be
// opened; the connection is tried again at most once a second.
bool ReadX11Keyboard(KeyboardSnapshot* snapshot);
