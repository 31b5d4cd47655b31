#include "TimelineTestSupport.h"

#include <chrono>
#include <thread>

#include "WidgetTestSupport.h"
#include "song/SongHost.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UICursor.h"

namespace {

void SetThemeColor(uint32 id, uint32 value)
{
    UIColorManager* manager = UIColorManager::Get();
    manager->SetEntry(id, value, "timeline test colour");
    manager->SetEntryValue(id, value);
}

} // namespace

bool HeldControlKey::IsKeyDown(UIStateKey key)
{
    return control && key == UIStateKey::Control;
}

TimelineScene::TimelineScene(float zoom, int32 end, float width, TestPlatformWindow* given)
    : useClock(&clock), window(given != nullptr ? given : new TestPlatformWindow(1000, 400))
{
    LoadWidgetFonts();
    UIColorManager::Acquire(nullptr);
    using namespace timeline_colors;
    SetThemeColor(kTimelineBackgroundColor, kBackground);
    SetThemeColor(kTimelineRangeColor, kRange);
    SetThemeColor(kTimelineTextColor, kText);
    SetThemeColor(kTimelineRangeTextColor, kRangeText);
    SetThemeColor(kTimelineGridColor, kGrid);
    SetThemeColor(kTimelineRangeGridColor, kRangeGrid);
    SetThemeColor(kTimelineMarkerColor, kMarker);
    SetThemeColor(kTimelinePlayheadLineColor, kPlayheadLine);
    SetHostSignature(0);
    SetKeyboardState(&keys);
    UICursor::SetTo(CursorArrow, nullptr);
    clock.SetAdvanceOnSleep(true);

    window->SetRootElement(new UIElement(kLayoutLeaf, "root"), true, false);
    view = Adopt(window->RootElement(), new UITimelineView());
    chordsRow = Adopt(view, new UIElement(kLayoutRow, "chords"));
    optionsRow = Adopt(view, new UIElement(kLayoutRow, "options"));
    editor = Adopt(view, new PhraseEditorElement2(nullptr, kMainEditorFlags, kEditingModeMain));
    view->SetFrame(PRect{0, 0, width, kViewBottom});
    chordsRow->SetFrame(PRect{0, 0, width, kBandTop});
    optionsRow->SetFrame(PRect{0, kBandTop, width, kEditorTop});
    editor->SetFrame(PRect{0, kEditorTop, width, kViewBottom});
    editor->SetKeyColumnWidth(kKeyColumn);
    editor->SetTickRange(0, end);
    editor->SetMaximumZoom(800);
    editor->SetHorizontalZoom(zoom);
    editor->SetPlayheadMovedCallback([this](PhraseEditorElement2*) { playheadMoves++; });
    view->SetEditor(editor);
    view->SetChordsRow(chordsRow);
    view->SetKeyColumnWidth(kKeyColumn);
    ruler = view->Timeline();
    ruler->SetRange(&rangeEnabled, &rangeStart, &rangeEnd);
    ruler->SetSnap(&snap);
    ruler->SetRangeChangedCallback([this] { rangeChanges++; });
    view->LayOutContent();
}

TimelineScene::~TimelineScene()
{
    clock.SetAdvanceOnSleep(true);
    window.reset();
    SetKeyboardState(nullptr);
    SetHostSignature(0);
    UICursor::SetTo(CursorArrow, nullptr);
    UIColorManager::Release();
}

void TimelineScene::Press(PPoint at, int32 buttons, int32 clicks, int32 modifiers)
{
    MouseButtonEvent press{int32(at.x), int32(at.y), clicks, buttons, modifiers};
    window->HandleMouseButton(&press);
    MouseButtonEvent release{int32(at.x), int32(at.y), -1, 0, 0};
    window->HandleMouseButton(&release);
}

void TimelineScene::Hold(const std::vector<PPoint>& points)
{
    for (const PPoint& point : points) {
        window->AddSample(point, 1);
        window->AddSample(point, 1);
    }
    window->AddSample(points.empty() ? PPoint{} : points.back(), 0);
}

bool WaitUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
