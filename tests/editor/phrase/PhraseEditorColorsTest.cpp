// Block and note colours: the darkened block of short rows, velocity shading, the role
// colours, the grey and desaturated marks and the selection.
#include "PhraseEditorTestSupport.h"
#include "editor/phrase/PhraseEditorPreferences.h"
#include "ui/core/UIColor.h"

namespace {

using PhraseEditorColorsTest = PhraseEditorTest;

// Packs the converted colour as opaque ARGB. Expected values made with it go through HSVToRGB, so
// the cases pin down hue, saturation and value, not the conversion itself.
uint32 HSV(uint8 hue, uint8 saturation, uint8 value)
{
    uint8 r = 0, g = 0, b = 0;
    HSVToRGB(hue, saturation, value, r, g, b);
    return 0xff000000 | uint32(r) << 16 | uint32(g) << 8 | b;
}

// Leaves harmonyClass, degree and velocityFactor at their defaults; a test that depends on one of
// them sets it afterwards.
PhraseNoteEvent Note(uint8 velocity = 100, uint32 flags = kNoteFixedPitch)
{
    PhraseNoteEvent note;
    note.pitch = 60;
    note.length = 256;
    note.velocity = velocity;
    note.flags = flags;
    return note;
}

TEST_F(PhraseEditorColorsTest, BlockColourDarkensOnShortRows)
{
    // The switch lies between heights 2 and 3, and there is no further darkening below 2. Products
    // are cut, not rounded: 0x78 is 120, and 120 x 3 / 8 = 45 = 0x2d; 0xc2 is 194, giving 72.75
    // and so 0x48. The fixed block colour follows the same rule.
    const struct {
        EditingFlags2 flags;
        float rowHeight;
        uint32 expected;
    } cases[] = {
        {0, 3, 0xff78c2ff},
        {0, 2, 0xff2d485f}, // each channel x 3 / 8
        {0, 0.5f, 0xff2d485f},
        {kEditorFixedBlockColor, 16, 0xff0055aa},
        {kEditorFixedBlockColor, 2, 0xff001f3f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rowHeight);
        auto editor = MakePlainEditor(c.flags);
        editor->SetRowHeight(c.rowHeight);
        EXPECT_EQ(editor->GetPhraseBlockColor(nullptr), c.expected);
    }
}

TEST_F(PhraseEditorColorsTest, VelocityShadeTakesSaturationAndBrightnessFromThePreferences)
{
    // Red has hue 0; a blue-green one hue (102 - 0) / 102 ... 4 sextants: 42.5 x 3 = 127.
    const struct {
        // Only the hue of the input survives. Saturation and brightness run linearly between the
        // preferences for velocities 0, 64 and 128, here 50, 24, 255 and 38, 255, 255. At factor
        // 0.25 that is (50 + 24) / 2 = 37 and (38 + 255) / 2 = 146, with the half cut off; at 0.75
        // the saturation is (24 + 255) / 2 = 139.
        uint32 color;
        float factor;
        uint32 expected;
    } cases[] = {
        {0xffff0000, 1.0f, HSV(0, 255, 255)},
        {0xffff0000, 0.5f, HSV(0, 24, 255)},
        {0xffff0000, 0.0f, HSV(0, 50, 38)},
        {0xffff0000, 0.25f, HSV(0, 37, 146)}, // half way from velocity 0 to 64
        {0xffff0000, 0.75f, HSV(0, 139, 255)},
        {0xff00ffff, 1.0f, HSV(127, 255, 255)},
        {0xff808080, 1.0f, HSV(0, 255, 255)}, // grey has no hue
        {0xffff0000, 2.0f, HSV(0, 255, 255)}, // beyond the top counts as the top
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.factor);
        EXPECT_EQ(VelocityShade(c.color, c.factor), c.expected);
    }
}

TEST_F(PhraseEditorColorsTest, EqualPreferencesFrom64UpGiveOneColour)
{
    // With equal values at 64 and 128 there is nothing left to interpolate above 64 / 127, about
    // 0.504. Factor 0.2 lies below that and still mixes in the values for velocity 0, so it must
    // differ.
    VelocityShading shading;
    shading.saturation64 = shading.saturation128 = 90;
    shading.brightness64 = shading.brightness128 = 200;
    SetVelocityShading(shading);
    const uint32 at64 = VelocityShade(0xff3366cc, 64.0f / 127);
    for (const float factor : {0.6f, 0.8f, 1.0f})
        EXPECT_EQ(VelocityShade(0xff3366cc, factor), at64);
    EXPECT_NE(VelocityShade(0xff3366cc, 0.2f), at64);
}

