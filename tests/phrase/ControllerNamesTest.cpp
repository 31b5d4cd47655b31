// Controller names and host parameter positions, and the clamped reads of the controller
// tables under them.
#include "phrase/ControllerNames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// Checks how controller numbers turn into display names and into positions in the host's parameter
// list. A leading # in a long name hides that controller, and the names without it are numbered
// from 0 without gaps. ControllerMenuIndex and ControllerMenuOrder have to stay inverses over
// those positions, and GetControllerParameterIndex has to agree with them before adding its own
// entries for 128 and 129.
TEST(ControllerNamesTest, NamesOfLaneControllerNumbers)
{
    const struct {
        uint8 controller;
        const char* name;
    } cases[] = {
        {0, "#CC 0: Bank Select (MSB)"},
        {2, "CC 2: Breath controller"},
        {7, "CC 7: Volume"},
        {9, "CC 9: (Undefined)"},
        {32, "CC 32: LSB of CC 0"},
        {63, "CC 63: LSB of CC 31"},
        {66, "CC 66: Sustenuto Pedal On/Off"},
        {79, "CC 79: MPE Dimensions 10"},
        {85, "CC 85: Undefined"},
        {99, "#Non-registered Parameter (MSB)"},
        {102, "#CC 102: Undefined"},
        {127, "#CC 127: Poly Operation"},
        {128, "Pitch Bend"},
        {129, "Note On Velocity"},
        {130, "Note Off Velocity"},
        {131, "Channel Aftertouch"},
        {132, "Key Pressure"},
        {133, "Note Number"},
        {134, "Invalid CC"},
        {247, "Invalid CC"},
        {248, "General"},
        {253, "General"},
        {254, "Automation"},
        {255, "Invalid CC"},
    };
    for (const auto& c : cases) {
        // The cast makes the trace print a number, since a uint8 would stream as a character.
        SCOPED_TRACE(int(c.controller));
        EXPECT_STREQ(GetControllerName(c.controller), c.name);
    }
}

TEST(ControllerNamesTest, ParameterIndexOfEveryControlChange)
{
    // Counts the visible names met so far, which is also the position the next visible controller
    // must get.
    int32 published = 0;
    for (int32 n = 0; n < kMidiControllerCount; n++) {
        SCOPED_TRACE(n);
        const char* name = ControllerLongName(n);
        // This asserts instead of expecting because name[0] is read on the next line.
        ASSERT_NE(name, nullptr);
        const bool hidden = name[0] == '#';
        // Hides 0, 6 and 96 to 127, which is 34 of 128 numbers and leaves 94.
        EXPECT_EQ(hidden, n == 0 || n == 6 || n >= 96);
        if (!hidden) {
            // Searching backwards from position 0 makes rfind a prefix test.
            EXPECT_EQ(std::string(name).rfind("CC " + std::to_string(n) + ": ", 0), 0u);
            EXPECT_EQ(ControllerMenuIndex(n), published);
            EXPECT_EQ(ControllerMenuOrder(published), n);
            EXPECT_EQ(GetControllerParameterIndex(uint8(n)), published);
            published++;
        } else {
            EXPECT_EQ(ControllerMenuIndex(n), -1);
            EXPECT_EQ(GetControllerParameterIndex(uint8(n)), -1);
        }
    }
    EXPECT_EQ(published, kNamedControllerCount);
    // One hidden number lies below 5 and two lie below 7, hence 5 - 1 = 4 and 7 - 2 = 5.
    EXPECT_EQ(ControllerMenuIndex(5), 4);
    EXPECT_EQ(ControllerMenuIndex(7), 5);
}

TEST(ControllerNamesTest, ParameterIndexUsesTheHostsNumbering)
{
    // Controller 95 takes the last table position, 93, so 128 and 129 follow at 94 and 95. Number
    // 130 has a name but no position.
    const struct {
        uint8 controller;
        int32 index;
    } cases[] = {
        {1, 0},
        {95, 93},
        {96, -1},
        {128, kNamedControllerCount},
        {129, kNamedControllerCount + 1},
        {130, -1},
        {253, -1},
        {255, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.controller));
        EXPECT_EQ(GetControllerParameterIndex(c.controller), c.index);
    }
    EXPECT_EQ(kNamedControllerCount, 94);
}

TEST(ControllerNamesTest, NumbersOutsideTheTablesNeverReachMemory)
{
    // The smallest int32 is written as a subtraction because 2147483648 does not fit an int
    // literal.
    const struct {
        int32 number;
        int32 clampedTo;
    } cases[] = {
        {-1, 0},
        {-2147483647 - 1, 0},
        {128, 127},
        {1000000, 127},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_STREQ(ControllerLongName(c.number), ControllerLongName(c.clampedTo));
        EXPECT_EQ(ControllerPairOffset(c.number), ControllerPairOffset(c.clampedTo));
        EXPECT_EQ(ControllerMenuIndex(c.number), ControllerMenuIndex(c.clampedTo));
    }
    // Positions are not clamped as controller numbers are: just outside 0 to 93 the answer is -1.
    EXPECT_EQ(ControllerMenuOrder(-1), -1);
    EXPECT_EQ(ControllerMenuOrder(kNamedControllerCount), -1);
}
