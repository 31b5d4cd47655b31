// PhraseEditorPreferences.h — the user preferences the phrase editor draws and scrolls by
// that every editor of the process shares: the note shape, the velocity shading of note
// colours and the direction of the wheel.
//
// The preferences belong to the editor object, which loads and saves them with its others and
// shows them on its Settings pages. The phrase editor only reads them, so it keeps this small
// process-wide source with the defaults, and the preferences layer drives it through the
// setters whenever a value is loaded or changed. Until then the defaults hold.
//
// Threads: any thread may read or set a value at any time; each value is an atomic word, so a
// reader sees the old or the new value, never a torn one. The velocity shading is eight
// words: a reader racing a setter may see some of the old ones and some of the new.
#pragma once

#include "framework/Types.h"

// The keys under which the editor stores the values.
inline constexpr const char* kNoteShapePreference = "noteshp";
inline constexpr const char* kInvertScrollingPreference = "invert_piano_roll_scrolling_direction";
inline constexpr const char* kVelocityShadingKeys[8] = {
    "velo0dhue", "velo127dhue", "velo0sat", "velo64sat",
    "velo128sat", "velo0bri", "velo64bri", "velo128bri",
};

// 0 "Rectangle", 1 "Rectangle with narrowing end", 2 "Rectangle with notched end",
// 3 "Rectangle with notched end at the top"; any other value draws no note body.
inline constexpr int32 kDefaultNoteShape = 2;
int32 GetNoteShape();
void SetNoteShape(int32 shape);

// Not 0: the vertical wheel and trackpad amounts of the phrase editor are negated.
inline constexpr int32 kDefaultInvertScrolling = 0;
int32 GetInvertScrolling();
void SetInvertScrolling(int32 value);

// Saturation and brightness (0..255) of a note's colour at velocity 0, 64 and the top, and
// two hue shifts that are stored with them but play no part in the colours. The fields are
// in the order of kVelocityShadingKeys.
struct VelocityShading {
    int32 hue0 = 0;
    int32 hue127 = 0;
    int32 saturation0 = 50;
    int32 saturation64 = 24;
    int32 saturation128 = 255;
    int32 brightness0 = 38;
    int32 brightness64 = 255;
    int32 brightness128 = 255;

    friend bool operator==(const VelocityShading&, const VelocityShading&) = default;
};
VelocityShading GetVelocityShading();
void SetVelocityShading(const VelocityShading& shading);

// All of them back to their defaults (tests, and the editor when its preferences are reset).
void ResetPhraseEditorPreferences();
