// The editor's preferences: the member preferences moved by the Object machinery, the
// explicit keys read and written one by one, the font size derived from the screen on the
// first start, the shared sources the process-wide ones drive, and the shading presets.
//
// The settings file is outside data. A value of the wrong type counts as missing, and a
// value outside the range its readers can use (a font offset that would make glyphs of
// hundreds of pixels, a note height of 0, a colour byte of 300, a grid of no ticks) loads as
// the key's default, exactly as a missing key does. Texts are cut to their limits.
//
// Process-wide preferences are plain variables of the editor while they load and save; after
// a load, and whenever one of them changes, they are pushed to the sources their readers use
// (the last editor to load sets them for all), and before a save they are taken back from
// there, since the Settings pages change them at the source.
#include <cstring>

#include "database/ItemTemplates.h"
#include "editor/app/KestrovaEditor.h"
#include "editor/app/SharedEditorPreferences.h"
#include "editor/phrase/PhraseEditorPreferences.h"
#include "framework/PMessage.h"
#include "framework/Status.h"
#include "music/MusicPreferences.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UIWindowBase.h"
#include "ui/widgets/UIPopUpHelp.h"

namespace {

constexpr const char* kDefaultPreviewGroup = "QVPiano.sf2";
constexpr const char* kDefaultPreviewInstrument = "Piano";
constexpr const char* kDefaultLastVersion = "v1.0";
constexpr int32 kPreviewBlockSize = 480; // the preview output's block, as the key stores it
constexpr int32 kMaxTick = 16384;        // the longest snap or grid: four whole notes

// An explicit 'LONG' key: its default and the values its readers can use.
struct LongKey {
    const char* key;
    int32 KestrovaEditor::*variable;
    int32 defaultValue;
    int32 minimum;
    int32 maximum;
};

constexpr int32 kAny = INT32_MIN;
constexpr int32 kAnyMax = INT32_MAX;

// In the order LoadPreferences reads them (after the chord-preview keys).
constexpr LongKey kLongKeys[] = {
    {"transpose_mode", &KestrovaEditor::transpose_mode, 2, kAny, kAnyMax},
    {"snap", &KestrovaEditor::snap, 256, 1, kMaxTick},
    {"grid", &KestrovaEditor::grid, 256, 0, kMaxTick},
    {"pesnap", &KestrovaEditor::pesnap, 64, 1, kMaxTick},
    {"pegrid", &KestrovaEditor::pegrid, 64, 0, kMaxTick},
    {"pe_algo", &KestrovaEditor::pe_algo, 3, kAny, kAnyMax},
    {"chord_notation", &KestrovaEditor::chord_notation, 0, 0, 2},
    {"enable_help", &KestrovaEditor::enable_help, 1, 0, 1},
    {"noteheight2", &KestrovaEditor::noteheight2, 16, 4, 50},
    {"notepreview", &KestrovaEditor::notepreview, 255, kAny, kAnyMax},
    {"overlap", &KestrovaEditor::overlap, 2, 0, 2},
    {"disablescrl", &KestrovaEditor::disablescrl, 0, kAny, kAnyMax},
    {"mupal", &KestrovaEditor::mupal, 0, kAny, kAnyMax},
    {"updlastchk", &KestrovaEditor::updlastchk, 0, kAny, kAnyMax},
    {"updchkint", &KestrovaEditor::updchkint, 604800, 0, kAnyMax},
    {"helpdly", &KestrovaEditor::helpdly, 2, kAny, kAnyMax}, // other values keep the period
    {"genlength", &KestrovaEditor::genlength, 1, 0, 32},
    {"noteshp", &KestrovaEditor::noteshp, 2, 0, 3},
    {"velo0dhue", &KestrovaEditor::velo0dhue, 0, -255, 255},
    {"velo127dhue", &KestrovaEditor::velo127dhue, 0, -255, 255},
    {"velo0sat", &KestrovaEditor::velo0sat, 50, 0, 255},
    {"velo64sat", &KestrovaEditor::velo64sat, 24, 0, 255},
    {"velo128sat", &KestrovaEditor::velo128sat, 255, 0, 255},
    {"velo0bri", &KestrovaEditor::velo0bri, 38, 0, 255},
    {"velo64bri", &KestrovaEditor::velo64bri, 255, 0, 255},
    {"velo128bri", &KestrovaEditor::velo128bri, 255, 0, 255},
    {"xprtchordsasmarker", &KestrovaEditor::xprtchordsasmarker, 0, kAny, kAnyMax},
};

// A member preference whose readers need a range (the others take any value).
struct MemberRange {
    int32* variable;
    int32 defaultValue;
    int32 minimum;
    int32 maximum;
};

int32 InRange(int32 value, int32 minimum, int32 maximum, int32 fallback)
{
    return value >= minimum && value <= maximum ? value : fallback;
}

void WriteLong(PMessage* settings, const char* key, int32 value)
{
    settings->RemoveName(key);
    settings->AddData(key, 'LONG', sizeof(int32), &value);
}

void WriteText(PMessage* settings, const char* key, const char* text)
{
    settings->RemoveName(key);
    settings->AddData(key, 'CSTR', uint32(std::strlen(text) + 1), text);
}

void CopyText(char* out, size_t room, const char* text)
{
    if (text == nullptr)
        text = "";
    std::strncpy(out, text, room - 1);
    out[room - 1] = '\0';
}

// The group label of an instrument: the file name, without folders, of its SoundFont or of
// the record file it came from.
PString InstrumentGroupLabel(const InstrumentDef& instrument)
{
    PString group;
    if (instrument.kind == kInstrumentSoundFont && !instrument.fileName.IsEmpty())
        group = instrument.fileName;
    else if (InstrumentDB* database = GetInstrumentDB())
        group = database->GetInstrumentGroup(instrument.owner);
    const char* text = group.String();
    const char* cut = text;
    for (const char* c = text; *c != '\0'; c++) {
        if (*c == '/' || *c == '\\')
            cut = c + 1;
    }
    PString label;
    label = cut; // a copy: `group` goes with this scope
    return label;
}

} // namespace

