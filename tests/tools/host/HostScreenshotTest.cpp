// kestrova-host --screenshot on the built module: the picture of the editor shows the main
// screen. Probes over the PNG it writes find the chords row (a band of one colour across the
// timeline, its boxes lighter than the page) and, for a document with a phrase, that phrase's
// notes as bright bars in the roll under it; a fresh document's roll holds none.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "framework/Status.h"
#include "tests/tools/host/TestPicture.h"
#include "tools/host/HostRun.h"

namespace {

int32 Luminance(uint32 c)
{
    return int32((((c >> 16) & 0xFF) * 3 + ((c >> 8) & 0xFF) * 6 + (c & 0xFF)) / 10);
}

// The chords row: the first row (from the top) holding a run of at least `length` pixels of
// one colour, lighter than the page's margin at the left edge of that row. -1 for none.
int32 FindChordsRow(const Picture& picture, int32 length)
{
    for (int32 y = picture.height / 3; y < picture.height; y++) {
        const uint32 page = picture.At(4, y);
        int32 run = 0;
        for (int32 x = 1; x < picture.width; x++) {
            const uint32 c = picture.At(x, y);
            run = c == picture.At(x - 1, y) ? run + 1 : 0;
            if (run >= length && c != page && Luminance(c) > Luminance(page))
                return y;
        }
    }
    return -1;
}

constexpr int32 kScrollBarBand = 44; // the scroll bar and the page's margin under the roll

// Bright bars at least 10 pixels long below `top`, right of the key column and above the
// scroll bar: the drawn notes. The roll's grid and row lines are darker (they stay below a
// luminance of 140 in the theme), the grid and the playhead lines vertical. Counted once per
// row of a bar.
int32 CountNoteBars(const Picture& picture, int32 top)
{
    int32 bars = 0;
    for (int32 y = top; y < picture.height - kScrollBarBand; y++) {
        int32 run = 0;
        for (int32 x = 160; x < picture.width - 20; x++) {
            run = Luminance(picture.At(x, y)) >= 150 ? run + 1 : 0;
            if (run == 10)
                bars++;
        }
    }
    return bars;
}

class HostScreenshotTest : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kestrova-shot-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        fFolder = pattern;
        setenv("XDG_DATA_HOME", fFolder.c_str(), 1);
    }
    void TearDown() override { std::system(("rm -rf '" + fFolder + "'").c_str()); }

    // One run of a bar with the editor's picture taken after `state` (none: a new document).
    Picture Shoot(const std::string& state)
    {
        HostOptions options;
        options.bundle = KESTROVA_BUNDLE;
        options.bars = 1;
        options.loadState = state;
        options.midiFile = fFolder + "/run.mid";
        options.screenshot = fFolder + "/editor.png";
        HostRunResult result;
        std::string error;
        EXPECT_EQ(kOK, RunHost(options, nullptr, result, error)) << error;
        Picture picture;
        EXPECT_TRUE(ReadPicture(options.screenshot, picture));
        return picture;
    }

    std::string fFolder;
};

} // namespace

TEST_F(HostScreenshotTest, TheMainScreenShowsThePhraseUnderItsChordBoxes)
{
    const Picture fresh = Shoot("");
    ASSERT_EQ(1200, fresh.width);
    ASSERT_EQ(600, fresh.height);
    const int32 freshRow = FindChordsRow(fresh, 400);
    ASSERT_GT(freshRow, 0) << "no chords row";
    EXPECT_EQ(0, CountNoteBars(fresh, freshRow + 24)); // a new document's phrase is empty

    // The demo's state keeps the frame its window had: the picture has that size.
    const Picture demo = Shoot(KESTROVA_DEMO_STATE);
    ASSERT_GT(demo.width, 600);
    const int32 demoRow = FindChordsRow(demo, 400);
    ASSERT_GT(demoRow, 0) << "no chords row";
    // The demo's phrase: sixteen notes over four bars, each a bar of its own in the roll.
    EXPECT_GE(CountNoteBars(demo, demoRow + 24), 16);
}
