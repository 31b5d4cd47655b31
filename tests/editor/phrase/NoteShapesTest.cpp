// The four note shapes, pixel by pixel. Each picture is the shape's rule drawn by hand:
// F the fill, O the outline, D the shadowed bottom and left edges, '.' untouched.
#include <gtest/gtest.h>

#include <cstring>

#include "PhraseEditorTestSupport.h"
#include "editor/phrase/NoteShapes.h"

namespace {

constexpr uint32 kFill = 0xff3366cc;
constexpr uint32 kOutline = 0xffffffff;
// The fill darkened by 80/256 on every channel: 51 - 15, 102 - 31, 204 - 63.
constexpr uint32 kDarkFill = 0xff24478d;

struct Colors {
    uint32 fill;
    uint32 outline;
    uint32 shadow;
};

// Compares a surface with a picture, one letter per pixel starting at 0, 0. The width is each
// row's own length, so pixels right of a row or below rowCount go unchecked. A letter other than
// F, O or D expects 0, the value of an unpainted pixel.
void ExpectPicture(const PBitmap& surface, const char* const* rows, int32 rowCount,
                   const Colors& colors)
{
    for (int32 y = 0; y < rowCount; y++) {
        const int32 width = int32(std::strlen(rows[y]));
        for (int32 x = 0; x < width; x++) {
            uint32 expected = 0;
            switch (rows[y][x]) {
            case 'F':
                expected = colors.fill;
                break;
            case 'O':
                expected = colors.outline;
                break;
            case 'D':
                expected = colors.shadow;
                break;
            default:
                break;
            }
            EXPECT_EQ(surface.PixelAt(x, y), expected) << "at " << x << ", " << y;
        }
    }
}

TEST(NoteShapesTest, RectangleLeavesTheLeftCornersAndDrawsItsRightEdgeOnTheRightColumn)
{
    // The right edge lies on column 10, the right coordinate itself, while the bottom edge lies on
    // row 5, one short of its coordinate 6. The corner pixels on columns 2 and 10 stay unpainted.
    const char* rows[] = {
        "............",
        "...OOOOOOO..",
        "..DFFFFFFFO.",
        "..DFFFFFFFO.",
        "..DFFFFFFFO.",
        "...DDDDDDD..",
        "............",
    };
    PBitmap surface = MakeSurface(12, 7);
    PaintNoteRectangle(&surface, PRect{2, 1, 10, 6}, kFill, kOutline);
    // With an outline, D and O are the same colour, so only the plain painting below tells them
    // apart.
    ExpectPicture(surface, rows, 7, {kFill, kOutline, kOutline});

    // Without an outline the edges take the fill, and the bottom and left edges are darker.
    PBitmap plain = MakeSurface(12, 7);
    PaintNoteRectangle(&plain, PRect{2, 1, 10, 6}, kFill, 0);
    ExpectPicture(plain, rows, 7, {kFill, kFill, kDarkFill});
}

TEST(NoteShapesTest, ThreePixelsHighNarrowingEnd)
{
    // Here the right coordinate is exclusive: for 10 the tip of the middle row is column 9. The
    // left column is painted in its corners too, unlike the rectangle's.
    const char* rows[] = {
        "DOOOOOOOO.",
        "DFFFFFFFFO",
        "DDDDDDDDD.",
    };
    PBitmap surface = MakeSurface(10, 3);
    PaintNoteNarrowingEnd(&surface, PRect{0, 0, 10, 3}, kFill, kOutline);
    ExpectPicture(surface, rows, 3, {kFill, kOutline, kOutline});
}

TEST(NoteShapesTest, ShapedEndsOfEightRows)
{
    // The right edge moves one column per row, 8, 9, 10 and back, so eight rows leave column 11
    // untouched.
    const char* narrowing[] = {
        "DOOOOOOO....", "DFFFFFFFO...", "DFFFFFFFFO..", "DFFFFFFFFFO.",
        "DFFFFFFFFFO.", "DFFFFFFFFO..", "DFFFFFFFO...", "DDDDDDDD....",
    };
    const char* notched[] = {
        "DOOOOOOOOO..", "DFFFFFFFFFO.", "DFFFFFFFFFFO", "DFFFFFFFFFFO",
        "DFFFFFFFFFFO", "DFFFFFFFFFFO", "DFFFFFFFFFO.", "DDDDDDDDDD..",
    };
    const char* notchedTop[] = {
        "DOOOOOOOOO..", "DFFFFFFFFFO.", "DFFFFFFFFFFO", "DFFFFFFFFFFO",
        "DFFFFFFFFFFO", "DFFFFFFFFFFO", "DFFFFFFFFFFO", "DDDDDDDDDDDD",
    };
    const struct {
        int32 shape;
        const char* const* rows;
    } cases[] = {{1, narrowing}, {2, notched}, {3, notchedTop}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        PBitmap surface = MakeSurface(12, 8);
        EXPECT_TRUE(PaintNoteShape(c.shape, &surface, PRect{0, 0, 12, 8}, kFill, kOutline));
        ExpectPicture(surface, c.rows, 8, {kFill, kOutline, kOutline});
    }
}

TEST(NoteShapesTest, AOnePixelNoteIsStillPainted)
{
    for (int32 shape = 0; shape < 4; shape++) {
        SCOPED_TRACE(shape);
        PBitmap surface = MakeSurface(6, 5);
        PaintNoteShape(shape, &surface, PRect{3, 0, 4, 5}, kFill, 0);
        int32 painted = 0;
        for (int32 y = 0; y < 5; y++)
            painted += surface.PixelAt(3, y) != 0 ? 1 : 0;
        // Five rows less the two corners the rectangle leaves out give 3. Column 4 is not checked,
        // because that shape draws on its right coordinate, but column 5 must stay 0.
        EXPECT_GE(painted, 3);
        for (int32 y = 0; y < 5; y++)
            EXPECT_EQ(surface.PixelAt(5, y), 0u);
    }
}

TEST(NoteShapesTest, UnknownShapesPaintNothingAndShapesKeepToTheClip)
{
    PBitmap surface = MakeSurface(12, 8);
    for (const int32 shape : {-1, 4, 99})
        EXPECT_FALSE(PaintNoteShape(shape, &surface, PRect{0, 0, 12, 8}, kFill, kOutline));
    EXPECT_EQ(CountPixels(surface, 0, 0, 12, 8, 0), 12 * 8);

    // The unknown shapes left the surface blank, so it is used again. Columns 5 to 11 over 8 rows
    // must still hold 56 zeros, and the filled pixel at 2, 3 rules out a clip that stops all
    // painting.
    surface.clip = PRect{0, 0, 5, 8};
    for (int32 shape = 0; shape < 4; shape++)
        PaintNoteShape(shape, &surface, PRect{0, 0, 12, 8}, kFill, kOutline);
    EXPECT_EQ(CountPixels(surface, 5, 0, 12, 8, 0), 7 * 8);
    EXPECT_EQ(surface.PixelAt(2, 3), kFill);
}

} // namespace
