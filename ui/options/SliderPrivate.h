// SliderPrivate.h — what the two sliders of this folder share: colours that may be theme
// entries, end texts, text widths, the typed-entry box and the two-value patterns.
#pragma once

#include "framework/PString.h"
#include "ui/core/UIGeometry.h"

class PFont;

namespace slider_private {

// A literal colour (alpha at least 1) as it is; a theme entry through the colour manager,
// or `fallback` while there is none.
uint32 ColorOf(uint32 value, uint32 fallback);
// The theme number "Slider corner rounding", kept within 0..64.
float CornerRadius();
// ASCII letters a to z in upper case; null gives empty.
PString UpperCase(const char* text);
// Width of `text` in `font`; 0 without a font manager.
int32 TextWidth(const char* text, PFont* font);
// v within the smaller and the larger of the two ends; NaN gives the smaller.
float ClampToEnds(float v, float minimum, float maximum);
// The value a slider reports under `displayFormat`: rounded half up under "%.0f".
float ReportedValue(float value, const PString& displayFormat);
// 0..1; NaN gives 0.
float Clamp01(float p);
// `label` as text in front of `format`: its '%' doubled, then " " after a final ":",
// nothing after a final blank, else ": ".
PString LabelledFormat(const char* label, const char* format);
// The editor box: 64 pixels wide, as high as the frame less 2 on each side, centred there.
PRect TypedEntryBox(const PRect& frame);
// The pattern of two values: the first conversion (a '%' not followed by '%' and the longest
// run of `conversionCharacters` after it) written twice around "-"; with none, `format`.
PString RangeFormatOf(const PString& format, const char* conversionCharacters);

} // namespace slider_private
