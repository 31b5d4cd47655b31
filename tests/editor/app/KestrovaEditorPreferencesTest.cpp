// The editor's preferences: the defaults of empty settings, the font size of the first
// start, the keys with rules of their own, values outside their readers' ranges, what a save
// writes (each key once, in order), the chord-preview names that only an instrument replaces,
// the process-wide sources the shared ones drive, and the note-shading presets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "database/ItemTemplates.h"
#include "framework/Status.h"
#include "tests/editor/app/EditorFixture.h"
#include "ui/widgets/UIPopUpHelp.h"

using namespace editor_test;

namespace {

// Starts from INT32_MIN, so a missing key does not look like a stored 0. The failure is recorded
// with the key's name and the test goes on.
int32 Long(const PMessage* settings, const char* key)
{
    int32 value = INT32_MIN;
    EXPECT_EQ(settings->FindInt32(key, &value), kOK) << key;
    return value;
}

int32 CountFields(const PMessage* settings, const char* key)
{
    int32 count = 0;
    for (uint32 type : {'LONG', 'CSTR', 'UBYT', 'RECT', 'BOOL', 'MSGG'}) {
        while (settings->IndexOf(key, type, count) >= 0)
            count++;
    }
    return count;
}

} // namespace

TEST_F(EditorFixture, EmptySettingsLoadTheDefaults)
{
    KestrovaEditor& e = MakeEditor();
    e.LoadPreferences();
    // The table copies the loaded values when it is built, so it must come after LoadPreferences.
    // Colours are cast to int32 because the settings hold them as signed numbers.
    const struct {
        const char* key;
        int32 value;
        int32 loaded;
    } cases[] = {
        {"font_scaling", 100, e.font_scaling},
        {"use_utf8_for_sharp_flat", 1, e.use_utf8_for_sharp_flat},
        {"highlight_c_note", 1, e.highlight_c_note},
        {"base_octave", -1, e.base_octave},
        {"chord_name_style", 32, e.shared.chordNameStyle},
        {"tonality_minor", int32(0xFF0040FF), e.shared.tonalityMinor},
        {"distance_distant", int32(0xFFFF0000), e.shared.distanceDistant},
        {"chord_detection_options", 5, e.chord_detection_options},
        {"use_host_tempo", 1, e.use_host_tempo},
        {"use_other_render_driver", 0, e.shared.renderDriver},
        {"disable_ui_scaling", 1, e.shared.disableUIScaling},
        {"vst_cp_midich", 1, e.vst_cp_midich},
        {"transpose_mode", 2, e.transpose_mode},
        {"snap", 256, e.snap},
        {"grid", 256, e.grid},
        {"pesnap", 64, e.pesnap},
        {"pegrid", 64, e.pegrid},
        {"pe_algo", 3, e.pe_algo},
        {"chord_notation", 0, e.chord_notation},
        {"enable_help", 1, e.enable_help},
        {"noteheight2", 16, e.noteheight2},
        {"notepreview", 255, e.notepreview},
        {"overlap", 2, e.overlap},
        {"updlastchk", 0, e.updlastchk},
        {"updchkint", 604800, e.updchkint},
        {"helpdly", 2, e.helpdly},
        {"genlength", 1, e.genlength},
        {"noteshp", 2, e.noteshp},
        {"velo0sat", 50, e.velo0sat},
        {"velo64sat", 24, e.velo64sat},
        {"velo128sat", 255, e.velo128sat},
        {"velo0bri", 38, e.velo0bri},
        {"velo64bri", 255, e.velo64bri},
        {"velo128bri", 255, e.velo128bri},
        {"xprtchordsasmarker", 0, e.xprtchordsasmarker},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.loaded, c.value) << c.key;
    EXPECT_EQ(e.vst_chordpreviewgroup, "QVPiano.sf2");
    EXPECT_EQ(e.vst_chordpreviewinstrument, "Piano");
    // The fields compared with STREQ are character arrays, where EXPECT_EQ would compare
    // addresses.
    EXPECT_STREQ(e.lastver, "v1.0");
    EXPECT_EQ(e.ui_font, "");
    EXPECT_STREQ(e.cp_midiport, "");
    EXPECT_EQ(PopUpHelpDelay(), 1024); // "helpdly" 2: long
}

