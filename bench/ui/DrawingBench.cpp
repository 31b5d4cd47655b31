// The software renderer beside cairo, drawing the same shapes into an image surface of the
// editor's default size (1200 x 600) in the same program. Each pair reports megapixels per
// second ("pixels" as a rate, printed with M or G) over the area the shapes cover, so the two
// rates compare directly. Cairo
// works on premultiplied pixels and our surface on straight alpha, so the pixel values
// differ; the amount of work per shape is the same.
#include "ui/core/PBitmap.h"
#include "ui/core/PBitmapPrivate.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <vector>

namespace {

// Every benchmark here draws on a surface of this size, and a full-surface pass counts as 1200 *
// 600 = 720,000 pixels. The shape positions below are written as plain numbers that fit it, so a
// smaller size would clip shapes while the reported areas stayed the same.
constexpr int32 kWidth = 1200;
constexpr int32 kHeight = 600;

// Call it after the timing loop, when state.iterations() holds the full count. kIsRate divides the
// total by the measured time: 1,000 passes of 720,000 pixels in half a second come out as 1.44G.
// OneK::kIs1000 makes M and G decimal, so they read as true megapixels.
void SetMegapixels(benchmark::State& state, double pixelsPerIteration)
{
    state.counters["pixels"] =
        benchmark::Counter(pixelsPerIteration * double(state.iterations()),
                           benchmark::Counter::kIsRate, benchmark::Counter::OneK::kIs1000);
}

// Owns one image surface and the context drawing on it. The surface is declared first because
// members are initialised in that order and the context is created from it. A copy would release
// both handles twice, so keep it a local that is passed by reference.
struct Cairo {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* context = cairo_create(surface);
    Cairo()
    {
        // The same opaque background as MakeSurface: 0.1, 0.15 and 0.2 of 255 round to 0x1A, 0x26
        // and 0x33. Change both together, or the blends of a pair start from different pixels.
        cairo_set_source_rgba(context, 0.1, 0.15, 0.2, 1);
        cairo_paint(context);
    }
    ~Cairo()
    {
        // The context holds its own reference to the surface, so the pixels are freed with the
        // second call.
        cairo_destroy(context);
        cairo_surface_destroy(surface);
    }
    // Splits a straight-alpha ARGB word into cairo's 0 to 1 channels; cairo premultiplies by
    // itself. 0x80FFC040 becomes red 1.0, green 0.753, blue 0.251 and alpha 0.502. The colour
    // replaces the context's current source, a gradient or image included.
    void Color(uint32 argb)
    {
        cairo_set_source_rgba(context, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                              (argb & 0xFF) / 255.0, (argb >> 24) / 255.0);
    }
};

// Stores the background instead of blending it, so the result doesn't depend on what a new bitmap
// holds.
PBitmap MakeSurface()
{
    PBitmap bitmap(PRect{0, 0, float(kWidth), float(kHeight)});
    bitmap.FillRect(bitmap.Frame(), kDrawStore, 0xFF1A2633);
    return bitmap;
}

// ---- Filling the whole surface with an opaque colour.

void BM_Kestrova_Fill(benchmark::State& state)
{
    PBitmap bitmap = MakeSurface();
    uint32 color = 0xFF336699;
    for (auto _ : state) {
        // The colour moves on by one each pass, so no two passes in a row store the same value.
        // After some 13 million passes the count would carry out of the colour bits and wrap to
        // zero; the OR keeps alpha at 0xFF even then.
        bitmap.FillRect(bitmap.Frame(), kDrawStore, color++ | 0xFF000000);
        // Makes the compiler treat the written pixels as observed, so it can't drop the drawing as
        // unused work.
        benchmark::ClobberMemory();
    }
    SetMegapixels(state, double(kWidth) * kHeight);
}

void BM_Cairo_Fill(benchmark::State& state)
{
    Cairo cairo;
    // SOURCE replaces the destination as kDrawStore does; cairo's default, OVER, would composite
    // instead.
    cairo_set_operator(cairo.context, CAIRO_OPERATOR_SOURCE);
    uint32 color = 0xFF336699;
    for (auto _ : state) {
        cairo.Color(color++ | 0xFF000000);
        cairo_rectangle(cairo.context, 0, 0, kWidth, kHeight);
        cairo_fill(cairo.context);
        // Completes any drawing cairo still holds back, so its cost falls inside the clock.
        cairo_surface_flush(cairo.surface);
        benchmark::ClobberMemory();
    }
    SetMegapixels(state, double(kWidth) * kHeight);
}

// ---- Blending a translucent colour over the whole surface.

void BM_Kestrova_BlendFill(benchmark::State& state)
{
    // Argument 1 measures the SIMD kernels, 0 the scalar ones.
    const bool simd = state.range(0) != 0;
    pbitmap::UseSIMDKernels(simd);
    PBitmap bitmap = MakeSurface();
    for (auto _ : state) {
        // The surface isn't reset between passes. At alpha 0x80 each blend closes about half the
        // distance to the colour, so after a few passes the pixels hardly change.
        bitmap.FillRect(bitmap.Frame(), kDrawBlend, 0x80FFC040);
        benchmark::ClobberMemory();
    }
    // The switch takes no bitmap and outlasts this function. Without this line the scalar run
    // would leave its setting to the benchmarks after it, which don't choose one themselves.
    pbitmap::UseSIMDKernels(true);
    state.SetLabel(simd ? "SSE2" : "scalar");
    SetMegapixels(state, double(kWidth) * kHeight);
}

void BM_Cairo_BlendFill(benchmark::State& state)
{
    // No operator is set, since a new context already composites with OVER, the counterpart of
    // kDrawBlend.
    Cairo cairo;
    for (auto _ : state) {
        cairo.Color(0x80FFC040);
        cairo_rectangle(cairo.context, 0, 0, kWidth, kHeight);
        cairo_fill(cairo.context);
        cairo_surface_flush(cairo.surface);
        benchmark::ClobberMemory();
    }
    SetMegapixels(state, double(kWidth) * kHeight);
}

// ---- Blending a whole translucent image over the surface (the window's layer copies).

void BM_Kestrova_BlendImage(benchmark::State& state)
{
    const bool simd = state.range(0) != 0;
    pbitmap::UseSIMDKernels(simd);
    PBitmap bitmap = MakeSurface();
    PBitmap image(PRect{0, 0, float(kWidth), float(kHeight)});
    // Alpha runs from 0x20 at the top to 0xE0 at the bottom, so no row is fully transparent or
    // fully opaque and a shortcut for those two cases can't carry the result.
    image.FillLinearGradient(image.Frame(), {0, 0}, 0x20FF0000, {0, float(kHeight)}, 0xE00000FF);
    for (auto _ : state) {
        bitmap.CopyRect(image, bitmap.Frame(), kDrawBlend);
        benchmark::ClobberMemory();
    }
    pbitmap::UseSIMDKernels(true);
    state.SetLabel(simd ? "SSE2" : "scalar");
    SetMegapixels(state, double(kWidth) * kHeight);
}

void BM_Cairo_BlendImage(benchmark::State& state)
{
    Cairo cairo;
    // A new image surface starts out transparent, so painting the gradient over it leaves just the
    // gradient. Its stops repeat those of the other renderer's image.
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    {
        cairo_t* context = cairo_create(image);
        cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, kHeight);
        cairo_pattern_add_color_stop_rgba(gradient, 0, 1, 0, 0, 0x20 / 255.0);
        cairo_pattern_add_color_stop_rgba(gradient, 1, 0, 0, 1, 0xE0 / 255.0);
        cairo_set_source(context, gradient);
        cairo_paint(context);
        // Drops our reference only; the context keeps the pattern as its source until it is
        // destroyed itself.
        cairo_pattern_destroy(gradient);
        cairo_destroy(context);
    }
    for (auto _ : state) {
        cairo_set_source_surface(cairo.context, image, 0, 0);
        cairo_paint(cairo.context);
        cairo_surface_flush(cairo.surface);
        benchmark::ClobberMemory();
    }
    // The drawing context still has this image as its source, so the pixels live on until the
    // Cairo destructor runs.
    cairo_surface_destroy(image);
    SetMegapixels(state, double(kWidth) * kHeight);
}

