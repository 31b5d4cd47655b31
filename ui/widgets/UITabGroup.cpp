// Tab groups. The tab images are the only pixels the group itself hits (the window asks
// HitsOpaquePixel for layout kind 6), so a press between tabs falls through to what lies
// below. SelectTab holds the window's painting while pages are shown and hidden, so no
// frame shows two pages or none.
#include "ui/widgets/UITabGroup.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ui/core/PBitmap.h"
#include "ui/core/PDirectRenderer.h"
#include "ui/core/PFontManager.h"
#include "ui/core/PRichText.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UIWindowBase.h"
#include "ui/widgets/WidgetsPrivate.h"

namespace {

using namespace widgets;

constexpr uint32 kGroupFlags = 0x48;
constexpr uint32 kUnselectedShading = 0xEE0000;
constexpr uint32 kSelectedShading = 0xEF0000;
// Tested on a page in ShowPage: a page with this bit is laid out again when it really appears or
// disappears.
constexpr uint32 kRelayoutWhenShown = 0x4000000;
constexpr uint32 kMaxWidthFromChildren = 0x1000000;
constexpr uint32 kMaxHeightFromChildren = 0x2000000;

// Reads a shading level from the theme. A result above 0xFF, as the id 0xEE0000 itself would be,
// is not taken as a level and gives the fallback, as does a missing colour manager.
uint32 ShadingNumber(uint32 id, uint32 fallback)
{
    if (UIColorManager::Get() == nullptr)
        return fallback;
    const uint32 value = UIColorManager::Resolve(id, id);
    return value <= 0xFF ? value : fallback;
}

// Moves the colour channels towards white: level 1 by an eighth of the distance, 2 by a quarter, 3
// by three eighths. A channel of 80 becomes 101, 123 or 145. 255 stays 255 at these levels, so
// nothing overflows; another level leaves the colour as it is.
uint32 Lighter(uint32 c, int32 level)
{
    uint32 result = c & 0xFF000000;
    for (int32 shift : {16, 8, 0}) {
        const uint32 v = (c >> shift) & 0xFF;
        uint32 out = v;
        if (level == 1)
            out = (224 * v + 8160) >> 8;
        else if (level == 2)
            out = ((v + 85) * 192) >> 8;
        else if (level == 3)
            out = ((v + 153) * 160) >> 8;
        result |= (out & 0xFF) << shift;
    }
    return result;
}

// Runs `work` under the window lock when the window grants it, alone otherwise.
template <typename Work> void UnderWindowLock(UIElement* element, Work work)
{
    UIWindowInterface* window = element->Window();
    // Remembered so that the unlock below matches a lock taken here. LayoutTabs runs LayoutTabBar
    // inside its own work, so the lock is asked for again while it is already held.
    const bool locked = window != nullptr && window->IsLockInService() && window->LockWindow();
    work();
    if (locked)
        window->UnlockWindow();
}

} // namespace

