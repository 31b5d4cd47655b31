#include "ui/core/PFontManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "ui/core/EmbeddedFonts.h"

namespace {

// A manager of its own with the embedded faces and the two start-up aliases.
class FontManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fManager.LoadEmbeddedFonts();
        fManager.RegisterFontFiles("system", "Roboto");
        fManager.RegisterFontFiles("chord", "Roboto");
    }

    PFontManager fManager;
};

std::string FolderOf(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? std::string(path, slash) : std::string(".");
}

} // namespace

TEST_F(FontManagerTest, EmbeddedFacesLoadInTableOrderOnce)
{
    const struct {
        const char* family;
        uint32 flags;
    } expected[] = {
        {"Roboto", 0},     {"Roboto", 0x2},   {"Roboto", 0x1},   {"Roboto", 0x3},
        {"Roboto", 0x100}, {"Roboto", 0x102}, {"Roboto", 0x200}, {"Roboto", 0x202},
        {"Orbitron", 0x1}, {"Oswald", 0x1},
    };
    ASSERT_EQ(fManager.FaceCount(), kEmbeddedFontCount);
    for (int32 i = 0; i < kEmbeddedFontCount; i++) {
        SCOPED_TRACE(i);
        const FontFace* face = fManager.FaceAt(i);
        ASSERT_NE(face, nullptr);
        EXPECT_STREQ(face->family.String(), expected[i].family);
        EXPECT_EQ(face->flags, expected[i].flags);
        EXPECT_TRUE(face->path.IsEmpty());
        EXPECT_GT(EmbeddedFontAt(i).size, size_t(10000));
    }
    EXPECT_GT(EmbeddedSymbolFont().size, size_t(100000));
    // Every plug-in unit's start-up asks again; the faces stay as they are.
    fManager.LoadEmbeddedFonts();
    EXPECT_EQ(fManager.FaceCount(), kEmbeddedFontCount);
    // The title face stands in for the old name.
    EXPECT_EQ(fManager.AliasFamily("Xolonium"), "Orbitron");
}

TEST_F(FontManagerTest, EqualRequestsShareOneCountedFont)
{
    PFont* first = fManager.GetFont(nullptr, 0, 0, 0);
    PFont* second = fManager.GetFont(nullptr, 0, 0, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->ReferenceCount(), 2);
    EXPECT_EQ(first->Name(), "system");
    EXPECT_EQ(first->Size(), 12);
    EXPECT_EQ(fManager.LiveFontCount(), 1);
    first->Release();
    EXPECT_EQ(fManager.LiveFontCount(), 1);
    second->Release();
    EXPECT_EQ(fManager.LiveFontCount(), 0);

    // Name, flags, size and key are all part of the identity.
    PFont* fonts[] = {
        fManager.GetFont("system", 0, 12, 0),     fManager.GetFont("system", 0x1, 12, 0),
        fManager.GetFont("systembold", 0, 12, 0), fManager.GetFont("system", 0, 13, 0),
        fManager.GetFont("system", 0, 12, 7),
    };
    EXPECT_EQ(fManager.LiveFontCount(), 5);
    EXPECT_EQ(fonts[1]->Face(), fonts[2]->Face()); // the same face, two fonts
    EXPECT_EQ(fonts[1]->Face()->style, "Bold");
    for (PFont* font : fonts)
        font->Release();
    EXPECT_EQ(fManager.LiveFontCount(), 0);
}

TEST_F(FontManagerTest, SpecialNamesSetSizeAndFlags)
{
    const struct {
        const char* name;
        float requested;
        int32 scale;
        float size;
        float condensed;
        uint32 flags;
        const char* style;
    } cases[] = {
        {"system+2", 30, 1, 14, 0, 0, "Regular"},   {"system+2", 30, 2, 28, 0, 0, "Regular"},
        {"system-6", 0, 1, 6, 0, 0, "Regular"},     {"system+36", 0, 1, 48, 0, 0, "Regular"},
        {"system+9", 0, 1, 12, 0, 0, "Regular"}, // not in the table: an unknown family
        {"systemcond", 0, 1, 12, 9, 0, "Regular"},  {"systemnonaa", 0, 1, 12, 0, 0x10, "Regular"},
        {"systembold", 0, 1, 12, 0, 0, "Bold"},     {"systemmedium", 0, 1, 12, 0, 0, "Medium"},
        {"systemfixed", 0, 1, 12, 0, 0, "Regular"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " scale " + std::to_string(c.scale));
        fManager.SetSizeOffsets(0, c.scale);
        PFont* font = fManager.GetFont(c.name, 0, c.requested, 0);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->Size(), c.size);
        EXPECT_EQ(font->CondensedWidth(), c.condensed);
        EXPECT_EQ(font->Flags(), c.flags);
        EXPECT_STREQ(font->Face()->style.String(), c.style);
        EXPECT_EQ(font->Name(), c.name);
        font->Release();
    }
}