// ---- Anti-aliased lines: a fan of 400 lines of every thickness across the surface. The
// pixel count is the nominal area, length times thickness.

struct Line {
    float x1, y1, x2, y2;
    int32 thickness;
};

// Uses no random numbers, so both renderers get identical lines. Angles go once round the circle
// (400 * 0.0157 is about 6.28). Length and thickness both follow i % 5, from 80 x 1 up to 320 x 5;
// five lines cover 3,600 pixels and all 400 cover 288,000, which `area` returns.
std::vector<Line> MakeLines(double& area)
{
    std::vector<Line> lines;
    area = 0;
    for (int32 i = 0; i < 400; i++) {
        const float angle = float(i) * 0.0157f;
        const float length = 80.0f + float(i % 5) * 60.0f;
        // Scatters the starting points over the surface, but a line may run off it: number 29 goes
        // from (1113, 487) to about (1400, 628). The nominal area counts the clipped part too,
        // equally for both renderers.
        const float x1 = 40.0f + float((i * 37) % 1100);
        const float y1 = 30.0f + float((i * 53) % 540);
        Line line{x1, y1, x1 + length * std::cos(angle), y1 + length * std::sin(angle), 1 + i % 5};
        lines.push_back(line);
        area += double(length) * line.thickness;
    }
    return lines;
}