TEST_F(EditorFixture, TheFirstStartSizesTheFontByTheScreen)
{
    // The widths sit on both sides of each limit: above 2560 gives 4, above 2048 gives 3, and 2048
    // itself or less gives 2. The height plays no part in the expected result.
    const struct {
        float width;
        int32 delta;
    } cases[] = {{3840, 4}, {2561, 4}, {2560, 3}, {2049, 3}, {2048, 2}, {1280, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        // Removes what the previous pass saved. Otherwise the stored "auto_set_font_size" of 0
        // would make this a later start, and the screen would no longer count.
        Settings()->MakeEmpty();
        KestrovaEditorOptions options = Headless();
        // Captures the row by reference, which holds because the editor that calls it is reset
        // before the pass ends.
        options.screenSize = [&c](float* width, float* height) {
            *width = c.width;
            *height = 1000;
        };
        KestrovaEditor& e = MakeEditor(options);
        e.LoadPreferences();
        EXPECT_EQ(e.font_size_delta, c.delta);
        // Sizing by the screen turns its own switch off. Saving that 0 makes the choice last
        // beyond the first start.
        EXPECT_EQ(e.auto_set_font_size, 0);
        e.SavePreferences();
        EXPECT_EQ(Long(Settings(), "auto_set_font_size"), 0);
        EXPECT_EQ(Long(Settings(), "font_size_delta"), c.delta);
        editor.reset();
    }
    // A later start keeps the stored size whatever the screen.
    Settings()->ReplaceInt32("font_size_delta", 7);
    // The settings still carry the switch at 0 from the last pass. A width of 4000 would give 4 if
    // the screen were asked again, so a 7 proves that it was not.
    KestrovaEditorOptions wide = Headless();
    wide.screenSize = [](float* width, float* height) {
        *width = 4000;
        *height = 2000;
    };
    KestrovaEditor& e = MakeEditor(wide);
    e.LoadPreferences();
    EXPECT_EQ(e.font_size_delta, 7);
}

TEST_F(EditorFixture, KeysWithRulesOfTheirOwn)
{
    // Marks this as a later start, which keeps the sizing by screen out of the test.
    Settings()->AddInt32("auto_set_font_size", 0);
    // 257 is 0x101, so its low eight bits are 1.
    Settings()->AddInt32("vst_cp_midich", 257);
    Settings()->AddString("vst_chordpreviewgroup", "Strings.sf2"); // without its instrument
    Settings()->AddString("cp_midiport", std::string(200, 'p').c_str());
    Settings()->AddString("lastver", "v1.4.2-and-far-too-long");
    Settings()->AddInt32("xprtchordsasmarker", 12);
    Settings()->AddString("font_scaling", "120"); // a text where a 'LONG' belongs
    // 300 is none of the three delays the preference can set, so it shows whether loading a value
    // without a delay touches the process-wide setting.
    SetPopUpHelpDelay(300);
    Settings()->AddInt32("helpdly", 5);
    KestrovaEditor& e = MakeEditor();
    e.LoadPreferences();
    EXPECT_EQ(e.vst_cp_midich, 1); // the low eight bits
    EXPECT_EQ(e.vst_chordpreviewgroup, "QVPiano.sf2");
    EXPECT_EQ(e.vst_chordpreviewinstrument, "Piano");
    // A text of 200 characters is cut to 127, and the version below to 15, both still terminated.
    EXPECT_EQ(std::strlen(e.cp_midiport), 127u);
    EXPECT_STREQ(e.lastver, "v1.4.2-and-far-");
    // The stored 12 is reduced to a plain 1.
    EXPECT_EQ(e.xprtchordsasmarker, 1);
    EXPECT_EQ(e.font_scaling, 100); // of another type: as if missing
    // The odd value itself is kept as loaded, and just the delay it can't name is left alone.
    EXPECT_EQ(e.helpdly, 5);
    EXPECT_EQ(PopUpHelpDelay(), 300); // unchanged by a value of no delay

    // Loads again into the same editor, so the delay must follow each new value and not just the
    // first.
    for (const auto& [value, delay] : {std::pair{0, 128}, {1, 512}, {2, 1024}}) {
        Settings()->ReplaceInt32("helpdly", value);
        e.LoadPreferences();
        EXPECT_EQ(PopUpHelpDelay(), delay) << value;
    }
    Settings()->ReplaceInt32("font_scaling", 120);
    e.LoadPreferences();
    // The same number is accepted once it is stored as an int32, so the text was refused for its
    // type and not for its value.
    EXPECT_EQ(e.font_scaling, 120);
}

TEST_F(EditorFixture, ValuesOutsideTheirReadersRangesLoadAsTheDefault)
{
    // Where a range is tested at its edges, the last good and first bad values stand side by side:
    // noteheight2 takes 4 to 50, while 3 and 51 load as 16. A bad value is replaced by the default
    // and not moved to the nearest limit.
    const struct {
        const char* key;
        int32 stored;
        int32 KestrovaEditor::*variable;
        int32 loaded;
    } cases[] = {
        {"noteheight2", 3, &KestrovaEditor::noteheight2, 16},
        {"noteheight2", 4, &KestrovaEditor::noteheight2, 4},
        {"noteheight2", 50, &KestrovaEditor::noteheight2, 50},
        {"noteheight2", 51, &KestrovaEditor::noteheight2, 16},
        {"snap", 0, &KestrovaEditor::snap, 256},
        {"snap", 16384, &KestrovaEditor::snap, 16384},
        {"grid", 0, &KestrovaEditor::grid, 0},
        {"pegrid", -64, &KestrovaEditor::pegrid, 64},
        {"velo0sat", 256, &KestrovaEditor::velo0sat, 50},
        {"velo64bri", -1, &KestrovaEditor::velo64bri, 255},
        {"noteshp", 4, &KestrovaEditor::noteshp, 2},
        {"overlap", 3, &KestrovaEditor::overlap, 2},
        {"chord_notation", 2, &KestrovaEditor::chord_notation, 2},
        {"chord_notation", 3, &KestrovaEditor::chord_notation, 0},
        {"updchkint", -1, &KestrovaEditor::updchkint, 604800},
        {"genlength", 33, &KestrovaEditor::genlength, 1},
        {"font_size_delta", 41, &KestrovaEditor::font_size_delta, 0},
        {"font_size_delta", -8, &KestrovaEditor::font_size_delta, -8},
        {"base_octave", 11, &KestrovaEditor::base_octave, -1},
    };
    KestrovaEditor& e = MakeEditor();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        SCOPED_TRACE(c.stored);
        Settings()->MakeEmpty();
        // Without this the load would count as a first start and set font_size_delta from the
        // screen, which would spoil the rows for that key.
        Settings()->AddInt32("auto_set_font_size", 0);
        Settings()->AddInt32(c.key, c.stored);
        e.LoadPreferences();
        // One editor serves all the rows, so a refused value must overwrite what the row before
        // left: after 50 was loaded, a stored 51 has to give 16 and not 50.
        EXPECT_EQ(e.*c.variable, c.loaded);
    }
    // The same for the shared ones without a source elsewhere.
    Settings()->MakeEmpty();
    Settings()->AddInt32("tonality_value", 300);
    Settings()->AddInt32("tonality_saturation", 200);
    e.LoadPreferences();
    // 300 is out of range and gives 255, while 200 is in range and stays, although both belong to
    // the same colour settings.
    EXPECT_EQ(e.shared.tonalityValue, 255);
    EXPECT_EQ(e.shared.tonalitySaturation, 200);
}