// Resolves the colours, measures the label and returns a shape of two items, the body and the
// caption above it. Both are anchored to the shape's frame, so the bar layout can move a finished
// tab with SetFrame alone.
PDirectRenderer* DrawDefaultTab(UITabGroup* group, const char* label, float* advance, float width,
                                float height, int32 selected, TabEntry* entry)
{
    const uint32 unselected = ColorOf(group->unselectedColor, 0xFF505050);
    uint32 chosen = ColorOf(group->selectedColor, 0xFF707070);
    const uint32 unselectedText = ColorOf(group->unselectedTextColor, 0xFFC0C0C0);
    uint32 selectedText = ColorOf(group->selectedTextColor, 0xFFFFFFFF);
    // An entry's own colours replace the selected look only; unselected, it looks like the other
    // tabs.
    if (entry != nullptr && entry->customColors) {
        chosen = UIColorManager::Resolve(entry->customSelectedColor, entry->customSelectedColor);
        selectedText =
            UIColorManager::Resolve(entry->customSelectedTextColor, entry->customSelectedTextColor);
    }
    const int32 u = int32(ShadingNumber(kUnselectedShading, 1));
    const int32 s = int32(ShadingNumber(kSelectedShading, 2));
    const uint32 base = selected ? chosen : unselected;
    const uint32 top = Lighter(base, selected ? s : u);

    PFont* font =
        PFontManager::Get()->GetFont("system", 0x100, PFontManager::GetScaledFontSize(1), 0);
    auto* text = new PRichText(label != nullptr ? label : "", font,
                               selected ? selectedText : unselectedText);
    // Gives back the reference from GetFont. The text is still measured and drawn later, so it
    // relies on its own hold on the font.
    if (font != nullptr)
        font->Release();
    int32 textWidth = 0, textHeight = 0;
    text->GetSize(&textWidth, &textHeight);

    float padding = PFontManager::GetScaledFontSize(0.66f);
    float tabHeight = float(textHeight) + 6;
    if ((group->style & kTabsCompact) != 0) {
        padding -= 4;
        tabHeight = float(textHeight) + 2;
    }
    if (height > 0)
        tabHeight = height;
    // A label 40 wide with a padding of 8 gives 40 + 16 + 8 = 64. In compact style the padding
    // drops to 4 and the tab to 56.
    const float tabWidth = width > 0 ? width : float(textWidth) + 2 * padding + 8;
    // The next tab starts this far on, 4 px before this one ends: 60 for a tab 64 wide.
    if (advance != nullptr)
        *advance = tabWidth - UITabGroup::kTabOverlap;

    auto* shape = new PDirectRenderer;
    DirectItem body;
    body.kind = kDirectTabShape;
    body.leftCode = AnchorCode(kAnchorNear, kAnchorFrame);
    body.topCode = AnchorCode(kAnchorNear, kAnchorFrame);
    body.rightCode = AnchorCode(kAnchorFar, kAnchorFrame);
    body.bottomCode = AnchorCode(kAnchorFar, kAnchorFrame);
    body.color1 = top;
    body.color2 = base;
    body.mode = kDrawStore;
    shape->AddItem(body);
    DirectItem caption;
    caption.kind = kDirectText;
    caption.leftCode = AnchorCode(kAnchorCenter, kAnchorFrame);
    caption.topCode = AnchorCode(kAnchorCenter, kAnchorFrame);
    caption.topOffset = -1;
    caption.text = text; // the renderer owns it from here
    caption.color1 = selected ? selectedText : unselectedText;
    shape->AddItem(caption);
    // The size set here is what LayoutTabBar reads to find the highest and widest tab; the
    // position at the origin is provisional.
    shape->SetFrame(PRect{0, 0, tabWidth, tabHeight});
    return shape;
}

UITabGroup::UITabGroup(uint32 groupStyle)
    : UIElement(PRect{0, 0, 1, 1}, nullptr, kGroupFlags, 1, 64000, 1, 64000, 0), style(groupStyle),
      tabPainter(&DrawDefaultTab)
{
    // In another layout mode LayoutChildren would place nothing and MeasureChildren would leave
    // out the bar.
    SetLayoutMode(kLayoutTabs);
}

UITabGroup::~UITabGroup()
{
    // Frees what the entries own. The pages are not deleted in this loop, as they are elements of
    // their own.
    for (int32 i = 0; i < tabs.Count(); i++) {
        TabEntry* entry = tabs.ItemAt(i);
        DropImage(entry);
        delete entry->shape;
        delete[] entry->label;
        delete entry;
    }
}

// A borrowed image is forgotten but not deleted. The null pointer left behind makes LayoutTabBar
// render a new image from the shape.
void UITabGroup::DropImage(TabEntry* entry)
{
    if (entry->ownsImage)
        delete entry->image;
    entry->image = nullptr;
    entry->ownsImage = false;
}

// Images stay for the moment: LayoutTabBar drops a tab's image when it builds the new shape. Until
// then a null shape keeps the tab from being drawn or hit.
void UITabGroup::DropShapes()
{
    for (int32 i = 0; i < tabs.Count(); i++) {
        delete tabs.ItemAt(i)->shape;
        tabs.ItemAt(i)->shape = nullptr;
    }
}

