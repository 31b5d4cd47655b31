// SliderValueText.h — the texts the sliders show for their float values, and the values typed
// texts stand for.
//
// A display format is printf-like text that may hold one token of our own: "%s" a note name
// (60 = C4), "%8s"/"%8S" eighths of a beat with or without " beat(s)", "%16S"/"%32S" and their
// "%+" forms ticks (1024 per whole note) in sixteenths or thirty-seconds, "%4B" quarter beats,
// "%0F"/"%1F" percent, "%0R" percent of 1 - v, "%.0f" rounded half up, "%0dB" decibels.
// Formats come from descriptors and from stored parameter records, so they are never handed
// to printf: each conversion is rendered on its own with an argument of the kind it asks for,
// and anything without one is copied as text.
#pragma once

#include "framework/PString.h"
#include "framework/Types.h"

// The text of one value under `format` (null or empty: nothing).
PString FormatSliderValue(const char* format, float value);
// The text of a value pair; `format` holds two conversions ("%s-%s").
PString FormatSliderRange(const char* format, float first, float second);
// The value `text` denotes under `format`; a null format reads a plain number. No number
// reads as 0; the result is always finite.
float ParseSliderValue(const char* text, const char* format);
// A count of eighths of a beat: "1 1/2 beats", " 1/8 beat", "-1 5/8".
PString BeatsText(int32 eighths, bool withUnit);

// The MIDI note name of (note & 127) from the sharp table: "C-1" .. "G9".
const char* SliderNoteName(int32 note);