TEST_F(EditorFixture, ASaveWritesEveryKeyOnceInItsOrder)
{
    KestrovaEditor& e = MakeEditor();
    e.LoadPreferences();
    e.SavePreferences();
    e.SavePreferences(); // twice: still one field a key
    const PMessage* settings = Settings();
    // The save writes its own version and not the "v1.0" that loading empty settings put into the
    // field.
    EXPECT_STREQ(settings->FindString("lastver"), "1.5.0");
    const void* data = nullptr;
    uint32 size = 0;
    ASSERT_EQ(settings->FindData("lastver", 'CSTR', &data, &size), kOK);
    // Five characters and the terminating zero, so the text is stored at its own length and not at
    // that of the field it came from.
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(Long(settings, "firsttime"), 0);
    EXPECT_EQ(Long(settings, "firsttimeV2"), 0);
    EXPECT_EQ(Long(settings, "moved2ownASIO"), 0);
    EXPECT_EQ(Long(settings, "previousASIObuffersize"), 480);

    // Lists the keys whose relative order is checked. Other keys may stand between them, so adding
    // one elsewhere does not break the test, but moving one of these does.
    const std::vector<std::string> order = {
        "vst_cp_midich",
        "vst_chordpreviewinstrument",
        "vst_chordpreviewgroup",
        "ui_font",
        "ui_chord_font",
        "previousASIObuffersize",
        "firsttime",
        "firsttimeV2",
        "transpose_mode",
        "snap",
        "grid",
        "pesnap",
        "pegrid",
        "pe_algo",
        "enable_help",
        "chord_notation",
        "noteheight2",
        "lastver",
        "notepreview",
        "overlap",
        "disablescrl",
        "mupal",
        "updlastchk",
        "updchkint",
        "helpdly",
        "genlength",
        "noteshp",
        "velo0dhue",
        "velo127dhue",
        "velo0sat",
        "velo64sat",
        "velo128sat",
        "velo0bri",
        "velo64bri",
        "velo128bri",
        "xprtchordsasmarker",
        "moved2ownASIO",
    };
    // Starts below the first index, so a key at position 0 passes.
    int32 previous = -1;
    for (const std::string& key : order) {
        SCOPED_TRACE(key);
        EXPECT_EQ(CountFields(settings, key.c_str()), 1);
        // IndexOf is negative for a type the key does not have, so the larger result is the
        // position under the type it was stored with. A key that is missing stays negative and
        // fails the comparison below.
        const int32 at = std::max(settings->IndexOf(key.c_str(), 'LONG'),
                                  settings->IndexOf(key.c_str(), 'CSTR'));
        EXPECT_GT(at, previous);
        previous = at;
    }
    // The member preferences are stored too, the two bytes as bytes.
    EXPECT_EQ(CountFields(settings, "tonality_major"), 1);
    // Starts at 9, which is not the expected value, so a lookup that leaves it untouched can't
    // pass.
    uint8 byte = 9;
    EXPECT_EQ(settings->FindUInt8("disable_ui_scaling", &byte), kOK);
    EXPECT_EQ(byte, 1);
}

