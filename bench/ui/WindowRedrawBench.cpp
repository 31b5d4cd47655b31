// A full redraw of an editor-sized window (1200 x 600) holding 500 elements, through the
// whole road a frame takes: the invalidation, the draw pass on the window's thread, the
// surface handed to the offscreen kit window. Each element is a rounded, filled box with a
// short label, the common shape of the editor's buttons and fields.
//
// The peer draws the same 500 boxes and labels with cairo into an image surface and copies
// the finished frame out, as a kit would present it: the plain way, without elements, dirty
// areas or threads. Both report milliseconds per frame.
//
// Opening a window of that size: the window and its kit window made, the surface taken, the
// first frame drawn and handed to the offscreen kit (teardown outside the clock). Its peer is
// the least such a frame costs in plain code: a buffer of the same bytes taken and filled,
// and a second one taken and copied from it, as a screen's copy of the frame would be.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "framework/PApplication.h"
#include "framework/PSemaphore.h"
#include "platform/window/OffscreenBackend.h"
#include "ui/core/PBitmap.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UIApplicationKit.h"
#include "ui/core/UIApplicationWindow.h"
#include "ui/core/UIElement.h"
#include "ui/core/UIPlatformWindow.h"
#include "ui/core/UIWindowServices.h"

namespace {

constexpr int32 kWidth = 1200;
constexpr int32 kHeight = 600;
constexpr int32 kColumns = 25;
constexpr int32 kRows = 20;       // 25 x 20 = 500 elements
constexpr float kCellWidth = 48;  // 1200 / 25
constexpr float kCellHeight = 30; // 600 / 20

PRect CellFrame(int32 index)
{
    const float left = float(index % kColumns) * kCellWidth;
    const float top = float(index / kColumns) * kCellHeight;
    return PRect{left + 2, top + 2, left + kCellWidth - 2, top + kCellHeight - 2};
}

void Label(int32 index, char (&text)[8])
{
    std::snprintf(text, sizeof(text), "C%d", index % 97);
}

class BoxElement : public UIElement {
public:
    BoxElement(const PRect& frame, int32 index, PFontManager* fonts, PFont* font)
        : UIElement(frame, nullptr, kElementDrawsItself, 1, 64000, 1, 64000, 0), fFonts(fonts),
          fFont(font)
    {
        Label(index, fText);
        fColor = 0xFF203040u + uint32(index % 7) * 0x00101010u;
    }
    void Draw(PBitmap* target) override
    {
        const PRect frame = Frame();
        target->FillRoundRect(frame, 4, 0, fColor);
        fFonts->DrawString(fText, -1, fFont, int32(frame.Width()), int32(frame.Height()),
                           0xFFE0E0E0, target, int32(frame.left) + 6, int32(frame.top) + 6);
    }

private:
    PFontManager* fFonts;
    PFont* fFont;
    char fText[8] = {};
    uint32 fColor = 0;
};

ApplicationFolders TempFolders()
{
    ApplicationFolders folders;
    folders.documents.SetTo("/tmp");
    folders.publicDocuments.SetTo("/tmp");
    folders.temp.SetTo("/tmp");
    return folders;
}

// The application, its offscreen kit running its own event thread, and the window.
struct WindowRoad {
    WindowRoad()
    {
        RegisterWindowServices();
        application->Run();
        kit = std::make_unique<UIApplicationKit>(application.get(),
                                                 UIApplicationKit::Backend::kOffscreen);
        kit->StartEventThread();
        window = new UIPlatformWindow(PRect{0, 0, float(kWidth), float(kHeight)}, "bench", "Redraw",
                                      0, 0x3F, nullptr, application.get());
        window->Run();
        fonts->LoadEmbeddedFonts();
        fonts->RegisterFontFiles("system", "Roboto");
        font = fonts->GetFont("system", 0, 12, 0);
        if (window->LockWindow()) {
            for (int32 i = 0; i < kColumns * kRows; i++)
                window->RootElement()->AddChild(new BoxElement(CellFrame(i), i, fonts.get(), font));
            window->UnlockWindow();
        }
    }
    ~WindowRoad()
    {
        window->Quit();
        kit.reset();
        application->Quit();
        if (font != nullptr)
            font->Release();
    }
    OffscreenBackend* Backend() const
    {
        return window->KitWindow() != nullptr
                   ? dynamic_cast<OffscreenBackend*>(window->KitWindow()->Backend())
                   : nullptr;
    }
    // Invalidates everything and waits until the kit has been handed the new frame.
    bool Redraw()
    {
        OffscreenBackend* backend = Backend();
        if (backend == nullptr)
            return false;
        const int32 before = backend->PresentCount();
        window->InvalidateAll();
        for (int32 spin = 0; backend->PresentCount() == before; spin++) {
            if (spin > 2000000)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    std::unique_ptr<PApplication> application = std::make_unique<PApplication>(TempFolders());
    std::unique_ptr<UIApplicationKit> kit;
    std::unique_ptr<PFontManager> fonts = std::make_unique<PFontManager>();
    UIPlatformWindow* window = nullptr;
    PFont* font = nullptr;
};

void BM_RedrawThroughTheKit(benchmark::State& state)
{
    WindowRoad road;
    if (!road.Redraw()) { // the first frame: glyphs cached, surface made
        state.SkipWithError("the window never presented a frame");
        return;
    }
    for (auto _ : state) {
        if (!road.Redraw()) {
            state.SkipWithError("a frame never arrived");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kColumns * kRows);
}
BENCHMARK(BM_RedrawThroughTheKit)->Unit(benchmark::kMillisecond)->UseRealTime();

void RoundedBox(cairo_t* cairo, double x, double y, double w, double h, double r)
{
    cairo_new_sub_path(cairo);
    cairo_arc(cairo, x + w - r, y + r, r, -1.5707963, 0);
    cairo_arc(cairo, x + w - r, y + h - r, r, 0, 1.5707963);
    cairo_arc(cairo, x + r, y + h - r, r, 1.5707963, 3.1415926);
    cairo_arc(cairo, x + r, y + r, r, 3.1415926, 4.7123889);
    cairo_close_path(cairo);
}

void BM_RedrawWithCairo(benchmark::State& state)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cairo = cairo_create(surface);
    cairo_select_font_face(cairo, "Roboto", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cairo, 12);
    std::vector<uint32> presented(size_t(kWidth) * kHeight);
    for (auto _ : state) {
        cairo_set_source_rgb(cairo, 0, 0, 0);
        cairo_paint(cairo);
        for (int32 i = 0; i < kColumns * kRows; i++) {
            const PRect frame = CellFrame(i);
            const uint32 color = 0xFF203040u + uint32(i % 7) * 0x00101010u;
            cairo_set_source_rgb(cairo, ((color >> 16) & 0xFF) / 255.0,
                                 ((color >> 8) & 0xFF) / 255.0, (color & 0xFF) / 255.0);
            RoundedBox(cairo, frame.left, frame.top, frame.Width(), frame.Height(), 4);
            cairo_fill(cairo);
            char text[8];
            Label(i, text);
            cairo_set_source_rgb(cairo, 0.88, 0.88, 0.88);
            cairo_move_to(cairo, frame.left + 6, frame.top + 18);
            cairo_show_text(cairo, text);
        }
        cairo_surface_flush(surface);
        std::memcpy(presented.data(), cairo_image_surface_get_data(surface),
                    presented.size() * sizeof(uint32));
        benchmark::DoNotOptimize(presented.data());
    }
    cairo_destroy(cairo);
    cairo_surface_destroy(surface);
    state.SetItemsProcessed(state.iterations() * kColumns * kRows);
}
BENCHMARK(BM_RedrawWithCairo)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenEditorSizedWindow(benchmark::State& state)
{
    RegisterWindowServices();
    auto application = std::make_unique<PApplication>(TempFolders());
    application->Run();
    auto kit = std::make_unique<UIApplicationKit>(application.get(),
                                                  UIApplicationKit::Backend::kOffscreen);
    kit->StartEventThread();
    for (auto _ : state) {
        auto* window = new UIPlatformWindow(PRect{0, 0, float(kWidth), float(kHeight)}, "bench",
                                            "Open", 0, 0x3F, nullptr, application.get());
        window->Run();
        auto* backend = window->KitWindow() != nullptr
                            ? dynamic_cast<OffscreenBackend*>(window->KitWindow()->Backend())
                            : nullptr;
        bool shown = backend != nullptr;
        for (int32 spin = 0; shown && backend->PresentCount() == 0; spin++) {
            shown = spin < 20000000;
            std::this_thread::yield();
        }
        state.PauseTiming();
        window->Quit();
        state.ResumeTiming();
        if (!shown) {
            state.SkipWithError("the window never presented a frame");
            break;
        }
    }
    kit.reset();
    application->Quit();
}
BENCHMARK(BM_OpenEditorSizedWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenEditorSizedFramePeer(benchmark::State& state)
{
    const size_t count = size_t(kWidth) * size_t(kHeight);
    for (auto _ : state) {
        std::unique_ptr<uint32[]> drawn(new uint32[count]);
        std::fill_n(drawn.get(), count, 0xFF000000u);
        std::unique_ptr<uint32[]> shown(new uint32[count]);
        std::memcpy(shown.get(), drawn.get(), count * sizeof(uint32));
        benchmark::DoNotOptimize(shown.get());
    }
}
BENCHMARK(BM_OpenEditorSizedFramePeer)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
