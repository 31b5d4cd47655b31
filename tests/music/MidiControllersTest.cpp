// The MIDI controller tables: the names as hosts and stored lanes show them, the pairing of
// 14-bit controllers, and the published list with its inverse.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "music/MidiControllers.h"

TEST(MidiControllersTest, NamesKeepTheirExactTexts)
{
    struct Case {
        int32 controller;
        const char* name;
    };
    const Case cases[] = {
        {0, "#CC 0: Bank Select (MSB)"},
        {2, "CC 2: Breath controller"},
        {3, "CC 3: (Undefined)"},
        {6, "#CC 6: Data Entry"},
        {9, "CC 9: (Undefined)"},
        {10, "CC 10: Pan position"},
        {19, "CC 19: General Purpose Controller #4"},
        {31, "CC 31: (Undefined)"},
        {32, "CC 32: LSB of CC 0"},
        {63, "CC 63: LSB of CC 31"},
        {66, "CC 66: Sustenuto Pedal On/Off"},
        {70, "CC 70: MPE Dimensions 1"},
        {79, "CC 79: MPE Dimensions 10"},
        {84, "CC 84: Portamento Control"},
        {85, "CC 85: Undefined"},
        {90, "CC 90: Undefined"},
        {94, "CC 94: Celeste Level or Detune"},
        {96, "#Data Button Increment"},
        {99, "#Non-registered Parameter (MSB)"},
        {101, "#Registered Parameter (MSB)"},
        {102, "#CC 102: Undefined"},
        {119, "#CC 119: Undefined"},
        {122, "#CC 122: Local Keyboard On/Off"},
        {127, "#CC 127: Poly Operation"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.controller);
        EXPECT_STREQ(MidiControllerNames[size_t(c.controller)], c.name);
    }
}

TEST(MidiControllersTest, PublishedControllersAndTheirPlaces)
{
    int32 published = 0;
    for (int32 n = 0; n < kMidiControllerCount; n++) {
        SCOPED_TRACE(n);
        const char* name = MidiControllerNames[size_t(n)];
        ASSERT_NE(name, nullptr);
        const int32 index = MidiControllerMenuIndex[size_t(n)];
        const bool hidden = name[0] == '#';
        EXPECT_EQ(hidden, n == 0 || n == 6 || n >= 96);
        if (hidden) {
            EXPECT_EQ(index, -1);
            continue;
        }
        char prefix[16];
        std::snprintf(prefix, sizeof(prefix), "CC %d: ", int(n));
        EXPECT_EQ(std::strncmp(name, prefix, std::strlen(prefix)), 0) << name;
        ASSERT_GE(index, 0);
        ASSERT_LT(index, kMidiControllerMenuCount);
        EXPECT_EQ(MidiControllerMenuOrder[size_t(index)], n);
        EXPECT_EQ(index, n <= 5 ? n - 1 : n - 2);
        published++;
    }
    EXPECT_EQ(published, kMidiControllerMenuCount);
    for (int32 i = 1; i < kMidiControllerMenuCount; i++)
        EXPECT_LT(MidiControllerMenuOrder[size_t(i - 1)], MidiControllerMenuOrder[size_t(i)]);
}

TEST(MidiControllersTest, PairOffsets)
{
    struct Case {
        int32 first;
        int32 last;
        int8 value;
    };
    const Case cases[] = {
        {0, 31, 32},    {32, 63, -128}, {64, 69, 0},      {70, 79, 32},   {80, 97, 0},
        {98, 98, -128}, {99, 99, -1},   {100, 100, -128}, {101, 101, -1}, {102, 127, -128},
    };
    for (const Case& c : cases) {
        for (int32 n = c.first; n <= c.last; n++) {
            SCOPED_TRACE(n);
            EXPECT_EQ(MidiControllerPairOffsets[size_t(n)], c.value);
        }
    }
    // Partners: 7 pairs with 39, 74 with 106; every partner is a real controller.
    EXPECT_EQ(7 + MidiControllerPairOffsets[7], 39);
    EXPECT_EQ(74 + MidiControllerPairOffsets[74], 106);
    for (int32 n = 0; n < kMidiControllerCount; n++) {
        if (MidiControllerPairOffsets[size_t(n)] > 0) {
            EXPECT_LT(n + MidiControllerPairOffsets[size_t(n)], kMidiControllerCount);
        }
    }
}