TEST_F(FontManagerTest, FaceSelectionFallsBackStepByStep)
{
    const struct {
        const char* name;
        uint32 flags;
        const char* family;
        const char* style;
    } cases[] = {
        {"Roboto", 0, "Roboto", "Regular"},
        {"Roboto", 0x3, "Roboto", "Bold Italic"},
        {"Roboto", 0x400, "Roboto", "Light"}, // thin becomes light
        {"Roboto", 0x402, "Roboto", "Light Italic"},
        {"Roboto", 0x80, "Roboto", "Bold"},     // black becomes bold
        {"Roboto", 0x21, "Roboto", "Bold"},     // request-only bits dropped
        {"Roboto", 0x105, "Roboto", "Regular"}, // bold with medium: the regular weight
        {"Oswald", 0x2, "Oswald", "Bold"},      // the family's first face
        {"system", 0x102, "Roboto", "Medium Italic"},
        {"chord", 0x1, "Roboto", "Bold"},
        {"Xolonium", 0x1, "Orbitron", "Bold"},
        {"No Such Family", 0x1, "Roboto", "Bold"}, // through the "system" alias
        {nullptr, 0, "Roboto", "Regular"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name != nullptr ? c.name : "(null)") + " " +
                     std::to_string(c.flags));
        const FontFace* face = fManager.FindFace(c.name, c.flags);
        ASSERT_NE(face, nullptr);
        EXPECT_STREQ(face->family.String(), c.family);
        EXPECT_STREQ(face->style.String(), c.style);
    }
}

TEST_F(FontManagerTest, AliasOnUnreadableFilesFallsBackToTheSystemFamily)
{
    fManager.RegisterFontFiles("chord", "/nonexistent-kestrova-fonts/*.ttf");
    EXPECT_EQ(fManager.AliasFamily("chord"), "Roboto");
    EXPECT_EQ(fManager.FaceCount(), kEmbeddedFontCount);

    // The "system" alias itself stays empty, and requests fall to the first face.
    fManager.RegisterFontFiles("system", "/nonexistent-kestrova-fonts/*.ttf");
    EXPECT_EQ(fManager.AliasFamily("system"), "");
    EXPECT_EQ(fManager.FindFace("system", 0x1), fManager.FaceAt(0));
    PFont* font = fManager.GetFont("systembold", 0, 0, 0);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->Face(), fManager.FaceAt(0));
    font->Release();
}

TEST_F(FontManagerTest, FontFilesLoadFromDiskWithStyleFlagsFromTheirNames)
{
    // The build embedded these files from disk, so they are there to load again.
    const char* bold = EmbeddedFontAt(2).fileName;
    const FontFace* face = fManager.AddFontFile(bold);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->family, "Roboto");
    EXPECT_EQ(face->flags, 0x1u);
    EXPECT_EQ(face->path, bold);
    EXPECT_EQ(fManager.FaceCount(), kEmbeddedFontCount + 1);

    // A wildcard path loads every match; an alias naming a loaded file loads nothing more.
    const std::string pattern = FolderOf(EmbeddedFontAt(6).fileName) + "/Roboto-Light*.ttf";
    fManager.RegisterFontFiles("chord", pattern.c_str());
    EXPECT_EQ(fManager.AliasFamily("chord"), "Roboto");
    EXPECT_EQ(fManager.FaceCount(), kEmbeddedFontCount + 3); // Light and Light Italic
    EXPECT_EQ(fManager.FaceAt(kEmbeddedFontCount + 1)->flags, 0x200u);
    EXPECT_EQ(fManager.FaceAt(kEmbeddedFontCount + 2)->flags, 0x202u);
    fManager.RegisterFontFiles("titles", bold);
    EXPECT_EQ(fManager.AliasFamily("titles"), "Roboto");
    EXPECT_EQ(fManager.FaceCount(), kEmbeddedFontCount + 3);

    // Not a font: nothing is added.
    char junkPath[] = "/tmp/kestrova-font-XXXXXX";
    const int descriptor = mkstemp(junkPath);
    ASSERT_GE(descriptor, 0);
    const char junk[] = "\0\1\0\0 this is no font at all";
    ASSERT_EQ(write(descriptor, junk, sizeof(junk)), ssize_t(sizeof(junk)));
    close(descriptor);
    EXPECT_EQ(fManager.AddFontFile(junkPath), nullptr);
    EXPECT_EQ(fManager.AddFontFile(""), nullptr);
    EXPECT_EQ(fManager.FaceCount(), kEmbeddedFontCount + 3);
    std::remove(junkPath);
}