// ---- registration ----

void KestrovaEditor::RegisterMemberPreferences()
{
    // Each variable's initial value is its default.
    const auto member = [this](int32* variable, const char* name) {
        const int32 value = *variable;
        AddMemberVariable('LONG', variable, sizeof(int32), name, &value);
    };
    const auto byte = [this](uint8* variable, const char* name) {
        const uint8 value = *variable;
        AddMemberVariable('UBYT', variable, 1, name, &value);
    };
    member(&font_scaling, "font_scaling");
    member(&midi_import_scale_detection, "midi_import_scale_detection");
    member(&use_utf8_for_sharp_flat, "use_utf8_for_sharp_flat");
    member(&highlight_c_note, "highlight_c_note");
    member(&auto_set_font_size, "auto_set_font_size");
    member(&font_size_delta, "font_size_delta");
    member(&shared.relativeSyncToHost, "vst_use_relative_sync_to_host");
    member(&invert_piano_roll_scrolling_direction, "invert_piano_roll_scrolling_direction");
    member(&shared.sendKeystroke, "send_keystroke_to_lorimund");
    member(&base_octave, "base_octave");
    member(&shared.chordNoteStyle, "chord_note_style");
    member(&shared.chordNameStyle, "chord_name_style");
    member(&shared.chordInversionStyle, "chord_inversion_style");
    member(&allow_font_and_style_adjustments, "allow_font_and_style_adjustments");
    member(&shared.tonalityMajor, "tonality_major");
    member(&shared.tonalityMinor, "tonality_minor");
    member(&shared.tonalitySuspended, "tonality_suspended");
    member(&shared.tonalityDiminished, "tonality_diminished");
    member(&shared.tonalityAugmented, "tonality_augmented");
    member(&shared.tonalitySaturation, "tonality_saturation");
    member(&shared.tonalityValue, "tonality_value");
    member(&shared.tonalityValueDecrease, "tonality_value_decrease_for_unknown_triads");
    member(&shared.harmonyHarmonic, "harmony_harmonic");
    member(&shared.harmonyMedium, "harmony_medium");
    member(&shared.harmonyDisharmonic, "harmony_disharmonic");
    member(&shared.distanceClose, "distance_close");
    member(&shared.distanceFarther, "distance_farther");
    member(&shared.distanceDistant, "distance_distant");
    member(&chord_detection_options, "chord_detection_options");
    member(&use_host_tempo, "use_host_tempo");
    member(&use_host_signature, "use_host_signature");
    member(&use_color_icons, "use_color_icons");
    byte(&shared.renderDriver, "use_other_render_driver");
    byte(&shared.disableUIScaling, "disable_ui_scaling");
    member(&plugin_window_always_on_top, "plugin_window_always_on_top");
}

