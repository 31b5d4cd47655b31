// Fuzzes the rich-text markup reader and everything after it: interface strings with markup
// come from databases, presets and translations, so the reader meets outside text. The
// input's first byte picks a wrap width and the rest is the text. Beside memory safety it
// checks that every run lies inside the text, that layout sizes are never negative, and
// that drawing and truncation stay inside their surface and text.
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/TArray.h"
#include "ui/core/PBitmap.h"
#include "ui/core/PFontManager.h"
#include "ui/core/PRichText.h"
#include "ui/core/UIGeometry.h"

namespace {

PFontManager* Fonts()
{
    static PFontManager* manager = [] {
        PFontManager* fonts = PFontManager::Get();
        fonts->LoadEmbeddedFonts();
        fonts->RegisterFontFiles("system", "Roboto");
        fonts->RegisterFontFiles("chord", "Roboto");
        return fonts;
    }();
    return manager;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    PFontManager* fonts = Fonts();
    const int32 wrapWidth = data[0] < 128 ? 0 : (data[0] - 127) * 4;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    // The reader alone, over the exact bytes (NULs included).
    for (bool wrapping : {false, true}) {
        TArray<TextRun> runs;
        PRichText::ParseMarkup(text.data(), int32(text.size()), wrapping, runs);
        if (runs.Count() > PRichText::kMaxRuns)
            std::abort();
        for (const TextRun& run : runs) {
            if (run.start < 0 || run.length < 0 || size_t(run.start) + run.length > text.size())
                std::abort();
            if (std::strlen(run.fontName) > size_t(kRunFontNameLength))
                std::abort();
        }
    }

    // A whole block: layout, drawing into a small surface, truncation.
    PFont* font = fonts->GetDefaultFont();
    PRichText block(text.c_str(), font, 0xFFFFFFFF);
    font->Release();
    block.SetWrapWidth(wrapWidth);
    int32 width = -1;
    int32 height = -1;
    block.GetSize(&width, &height);
    if (width < 0 || height < 0)
        std::abort();
    const int32 textLength = block.Text().Length();
    for (int32 i = 0; i < block.RunCount(); i++) {
        const TextRun& run = block.RunAt(i);
        if (run.start < 0 || run.length < 0 || run.start + run.length > textLength)
            std::abort();
    }
    PBitmap surface(PRect{0, 0, 96, 48});
    const PPoint origin{-3.5f, 2.25f};
    block.Draw(&surface, &origin);
    block.TruncateToWidth(40, (data[0] & 1) != 0);
    block.GetSize(&width, &height);
    block.Draw(&surface, &origin);
    return 0;
}