void UITabGroup::AddTab(const char* label, UIElement* page)
{
    auto* entry = new TabEntry;
    entry->page = page;
    const char* text = label != nullptr                             ? label
                       : page != nullptr && page->Name() != nullptr ? page->Name()
                                                                    : "";
    entry->label = new char[std::strlen(text) + 1];
    std::strcpy(entry->label, text);
    tabs.AddItem(entry);
    // A page that already has a parent or a window stays where it is; the tab then just shows and
    // hides it.
    if (page != nullptr && page->Window() == nullptr && page->Parent() == nullptr)
        AddChild(page);
    // The constructor's frame is 1 wide, so a group that has not been given a size yet skips the
    // layout. An unselected new page is still visible at this point; the bar layout hides it.
    if (Window() != nullptr && Frame().Width() > 1)
        LayoutTabs(Frame());
}

// Hide levels are counted, so a page can be hidden for several reasons at once and is visible at
// level 0. If something else also hides it, showing its tab takes it from 2 to 1: it stays hidden
// and is neither laid out nor redrawn. Callers check pageHidden first, because a second hide
// without a show between them would leave the level too high.
void UITabGroup::ShowPage(TabEntry* entry, bool show)
{
    UIElement* page = entry->page;
    if (page == nullptr)
        return;
    if (show) {
        page->SetHideLevel(page->HideLevel() - 1);
        page->PropagateHide(-1);
        if (page->HideLevel() == 0) {
            if ((page->Flags() & kRelayoutWhenShown) != 0)
                page->Relayout(0, PPoint{0, 0});
            if (Window() != nullptr)
                Window()->Invalidate(page->Frame());
        }
    } else {
        page->SetHideLevel(page->HideLevel() + 1);
        page->PropagateHide(1);
        if (page->HideLevel() == 1) {
            if ((page->Flags() & kRelayoutWhenShown) != 0)
                page->Relayout(0, PPoint{0, 0});
            if (Window() != nullptr)
                Window()->Invalidate(page->Frame());
        }
    }
    entry->pageHidden = !show;
}

// Works in three passes: build the missing shapes at their natural size, rebuild those that are
// too low or too narrow, then place the tabs and render missing images. The last pass also brings
// the pages' visibility in line with selectedTab. Positions are relative to the group's corner; of
// the area just the width matters, for wrapping.
void UITabGroup::LayoutTabBar(PRect area)
{
    UnderWindowLock(this, [&] {
        rowCount = 1;
        float x = 0;
        if (tabs.Count() == 0) {
            rowHeight = 0;
        } else {
            float widest = 0;
            rowHeight = 0;
            for (int32 i = 0; i < tabs.Count(); i++) {
                TabEntry* entry = tabs.ItemAt(i);
                if (entry->tabHidden)
                    continue;
                if (entry->shape == nullptr) {
                    entry->shape = tabPainter(this, entry->label, &entry->advance, -1, -1,
                                              i == selectedTab, entry);
                    // The image shows the previous shape, so it goes whenever the shape is
                    // replaced.
                    DropImage(entry);
                }
                rowHeight = std::max(rowHeight, entry->shape->Frame().Height());
                widest = std::max(widest, entry->shape->Frame().Width());
            }
            for (int32 i = 0; i < tabs.Count(); i++) {
                TabEntry* entry = tabs.ItemAt(i);
                if (entry->tabHidden || entry->shape == nullptr)
                    continue;
                const bool low = entry->shape->Frame().Height() < rowHeight;
                const bool narrow =
                    (style & kTabsSameWidth) != 0 && entry->shape->Frame().Width() < widest;
                // Tabs 20 and 24 high share a row height of 24, so the first is built again at 24.
                // Going through the painter, rather than SetFrame, also renews the advance for a
                // new width.
                if (low || narrow) {
                    delete entry->shape;
                    entry->shape = tabPainter(this, entry->label, &entry->advance,
                                              (style & kTabsSameWidth) != 0 ? widest : -1,
                                              rowHeight, i == selectedTab, entry);
                    DropImage(entry);
                }
            }
            float y = 0;
            for (int32 i = 0; i < tabs.Count(); i++) {
                TabEntry* entry = tabs.ItemAt(i);
                if (entry->shape != nullptr && !entry->tabHidden) {
                    const float width = entry->shape->Frame().Width();
                    // With an area 150 wide and tabs of width 64 and advance 60, the third would
                    // run from 120 to 184 and opens a second row. The test for x above 0 lets a
                    // tab wider than the area stay at the start of its row instead of leaving an
                    // empty row above it.
                    if ((style & kTabsWrap) != 0 && x + width > area.Width() && i > 0 && x > 0) {
                        rowCount++;
                        x = 0;
                        y += rowHeight;
                    }
                    entry->shape->SetFrame(PRect{x, y, x + width, y + rowHeight});
                    // An image that is still there stays valid when the tab moves, since it holds
                    // the tab from its own origin.
                    if (entry->image == nullptr) {
                        PBitmap* image = new PBitmap(PRect{0, 0, width, rowHeight});
                        image->clip = image->Frame();
                        // The shape draws at its bar position; the image holds it from 0.
                        image->x = x;
                        image->y = y;
                        image->clip = PRect{x, y, x + width, y + rowHeight};
                        entry->shape->Render(image);
                        image->x = 0;
                        image->y = 0;
                        image->clip = image->Frame();
                        entry->image = image;
                        entry->ownsImage = true;
                    }
                }
                // Done for hidden tabs too, and it covers pages that SelectTab never touched, such
                // as one just added by AddTab.
                const bool selected = i == selectedTab;
                if (selected && entry->pageHidden)
                    ShowPage(entry, true);
                else if (!selected && !entry->pageHidden)
                    ShowPage(entry, false);
                // A hidden tab takes no room in the bar.
                if (!entry->tabHidden)
                    x += entry->advance;
            }
        }
        // x is the sum of the advances since the last row began: two tabs of advance 60 give 120,
        // though the second one ends at 124.
        barWidth = x;
    });
}