TEST_F(PhraseEditorColorsTest, VelocityBytesAndFactorsShadeNotes)
{
    const uint32 base = 0xff3366cc;
    // The colour mode is a scheme plus 128 for velocity shading: 139 is 128 + 11. The top three
    // velocity bytes stand for fixed factors, 255 for 1.0, 254 for 0.8 and 253 for 0.6, while 64
    // is divided by 127. The velocityFactor of 0.1 is a decoy that would give another shade if it
    // were read.
    const struct {
        EditingMode2 mode;
        int32 colorMode;
        uint8 velocity;
        float velocityFactor;
        float expectedFactor;
    } cases[] = {
        {kEditingModeMain, 139, 255, 0.1f, 1.0f},
        {kEditingModeMain, 139, 254, 0.1f, 0.8f},
        {kEditingModeMain, 139, 253, 0.1f, 0.6f},
        {kEditingModeMain, 139, 64, 0.1f, 64.0f / 127},
        {kEditingModePreview, 139, 253, 0.1f, 0.6f},
        {kEditingModeSample, 139, 253, 0.1f, 0.6f}, // scheme 11 reads the byte in mode 6 too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.velocity);
        PhraseEditorElement2 editor(nullptr, 0, c.mode);
        editor.SetNoteColorMode(c.colorMode);
        auto instance = MakeInstance();
        PhraseNoteEvent note = Note(c.velocity);
        note.velocityFactor = c.velocityFactor;
        EXPECT_EQ(editor.GetNoteColor(base, *instance, note, nullptr),
                  VelocityShade(base, c.expectedFactor));
    }
    // Scheme 13 in mode 6 takes the note's own factor (a note outside chord and scale).
    PhraseEditorElement2 sample(nullptr, 0, kEditingModeSample);
    // 141 is 128 + 13. The byte 253 would mean 0.6 here, so a shade at 0.3 shows that
    // velocityFactor was used instead. The base colour gives way to the one for the note's role.
    sample.SetNoteColorMode(141);
    auto instance = MakeInstance();
    PhraseNoteEvent note = Note(253);
    note.velocityFactor = 0.3f;
    EXPECT_EQ(sample.GetNoteColor(base, *instance, note, nullptr),
              VelocityShade(test_colors::kOtherTone, 0.3f));
}

TEST_F(PhraseEditorColorsTest, SchemeThirteenColoursByRole)
{
    // Role 2 takes its colour from the degree: 1, 3, 5 and 8 share one, 2 and 4 another, and 6, 7,
    // 9, 11 and 13 have their own. The black base passed in matches no expected colour, so a
    // scheme that fell back to it would fail.
    const struct {
        uint8 role;
        uint8 degree;
        uint32 expected;
    } cases[] = {
        {2, 1, 0xff55cc79}, {2, 3, 0xff55cc79}, {2, 5, 0xff55cc79}, {2, 8, 0xff55cc79},
        {2, 2, 0xfff9f100}, {2, 4, 0xfff9f100}, {2, 6, 0xffffc700}, {2, 7, 0xffff9700},
        {2, 9, 0xffeb4840}, {2, 11, 0xffd8007e}, {2, 13, 0xffc900db},
        {1, 3, test_colors::kScaleTone}, {0, 1, test_colors::kOtherTone},
    };
    auto editor = MakePlainEditor();
    editor->SetNoteColorMode(13); // no velocity shading
    auto instance = MakeInstance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role * 100 + c.degree);
        PhraseNoteEvent note = Note();
        note.harmonyClass = c.role;
        note.degree = c.degree;
        EXPECT_EQ(editor->GetNoteColor(0xff000000, *instance, note, nullptr), c.expected);
    }
}