TEST(FontManagerLineHeightTest, LineHeightFollowsTheRule)
{
    const struct {
        int32 ascent, descent, gap;
        float lineHeight, offset;
    } cases[] = {
        {11, 3, 0, 21, 3},                    // gap raised to 2: b = 16, 16 + 5
        {11, 3, 2, 21, 3}, {14, 4, 2, 27, 4}, // b = 20: exactly 7 in double arithmetic
        {0, 0, 0, 2, 1},   {30, 8, 5, 58, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ascent * 10000 + c.descent * 100 + c.gap);
        float offset = -1;
        EXPECT_EQ(PFontManager::LineHeightFromMetrics(c.ascent, c.descent, c.gap, 0, &offset),
                  c.lineHeight);
        EXPECT_EQ(offset, c.offset);
    }
}

TEST_F(FontManagerTest, MetricsAreComputedOnceAndLineHeightsUseThem)
{
    PFont* font = fManager.GetDefaultFont();
    ASSERT_NE(font, nullptr);
    int32 ascent, descent, gap;
    fManager.GetFontMetrics(font, &ascent, &descent, &gap);
    EXPECT_GT(ascent, 8);
    EXPECT_GT(descent, 1);
    EXPECT_GE(gap, 0);
    int32 storedAscent, storedDescent, storedGap;
    fManager.GetStoredMetrics(font, &storedAscent, &storedDescent, &storedGap);
    EXPECT_EQ(storedAscent, ascent);
    EXPECT_EQ(storedDescent, descent);
    EXPECT_EQ(storedGap, gap < 2 ? 2 : gap);

    float offset;
    const float expected = PFontManager::LineHeightFromMetrics(ascent, descent, gap, 0, &offset);
    float fontOffset;
    EXPECT_EQ(fManager.GetLineHeight(&fontOffset, font), expected);
    EXPECT_EQ(fontOffset, offset);
    float interfaceOffset;
    EXPECT_EQ(fManager.GetLineHeight(&interfaceOffset, nullptr), expected);
    EXPECT_EQ(interfaceOffset, offset);
    font->Release();

    // The small fonts are a full-height request of the line height minus 4.
    PFont* small = fManager.GetSmallFont();
    PFont* smallMedium = fManager.GetSmallMediumFont();
    ASSERT_NE(small, nullptr);
    ASSERT_NE(smallMedium, nullptr);
    EXPECT_EQ(small->Size(), -float(int32(expected - 4)));
    EXPECT_EQ(smallMedium->Size(), small->Size());
    EXPECT_EQ(smallMedium->Face()->style, "Medium");
    small->Release();
    smallMedium->Release();
}

TEST_F(FontManagerTest, CachedFontsFollowTheSizeOffset)
{
    PFont* before = fManager.GetDefaultFont();
    PFont* again = fManager.GetDefaultFont();
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before, again);
    EXPECT_EQ(before->ReferenceCount(), 3); // the cache's and ours
    again->Release();
    const float lineBefore = fManager.GetLineHeight(nullptr, nullptr);

    fManager.SetSizeOffsets(2, 1);
    EXPECT_EQ(fManager.SizeOffset(), 2);
    PFont* after = fManager.GetDefaultFont();
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before);
    EXPECT_EQ(after->Size(), 14);
    EXPECT_EQ(before->ReferenceCount(), 1); // the cache let go of it
    EXPECT_GT(fManager.GetLineHeight(nullptr, nullptr), lineBefore);
    // An equal request made now never returns the font of the earlier offset.
    PFont* plain = fManager.GetFont(nullptr, 0, 12, 0);
    EXPECT_NE(plain, before);
    plain->Release();
    before->Release();
    after->Release();

    // With a scale the offset covers the whole size: 2 * (3 + 12) - 12.
    fManager.SetSizeOffsets(3, 2);
    EXPECT_EQ(fManager.SizeOffset(), 18);
    EXPECT_EQ(fManager.BaseSizeOffset(), 3);
    EXPECT_EQ(fManager.Scale(), 2);
}

