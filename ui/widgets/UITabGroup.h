// UITabGroup.h — pages under a bar of tabs. Each tab is an image rendered once from a small
// vector shape (a rounded-top body with a gradient and a centred label); the bar lays the
// tabs out in one or more rows overlapping by 4 px, draws the selected tab over the
// separator line and switches pages where a tab's opaque pixels are pressed. The selected
// page fills the area below the bar. Shapes and images are caches: a change of selection,
// frame or theme drops them and the next bar layout builds them again.
//
// Window looper thread; SelectTab, the bar layouts and MouseDown take the window lock.
#pragma once

#include <functional>

#include "framework/TList.h"
#include "framework/Types.h"
#include "ui/core/UIElement.h"
#include "ui/core/UIWindowRoles.h"

class PDirectRenderer;
class UITabGroup;

enum UITabGroupStyle : uint32 {
    kTabsNoBar = 0x3, // either bit
    kTabsWrap = 0x8,
    kTabsSameWidth = 0x10,
    kTabsCompact = 0x20,
    kTabsKeepPageSize = 0x40,
    kTabsResizeOnSwitch = 0x80,
    // The group's minimum size is the largest every page needs, not only the selected one's,
    // so switching pages never changes it.
    kTabsMeasureEveryPage = 0x100,
};

constexpr uint32 kTabSelecting = 'Sele';
constexpr uint32 kTabDeselecting = 'Dese';

struct TabEntry {
    using Callback = void (*)(UITabGroup* group, int32 index, uint32 code);

    UIElement* page = nullptr;        // a child of the group
    char* label = nullptr;            // owned copy
    PDirectRenderer* shape = nullptr; // owned; null until the bar layout builds it
    PBitmap* image = nullptr;
    bool ownsImage = false;
    float advance = 0; // the tab width - 4
    bool customColors = false;
    uint32 customSelectedColor = 0;
    uint32 customSelectedTextColor = 0;
    bool pageHidden = false;
    bool tabHidden = false;
    Callback tabCallback = nullptr;
    float savedPageSize[2] = {0, 0};
};

class UITabGroup : public UIElement, public UIPixelHitRole {
public:
    using ChangeHandler = std::function<void(UITabGroup* group)>;
    using SelectHandler = void (*)(UITabGroup* group, int32 index);
    // Builds one tab's shape, which the group then owns. Width or height not above 0:
    // natural.
    using TabPainter = PDirectRenderer* (*)(UITabGroup* group, const char* label, float* advance,
                                            float width, float height, int32 selected,
                                            TabEntry* entry);

    static constexpr int32 kLayoutTabs = 6;
    static constexpr int32 kTabOverlap = 4;
    static constexpr int32 kMaxExtraPlacings = 10;

    explicit UITabGroup(uint32 style);

    // Virtual operations in slot order.
    ~UITabGroup() override;
    void FrameChanged() override;
    void Draw(PBitmap* target) override;
    void MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers) override;
    bool LayoutChildren(float width, float height) override;
    void MeasureChildren() override;

    // UIPixelHitRole: only opaque tab pixels hit the group itself.
    bool HitsOpaquePixel(PPoint point) override;

    // Appends a tab; the page becomes a child unless it already belongs to a window.
    void AddTab(const char* label, UIElement* page);
    void SelectTab(int32 index); // clamped; negative: nothing
    void LayoutTabBar(PRect area);
    void LayoutTabs(PRect area);
    int32 CountTabs() const { return tabs.Count(); }
    TabEntry* TabAt(int32 index) const { return tabs.ItemAt(index); }
    // The tab whose image has an opaque pixel under the point: the selected one first, then
    // from the last to the first; -1 for none.
    int32 TabAtPoint(PPoint point) const;
    float BarHeight() const { return float(rowCount) * rowHeight; }

    TList<TabEntry*> tabs; // owns its entries
    uint32 style;
    int32 selectedTab = 0;
    float rowHeight = 0;
    float barWidth = 0;
    int32 rowCount = 0;
    uint32 backgroundColor = 0xF00000; // "Window background"
    ChangeHandler changeHandler;
    TabPainter tabPainter;
    SelectHandler selectHandler = nullptr;
    uint32 lineColor = 0x80787878;
    uint32 unselectedColor = 0xE00000;
    uint32 selectedColor = 0xE10000;
    uint32 unselectedTextColor = 0xE20000;
    uint32 selectedTextColor = 0xE30000;
    UIElement* cornerElement = nullptr; // a child when set
    uint32 themeCache[3] = {0, 0xFFFFFFFF, 0xFFFFFFFF};

private:
    void DropShapes();
    static void DropImage(TabEntry* entry);
    bool HitsTab(const TabEntry* entry, PPoint point) const;
    void ShowPage(TabEntry* entry, bool show);
};

// The default tab painter: a rounded-top body in the theme's tab colours with the label
// centred in the medium interface font.
PDirectRenderer* DrawDefaultTab(UITabGroup* group, const char* label, float* advance, float width,
                                float height, int32 selected, TabEntry* entry);