// Places the corner element at the top right, then the bar, then the selected page in what is left
// below. Other pages are not laid out here; they get their turn when they are selected.
void UITabGroup::LayoutTabs(PRect area)
{
    UnderWindowLock(this, [&] {
        if (cornerElement != nullptr) {
            if (cornerElement->LayoutMode() != kLayoutLeaf)
                cornerElement->LayoutChildren(cornerElement->PreferredWidth(),
                                              cornerElement->PreferredHeight());
            cornerElement->ResizeTo(cornerElement->PreferredWidth(),
                                    cornerElement->PreferredHeight(), true);
            PPoint corner{area.right - cornerElement->PreferredWidth(), area.top};
            cornerElement->MoveTo(corner, false);
        }
        // Has to come before the page: BarHeight is the product of rowCount and rowHeight, which
        // this call sets.
        LayoutTabBar(area);
        const float bar = BarHeight();
        if (selectedTab >= 0 && selectedTab < tabs.Count()) {
            UIElement* page = tabs.ItemAt(selectedTab)->page;
            if (page != nullptr) {
                PPoint corner{area.left, area.top + bar};
                page->MoveTo(corner, false);
                const float width = area.Width();
                const float height = area.Height() - bar;
                if (page->LayoutMode() != kLayoutLeaf) {
                    // True asks for another round, with the size now held within the limits just
                    // measured. The cap of 10 extra rounds ends the loop for a page that never
                    // settles. The inner max is needed because std::clamp requires low <= high: a
                    // minimum of 200 with a maximum of 100 gives 200 to 200.
                    bool again = page->LayoutChildren(width, height);
                    for (int32 round = 0; again && round < kMaxExtraPlacings; round++) {
                        page->MeasureChildren();
                        again = page->LayoutChildren(
                            std::clamp(width, page->MinWidth(),
                                       std::max(page->MinWidth(), page->MaxWidth())),
                            std::clamp(height, page->MinHeight(),
                                       std::max(page->MinHeight(), page->MaxHeight())));
                    }
                }
                // Set again after the rounds, so the page ends up filling the area below the bar
                // whatever sizes were tried above.
                corner = PPoint{area.left, area.top + bar};
                page->MoveTo(corner, false);
                page->ResizeTo(width, height, false);
            }
        }
    });
    InvalidateFrame();
}