TEST_F(PhraseEditorColorsTest, GreyAndDesaturatedMarks)
{
    const uint32 base = 0xff3366cc;
    const struct {
        const char* name;
        EditingFlags2 flags;
        uint32 noteFlags;
        bool silenced;
        bool linked;
        uint32 definitionFlags;
        uint32 expected;
    } cases[] = {
        {"plain", 0, 0, false, false, 0, base},
        {"silenced instance", 0, 0, true, false, 0, 0xff808080},
        {"grey note", 0, kNoteShownGrey, false, false, 0, 0xff808080},
        {"generated, greyed", kEditorGreysGeneratedNotes, kNoteWrittenByGenerator, false, false, 0,
         0xffbebebe},
        {"generated, not greyed", 0, kNoteWrittenByGenerator, false, false, 0, base},
        {"wrapped, second list", 0, kNoteWrapped, false, false, 0, SetSaturation(base, 70)},
        {"linked", 0, 0, false, true, 0, SetSaturation(base, 50)},
        {"collector", 0, 0, false, false, kDefCollector, SetSaturation(base, 50)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto editor = MakePlainEditor(c.flags); // mode 2: the second-list bit is set
        editor->SetNoteColorMode(11);
        auto instance = MakeInstance();
        auto root = MakeInstance();
        instance->silenced = c.silenced ? 1 : 0;
        instance->linked = c.linked ? root.get() : nullptr;
        instance->definition.flags = c.definitionFlags;
        // Starts at 1, which is neither expected result, so the call has to write the outline even
        // when that means 0. The lighter grey 0xffbebebe of generated notes does not end the
        // colouring early: its outline is 0, not black.
        uint32 outline = 1;
        EXPECT_EQ(editor->GetNoteColor(base, *instance, Note(100, c.noteFlags), &outline),
                  c.expected);
        // An unselected note has no outline of its own, except where grey cut it short.
        EXPECT_EQ(outline, c.expected == 0xff808080 ? 0xff000000u : 0u);
    }
    // A preview (mode 3) has no second list: wrapped notes keep their colour there.
    PhraseEditorElement2 preview(nullptr, 0, kEditingModePreview);
    preview.SetNoteColorMode(11);
    auto instance = MakeInstance();
    EXPECT_EQ(preview.GetNoteColor(base, *instance, Note(100, kNoteWrapped), nullptr), base);
}

TEST_F(PhraseEditorColorsTest, SelectionColourWinsOrBlends)
{
    const uint32 base = 0xff000000;
    // Alpha decides the order of the rules. An opaque selection colour replaces the fill even on a
    // silenced instance, but with alpha 0x80 the grey of that instance wins, black outline
    // included. Otherwise half alpha averages with the base: (0 + 255) / 2 = 127 = 0x7f per
    // channel. The outline colour is taken whole in both cases, and outside mode 2 the selected
    // flag has no effect.
    const struct {
        const char* name;
        EditingMode2 mode;
        uint32 selection;
        uint32 selectionOutline;
        bool silenced;
        uint32 fill;
        uint32 outline;
    } cases[] = {
        {"opaque", kEditingModeMain, 0xffffff00, 0xffff00ff, false, 0xffffff00, 0xffff00ff},
        {"opaque, grey instance", kEditingModeMain, 0xffffff00, 0xffff00ff, true, 0xffffff00,
         0xffff00ff},
        {"half: the average", kEditingModeMain, 0x80ffffff, 0xffff00ff, false, 0xff7f7f7f,
         0xffff00ff},
        {"half, black outline kept", kEditingModeMain, 0x80ffffff, 0xff000000, false, 0xff7f7f7f,
         0xff000000},
        {"half, grey instance", kEditingModeMain, 0x80ffffff, 0xffff00ff, true, 0xff808080,
         0xff000000},
        {"not mode 2: not selected", kEditingModePreview, 0xffffff00, 0xffff00ff, false, base, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The theme colours must be in place before CacheSelectionColors runs, so that each case
        // is painted with its own selection colours and not those of the case before.
        SetThemeColor(kSelectedNoteColor, c.selection);
        SetThemeColor(kSelectionOutlineColor, c.selectionOutline);
        PhraseEditorElement2 editor(nullptr, 0, c.mode);
        editor.SetNoteColorMode(11);
        editor.CacheSelectionColors();
        auto instance = MakeInstance();
        instance->silenced = c.silenced ? 1 : 0;
        uint32 outline = 1;
        EXPECT_EQ(editor.GetNoteColor(base, *instance, Note(100, kNoteFixedPitch | kNoteSelected),
                                      &outline),
                  c.fill);
        EXPECT_EQ(outline, c.outline);
    }
}

} // namespace
