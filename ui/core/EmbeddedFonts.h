// EmbeddedFonts.h — the TrueType faces compiled into the program.
//
// Ten interface faces, registered by PFontManager::LoadEmbeddedFonts in this order, and the
// symbol face that stands in for characters they lack (the sharp and flat signs among
// them). The data lives in the program's read-only data for its whole life.
#pragma once

#include <cstddef>

#include "framework/Types.h"

struct EmbeddedFont {
    const uint8* data;
    size_t size;
    const char* fileName; // the file the build embedded, for messages and tests
    uint32 styleFlags;    // fixed by the table, not derived from the style name
};

constexpr int32 kEmbeddedFontCount = 10;

// Index 0 to kEmbeddedFontCount - 1, in loading order; out of range gives the first.
const EmbeddedFont& EmbeddedFontAt(int32 index);
const EmbeddedFont& EmbeddedSymbolFont();