// Uses the size passed in with the group's present corner, and does not resize the group itself.
// False means that no further round is wanted.
bool UITabGroup::LayoutChildren(float width, float height)
{
    if (LayoutMode() == kLayoutTabs)
        LayoutTabs(PRect{Frame().left, Frame().top, Frame().left + width, Frame().top + height});
    return false;
}

// Takes the limits and preferred size from the selected page, widens them by the style's rules and
// adds the bar's height. It relies on selectedTab being up to date and on the row sizes of the
// last bar layout.
void UITabGroup::MeasureChildren()
{
    if (cornerElement != nullptr) {
        if (cornerElement->LayoutMode() != kLayoutLeaf)
            cornerElement->MeasureChildren();
        else
            cornerElement->ComputePreferredSize();
    }
    float mnW = MinWidth(), mnH = MinHeight(), mxW = MaxWidth(), mxH = MaxHeight();
    float prW = PreferredWidth(), prH = PreferredHeight();
    UIElement* page =
        selectedTab >= 0 && selectedTab < tabs.Count() ? tabs.ItemAt(selectedTab)->page : nullptr;
    if (CountChildren() > 0 && page != nullptr) {
        if (page->LayoutMode() != kLayoutLeaf)
            page->MeasureChildren();
        else if (PreferredWidth() < 0 || page->PreferredWidth() < 0)
            page->ComputePreferredSize();
        page->ClampSizes();
        // Negative sizes, which mean not set, count as 0 from here on.
        mnW = std::max(page->MinWidth(), 0.0f);
        mnH = std::max(page->MinHeight(), 0.0f);
        mxW = std::max(page->MaxWidth(), 0.0f);
        mxH = std::max(page->MaxHeight(), 0.0f);
        prW = std::max(page->PreferredWidth(), 0.0f);
        prH = std::max(page->PreferredHeight(), 0.0f);
    }
    // With a selected page at least 200 wide and another at least 320, the group's minimum is 320
    // on both tabs. Maximum and preferred size are then raised where they fall below the new
    // minimum.
    if ((style & kTabsMeasureEveryPage) != 0) {
        for (int32 i = 0; i < tabs.Count(); i++) {
            UIElement* other = tabs.ItemAt(i)->page;
            if (other == nullptr || other == page)
                continue;
            if (other->LayoutMode() != kLayoutLeaf)
                other->MeasureChildren();
            else
                other->ComputePreferredSize();
            other->ClampSizes();
            mnW = std::max(mnW, other->MinWidth());
            mnH = std::max(mnH, other->MinHeight());
        }
        mxW = std::max(mxW, mnW);
        mxH = std::max(mxH, mnH);
        prW = std::max(prW, mnW);
        prH = std::max(prH, mnH);
    }
    if (LayoutMode() == kLayoutTabs) {
        if ((style & kTabsKeepPageSize) != 0) {
            prW = std::max(prW, mnW);
            const TabEntry* entry = tabs.ItemAt(selectedTab);
            // The size that SelectTab saved when the previous page was left wins over the page's
            // preferred one; zeros mean that nothing has been saved yet.
            if (entry != nullptr && entry->savedPageSize[0] > 0 && entry->savedPageSize[1] > 0) {
                prW = entry->savedPageSize[0];
                prH = entry->savedPageSize[1];
            }
        } else {
            // The cap takes effect for a direction whose flag is set, and there the maximum is
            // kept at or above the minimum.
            const float cappedW = std::min(mxW, 100000.0f);
            const float cappedH = std::min(mxH, 100000.0f);
            if ((Flags() & kMaxWidthFromChildren) != 0)
                mxW = std::max(cappedW, mnW);
            if ((Flags() & kMaxHeightFromChildren) != 0)
                mxH = std::max(cappedH, mnH);
        }
        // 0 until the first bar layout has run, as rowCount and rowHeight start at 0.
        const float bar = BarHeight();
        mnH += bar;
        mxH += bar;
        prH += bar;
        SetLiveLimits(mnW, mxW, mnH, mxH);
        SetPreferredSize(prW, prH);
    }
    ClampSizes();
}

