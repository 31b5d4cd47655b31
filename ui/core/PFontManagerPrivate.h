// PFontManagerPrivate.h — what the font sources share: the FreeType handles behind the
// opaque types of PFontManager.h, setting a size on a face, and UTF-8 decoding.
// Only PFontManager.cpp and PGlyphCache.cpp include it; FreeType stays out of every
// public header.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include "framework/Types.h"
#include "ui/core/PFontManager.h"

namespace fonts {

inline FT_Face NativeFace(FontFaceNative* native)
{
    return reinterpret_cast<FT_Face>(native);
}

inline FontFaceNative* ToNative(FT_Face face)
{
    return reinterpret_cast<FontFaceNative*>(face);
}

inline FT_Library NativeLibrary(void* library)
{
    return static_cast<FT_Library>(library);
}

// Sets a font's size on a face before any metric or glyph work (manager lock held). Sizes
// of 0 or more are character sizes at 72 dpi with `glyphWidth` as width (0: as the height);
// a negative size -N asks for a face whose full height is N whole pixels. Sizes are
// clamped to kMaxFacePixelSize and NaN counts as 0. False when FreeType refuses the size.
bool SetFaceSize(FT_Face face, float size, float glyphWidth);

// The glyph index of a character, 0 when the face lacks it (an index past the face's
// glyph count counts as missing too).
inline FT_UInt CharIndex(FT_Face face, int32 code)
{
    const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(uint32(code)));
    return FT_Long(index) < face->num_glyphs ? index : 0;
}

// UTF-8 without validation. Reads the character at `position` and moves past it; false at
// the end: the byte length used up, a NUL, or a sequence cut short by either. A lead byte
// with k leading one bits takes k - 1 more bytes whatever they hold; a continuation byte
// met as a lead stands for its own low six bits. TAB is given as a space.
inline bool NextCharacter(const char* text, int32 length, int32& position, int32& code)
{
    if (position >= length)
        return false;
    const uint8 lead = uint8(text[position]);
    if (lead == 0)
        return false;
    if (lead < 0x80) {
        position++;
        code = lead == 9 ? 32 : lead;
        return true;
    }
    int32 ones = 0;
    while (ones < 8 && (lead & (0x80 >> ones)) != 0)
        ones++;
    if (ones == 1) { // a stray continuation byte
        position++;
        code = lead & 0x3F;
        return true;
    }
    uint32 value = ones < 8 ? lead & (0xFFu >> (ones + 1)) : 0;
    const int32 following = ones - 1;
    if (following > length - position - 1)
        return false;
    for (int32 i = 1; i <= following; i++) {
        const uint8 next = uint8(text[position + i]);
        if (next == 0)
            return false;
        value = value << 6 | (next & 0x3F);
    }
    position += 1 + following;
    code = int32(value);
    return true;
}

} // namespace fonts
