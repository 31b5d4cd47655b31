// The readers of other programs' window properties, headless: each takes only the type and
// format it reads, never more items than the property says, and nothing from a work area that
// does not lie on the screen (numbers that arrived sign-extended included).
#include "platform/window/X11PropertyData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The readers are handed the atoms they compare against, so no server has to intern these. The
// numbers only need to differ from one another and from the filler items 31, 32 and 33 in the
// lists below.
constexpr unsigned long kAtom = 4;
constexpr unsigned long kCardinal = 6;
constexpr unsigned long kIncr = 300;
constexpr unsigned long kUriList = 301;

// Builds a format-32 property the way Xlib hands one over: each item fills a whole unsigned long,
// even where that is 64 bits wide. The data is borrowed, not copied, so `items` must outlive the
// returned property; a temporary vector would leave it dangling after the full expression.
X11Property Longs(unsigned long type, const std::vector<unsigned long>& items)
{
    X11Property property;
    property.type = type;
    property.format = 32;
    property.count = items.size();
    property.data = reinterpret_cast<const unsigned char*>(items.data());
    return property;
}

} // namespace

TEST(X11PropertyDataTest, TheTypeListOffersOnlyWhatItHolds)
{
    const std::vector<unsigned long> offered = {31, 32, kUriList};
    const std::vector<unsigned long> others = {31, 32, 33};
    X11Property counted = Longs(kAtom, offered);
    // The third item is still in memory behind the count, so a reader that ran past the count
    // would find kUriList and fail the case.
    counted.count = 2; // the list the program wrote ends before the uri-list
    X11Property bytes = Longs(kAtom, offered);
    bytes.format = 8;
    const struct {
        const char* name;
        X11Property property;
        bool offers;
    } cases[] = {
        {"offered", Longs(kAtom, offered), true},
        {"not offered", Longs(kAtom, others), false},
        {"beyond the count", counted, false},
        {"not atoms", Longs(kCardinal, offered), false},
        {"8-bit items", bytes, false},
        {"no data", X11Property{kAtom, 32, 3, 0, nullptr}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(X11PropertyHoldsAtom(c.property, kAtom, kUriList), c.offers);
    }
}

TEST(X11PropertyDataTest, TheSelectionIsReadOnlyWhole)
{
    // Three lines, of which the http one is no local file, so the whole list adds 2 paths. The
    // first line is 17 characters plus CR LF, so a count of 19 ends right after it and adds 1.
    const std::string list = "file:///tmp/a.mid\r\nhttp://x/y\r\nfile:///tmp/b%20c.mid\r\n";
    const auto* data = reinterpret_cast<const unsigned char*>(list.c_str());
    const struct {
        const char* name;
        X11Property property;
        int32 added;
    } cases[] = {
        {"whole", X11Property{7, 8, list.size(), 0, data}, 2},
        {"cut by the count", X11Property{7, 8, 19, 0, data}, 1},
        {"more left on the server", X11Property{7, 8, list.size(), 4, data}, -1},
        {"an incremental transfer", X11Property{kIncr, 8, list.size(), 0, data}, -1},
        {"16-bit items", X11Property{7, 16, list.size() / 2, 0, data}, -1},
        {"no data", X11Property{7, 8, list.size(), 0, nullptr}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PString> paths;
        EXPECT_EQ(ReadX11UriList(c.property, kIncr, &paths), c.added);
        // A refusal (-1) must leave the list empty, not holding the paths read before the problem
        // was noticed.
        EXPECT_EQ(int32(paths.size()), c.added < 0 ? 0 : c.added);
    }
}

TEST(X11PropertyDataTest, TheWorkAreaMustLieOnTheScreen)
{
    const unsigned long negative = (unsigned long)(long(-1)); // sign-extended 0xFFFFFFFF
    // The edges are inclusive: 24 + 1056 = 1080 just fits the screen's height, while 1 + 1920 =
    // 1921 is one pixel too wide.
    const struct {
        const char* name;
        std::vector<unsigned long> values;
        unsigned long type;
        bool taken;
    } cases[] = {
        {"below a panel", {0, 24, 1920, 1056}, kCardinal, true},
        {"two desktops, the first taken", {10, 0, 1910, 1080, 0, 0, 5, 5}, kCardinal, true},
        {"the whole screen", {0, 0, 1920, 1080}, kCardinal, true},
        {"wider than the screen", {1, 0, 1920, 1080}, kCardinal, false},
        {"a negative left", {negative, 0, 100, 100}, kCardinal, false},
        {"a zero height", {0, 0, 100, 0}, kCardinal, false},
        {"three numbers", {0, 0, 100}, kCardinal, false},
        {"not cardinals", {0, 0, 100, 100}, kAtom, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No case holds -7, so finding it afterwards shows that a refused property left the
        // caller's area alone.
        int32 area[4] = {-7, -7, -7, -7};
        const bool taken = ReadX11WorkArea(Longs(c.type, c.values), kCardinal, 1920, 1080, area);
        EXPECT_EQ(taken, c.taken);
        if (taken) {
            // Only the first four values are compared, which with eight given pins the result to
            // the first desktop.
            for (int32 i = 0; i < 4; i++)
                EXPECT_EQ(area[i], int32(c.values[size_t(i)]));
        } else {
            EXPECT_EQ(area[0], -7);
        }
    }
}