// Swaps the pages under the window lock with painting held, then measures, lays out and tells the
// handlers. Choosing the tab that is already selected skips all that but still has the window
// redrawn.
void UITabGroup::SelectTab(int32 index)
{
    if (index < 0)
        return;
    index = tabs.Count() >= 2 ? std::min(index, tabs.Count() - 1) : 0;
    UIWindowInterface* window = Window();
    const bool locked = window != nullptr && window->IsLockInService() && window->LockWindow();
    if (window != nullptr)
        window->SuspendPainting();
    if (index != selectedTab) {
        for (int32 i = 0; i < tabs.Count(); i++) {
            TabEntry* entry = tabs.ItemAt(i);
            if (i == index && entry->pageHidden) {
                // The callback runs before the page changes state: a page being selected is still
                // hidden, one being left still visible. selectedTab holds the old index during
                // this loop.
                if (entry->tabCallback != nullptr)
                    entry->tabCallback(this, i, kTabSelecting);
                ShowPage(entry, true);
            } else if (i != index && !entry->pageHidden) {
                if (entry->tabCallback != nullptr)
                    entry->tabCallback(this, i, kTabDeselecting);
                if (entry->page != nullptr) {
                    const float size[2] = {entry->page->Frame().Width(),
                                           entry->page->Frame().Height()};
                    // The size is taken before the page is hidden. With kTabsKeepPageSize it goes
                    // to all entries, so MeasureChildren finds it under whichever tab comes next.
                    if ((style & kTabsKeepPageSize) != 0) {
                        for (int32 j = 0; j < tabs.Count(); j++)
                            std::copy(size, size + 2, tabs.ItemAt(j)->savedPageSize);
                    } else {
                        std::copy(size, size + 2, entry->savedPageSize);
                    }
                }
                ShowPage(entry, false);
            }
            // Selected and unselected tabs have different colours, so the shapes are built again
            // by the next bar layout, which replaces the images too.
            delete entry->shape;
            entry->shape = nullptr;
        }
        // Must precede MeasureChildren and LayoutTabs, which both look up the page through
        // selectedTab.
        selectedTab = index;
        MeasureChildren();
        // With this style the group takes on the size the new page prefers; otherwise the page is
        // fitted into the present frame.
        if ((style & kTabsResizeOnSwitch) != 0) {
            if (window != nullptr)
                LayoutTabs(PRect{Frame().left, Frame().top, Frame().left + PreferredWidth(),
                                 Frame().top + PreferredHeight()});
            Relayout(2, PPoint{PreferredWidth(), PreferredHeight()});
            InvalidateFrame();
        } else if (window != nullptr) {
            LayoutTabs(Frame());
        }
        // Both handlers find the new page measured, with selectedTab already changed, but they run
        // with painting still held and any lock taken above not yet released.
        if (changeHandler)
            changeHandler(this);
        if (selectHandler != nullptr)
            selectHandler(this, selectedTab);
    }
    if (window != nullptr) {
        window->ResumePainting();
        // What the pages invalidated while painting was held was dropped, and resuming
        // paints nothing by itself: the whole window is drawn again (InvalidateAll does
        // nothing while an outer hold lasts; the end of that one covers it).
        if (auto* base = dynamic_cast<UIWindowBase*>(window))
            base->InvalidateAll();
        else
            window->Invalidate(Frame());
    }
    if (locked)
        window->UnlockWindow();
}

// A new width can change where the rows break, so the bar is built afresh. The page's own place
// and size are left to LayoutTabs.
void UITabGroup::FrameChanged()
{
    DropShapes();
    LayoutTabBar(Frame());
}

