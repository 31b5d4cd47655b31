// The piano roll's full redraw beside cairo drawing the same picture in the same run, and a
// long phrase beside a short one to show that only the visible ticks cost.
//
// The roll: a 1200 x 600 window, the main editor's flags (keys, grid, black-key shading,
// playhead), 50 rows of 12 pixels, eight bars fitted to the width and 2,000 notes of an
// eighth each, every one labelled with its note name (rows of 12 pixels carry labels). The
// peer fills the same background, shaded rows, grid lines, keys with their C labels and,
// per note, the fill, a one-pixel outline and the label, with cairo's image surface and its
// toy text API. Counters: frames per second; the report's time is the time per frame.
//
// "Long" is a 64-bar phrase with eight times the notes in an element as wide as all of it,
// drawn into the same window, so one screen of it shows; it should cost about what "Redraw"
// costs, not eight times as much.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdio>
#include <memory>
#include <mutex>

#include "editor/phrase/PhraseEditorElement2.h"
#include "editor/phrase/PhraseEditorPreferences.h"
#include "music/NoteNames.h"
#include "phrase/PhraseInstance.h"
#include "ui/core/PBitmap.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UIColorManager.h"

namespace {

constexpr int32 kWidth = 1200;
constexpr int32 kHeight = 600;
constexpr int32 kKeyWidth = 72;
constexpr int32 kRows = 50;
constexpr float kRowHeight = 12;
constexpr int16 kLowPitch = 36;
constexpr int32 kBar = 1024;
constexpr int32 kScreenBars = 8;
constexpr int32 kNotesPerScreen = 2000;
constexpr int32 kEighth = 128;

void StartServices()
{
    static std::once_flag once;
    std::call_once(once, [] {
        PFontManager* fonts = PFontManager::Get();
        fonts->LoadEmbeddedFonts();
        fonts->RegisterFontFiles("system", "Roboto");
        UIColorManager::Acquire(nullptr);
        SetNoteShape(0); // plain rectangles, as the peer draws them
    });
}

// Note i of a screen: one of the 64 eighths of eight bars, and one of 32 pitches a semitone
// apart, so no two notes overlap.
int16 NotePitch(int32 i)
{
    return int16(kLowPitch + 4 + (i / 64) % 40);
}

struct Roll {
    std::unique_ptr<PhraseInstance> instance;
    std::unique_ptr<PhraseEditorElement2> editor;
};

Roll MakeRoll(int32 screens)
{
    StartServices();
    Roll roll;
    const int32 length = screens * kScreenBars * kBar;
    roll.instance = std::make_unique<PhraseInstance>();
    roll.instance->definition.length = length;
    roll.instance->cachedLength = length;
    roll.instance->workingNotes.Clear(length);
    for (int32 screen = 0; screen < screens; screen++) {
        for (int32 i = 0; i < kNotesPerScreen; i++) {
            PhraseNoteEvent note;
            note.position = screen * kScreenBars * kBar + (i % 64) * kEighth;
            note.length = kEighth;
            note.pitch = NotePitch(i);
            note.noteIndex = int8(note.pitch);
            note.flags = kNoteFixedPitch;
            note.velocity = uint8(40 + i % 80);
            roll.instance->workingNotes.AddEvent(note);
        }
    }
    auto editor =
        std::make_unique<PhraseEditorElement2>(nullptr, kMainEditorFlags, kEditingModeMain);
    const float zoom = float(kWidth - kKeyWidth - 2) / float(kScreenBars * 4);
    editor->SetFrame(PRect{0, 0, kKeyWidth + 2 + zoom * float(length / 256), float(kHeight)});
    editor->SetKeyColumnWidth(kKeyWidth);
    editor->SetTickRange(0, length);
    editor->SetMaximumZoom(800);
    editor->SetHorizontalZoom(zoom);
    editor->SetFixedRowHeight(kRowHeight);
    editor->SetFittedRange(kLowPitch, int16(kLowPitch + kRows - 1));
    editor->SetShownRange(kLowPitch, int16(kLowPitch + kRows - 1));
    editor->SetRowHeight(kRowHeight);
    editor->SetNoteColorMode(141);
    editor->SetShowNoteInformation(2);
    editor->SetSubLaneLayout(2);
    editor->SetPlayheadTick(length / 3);
    editor->AddPhraseInstance(roll.instance.get());
    roll.editor = std::move(editor);
    return roll;
}

void SetFrames(benchmark::State& state)
{
    state.counters["frames"] = benchmark::Counter(double(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

void Redraw(benchmark::State& state, int32 screens)
{
    Roll roll = MakeRoll(screens);
    PBitmap window(PRect{0, 0, float(kWidth), float(kHeight)});
    window.clip = window.Frame();
    roll.editor->Draw(&window); // the one-time refits and sub-lanes
    for (auto _ : state) {
        roll.editor->Draw(&window);
        benchmark::ClobberMemory();
    }
    SetFrames(state);
}

void BM_Kestrova_PhraseRollRedraw(benchmark::State& state)
{
    Redraw(state, 1);
}

void BM_Kestrova_PhraseRollLongPhraseOneScreen(benchmark::State& state)
{
    Redraw(state, 8);
}

// ---- the peer ----

void SetColor(cairo_t* context, uint32 argb)
{
    cairo_set_source_rgba(context, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                          (argb & 0xFF) / 255.0, (argb >> 24) / 255.0);
}

void Rectangle(cairo_t* context, double x, double y, double w, double h, uint32 argb)
{
    SetColor(context, argb);
    cairo_rectangle(context, x, y, w, h);
    cairo_fill(context);
}

void BM_Cairo_PhraseRollRedraw(benchmark::State& state)
{
    StartServices();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* context = cairo_create(surface);
    cairo_select_font_face(context, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(context, kRowHeight);
    const double zoom = double(kWidth - kKeyWidth - 2) / double(kScreenBars * 4);
    const double x0 = kKeyWidth + 1;
    const auto rowTop = [](int32 pitch) {
        return double(kHeight) - 1 - double(pitch - kLowPitch + 1) * kRowHeight;
    };
    char name[16];
    for (auto _ : state) {
        Rectangle(context, 0, 0, kWidth, kHeight, 0xFF1E2228);
        for (int32 pitch = kLowPitch; pitch < kLowPitch + kRows; pitch++) {
            const int32 c = pitch % 12;
            const bool black = c == 1 || c == 3 || c == 6 || c == 8 || c == 10;
            const double top = rowTop(pitch);
            if (black)
                Rectangle(context, x0 + 1, top, kWidth - x0, kRowHeight, 0xFF262A30);
            Rectangle(context, x0 - kKeyWidth, top, kKeyWidth, kRowHeight - 1,
                      black ? 0xFF111111 : 0xFFFFFFFF);
            Rectangle(context, x0 - kKeyWidth, top + kRowHeight - 1, kKeyWidth, 1,
                      black ? 0xFF999999 : 0xFFBBBBBB);
            if (c == 0) {
                std::snprintf(name, sizeof name, "C%d", pitch / 12 - 1);
                SetColor(context, 0xFF000000);
                cairo_move_to(context, x0 - 20, top + kRowHeight - 2);
                cairo_show_text(context, name);
            }
        }
        for (int32 quarter = 0; quarter <= kScreenBars * 4; quarter++)
            Rectangle(context, x0 + quarter * zoom, 1, 1, kHeight - 2, 0x40FFFFFF);
        Rectangle(context, x0 + 10 * zoom, 1, 1, kHeight - 2, 0xFFFF8000);
        for (int32 i = 0; i < kNotesPerScreen; i++) {
            const double left = x0 + (i % 64) * kEighth * zoom / 256;
            const double width = kEighth * zoom / 256 - 2;
            const int16 pitch = NotePitch(i);
            const double top = rowTop(pitch);
            Rectangle(context, left, top, width, kRowHeight, 0xFF55CC79);
            SetColor(context, 0xFF335577);
            cairo_set_line_width(context, 1);
            cairo_rectangle(context, left + 0.5, top + 0.5, width - 1, kRowHeight - 1);
            cairo_stroke(context);
            std::snprintf(name, sizeof name, "%s", GetNoteNameWithOctave(pitch, nullptr, true).String());
            SetColor(context, 0xFF000000);
            cairo_save(context);
            cairo_rectangle(context, left, top, width, kRowHeight);
            cairo_clip(context);
            cairo_move_to(context, left + 2, top + kRowHeight - 2);
            cairo_show_text(context, name);
            cairo_restore(context);
        }
        cairo_surface_flush(surface);
        benchmark::ClobberMemory();
    }
    SetFrames(state);
    cairo_destroy(context);
    cairo_surface_destroy(surface);
}

} // namespace

BENCHMARK(BM_Kestrova_PhraseRollRedraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cairo_PhraseRollRedraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kestrova_PhraseRollLongPhraseOneScreen)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