TEST_F(EditorFixture, OnlyAnInstrumentReplacesTheChordPreviewNames)
{
    Settings()->AddString("vst_chordpreviewgroup", "Strings.sf2");
    Settings()->AddString("vst_chordpreviewinstrument", "Cello");
    KestrovaEditor& e = MakeEditor();
    e.LoadPreferences();
    e.SavePreferences(); // no instrument chosen: the names stay
    EXPECT_STREQ(Settings()->FindString("vst_chordpreviewgroup"), "Strings.sf2");
    EXPECT_STREQ(Settings()->FindString("vst_chordpreviewinstrument"), "Cello");

    // Choosing an instrument replaces both names at the next save. The group becomes the file name
    // without its folder: "/sounds/Orchestra.sf2" is stored as "Orchestra.sf2".
    InstrumentDef harp;
    harp.name = "Harp";
    harp.kind = kInstrumentSoundFont;
    harp.fileName = "/sounds/Orchestra.sf2";
    e.SetChordPreviewInstrument(harp);
    e.SavePreferences();
    EXPECT_STREQ(Settings()->FindString("vst_chordpreviewgroup"), "Orchestra.sf2");
    EXPECT_STREQ(Settings()->FindString("vst_chordpreviewinstrument"), "Harp");
}

TEST_F(EditorFixture, SharedPreferencesDriveTheirSourcesBothWays)
{
    // The values differ from the defaults for empty settings where those are checked above, such
    // as noteshp 1 against 2 and genlength 4 against 1. A source that loading did not reach would
    // therefore show.
    Settings()->AddInt32("noteshp", 1);
    Settings()->AddInt32("base_octave", 0);
    Settings()->AddInt32("use_utf8_for_sharp_flat", 0);
    Settings()->AddInt32("chord_notation", 2);
    Settings()->AddInt32("xprtchordsasmarker", 1);
    Settings()->AddInt32("genlength", 4);
    Settings()->AddInt32("velo64sat", 99);
    Settings()->AddInt32("invert_piano_roll_scrolling_direction", 1);
    Settings()->AddInt32("vst_use_relative_sync_to_host", 1);
    Settings()->AddInt32("tonality_major", int32(0xFF112233));
    KestrovaEditor& e = MakeEditor();
    e.LoadPreferences();
    EXPECT_EQ(GetNoteShape(), 1);
    EXPECT_EQ(GetBaseOctave(), 0);
    EXPECT_EQ(GetUseUTF8ForSharpFlat(), 0);
    EXPECT_EQ(GetChordNotation(), 2);
    EXPECT_EQ(GetExportChordsAsMarkers(), 1);
    EXPECT_EQ(DefaultGeneratorBars(), 4);
    EXPECT_EQ(GetVelocityShading().saturation64, 99);
    EXPECT_EQ(GetInvertScrolling(), 1);
    EXPECT_TRUE(e.RelativeSyncToHost());
    EXPECT_EQ(GetSharedEditorPreferences().tonalityMajor, int32(0xFF112233));

    // Changed where they live (another editor, a Settings page): a save writes them so.
    SetNoteShape(3);
    // The function returns a reference to the process-wide value, so the assignment changes it for
    // all its readers.
    DefaultGeneratorBars() = 2;
    // Copied, changed in one field and set back whole, so the other shared values keep what was
    // loaded.
    SharedEditorPreferences shared = GetSharedEditorPreferences();
    shared.chordNameStyle = 1024;
    SetSharedEditorPreferences(shared);
    // The save must read the sources again and not the values this editor loaded: noteshp was
    // loaded as 1, changed to 3 outside, and has to be stored as 3.
    e.SavePreferences();
    EXPECT_EQ(Long(Settings(), "noteshp"), 3);
    EXPECT_EQ(Long(Settings(), "genlength"), 2);
    EXPECT_EQ(Long(Settings(), "chord_name_style"), 1024);

    // The Settings rows bound to shared values reach their sources.
    e.PreferenceItems().ItemAt(1)->changeCallback(0);
    EXPECT_EQ(GetInvertScrolling(), 0);
    // Rows are picked by position: item 1 drives the scrolling direction and item 0 the relative
    // sync. Both were loaded as 1, so the 0 passed here is a visible change. Reordering the items
    // breaks these checks.
    e.PreferenceItems().ItemAt(0)->changeCallback(0);
    EXPECT_FALSE(e.RelativeSyncToHost());
}