void BM_Kestrova_Lines(benchmark::State& state)
{
    PBitmap bitmap = MakeSurface();
    double area = 0;
    const std::vector<Line> lines = MakeLines(area);
    for (auto _ : state) {
        for (const Line& line : lines)
            bitmap.DrawLine(line.x1, line.y1, line.x2, line.y2, 0xFFFFD040, line.thickness);
        benchmark::ClobberMemory();
    }
    // Adds a rate in lines per second, which shows the cost per call apart from the area covered.
    state.SetItemsProcessed(int64(state.iterations()) * int64(lines.size()));
    SetMegapixels(state, area);
}

void BM_Cairo_Lines(benchmark::State& state)
{
    Cairo cairo;
    double area = 0;
    const std::vector<Line> lines = MakeLines(area);
    for (auto _ : state) {
        cairo.Color(0xFFFFD040);
        for (const Line& line : lines) {
            // Width belongs to the whole stroke, so lines of different thickness can't share one
            // path. Stroking one at a time also matches the single DrawLine calls.
            cairo_set_line_width(cairo.context, line.thickness);
            cairo_move_to(cairo.context, line.x1, line.y1);
            cairo_line_to(cairo.context, line.x2, line.y2);
            cairo_stroke(cairo.context);
        }
        cairo_surface_flush(cairo.surface);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64(state.iterations()) * int64(lines.size()));
    SetMegapixels(state, area);
}

// ---- Rounded rectangles: 60 translucent buttons of 140 x 44 with a radius of 8.

constexpr int32 kRoundRects = 60;
constexpr float kRoundWidth = 140;
constexpr float kRoundHeight = 44;
constexpr float kRadius = 8;

// Eight to a row, 8 pixels apart both ways, so no two overlap. The last column ends at 10 + 7 *
// 148 + 140 = 1186 and the last row at 418, both inside the surface.
PRect RoundRectAt(int32 i)
{
    const float left = float(10 + (i % 8) * 148);
    const float top = float(10 + (i / 8) * 52);
    return PRect{left, top, left + kRoundWidth, top + kRoundHeight};
}

void BM_Kestrova_RoundRects(benchmark::State& state)
{
    PBitmap bitmap = MakeSurface();
    for (auto _ : state) {
        for (int32 i = 0; i < kRoundRects; i++)
            bitmap.FillRoundRect(RoundRectAt(i), kRadius, kDrawBlend, 0xC0E0E0E0);
        benchmark::ClobberMemory();
    }
    // Counts full rectangles, 60 * 140 * 44 = 369,600 pixels, with the small areas cut off by the
    // rounding left in. The cairo row uses the same figure.
    SetMegapixels(state, double(kRoundRects) * kRoundWidth * kRoundHeight);
}