void KestrovaEditor::CreatePreferenceItems()
{
    fRelativeSyncItem = std::make_unique<PreferenceCollectionItem>(
        &fPreferenceItems, &shared.relativeSyncToHost, "Kestrova VST3/AU",
        "Start playback from the current position\ninstead of the host position:", "No", 0, "Yes",
        1,
        ":Kestrova can be either fully synchronized with the VST host\n(i.e. the playback "
        "position in Kestrova will always be the same as in the host)\nor you can use the "
        "playback position that you set in Kestrova to start playback from.");
    fRelativeSyncItem->changeCallback = [](int32 value) {
        SharedEditorPreferences values = GetSharedEditorPreferences();
        values.relativeSyncToHost = value;
        SetSharedEditorPreferences(values);
    };
    fInvertScrollingItem = std::make_unique<PreferenceCollectionItem>(
        &fPreferenceItems, &invert_piano_roll_scrolling_direction, "Editing",
        "Invert piano roll scrolling direction", "No", 0, "Yes", 1,
        ":Invert scrolling direction when using the mouse wheel.");
    fInvertScrollingItem->changeCallback = [](int32 value) { SetInvertScrolling(value); };
    fAlwaysOnTopItem = std::make_unique<PreferenceCollectionItem>(
        &fPreferenceItems, &plugin_window_always_on_top, "Kestrova VST3/AU",
        "Plug-in window is always on top:", "No", 0, "Yes", 1,
        ":Make the plug-in window always on top of other windows.");
    fAlwaysOnTopItem->changeCallback = [this](int32 value) {
        if (UIWindowBase* window = GetWindow())
            window->SetAlwaysOnTop(value != 0);
    };
}

// ---- loading ----

void KestrovaEditor::LoadPreferences()
{
    const PMessage empty;
    const PMessage* settings = Settings();
    if (settings == nullptr)
        settings = &empty;

    LoadMembers(settings);
    const MemberRange ranges[] = {
        {&font_size_delta, 0, -8, 40}, // an interface font of 4 to 52 pixels
        {&base_octave, -1, -10, 10},          {&shared.tonalitySaturation, 80, 0, 255},
        {&shared.tonalityValue, 255, 0, 255}, {&shared.tonalityValueDecrease, 40, 0, 255},
    };
    for (const MemberRange& range : ranges)
        *range.variable =
            InRange(*range.variable, range.minimum, range.maximum, range.defaultValue);
    ui_font = settings->FindPString("ui_font", "");
    ui_chord_font = settings->FindPString("ui_chord_font", "");

    // The first start sizes the interface by the screen; the cleared flag is stored with the
    // other members, so later starts keep what the user has since chosen.
    if (auto_set_font_size != 0) {
        float width = 0, height = 0;
        if (fOptions.screenSize)
            fOptions.screenSize(&width, &height);
        else if (UIWindowBase* window = GetWindow())
            window->GetLargestWindowSize(&width, &height);
        font_size_delta = width > 2560 ? 4 : (width > 2048 ? 3 : 2);
        auto_set_font_size = 0;
    }
    ApplyFontSize();

    if (settings->FindRect("win", &fWindowFrame) == kOK)
        fFrameFromSettings = true;
    CopyText(cp_midiport, sizeof(cp_midiport), settings->FindString("cp_midiport"));
    int32 channel = 1;
    if (settings->FindInt32("vst_cp_midich", &channel) != kOK)
        channel = 1;
    vst_cp_midich = channel & 0xFF;

    const char* group = settings->FindString("vst_chordpreviewgroup");
    const char* instrument = settings->FindString("vst_chordpreviewinstrument");
    vst_chordpreviewgroup = group != nullptr ? group : kDefaultPreviewGroup;
    if (instrument != nullptr) {
        vst_chordpreviewinstrument = instrument;
    } else {
        // A group without its instrument names nothing the group can be sure of.
        vst_chordpreviewinstrument = kDefaultPreviewInstrument;
        vst_chordpreviewgroup = kDefaultPreviewGroup;
    }

    for (const LongKey& key : kLongKeys) {
        int32 value = key.defaultValue;
        if (settings->FindInt32(key.key, &value) != kOK)
            value = key.defaultValue;
        this->*key.variable = InRange(value, key.minimum, key.maximum, key.defaultValue);
    }
    const char* version = settings->FindString("lastver");
    CopyText(lastver, sizeof(lastver), version != nullptr ? version : kDefaultLastVersion);
    xprtchordsasmarker = xprtchordsasmarker != 0 ? 1 : 0;
    PublishSharedPreferences();
}

