// SharedEditorPreferences.h — the preferences every editor of the process shares that no
// lower layer keeps a source of its own for: the relative host synchronisation, the chord
// text styles, the tonality, harmony and distance colours, the render driver and the
// interface-scaling byte.
//
// The editor that loads its preferences last sets them for all (KestrovaEditor::
// PublishSharedPreferences); the Settings pages change them here, and every editor saves the
// values it finds here. The other shared preferences live with their readers (note names in
// music/MusicPreferences.h, note drawing in editor/phrase/PhraseEditorPreferences.h, the
// length of an inserted generator in database/ItemTemplates.h).
//
// Threads: any; the values are copied in and out whole under a lock.
#pragma once

#include "framework/Types.h"

struct SharedEditorPreferences {
    int32 relativeSyncToHost = 0; // "vst_use_relative_sync_to_host"
    int32 sendKeystroke = 1;      // "send_keystroke_to_lorimund"
    int32 chordNoteStyle = 1;     // style bits of the chord texts
    int32 chordNameStyle = 32;
    int32 chordInversionStyle = 35;
    int32 tonalityMajor = int32(0xFFFF0000); // ARGB
    int32 tonalityMinor = int32(0xFF0040FF);
    int32 tonalitySuspended = int32(0xFF00FF00);
    int32 tonalityDiminished = int32(0xFFFFFF00);
    int32 tonalityAugmented = int32(0xFF00FFFF);
    int32 tonalitySaturation = 80;
    int32 tonalityValue = 255;
    int32 tonalityValueDecrease = 40; // for unknown triads
    int32 harmonyHarmonic = int32(0xFF5BEF71);
    int32 harmonyMedium = int32(0xFFFFE800);
    int32 harmonyDisharmonic = int32(0xFFFF0000);
    int32 distanceClose = int32(0xFF5BEF71);
    int32 distanceFarther = int32(0xFFFFE800);
    int32 distanceDistant = int32(0xFFFF0000);
    uint8 renderDriver = 0;     // "use_other_render_driver"
    uint8 disableUIScaling = 1; // "disable_ui_scaling"

    friend bool operator==(const SharedEditorPreferences&,
                           const SharedEditorPreferences&) = default;
};

SharedEditorPreferences GetSharedEditorPreferences();
void SetSharedEditorPreferences(const SharedEditorPreferences& preferences);
void ResetSharedEditorPreferences(); // the defaults above