// Turns the point into a pixel of the tab's image by subtracting the group's corner and the tab's
// place in the bar: with the group at 100 and the tab at 60, x = 165.5 is column 5.
bool UITabGroup::HitsTab(const TabEntry* entry, PPoint point) const
{
    if (entry == nullptr || entry->tabHidden || entry->shape == nullptr || entry->image == nullptr)
        return false;
    const PRect& box = entry->shape->Frame();
    // Floor and not a plain cast: half a pixel left of the tab gives -1 and misses, where a cast
    // would give 0 and hit.
    const int32 x = int32(std::floor(point.x - Frame().left - box.left));
    const int32 y = int32(std::floor(point.y - Frame().top - box.top));
    if (x < 0 || y < 0 || x >= entry->image->width || y >= entry->image->height)
        return false;
    // True for an alpha of 1 or more, so partly transparent edge pixels count as hits too.
    return entry->image->PixelAt(x, y) > 0x00FFFFFF;
}

// The search runs against the drawing order: Draw paints the selected tab last and the others from
// first to last, so where tabs overlap the topmost one is found. Change the two together.
int32 UITabGroup::TabAtPoint(PPoint point) const
{
    if (HitsTab(tabs.ItemAt(selectedTab), point))
        return selectedTab;
    for (int32 i = tabs.Count() - 1; i >= 0; i--)
        if (HitsTab(tabs.ItemAt(i), point))
            return i;
    return -1;
}

bool UITabGroup::HitsOpaquePixel(PPoint point)
{
    return TabAtPoint(point) >= 0;
}

// A window that is no longer alive or refuses its lock ends the press; without a UIWindowBase the
// press is handled unlocked.
void UITabGroup::MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers)
{
    auto* window = dynamic_cast<UIWindowBase*>(Window());
    if (window != nullptr && (!window->IsAlive() || !window->LockWindow()))
        return;
    const int32 hit = TabAtPoint(point);
    // A press on the selected tab stops here, which saves the redraw of the window that SelectTab
    // asks for even when nothing changes.
    if (hit >= 0 && hit != selectedTab)
        SelectTab(hit);
    if (window != nullptr)
        window->UnlockWindow();
}

void UITabGroup::Draw(PBitmap* target)
{
    if ((style & kTabsNoBar) != 0)
        return;
    const PRect bar{Frame().left, Frame().top, Frame().right, Frame().top + BarHeight()};
    if (!(bar.Width() > 0) || !(bar.Height() > 0) || !bar.Intersect(target->clip).IsValid())
        return;
    // Compared with the values of the last build to notice a theme change. The shading entries of
    // the cache start at 0xFFFFFFFF, which ShadingNumber cannot return here, so the first Draw
    // rebuilds the bar.
    const uint32 current[3] = {ColorOf(unselectedColor, 0xFF505050),
                               ShadingNumber(kUnselectedShading, 1),
                               ShadingNumber(kSelectedShading, 2)};
    if (!std::equal(current, current + 3, themeCache)) {
        DropShapes();
        LayoutTabBar(Frame());
        std::copy(current, current + 3, themeCache);
    }
    // 0 stands for no background: what lies below shows between the tabs.
    if (backgroundColor != 0)
        target->FillRect(bar, kDrawStore, ColorOf(backgroundColor, 0xFF303030));
    // The target rectangle has the image's own size, so nothing is scaled; blending lets the
    // transparent corners show what is underneath.
    auto blit = [&](const TabEntry* entry) {
        if (entry == nullptr || entry->tabHidden || entry->image == nullptr ||
            entry->shape == nullptr)
            return;
        const PRect& box = entry->shape->Frame();
        const float x = Frame().left + box.left;
        const float y = Frame().top + box.top;
        target->CopyRect(
            *entry->image,
            PRect{x, y, x + float(entry->image->width), y + float(entry->image->height)},
            kDrawBlend);
    };
    for (int32 i = 0; i < tabs.Count(); i++)
        if (i != selectedTab)
            blit(tabs.ItemAt(i));
    // The separator is the bar's lowest pixel row. It covers the feet of the unselected tabs and
    // is itself covered by the selected one, drawn last, if that tab stands in the bottom row.
    const float line = Frame().top + BarHeight();
    target->FillRect(PRect{Frame().left, line - 1, Frame().right, line}, kDrawBlend, lineColor);
    blit(tabs.ItemAt(selectedTab));
}