void KestrovaEditor::ApplyFontSize()
{
    UIWindowBase* window = GetWindow();
    PFontManager* fonts = PFontManager::Get();
    if (window != nullptr && fonts != nullptr && font_size_delta > -100) {
        const int32 scale = int32(window->GetScaleFactor());
        fonts->SetSizeOffsets(font_size_delta, scale > 0 ? scale : 1);
    }
    if (fonts == nullptr)
        return;
    if (fDefaultFont != nullptr)
        fDefaultFont->Release();
    if (fBoldFont != nullptr)
        fBoldFont->Release();
    fDefaultFont = fonts->GetFont("system", 0, 0, 0);
    fBoldFont = fonts->GetFont("systembold", 0, 0, 0);
}

bool KestrovaEditor::RelativeSyncToHost()
{
    return GetSharedEditorPreferences().relativeSyncToHost != 0;
}

int64 KestrovaEditor::HelpDelayMilliseconds(int32 value)
{
    switch (value) {
    case 0:
        return 128;
    case 1:
        return 512;
    case 2:
        return 1024;
    default:
        return -1;
    }
}

// ---- the shared sources ----

void KestrovaEditor::PublishSharedPreferences()
{
    SetUseUTF8ForSharpFlat(use_utf8_for_sharp_flat);
    SetBaseOctave(base_octave);
    SetChordNotation(chord_notation);
    SetExportChordsAsMarkers(xprtchordsasmarker);
    SetInvertScrolling(invert_piano_roll_scrolling_direction);
    SetNoteShape(noteshp);
    SetVelocityShading(VelocityShading{velo0dhue, velo127dhue, velo0sat, velo64sat, velo128sat,
                                       velo0bri, velo64bri, velo128bri});
    DefaultGeneratorBars() = genlength;
    if (const int64 delay = HelpDelayMilliseconds(helpdly); delay > 0)
        SetPopUpHelpDelay(delay);

    SetSharedEditorPreferences(shared);
}

void KestrovaEditor::CollectSharedPreferences()
{
    use_utf8_for_sharp_flat = GetUseUTF8ForSharpFlat();
    base_octave = GetBaseOctave();
    chord_notation = GetChordNotation();
    xprtchordsasmarker = GetExportChordsAsMarkers() != 0 ? 1 : 0;
    invert_piano_roll_scrolling_direction = GetInvertScrolling();
    noteshp = GetNoteShape();
    const VelocityShading shading = GetVelocityShading();
    velo0dhue = shading.hue0;
    velo127dhue = shading.hue127;
    velo0sat = shading.saturation0;
    velo64sat = shading.saturation64;
    velo128sat = shading.saturation128;
    velo0bri = shading.brightness0;
    velo64bri = shading.brightness64;
    velo128bri = shading.brightness128;
    genlength = DefaultGeneratorBars();

    shared = GetSharedEditorPreferences();
}