TEST_F(EditorFixture, NoteShadingPresets)
{
    // Each preset begins with two zero hue shifts, followed by the saturation and brightness
    // values. The last code must give the same shading as a default-constructed object.
    const struct {
        uint32 code;
        VelocityShading shading;
    } presets[] = {
        {'0001', {0, 0, 50, 240, 128, 240, 250, 80}},
        {'0002', {0, 0, 128, 240, 50, 80, 250, 240}},
        {'0003', {0, 0, 0, 140, 255, 220, 250, 250}},
        {'0004', {0, 0, 255, 140, 0, 250, 250, 220}},
        {'0005', VelocityShading()}, // the defaults
    };
    KestrovaEditor& e = MakeEditor();
    e.LoadPreferences();
    for (const auto& preset : presets) {
        SCOPED_TRACE(preset.code);
        // Starts each pass from a shading that matches none of the presets, so a preset that did
        // nothing can't pass on what the one before left.
        SetVelocityShading({7, 9, 1, 2, 3, 4, 5, 6}); // hue shifts reset too
        EXPECT_TRUE(e.ApplyVelocityShadingPreset(preset.code));
        EXPECT_EQ(GetVelocityShading(), preset.shading);
        // The editor's own fields must follow the process-wide shading, or a later reader of those
        // fields would see the old values.
        EXPECT_EQ(e.velo0dhue, 0);
        EXPECT_EQ(e.velo128bri, preset.shading.brightness128);
    }
    // Eight different numbers, so a single field changed by the unknown code would be noticed.
    SetVelocityShading({1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_FALSE(e.ApplyVelocityShadingPreset('0006'));
    // The extra parentheses keep the preprocessor from splitting the braced list into several
    // macro arguments at its commas.
    EXPECT_EQ(GetVelocityShading(), (VelocityShading{1, 2, 3, 4, 5, 6, 7, 8}));
}