void BM_Cairo_RoundRects(benchmark::State& state)
{
    Cairo cairo;
    for (auto _ : state) {
        cairo.Color(0xC0E0E0E0);
        for (int32 i = 0; i < kRoundRects; i++) {
            const PRect r = RoundRectAt(i);
            // Starts without a current point, so no line leads into the first arc. The arcs run
            // clockwise from the top right; cairo joins each to the next with a straight side, and
            // closing the path adds the top edge.
            cairo_new_sub_path(cairo.context);
            cairo_arc(cairo.context, r.right - kRadius, r.top + kRadius, kRadius, -M_PI / 2, 0);
            cairo_arc(cairo.context, r.right - kRadius, r.bottom - kRadius, kRadius, 0, M_PI / 2);
            cairo_arc(cairo.context, r.left + kRadius, r.bottom - kRadius, kRadius, M_PI / 2, M_PI);
            cairo_arc(cairo.context, r.left + kRadius, r.top + kRadius, kRadius, M_PI,
                      3 * M_PI / 2);
            cairo_close_path(cairo.context);
            cairo_fill(cairo.context);
        }
        cairo_surface_flush(cairo.surface);
        benchmark::ClobberMemory();
    }
    SetMegapixels(state, double(kRoundRects) * kRoundWidth * kRoundHeight);
}

// DrawCircle in blend mode, or (surface false) the per-pixel road it replaced.
void DrawCircleBy(bool surface, PBitmap& bitmap, float cx, float cy, float radius,
                  float ringWidth, uint32 color)
{
    // Callers pass a ringWidth of -1 for a filled disc and 1 for a one-pixel ring.
    if (surface)
        bitmap.DrawCircle(cx, cy, radius, ringWidth, color, kDrawBlend);
    else
        pbitmap::DrawCircleByPixels(bitmap, cx, cy, radius, ringWidth, color, kDrawBlend);
}

// ---- Discs: 100 translucent anti-aliased discs of radius 24 (round swatches).

void BM_Kestrova_Discs(benchmark::State& state)
{
    PBitmap bitmap = MakeSurface();
    for (auto _ : state) {
        // Twenty to a row at a spacing of 58, so discs 48 across don't touch. The two other disc
        // benchmarks repeat these positions, radius and colour and must change with them.
        for (int32 i = 0; i < 100; i++)
            bitmap.DrawCircle(float(30 + (i % 20) * 58), float(40 + (i / 20) * 110), 24, -1,
                              0xB040C0A0, kDrawBlend);
        benchmark::ClobberMemory();
    }
    SetMegapixels(state, 100 * M_PI * 24 * 24);
}

// The same discs by the square-root-per-pixel road DrawCircle replaced.
void BM_Kestrova_DiscsByPixels(benchmark::State& state)
{
    PBitmap bitmap = MakeSurface();
    for (auto _ : state) {
        for (int32 i = 0; i < 100; i++)
            DrawCircleBy(false, bitmap, float(30 + (i % 20) * 58), float(40 + (i / 20) * 110),
                         24, -1, 0xB040C0A0);
        benchmark::ClobberMemory();
    }
    SetMegapixels(state, 100 * M_PI * 24 * 24);
}

void BM_Cairo_Discs(benchmark::State& state)
{
    Cairo cairo;
    for (auto _ : state) {
        cairo.Color(0xB040C0A0);
        for (int32 i = 0; i < 100; i++) {
            cairo_new_sub_path(cairo.context);
            cairo_arc(cairo.context, 30 + (i % 20) * 58, 40 + (i / 20) * 110, 24, 0, 2 * M_PI);
            cairo_fill(cairo.context);
        }
        cairo_surface_flush(cairo.surface);
        benchmark::ClobberMemory();
    }
    SetMegapixels(state, 100 * M_PI * 24 * 24);
}

// ---- Button corners: 200 buttons' four corners as the button drawing does them, each a
// quarter disc of radius 5 clipped to its corner square and then a one-pixel ring over it.
// Argument 1 draws them as the surface does, 0 by the square-root-per-pixel road it replaced.