// ---- saving ----

void KestrovaEditor::SetChordPreviewInstrument(const InstrumentDef& instrument)
{
    fChordPreviewInstrument = instrument;
    fHasChordPreviewInstrument = !instrument.name.IsEmpty();
}

void KestrovaEditor::SavePreferences()
{
    PMessage* settings = Settings();
    if (settings == nullptr)
        return;
    CollectSharedPreferences();
    StoreMembers(settings);
    if (fUnit != nullptr)
        fUnit->StoreSettings(nullptr);

    // Only an instrument that is there replaces what the settings name: with none chosen
    // the stored names stay as they were loaded.
    if (fHasChordPreviewInstrument) {
        vst_chordpreviewinstrument = fChordPreviewInstrument.name;
        vst_chordpreviewgroup = InstrumentGroupLabel(fChordPreviewInstrument);
    }

    WriteLong(settings, "vst_cp_midich", vst_cp_midich);
    WriteText(settings, "vst_chordpreviewinstrument", vst_chordpreviewinstrument.String());
    WriteText(settings, "vst_chordpreviewgroup", vst_chordpreviewgroup.String());
    WriteText(settings, "ui_font", ui_font.String());
    WriteText(settings, "ui_chord_font", ui_chord_font.String());
    WriteLong(settings, "previousASIObuffersize", kPreviewBlockSize);
    WriteLong(settings, "firsttime", 0);
    WriteLong(settings, "firsttimeV2", 0);
    const struct {
        const char* key;
        int32 value;
    } longs[] = {
        {"transpose_mode", transpose_mode},
        {"snap", snap},
        {"grid", grid},
        {"pesnap", pesnap},
        {"pegrid", pegrid},
        {"pe_algo", pe_algo},
        {"enable_help", enable_help},
        {"chord_notation", chord_notation},
        {"noteheight2", noteheight2},
    };
    for (const auto& entry : longs)
        WriteLong(settings, entry.key, entry.value);
    WriteText(settings, "lastver", kVersion);
    const struct {
        const char* key;
        int32 value;
    } rest[] = {
        {"notepreview", notepreview}, {"overlap", overlap},
        {"disablescrl", disablescrl}, {"mupal", mupal},
        {"updlastchk", updlastchk},   {"updchkint", updchkint},
        {"helpdly", helpdly},         {"genlength", genlength},
        {"noteshp", noteshp},         {"velo0dhue", velo0dhue},
        {"velo127dhue", velo127dhue}, {"velo0sat", velo0sat},
        {"velo64sat", velo64sat},     {"velo128sat", velo128sat},
        {"velo0bri", velo0bri},       {"velo64bri", velo64bri},
        {"velo128bri", velo128bri},   {"xprtchordsasmarker", xprtchordsasmarker != 0 ? 1 : 0},
        {"moved2ownASIO", 0},
    };
    for (const auto& entry : rest)
        WriteLong(settings, entry.key, entry.value);
}

// ---- the note-shading presets ----

bool KestrovaEditor::ApplyVelocityShadingPreset(uint32 code)
{
    const struct {
        uint32 code;
        int32 values[6]; // saturation 0, 64, top; brightness 0, 64, top
    } presets[] = {
        {'0001', {50, 240, 128, 240, 250, 80}}, {'0002', {128, 240, 50, 80, 250, 240}},
        {'0003', {0, 140, 255, 220, 250, 250}}, {'0004', {255, 140, 0, 250, 250, 220}},
        {'0005', {50, 24, 255, 38, 255, 255}},
    };
    for (const auto& preset : presets) {
        if (preset.code != code)
            continue;
        CollectSharedPreferences(); // the others as they are now
        velo0sat = preset.values[0];
        velo64sat = preset.values[1];
        velo128sat = preset.values[2];
        velo0bri = preset.values[3];
        velo64bri = preset.values[4];
        velo128bri = preset.values[5];
        velo0dhue = 0;
        velo127dhue = 0;
        PublishSharedPreferences();
        RefreshShadingControls();
        return true;
    }
    return false;
}
