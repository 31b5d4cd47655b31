// The colours of phrase blocks and notes: the colour scheme (11: the instance's block colour,
// 13: by the note's role in the chord or scale), velocity shading, the grey and desaturated
// marks of notes and instances, and the selection.
//
// The order matters and is easy to break: an opaque selection colour wins over everything;
// a grey instance or note is grey whatever its scheme; the selection blend comes last, over
// the note's own colour; only an unselected note's outline is 0, which lets the note shape
// darken its own fill for the outline.
#include "editor/phrase/PhraseEditorElement2.h"

#include <algorithm>

#include "editor/phrase/PhraseEditorPreferences.h"
#include "editor/phrase/PhraseEditorPrivate.h"
#include "phrase/PhraseInstance.h"
#include "ui/core/UIColor.h"

using namespace phrase_editor;

namespace {

constexpr int32 kSchemeByRole = 13;
constexpr int32 kVelocityShadingBit = 0x80;
constexpr uint32 kGreyedColor = 0xff808080;
constexpr uint32 kOpaqueBlack = 0xff000000;

// Scheme 13, chord tones: the colour of the note's degree in the chord (1 the root, 3 the
// third, 8 the octave, 9, 11, 13 the extensions).
uint32 ChordToneColor(int32 degree)
{
    switch (degree) {
    case 1:
    case 3:
    case 5:
    case 8:
        return 0xff55cc79;
    case 2:
    case 4:
        return 0xfff9f100;
    case 6:
        return 0xffffc700;
    case 7:
        return 0xffff9700;
    case 9:
        return 0xffeb4840;
    case 11:
        return 0xffd8007e;
    default:
        return 0xffc900db;
    }
}

int32 Interpolate(int32 from, int32 to, float t)
{
    return std::clamp(TruncateToInt32(double(to - from) * t + from), 0, 255);
}

} // namespace

uint32 VelocityShade(uint32 color, float factor)
{
    if (!(factor >= 0))
        factor = 0; // NaN too
    factor = std::min(factor, 1.0f);
    uint8 hue = 0, saturation = 0, value = 0;
    RGBToHSV(uint8(color >> 16), uint8(color >> 8), uint8(color), hue, saturation, value);
    const VelocityShading shading = GetVelocityShading();
    int32 s, v;
    if (factor >= 0.5f) {
        const float t = 2 * factor - 1;
        s = Interpolate(shading.saturation64, shading.saturation128, t);
        v = Interpolate(shading.brightness64, shading.brightness128, t);
    } else {
        const float t = 2 * factor;
        s = Interpolate(shading.saturation0, shading.saturation64, t);
        v = Interpolate(shading.brightness0, shading.brightness64, t);
    }
    uint8 r = 0, g = 0, b = 0;
    HSVToRGB(hue, uint8(s), uint8(v), r, g, b);
    return kOpaqueBlack | uint32(r) << 16 | uint32(g) << 8 | b;
}

void PhraseEditorElement2::CacheSelectionColors()
{
    fSelectionOutlineColor = ThemeColor(kSelectionOutlineColor, 0);
    fSelectionColor = ThemeColor(kSelectedNoteColor, 0);
}

uint32 PhraseEditorElement2::GetPhraseBlockColor(const PhraseInstance* instance) const
{
    (void)instance;
    uint32 color = HasFlag(kEditorFixedBlockColor) ? fFixedBlockColor : fBlockColor;
    if (fRowHeight <= 2)
        color = ScaleChannels(color, 96, color >> 24); // x 3/8
    return color;
}

float PhraseEditorElement2::NoteVelocityFactor(const PhraseNoteEvent& note) const
{
    if ((fNoteColorMode & 0x7F) == kSchemeByRole && fMode == kEditingModeSample)
        return note.velocityFactor;
    return VelocityByteFactor(note.velocity);
}

uint32 PhraseEditorElement2::GetNoteColor(uint32 base, const PhraseInstance& instance,
                                          const PhraseNoteEvent& note, uint32* outline) const
{
    const bool selected = fMode == kEditingModeMain && note.IsSelected();
    uint32 outlineColor = kOpaqueBlack;
    const auto finish = [&](uint32 fill) {
        if (outline != nullptr)
            *outline = outlineColor;
        return fill;
    };
    if (selected && (fSelectionColor >> 24) == 0xFF) {
        outlineColor = fSelectionOutlineColor;
        return finish(fSelectionColor);
    }

    uint32 color = base;
    if ((fNoteColorMode & 0x7F) == kSchemeByRole) {
        if (note.harmonyClass == 2)
            color = ChordToneColor(note.degree);
        else if (note.harmonyClass == 1)
            color = ThemeColor(kScaleToneNoteColor, base);
        else
            color = ThemeColor(kOtherNoteColor, base);
    }
    if ((fNoteColorMode & kVelocityShadingBit) != 0)
        color = VelocityShade(color, NoteVelocityFactor(note));
    if (instance.silenced != 0 || (note.flags & kNoteShownGrey) != 0)
        return finish(kGreyedColor);

    if (HasFlag(kEditorGreysGeneratedNotes) && (note.flags & kNoteWrittenByGenerator) != 0)
        color = fGreyNoteColor;
    else if (HasFlag(kEditorSecondList) && (note.flags & kNoteWrapped) != 0)
        color = SetSaturation(color, 70);
    else if (instance.linked != nullptr || (instance.definition.flags & kDefCollector) != 0)
        color = SetSaturation(color, 50);

    if (selected) {
        const int32 a = int32(fSelectionColor >> 24);
        color = MixChannels(color, 256 - a, fSelectionColor, a, color >> 24);
        if ((fSelectionOutlineColor & 0xFFFFFF) != 0)
            outlineColor = fSelectionOutlineColor;
    } else {
        outlineColor = 0;
    }
    return finish(color);
}