constexpr int32 kCornerButtons = 200;
constexpr float kCornerRadius = 5;

// A clip square and the centre of the circle drawn through it. The centre is the square's corner
// that points into the button, so the clip leaves exactly a quarter of the circle.
struct CornerSquare {
    PRect square;
    float cx, cy;
};

// The corners of button i (90 x 24, twenty to a row), with the centres inside each button.
void ButtonCornersAt(int32 i, CornerSquare (&corners)[4])
{
    // Button 0 spans 8 to 58 across and 8 to 32 down; its first square is 8 to 13 both ways, with
    // the centre at (13, 13). The last of the ten rows ends at 8 + 9 * 58 + 24 = 554.
    const float l = float(8 + (i % 20) * 59), t = float(8 + (i / 20) * 58);
    const float r = l + 50, b = t + 24, R = kCornerRadius;
    corners[0] = {{l, t, l + R, t + R}, l + R, t + R};
    corners[1] = {{r - R, t, r, t + R}, r - R, t + R};
    corners[2] = {{l, b - R, l + R, b}, l + R, b - R};
    corners[3] = {{r - R, b - R, r, b}, r - R, b - R};
}

void BM_Kestrova_ButtonCorners(benchmark::State& state)
{
    PBitmap bitmap = MakeSurface();
    const PRect whole = bitmap.clip;
    const bool surface = state.range(0) != 0;
    for (auto _ : state) {
        for (int32 i = 0; i < kCornerButtons; i++) {
            CornerSquare corners[4];
            ButtonCornersAt(i, corners);
            for (const CornerSquare& corner : corners) {
                // Assigning replaces the former clip outright, so nothing has to be restored
                // between corners; the whole clip comes back once per pass.
                bitmap.clip = corner.square;
                // The disc goes first: drawn second, its translucent colour would tint the ring.
                DrawCircleBy(surface, bitmap, corner.cx, corner.cy, kCornerRadius, -1, 0xE0506070);
                DrawCircleBy(surface, bitmap, corner.cx, corner.cy, kCornerRadius, 1, 0xFF90A0B0);
            }
        }
        bitmap.clip = whole;
        benchmark::ClobberMemory();
    }
    // Counts the clip squares, 200 * 4 * 25 = 20,000 pixels, once for disc and ring together.
    SetMegapixels(state, double(kCornerButtons) * 4 * kCornerRadius * kCornerRadius);
}

void BM_Cairo_ButtonCorners(benchmark::State& state)
{
    Cairo cairo;
    cairo_set_line_width(cairo.context, 1);
    for (auto _ : state) {
        for (int32 i = 0; i < kCornerButtons; i++) {
            CornerSquare corners[4];
            ButtonCornersAt(i, corners);
            for (const CornerSquare& corner : corners) {
                const PRect& q = corner.square;
                // cairo_clip can only narrow the current clip. Without this save and the restore
                // below, the second corner would be cut to its overlap with the first, which is
                // empty. The line width was set before the save, so it survives the restore.
                cairo_save(cairo.context);
                cairo_rectangle(cairo.context, q.left, q.top, q.Width(), q.Height());
                cairo_clip(cairo.context);
                cairo.Color(0xE0506070);
                cairo_new_sub_path(cairo.context);
                cairo_arc(cairo.context, corner.cx, corner.cy, kCornerRadius, 0, 2 * M_PI);
                cairo_fill(cairo.context);
                cairo.Color(0xFF90A0B0);
                cairo_new_sub_path(cairo.context);
                // A stroke is centred on its path. Half a pixel less puts the ring between radius
                // 4 and 5, flush with the disc's edge.
                cairo_arc(cairo.context, corner.cx, corner.cy, kCornerRadius - 0.5, 0, 2 * M_PI);
                cairo_stroke(cairo.context);
                cairo_restore(cairo.context);
            }
        }
        cairo_surface_flush(cairo.surface);
        benchmark::ClobberMemory();
    }
    SetMegapixels(state, double(kCornerButtons) * 4 * kCornerRadius * kCornerRadius);
}

// ---- Linear gradients over the whole surface: vertical (row bands) and diagonal.

