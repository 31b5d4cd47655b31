// FormatConversions.h — walking a printf-like display format without handing it to printf.
//
// Display formats come from option tables and stored records, so they are outside data. The
// walk copies plain text, turns "%%" into "%", and hands each conversion to the caller, who
// renders it with an argument of exactly the type it asks for. A conversion the caller
// refuses, or one whose width or precision has more than three digits, is copied as text.
#pragma once

#include <functional>

#include "framework/PString.h"

// `prefix` is the conversion's text from '%' through flags, width and precision (without the
// length letters); `wide` tells that the length letters asked for 64 bits ("ll", 'j', 'q',
// 'z', 't'). Returns false to have the conversion copied as text.
using FormatConversionRenderer =
    std::function<bool(PString& out, const PString& prefix, char conversion, bool wide)>;

PString RenderFormatConversions(const char* format, const FormatConversionRenderer& render);