TEST_F(FontManagerTest, FontToFitIsTheLargestThatFits)
{
    PFont* font = fManager.GetFontToFit("Kestrova", 120, 40, "system", 0);
    ASSERT_NE(font, nullptr);
    int32 width, height;
    fManager.MeasureString("Kestrova", 8, font, &width, &height);
    EXPECT_LE(width, 120);
    EXPECT_LE(height, 40);
    PFont* larger = fManager.GetFont("system", 0, font->Size() + 1, 0);
    int32 largerWidth, largerHeight;
    fManager.MeasureString("Kestrova", 8, larger, &largerWidth, &largerHeight);
    EXPECT_TRUE(largerWidth >= 120 || largerHeight >= 40);
    larger->Release();
    font->Release();

    // A box far larger than any face size ends at the largest face size, not in a loop.
    PFont* huge = fManager.GetFontToFit("", 1000000, 1000000, "system", 0);
    ASSERT_NE(huge, nullptr);
    EXPECT_LE(huge->Size(), kMaxFacePixelSize);
    huge->Release();
    PFont* tiny = fManager.GetFontToFit("Kestrova", 1, 1, "system", 0);
    ASSERT_NE(tiny, nullptr);
    EXPECT_EQ(tiny->Size(), 1);
    tiny->Release();
    EXPECT_EQ(fManager.LiveFontCount(), 0);
}

TEST_F(FontManagerTest, FontsHeldPastShutdownAreDetachedNotBroken)
{
    PFont* held = fManager.GetFont("system", 0x1, 20, 0);
    ASSERT_NE(held, nullptr);
    fManager.Shutdown();
    EXPECT_EQ(fManager.FaceCount(), 0);
    EXPECT_EQ(fManager.LiveFontCount(), 0);
    EXPECT_EQ(held->Face(), nullptr);
    int32 width = -1, height = -1;
    fManager.MeasureString("text", 4, held, &width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(fManager.GetFont(nullptr, 0, 0, 0), nullptr); // no face left
    held->Release();                                        // deleted without a list
}

TEST_F(FontManagerTest, ThreadsShareFontsSafely)
{
    // Requests, releases and metrics from several threads at once; the counts must balance.
    std::vector<std::thread> threads;
    for (int32 t = 0; t < 4; t++) {
        threads.emplace_back([this, t] {
            for (int32 i = 0; i < 200; i++) {
                PFont* font = fManager.GetFont(i % 2 ? "system" : "systembold", 0,
                                               float(10 + (i + t) % 5), 0);
                ASSERT_NE(font, nullptr);
                int32 width;
                fManager.MeasureString("Shared", 6, font, &width, nullptr);
                EXPECT_GT(width, 0);
                fManager.GetLineHeight(nullptr, font);
                font->Release();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(fManager.LiveFontCount(), 0);
}

TEST(FontManagerSharedTest, ScaledSizeAndUnitReferences)
{
    // Before a manager exists the base is 12.
    ASSERT_EQ(PFontManager::Existing(), nullptr);
    EXPECT_EQ(PFontManager::GetScaledFontSize(1), 12);
    EXPECT_EQ(PFontManager::GetScaledFontSize(1.5f), 18);

    PFontManager* manager = PFontManager::AddUnitReference();
    EXPECT_EQ(PFontManager::AddUnitReference(), manager);
    EXPECT_EQ(PFontManager::Get(), manager);
    manager->SetSizeOffsets(3, 1);
    EXPECT_EQ(PFontManager::GetScaledFontSize(1), 15);
    EXPECT_EQ(PFontManager::GetScaledFontSize(0.5f), 8); // 7.5 + 0.5
    EXPECT_EQ(PFontManager::GetScaledFontSize(10), 150);

    PFontManager::RemoveUnitReference();
    EXPECT_EQ(PFontManager::Existing(), manager);
    PFontManager::RemoveUnitReference(); // the last unit: gone, and the pointer cleared
    EXPECT_EQ(PFontManager::Existing(), nullptr);
    PFontManager::RemoveUnitReference(); // one too many does nothing
    EXPECT_EQ(PFontManager::Existing(), nullptr);
}
