// The TrueType data of the embedded faces. The build (Fonts.cmake) finds each .ttf file and
// passes its path in a macro; an assembler .incbin copies the file's bytes into read-only
// data as the object is assembled. That costs nothing to compile, where a byte-array source
// of the same three megabytes would keep the compiler busy for a minute under the
// sanitizers. Each blob gets a hidden start label and a 64-bit size word, measured to a
// local label right behind the data (before the padding that aligns the word), so nothing
// here depends on the files' sizes.
//
// Face 9 stands in for the title face the interface asks for as "Xolonium" (the font
// manager keeps that name as an alias of this face's family); the symbol face is DejaVu
// Sans, which carries the sharp and flat signs that none of the others have.
#include "ui/core/EmbeddedFonts.h"

#include "ui/core/PFontManager.h"

#if !defined(KESTROVA_FONT_ROBOTO_REGULAR) || !defined(KESTROVA_FONT_SYMBOLS)
#error "The font paths come from ui/core/Fonts.cmake: include it after kestrova_library"
#endif

#define KESTROVA_EMBED_FONT(symbol, path)                                                          \
    __asm__(".pushsection .rodata.kestrova_fonts,\"a\",@progbits\n"                                \
            ".balign 16\n"                                                                         \
            ".globl " #symbol "\n"                                                                 \
            ".hidden " #symbol "\n" #symbol ":\n"                                                  \
            ".incbin \"" path "\"\n"                                                               \
            "1:\n"                                                                                 \
            ".balign 8\n"                                                                          \
            ".globl " #symbol "_size\n"                                                            \
            ".hidden " #symbol "_size\n" #symbol "_size:\n"                                        \
            ".quad 1b - " #symbol "\n"                                                             \
            ".popsection\n");                                                                      \
    extern "C" __attribute__((visibility("hidden"))) const uint8 symbol[];                         \
    extern "C" __attribute__((visibility("hidden"))) const uint64 symbol##_size

KESTROVA_EMBED_FONT(kestrova_font_roboto_regular, KESTROVA_FONT_ROBOTO_REGULAR);
KESTROVA_EMBED_FONT(kestrova_font_roboto_italic, KESTROVA_FONT_ROBOTO_ITALIC);
KESTROVA_EMBED_FONT(kestrova_font_roboto_bold, KESTROVA_FONT_ROBOTO_BOLD);
KESTROVA_EMBED_FONT(kestrova_font_roboto_bold_italic, KESTROVA_FONT_ROBOTO_BOLD_ITALIC);
KESTROVA_EMBED_FONT(kestrova_font_roboto_medium, KESTROVA_FONT_ROBOTO_MEDIUM);
KESTROVA_EMBED_FONT(kestrova_font_roboto_medium_italic, KESTROVA_FONT_ROBOTO_MEDIUM_ITALIC);
KESTROVA_EMBED_FONT(kestrova_font_roboto_light, KESTROVA_FONT_ROBOTO_LIGHT);
KESTROVA_EMBED_FONT(kestrova_font_roboto_light_italic, KESTROVA_FONT_ROBOTO_LIGHT_ITALIC);
KESTROVA_EMBED_FONT(kestrova_font_title_bold, KESTROVA_FONT_TITLE_BOLD);
KESTROVA_EMBED_FONT(kestrova_font_oswald_bold, KESTROVA_FONT_OSWALD_BOLD);
KESTROVA_EMBED_FONT(kestrova_font_symbols, KESTROVA_FONT_SYMBOLS);

namespace {

EmbeddedFont MakeFont(const uint8* data, uint64 size, const char* path, uint32 flags)
{
    return EmbeddedFont{data, size_t(size), path, flags};
}

} // namespace

const EmbeddedFont& EmbeddedFontAt(int32 index)
{
    static const EmbeddedFont fonts[kEmbeddedFontCount] = {
        MakeFont(kestrova_font_roboto_regular, kestrova_font_roboto_regular_size,
                 KESTROVA_FONT_ROBOTO_REGULAR, 0),
        MakeFont(kestrova_font_roboto_italic, kestrova_font_roboto_italic_size,
                 KESTROVA_FONT_ROBOTO_ITALIC, kFontItalic),
        MakeFont(kestrova_font_roboto_bold, kestrova_font_roboto_bold_size,
                 KESTROVA_FONT_ROBOTO_BOLD, kFontBold),
        MakeFont(kestrova_font_roboto_bold_italic, kestrova_font_roboto_bold_italic_size,
                 KESTROVA_FONT_ROBOTO_BOLD_ITALIC, kFontBold | kFontItalic),
        MakeFont(kestrova_font_roboto_medium, kestrova_font_roboto_medium_size,
                 KESTROVA_FONT_ROBOTO_MEDIUM, kFontMedium),
        MakeFont(kestrova_font_roboto_medium_italic, kestrova_font_roboto_medium_italic_size,
                 KESTROVA_FONT_ROBOTO_MEDIUM_ITALIC, kFontMedium | kFontItalic),
        MakeFont(kestrova_font_roboto_light, kestrova_font_roboto_light_size,
                 KESTROVA_FONT_ROBOTO_LIGHT, kFontLight),
        MakeFont(kestrova_font_roboto_light_italic, kestrova_font_roboto_light_italic_size,
                 KESTROVA_FONT_ROBOTO_LIGHT_ITALIC, kFontLight | kFontItalic),
        MakeFont(kestrova_font_title_bold, kestrova_font_title_bold_size, KESTROVA_FONT_TITLE_BOLD,
                 kFontBold),
        MakeFont(kestrova_font_oswald_bold, kestrova_font_oswald_bold_size,
                 KESTROVA_FONT_OSWALD_BOLD, kFontBold),
    };
    if (index < 0 || index >= kEmbeddedFontCount)
        index = 0;
    return fonts[index];
}

const EmbeddedFont& EmbeddedSymbolFont()
{
    static const EmbeddedFont symbols =
        MakeFont(kestrova_font_symbols, kestrova_font_symbols_size, KESTROVA_FONT_SYMBOLS, 0);
    return symbols;
}