void BM_Kestrova_VerticalGradient(benchmark::State& state)
{
    PBitmap bitmap = MakeSurface();
    for (auto _ : state) {
        bitmap.FillLinearGradient(bitmap.Frame(), {0, 0}, 0xFF203040, {0, float(kHeight)},
                                  0xFF8090A0);
        benchmark::ClobberMemory();
    }
    SetMegapixels(state, double(kWidth) * kHeight);
}

void BM_Cairo_VerticalGradient(benchmark::State& state)
{
    Cairo cairo;
    // Built once, outside the clock; the loop pays for setting it as the source and painting.
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, kHeight);
    cairo_pattern_add_color_stop_rgb(gradient, 0, 0x20 / 255.0, 0x30 / 255.0, 0x40 / 255.0);
    cairo_pattern_add_color_stop_rgb(gradient, 1, 0x80 / 255.0, 0x90 / 255.0, 0xA0 / 255.0);
    for (auto _ : state) {
        cairo_set_source(cairo.context, gradient);
        cairo_paint(cairo.context);
        cairo_surface_flush(cairo.surface);
        benchmark::ClobberMemory();
    }
    cairo_pattern_destroy(gradient);
    SetMegapixels(state, double(kWidth) * kHeight);
}

void BM_Kestrova_DiagonalGradient(benchmark::State& state)
{
    PBitmap bitmap = MakeSurface();
    for (auto _ : state) {
        bitmap.FillLinearGradient(bitmap.Frame(), {0, 0}, 0xFFE04040,
                                  {float(kWidth), float(kHeight)}, 0xFF4060F0);
        benchmark::ClobberMemory();
    }
    SetMegapixels(state, double(kWidth) * kHeight);
}

void BM_Cairo_DiagonalGradient(benchmark::State& state)
{
    Cairo cairo;
    // Colour follows the projection onto the diagonal, so it changes along both axes: the centre
    // lies at 0.5 and the top right corner at 1200 * 1200 / (1200 * 1200 + 600 * 600) = 0.8.
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, kWidth, kHeight);
    cairo_pattern_add_color_stop_rgb(gradient, 0, 0xE0 / 255.0, 0x40 / 255.0, 0x40 / 255.0);
    cairo_pattern_add_color_stop_rgb(gradient, 1, 0x40 / 255.0, 0x60 / 255.0, 0xF0 / 255.0);
    for (auto _ : state) {
        cairo_set_source(cairo.context, gradient);
        cairo_paint(cairo.context);
        cairo_surface_flush(cairo.surface);
        benchmark::ClobberMemory();
    }
    cairo_pattern_destroy(gradient);
    SetMegapixels(state, double(kWidth) * kHeight);
}

} // namespace

// Benchmarks run in the order registered here, which prints the rows to compare next to each
// other.
BENCHMARK(BM_Kestrova_Fill);
BENCHMARK(BM_Cairo_Fill);
// The arguments arrive as state.range(0): SIMD first, then scalar.
BENCHMARK(BM_Kestrova_BlendFill)->Arg(1)->Arg(0);
BENCHMARK(BM_Cairo_BlendFill);
BENCHMARK(BM_Kestrova_BlendImage)->Arg(1)->Arg(0);
BENCHMARK(BM_Cairo_BlendImage);
BENCHMARK(BM_Kestrova_Lines);
BENCHMARK(BM_Cairo_Lines);
BENCHMARK(BM_Kestrova_RoundRects);
BENCHMARK(BM_Cairo_RoundRects);
BENCHMARK(BM_Kestrova_Discs);
BENCHMARK(BM_Kestrova_DiscsByPixels);
BENCHMARK(BM_Cairo_Discs);
BENCHMARK(BM_Kestrova_ButtonCorners)->Arg(1)->Arg(0);
BENCHMARK(BM_Cairo_ButtonCorners);
BENCHMARK(BM_Kestrova_VerticalGradient);
BENCHMARK(BM_Cairo_VerticalGradient);
BENCHMARK(BM_Kestrova_DiagonalGradient);
BENCHMARK(BM_Cairo_DiagonalGradient);

BENCHMARK_MAIN();
