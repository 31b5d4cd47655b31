// Text drawing through the glyph cache, beside FreeType rendering the same glyphs without a
// cache, and rich-text layout of a help text.
//
// The page: 2,000 glyphs in 40 lines of mixed sizes (10 to 24 pixels, regular, bold and
// condensed, with sharp and flat signs from the symbol face). "Cold" draws the page with a
// fresh manager, so every distinct glyph is rendered once and the rest come from the cache;
// "Warm" draws it from a filled cache; "Uncached" renders every glyph through FreeType each
// time. Counters report glyphs per second. Measuring never stores glyph images, but keeps
// the advances it loads: a help text that was never drawn is measured through FreeType the
// first time and from the kept advances afterwards; once drawn it is measured from the
// cache. The labels rows measure what a first open measures, in a fresh manager, again in
// the same manager, and after drawing.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "ui/core/PBitmap.h"
#include "ui/core/PFontManager.h"
#include "ui/core/PGlyphCache.h"
#include "ui/core/PRichText.h"
#include "ui/core/UIGeometry.h"

namespace {

constexpr int32 kPageGlyphs = 2000;

struct PageLine {
    std::string text;
    const char* font;
    uint32 flags;
    float size;
};

// 40 lines of 50 characters each, cycling through sizes and styles.
std::vector<PageLine> MakePage()
{
    const char* sample =
        "Chord C\xE2\x99\xAF m7 over B\xE2\x99\xAD, tempo 120.00 BPM; velocity 96 and swing 54%. "
        "The quick brown fox jumps over the lazy dog 0123456789 ";
    std::vector<std::string> characters; // whole UTF-8 characters
    for (const char* p = sample; *p != '\0';) {
        const int32 length = (uint8(*p) & 0xE0) == 0xE0 ? 3 : ((uint8(*p) & 0xC0) == 0xC0 ? 2 : 1);
        characters.emplace_back(p, size_t(length));
        p += length;
    }
    const char* fonts[] = {"system", "system", "systemcond"};
    const uint32 flags[] = {0, kFontBold, 0};
    std::vector<PageLine> page;
    size_t next = 0;
    for (int32 line = 0; line < kPageGlyphs / 50; line++) {
        PageLine pageLine;
        for (int32 i = 0; i < 50; i++)
            pageLine.text += characters[next++ % characters.size()];
        pageLine.font = fonts[line % 3];
        pageLine.flags = flags[line % 3];
        pageLine.size = float(10 + (line * 7) % 15);
        page.push_back(std::move(pageLine));
    }
    return page;
}

PFontManager* MakeManager()
{
    auto* manager = new PFontManager;
    manager->LoadEmbeddedFonts();
    manager->RegisterFontFiles("system", "Roboto");
    return manager;
}

struct PageFonts {
    std::vector<PFont*> fonts;
    explicit PageFonts(PFontManager* manager, const std::vector<PageLine>& page)
    {
        for (const PageLine& line : page)
            fonts.push_back(manager->GetFont(line.font, line.flags, line.size, 0));
    }
    ~PageFonts()
    {
        for (PFont* font : fonts)
            font->Release();
    }
};

template <bool kCached>
void DrawPage(PFontManager* manager, const std::vector<PageLine>& page, const PageFonts& fonts,
              PBitmap& target)
{
    int32 y = 0;
    for (size_t i = 0; i < page.size(); i++) {
        const PageLine& line = page[i];
        const int32 length = int32(line.text.size());
        if (kCached)
            manager->DrawString(line.text.data(), length, fonts.fonts[i], 900, 30, 0xFFFFFFFF,
                                &target, 4, y);
        else
            manager->DrawStringUncached(line.text.data(), length, fonts.fonts[i], 900, 30,
                                        0xFFFFFFFF, &target, 4, y);
        y = (y + 26) % 700;
    }
}

void TextPageCachedCold(benchmark::State& state)
{
    const std::vector<PageLine> page = MakePage();
    PBitmap target(PRect{0, 0, 900, 720});
    for (auto _ : state) {
        state.PauseTiming();
        PFontManager* manager = MakeManager();
        auto* fonts = new PageFonts(manager, page);
        state.ResumeTiming();
        DrawPage<true>(manager, page, *fonts, target);
        state.PauseTiming();
        delete fonts;
        delete manager;
        state.ResumeTiming();
    }
    state.counters["glyphs/s"] =
        benchmark::Counter(double(kPageGlyphs), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(TextPageCachedCold)->Unit(benchmark::kMillisecond);

void TextPageCachedWarm(benchmark::State& state)
{
    const std::vector<PageLine> page = MakePage();
    PFontManager* manager = MakeManager();
    PBitmap target(PRect{0, 0, 900, 720});
    {
        PageFonts fonts(manager, page);
        DrawPage<true>(manager, page, fonts, target); // fills the cache
        for (auto _ : state)
            DrawPage<true>(manager, page, fonts, target);
    }
    state.counters["glyphs/s"] =
        benchmark::Counter(double(kPageGlyphs), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["cache KB"] = double(manager->GlyphCache()->BlockBytes()) / 1024;
    delete manager;
}
BENCHMARK(TextPageCachedWarm)->Unit(benchmark::kMillisecond);

void TextPageFreeTypeUncached(benchmark::State& state)
{
    const std::vector<PageLine> page = MakePage();
    PFontManager* manager = MakeManager();
    PBitmap target(PRect{0, 0, 900, 720});
    {
        PageFonts fonts(manager, page);
        for (auto _ : state)
            DrawPage<false>(manager, page, fonts, target);
    }
    state.counters["glyphs/s"] =
        benchmark::Counter(double(kPageGlyphs), benchmark::Counter::kIsIterationInvariantRate);
    delete manager;
}
BENCHMARK(TextPageFreeTypeUncached)->Unit(benchmark::kMillisecond);

// The labels a first open measures: tab and button names, ruler numbers, values with sharp
// and flat signs, in the fonts the editor lays them out with.
std::vector<std::string> MakeLabels()
{
    std::vector<std::string> labels = {"Melody",
                                       "Timing",
                                       "Accents",
                                       "Chords",
                                       "Shape",
                                       "Generate melody",
                                       "Randomize voicing",
                                       "Quantize",
                                       "Modern Irregular Rhythm",
                                       "Make monophonic",
                                       "Transpose",
                                       "Mirror",
                                       "Lock",
                                       "Tempo",
                                       "120.00 BPM",
                                       "4/4",
                                       "Length",
                                       "16 beats",
                                       "Preview",
                                       "Presets",
                                       "C\xE2\x99\xAF m7",
                                       "B\xE2\x99\xAD maj7",
                                       "Velocity 96",
                                       "Swing 54%",
                                       "R\xC3\xA9glages",
                                       "Undo",
                                       "Redo",
                                       "Copy",
                                       "Paste",
                                       "Cut"};
    for (int32 bar = 1; bar <= 16; bar++) {
        labels.push_back(std::to_string(bar));
        labels.push_back(std::to_string(bar) + ".3");
    }
    return labels;
}

struct LabelFonts {
    std::vector<PFont*> fonts;
    explicit LabelFonts(PFontManager* manager)
    {
        fonts.push_back(manager->GetDefaultFont());
        fonts.push_back(manager->GetMediumFont());
        fonts.push_back(manager->GetSmallFont());
        fonts.push_back(manager->GetFont("systemcond", 0, 11, 0));
        fonts.push_back(manager->GetFont("system", kFontBold, 14, 0));
    }
    ~LabelFonts()
    {
        for (PFont* font : fonts)
            font->Release();
    }
};

int64 MeasureLabels(PFontManager* manager, const std::vector<std::string>& labels,
                    const LabelFonts& fonts)
{
    int64 sum = 0;
    for (size_t i = 0; i < labels.size(); i++) {
        int32 width = 0;
        int32 height = 0;
        manager->MeasureString(labels[i].data(), int32(labels[i].size()),
                               fonts.fonts[i % fonts.fonts.size()], &width, &height);
        sum += width + height;
    }
    return sum;
}

// Argument 0: a fresh manager measures every label once, as the first open does; 1: the
// same manager measures them again, as every later layout and ruler draw does; 2: the
// labels were drawn before, so measuring finds the drawn glyphs.
void TextLabelsMeasure(benchmark::State& state)
{
    const std::vector<std::string> labels = MakeLabels();
    int64 sum = 0;
    int64 loads = 0; // glyphs FreeType loaded to measure, over every iteration
    if (state.range(0) == 0) {
        for (auto _ : state) {
            state.PauseTiming();
            PFontManager* manager = MakeManager();
            auto* fonts = new LabelFonts(manager);
            state.ResumeTiming();
            sum = MeasureLabels(manager, labels, *fonts);
            state.PauseTiming();
            loads += manager->MeasuredGlyphCount();
            delete fonts;
            delete manager;
            state.ResumeTiming();
        }
    } else {
        PFontManager* manager = MakeManager();
        {
            LabelFonts fonts(manager);
            MeasureLabels(manager, labels, fonts);
            if (state.range(0) == 2) {
                PBitmap target(PRect{0, 0, 400, 40});
                for (size_t i = 0; i < labels.size(); i++)
                    manager->DrawString(labels[i].data(), int32(labels[i].size()),
                                        fonts.fonts[i % fonts.fonts.size()], 400, 40, 0xFFFFFFFF,
                                        &target, 0, 0);
            }
            const int64 before = manager->MeasuredGlyphCount();
            for (auto _ : state)
                sum = MeasureLabels(manager, labels, fonts);
            loads = manager->MeasuredGlyphCount() - before;
        }
        delete manager;
    }
    benchmark::DoNotOptimize(sum);
    state.counters["labels/s"] =
        benchmark::Counter(double(labels.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["loads"] = benchmark::Counter(double(loads), benchmark::Counter::kAvgIterations);
}
BENCHMARK(TextLabelsMeasure)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// A 50-line help text with the markup help texts use: styles, sizes, colours, icons, tabs.
std::string MakeHelpText()
{
    std::string text;
    for (int32 line = 0; line < 50; line++) {
        switch (line % 5) {
        case 0:
            text += "[b]Section " + std::to_string(line / 5 + 1) + "[/b] [*1.2]overview[/*]";
            break;
        case 1:
            text += "[m]Matching rhythm priority[/m] decides which notes keep their place.";
            break;
        case 2:
            text += "[c:FF6060]['warn'][/c] Changes apply to the [i]selected[/i] notes only.";
            break;
        case 3:
            text += "Key[d1]    [t1]Ctrl+Z undoes, Ctrl+Y redoes, C\xE2\x99\xAF and B\xE2\x99\xAD.";
            break;
        default:
            text += "[=11]A smaller note line with [k]black[/k] and [l]light[/l] words.[/=]";
            break;
        }
        text += "\n";
    }
    return text;
}

void RichTextHelpLayout(benchmark::State& state)
{
    PFontManager* manager = PFontManager::Get();
    manager->LoadEmbeddedFonts();
    manager->RegisterFontFiles("system", "Roboto");
    const std::string help = MakeHelpText();
    PString text;
    text.SetTo(help.c_str()); // a copy: PString(const char*) would only borrow
    PRichText block(text, 0xFFFFFFFF);
    block.SetWrapWidth(int32(state.range(0)));
    if (state.range(1) != 0) {
        // Drawn once, as a window would: its glyphs are cached, and measuring finds them.
        PBitmap target(PRect{0, 0, 800, 1000});
        const PPoint origin{0, 0};
        block.Draw(&target, &origin);
    }
    int32 width = 0;
    int32 height = 0;
    for (auto _ : state) {
        block.SetTextString(text); // resets: every iteration lays out again
        block.GetSize(&width, &height);
        benchmark::DoNotOptimize(height);
    }
    state.counters["runs"] = double(block.RunCount());
    state.counters["height"] = double(height);
}
// Arguments: wrap width (0: none), whether the text was drawn before (glyphs cached).
BENCHMARK(RichTextHelpLayout)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({300, 1})
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
