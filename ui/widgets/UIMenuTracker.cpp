// The on-screen pop-up menu. The tracker has no loop: it is the kit's event filter, so the
// level windows' events come through the kit's Dispatch as the editor's do, and so do the
// presses and keys of the other windows, which belong to the menu while it is open. The
// delicate part is closing: a choice is made inside a level window's own dispatch, so that
// window is closed at once but deleted only later, outside every dispatch (a scheduled call,
// the next Open outside the filter, or the tracker's end). The menu is copied at Open, so the
// caller's menu may go while it shows; the choice is handed over by the callback.
#include "ui/widgets/UIMenuTracker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

#include "framework/PApplication.h"
#include "framework/PTime.h"
#include "framework/Status.h"
#include "platform/window/WindowBackend.h"
#include "platform/window/WindowKit.h"
#include "ui/core/PBitmap.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UIApplicationKit.h"
#include "ui/core/UIApplicationWindow.h"
#include "ui/core/UIKeyboard.h"
#include "ui/core/UIPlatformWindow.h"
#include "ui/widgets/UINativeMenu.h"

namespace {

constexpr uint32 kPanelColor = 0xFFF2F2F2;
constexpr uint32 kOutlineColor = 0xFF8A8A8A;
constexpr uint32 kTextColor = 0xFF1A1A1A;
constexpr uint32 kDisabledTextColor = 0xFF9A9A9A;
constexpr uint32 kHoverColor = 0xFF2F6FD0;
constexpr uint32 kHoverTextColor = 0xFFFFFFFF;
constexpr uint32 kDisabledHoverColor = 0xFFDCDCDC;
constexpr uint32 kSeparatorColor = 0xFFC8C8C8;

// Between two scroll steps while the pointer rests on a level's scroll band.
constexpr int64 kScrollTickMicroseconds = 10000;

// The interface font or the caller's, with the reference the caller must give back.
class FontRef {
public:
    explicit FontRef(PFont* font)
    {
        if (font != nullptr) {
            fFont = font;
            return;
        }
        fFont = PFontManager::Get()->GetDefaultFont();
        // The manager may have no default font; then nothing is owned and Release is not called on
        // null.
        fOwned = fFont != nullptr;
    }
    ~FontRef()
    {
        if (fOwned)
            fFont->Release();
    }
    // A copy would release the same reference a second time.
    FontRef(const FontRef&) = delete;
    FontRef& operator=(const FontRef&) = delete;
    PFont* Get() const { return fFont; }

private:
    PFont* fFont = nullptr;
    bool fOwned = false;
};

int32 TextWidth(const PString& text, PFont* font)
{
    if (text.IsEmpty())
        return 0;
    int32 width = 0, lineHeight = 0;
    PFontManager::Get()->MeasureString(text.String(), text.Length(), font, &width, &lineHeight);
    return std::max(width, 0);
}

int32 RowTextHeight(PFont* font)
{
    float offset = 0;
    const float line = PFontManager::Get()->GetLineHeight(&offset, font);
    // Rounded up so that a line of 14.2 pixels gets 15, and at least 8 so that a font without a
    // usable height still gives rows that can be hit.
    return std::max(int32(std::ceil(line)), 8);
}

bool IsLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

} // namespace

// ---- text and layout ----

UIMenuText SplitMenuText(const PString& displayText)
{
    // "&Save && Close" followed by a tab and "Ctrl+S" gives the label "Save & Close", the mnemonic
    // 's' and the shortcut "Ctrl+S". The first '&' before an ASCII letter or digit sets the
    // mnemonic; a later single one, or one at the end, is dropped without effect.
    UIMenuText result;
    const char* text = displayText.String();
    const char* tab = std::strchr(text, '\t');
    const char* end = tab != nullptr ? tab : text + displayText.Length();
    PString label;
    for (const char* c = text; c < end; c++) {
        if (*c != '&') {
            label += *c;
            continue;
        }
        if (c + 1 < end && c[1] == '&') {
            label += '&';
            c++;
        } else if (c + 1 < end && result.mnemonic == 0 && IsLetterOrDigit(c[1])) {
            result.mnemonic = Lower(c[1]);
        }
    }
    result.label = label;
    if (tab != nullptr)
        result.shortcut.SetTo(tab + 1);
    return result;
}

// A separator comes out neither enabled nor holding a submenu, whatever its entry says. A grayed
// entry keeps hasSubmenu, so code that opens submenus has to test enabled as well.
UIMenuRow UIMenuRow::For(const UINativeMenuEntry& entry, int32 position)
{
    UIMenuRow row;
    row.position = position;
    row.separator = entry.separator;
    row.enabled = !entry.separator && (entry.state & kMenuStateGrayed) == 0;
    row.checked = (entry.state & kMenuStateChecked) != 0;
    row.hasSubmenu = entry.submenu != nullptr && !entry.separator;
    return row;
}

// Lays the rows out from the top in the level's own coordinates, as if nothing were scrolled or
// cut; the tracking state adds the position and the scroll. The right edges stay 0 until the
// widest text is known and are filled in by the second loop.
UIMenuLayout UIMenuLayout::Make(const UINativeMenu& menu, PFont* font)
{
    FontRef used(font);
    UIMenuLayout layout;
    const int32 textHeight = RowTextHeight(used.Get());
    int32 textWidth = 0;
    int32 y = kMenuBorder + kMenuPadding;
    for (int32 i = 0; i < menu.CountItems(); i++) {
        const UINativeMenuEntry* entry = menu.EntryAt(i);
        UIMenuRow row = UIMenuRow::For(*entry, i);
        const int32 height =
            row.separator ? kMenuSeparatorHeight : textHeight + 2 * kMenuRowPadding;
        row.rect = PRect{float(kMenuBorder), float(y), 0, float(y + height)};
        if (!row.separator) {
            const UIMenuText text = SplitMenuText(entry->text);
            int32 width = TextWidth(text.label, used.Get());
            if (!text.shortcut.IsEmpty())
                width += kMenuShortcutGap + TextWidth(text.shortcut, used.Get());
            textWidth = std::max(textWidth, width);
        }
        layout.rows.push_back(row);
        y += height;
    }
    layout.width = std::max(kMenuMinimumWidth,
                            2 * kMenuBorder + kMenuCheckColumn + textWidth + kMenuArrowColumn);
    layout.height = y + kMenuPadding + kMenuBorder;
    for (UIMenuRow& row : layout.rows)
        row.rect.right = float(layout.width - kMenuBorder);
    return layout;
}

// Expects layout coordinates with the scroll already added, as RowUnder passes them. Padding, the
// border and points beyond the rows give -1.
int32 UIMenuLayout::RowAt(float x, float y) const
{
    for (size_t i = 0; i < rows.size(); i++)
        if (rows[i].rect.Contains(PPoint{x, y}))
            return int32(i);
    return -1;
}

// Draws the whole level at its full height; Paint later copies out the part that is scrolled into
// view. A hoveredRow of -1 matches no row.
void DrawMenuLevel(PBitmap* target, const UINativeMenu& menu, const UIMenuLayout& layout,
                   int32 hoveredRow, PFont* font)
{
    if (target == nullptr)
        return;
    FontRef used(font);
    const PRect panel{0, 0, float(layout.width), float(layout.height)};
    target->FillRect(panel, kDrawStore, kPanelColor);
    target->FrameRect(panel, kDrawStore, kOutlineColor);
    for (size_t i = 0; i < layout.rows.size(); i++) {
        const UIMenuRow& row = layout.rows[i];
        const PRect& r = row.rect;
        if (row.separator) {
            // The floor puts the line on a whole pixel: a row from 30 to 37 has its middle at
            // 33.5, so the line covers 33 to 34.
            const float middle = std::floor((r.top + r.bottom) / 2);
            target->FillRect(PRect{r.left + 4, middle, r.right - 4, middle + 1}, kDrawStore,
                             kSeparatorColor);
            continue;
        }
        const bool hovered = int32(i) == hoveredRow;
        uint32 textColor = row.enabled ? kTextColor : kDisabledTextColor;
        if (hovered) {
            // A disabled row still shows where the pointer is, but it keeps its gray text so that
            // it does not look like a choice.
            target->FillRect(r, kDrawStore, row.enabled ? kHoverColor : kDisabledHoverColor);
            if (row.enabled)
                textColor = kHoverTextColor;
        }
        const UINativeMenuEntry* entry = menu.EntryAt(row.position);
        const UIMenuText text = SplitMenuText(entry != nullptr ? entry->text : PString());
        const int32 textTop = int32(r.top) + kMenuRowPadding;
        const int32 textLeft = int32(r.left) + kMenuCheckColumn;
        const int32 boxHeight = int32(r.Height());
        if (!text.label.IsEmpty())
            PFontManager::Get()->DrawString(text.label.String(), text.label.Length(), used.Get(),
                                            int32(r.right) - textLeft, boxHeight, textColor, target,
                                            textLeft, textTop);
        if (!text.shortcut.IsEmpty()) {
            const int32 width = TextWidth(text.shortcut, used.Get());
            // The shortcut is set against the right side, left of the arrow column, so shortcuts
            // of different lengths end at the same edge.
            const int32 left = int32(r.right) - kMenuArrowColumn - width;
            PFontManager::Get()->DrawString(text.shortcut.String(), text.shortcut.Length(),
                                            used.Get(), width, boxHeight, textColor, target, left,
                                            textTop);
        }
        const float centreY = (r.top + r.bottom) / 2;
        if (row.checked) {
            const float x = r.left + 7;
            target->DrawLine(x, centreY, x + 3, centreY + 3, textColor, 2);
            target->DrawLine(x + 3, centreY + 3, x + 9, centreY - 4, textColor, 2);
        }
        if (row.hasSubmenu) {
            // A small right-pointing triangle, one column at a time.
            const float x = r.right - kMenuArrowColumn / 2 - 2;
            // The columns shrink towards the tip: column 0 is 8 pixels high and column 3 is 2
            // pixels high, both centred on the row.
            for (int32 column = 0; column < 4; column++) {
                const float half = float(4 - column);
                target->FillRect(PRect{x + column, centreY - half, x + column + 1, centreY + half},
                                 kDrawStore, textColor);
            }
        }
    }
}

void DrawMenuScrollBands(PBitmap* target, const UIMenuLayout& layout, int32 scroll,
                         int32 visibleHeight)
{
    // Works on the full-height image that DrawMenuLevel has filled, so it must run after it and
    // place the bands at the scroll position rather than at 0.
    if (target == nullptr || visibleHeight >= layout.height)
        return;
    const float width = float(layout.width);
    const float centre = std::floor(width / 2);
    auto band = [&](float top, bool up) {
        const PRect r{0, top, width, top + float(kMenuScrollBand)};
        target->FillRect(r, kDrawStore, kPanelColor);
        target->FillRect(PRect{0, r.top, 1, r.bottom}, kDrawStore, kOutlineColor);
        target->FillRect(PRect{width - 1, r.top, width, r.bottom}, kDrawStore, kOutlineColor);
        // A small triangle pointing where more rows are, one row of pixels at a time.
        const float middle = std::floor((r.top + r.bottom) / 2);
        for (int32 line = 0; line < 4; line++) {
            const float y = up ? middle - 2 + float(line) : middle + 1 - float(line);
            target->FillRect(PRect{centre - float(line), y, centre + float(line) + 1, y + 1},
                             kDrawStore, kTextColor);
        }
    };
    const float top = float(scroll);
    const float bottom = float(scroll + visibleHeight);
    // Each band stands where rows are hidden: with 500 pixels of rows and 300 visible, a scroll of
    // 0 draws the lower band, 200 the upper one and 100 both.
    if (scroll > 0)
        band(top, true);
    if (scroll + visibleHeight < layout.height)
        band(bottom - float(kMenuScrollBand), false);
    // The panel's own outline may lie outside the visible part, so the edges are drawn again where
    // the window ends.
    target->FillRect(PRect{0, top, width, top + 1}, kDrawStore, kOutlineColor);
    target->FillRect(PRect{0, bottom - 1, width, bottom}, kDrawStore, kOutlineColor);
}

// ---- the tracking state ----

UIMenuTrackingState::UIMenuTrackingState(const UINativeMenu& menu, int32 x, int32 y, PRect workArea,
                                         Layouter layouter)
    : fLayouter(std::move(layouter)), fWorkArea(workArea), fOpenX(float(x)), fOpenY(float(y))
{
    // An empty work area is widened to one pixel, which keeps the visible height and the clamps
    // below from working with an empty range.
    if (fWorkArea.Width() < 1 || fWorkArea.Height() < 1)
        fWorkArea = PRect{fWorkArea.left, fWorkArea.top, fWorkArea.left + 1, fWorkArea.top + 1};
    if (!fLayouter)
        fLayouter = [](const UINativeMenu& level) { return UIMenuLayout::Make(level); };
    const int32 areaLeft = int32(fWorkArea.left), areaTop = int32(fWorkArea.top);
    const int32 areaRight = int32(fWorkArea.right), areaBottom = int32(fWorkArea.bottom);
    Level top;
    top.menu = &menu;
    top.layout = fLayouter(menu);
    top.visibleHeight = std::min(top.layout.height, areaBottom - areaTop);
    // Right of the point when it fits, else left of it; never past the work area's left.
    top.x = x + top.layout.width <= areaRight ? x : x - top.layout.width;
    // The left edge wins over the right one for a menu wider than the area. In an area from 0 to
    // 1000, a menu 200 wide opened at 900 does not fit to the right and goes to 700.
    top.x = std::max(areaLeft, std::min(top.x, areaRight - top.layout.width));
    const int32 opening = menu.OpeningPosition();
    if (opening >= 0 && opening < int32(top.layout.rows.size())) {
        // The entry at the point; the level moved, or scrolled, to stay in the work area.
        const int32 rowTop = int32(top.layout.rows[size_t(opening)].rect.top);
        // Passes where the level's top has to be for the entry to stand at the point: with the
        // point at 400 and the entry 60 below the top, the level starts at 340. A hover set here
        // is also where the arrow keys start from.
        FitVertically(top, y - rowTop);
        top.hovered = top.layout.rows[size_t(opening)].Selectable() ? opening : -1;
    } else {
        // Prefers opening downwards, then upwards; if neither side holds the menu, the larger side
        // is used and the rows scroll. In an area from 0 to 600 with the point at 250, a menu 400
        // high has 350 below and 250 above, so it shows 350 pixels starting at 250.
        const int32 below = areaBottom - std::max(y, areaTop);
        const int32 above = std::min(y, areaBottom) - areaTop;
        if (top.layout.height <= below) {
            top.y = y;
        } else if (top.layout.height <= above) {
            top.y = y - top.layout.height;
        } else if (below >= above) {
            top.visibleHeight = std::max(1, below);
            top.y = y;
        } else {
            top.visibleHeight = std::max(1, above);
            top.y = y - top.visibleHeight;
        }
        top.y = std::max(areaTop, std::min(top.y, areaBottom - top.visibleHeight));
    }
    fLevels.push_back(std::move(top));
    // The level is added even for an empty menu, so level 0 exists also in a state that is
    // finished from the start.
    if (menu.CountItems() == 0)
        Finish(0); // nothing to choose from
}

// Places a level whose top would like to be at `top`, which may lie outside the work area. In an
// area from 0 to 600, a level 1000 high with its top at -300 fills the area and starts with a
// scroll of 300; with its top at 50 the scroll would be negative and becomes 0.
void UIMenuTrackingState::FitVertically(Level& level, int32 top) const
{
    const int32 areaTop = int32(fWorkArea.top), areaBottom = int32(fWorkArea.bottom);
    level.visibleHeight = std::min(level.layout.height, areaBottom - areaTop);
    if (!level.Scrolls()) {
        level.y = std::max(areaTop, std::min(top, areaBottom - level.layout.height));
        level.scroll = 0;
        return;
    }
    // Taller than the work area: the window fills it and the rows scroll so that what would
    // have stood at a screen line stands there still, as far as they reach.
    level.y = areaTop;
    level.scroll = std::clamp(areaTop - top, 0, level.MaxScroll());
}

// Sets the point from which PointerMoved measures whether the pointer has gone far enough for a
// release to choose.
void UIMenuTrackingState::SetPressPoint(float x, float y)
{
    fOpenX = x;
    fOpenY = y;
    fHavePressPoint = true;
}

void UIMenuTrackingState::NotePointer(float x, float y)
{
    // Without a known press the first pointer event becomes the reference, so its own distance is
    // 0 and it cannot count as a movement. The last position is kept for Tick, which has no event
    // to take one from.
    if (!fHavePressPoint)
        SetPressPoint(x, y);
    fPointerX = x;
    fPointerY = y;
}

// Returns -1 for the upper band, 1 for the lower one and 0 for neither. A band exists only while
// there is something left to scroll on its side, so at the end of the scroll the rows there can be
// reached. The caller must already know that the point is in the level, as just the inner limits
// are tested.
int32 UIMenuTrackingState::BandUnder(const Level& level, float y) const
{
    if (!level.Scrolls())
        return 0;
    const float inside = y - float(level.y);
    if (inside < float(kMenuScrollBand) && level.scroll > 0)
        return -1;
    if (inside >= float(level.visibleHeight - kMenuScrollBand) && level.scroll < level.MaxScroll())
        return 1;
    return 0;
}

int32 UIMenuTrackingState::RowUnder(const Level& level, float x, float y) const
{
    // A band covers the rows beneath it, so those rows can be neither hovered nor chosen through
    // it.
    if (BandUnder(level, y) != 0)
        return -1;
    // Converts from the screen to the layout: at screen y 250, a level standing at 100 with a
    // scroll of 60 is asked for the row at 210.
    return level.layout.RowAt(x - float(level.x), y - float(level.y) + float(level.scroll));
}

// Reports whether the level really moved; at either end of the range it returns false, and that is
// what lets the ticks stop.
bool UIMenuTrackingState::ScrollBy(Level& level, int32 pixels)
{
    const int32 scroll = std::clamp(level.scroll + pixels, 0, level.MaxScroll());
    if (scroll == level.scroll)
        return false;
    level.scroll = scroll;
    return true;
}

// Scrolls just far enough to bring a row into view after a key. The margin of a band's height on
// both sides keeps the row from ending up under a scroll band.
void UIMenuTrackingState::ShowRow(Level& level, int32 row)
{
    if (!level.Scrolls() || row < 0 || row >= int32(level.layout.rows.size()))
        return;
    const PRect& r = level.layout.rows[size_t(row)].rect;
    const int32 top = int32(r.top) - kMenuScrollBand;
    const int32 bottom = int32(r.bottom) + kMenuScrollBand;
    if (top < level.scroll)
        level.scroll = std::max(0, top);
    else if (bottom > level.scroll + level.visibleHeight)
        level.scroll = std::min(level.MaxScroll(), bottom - level.visibleHeight);
}

void UIMenuTrackingState::Finish(int32 result)
{
    // The first result stands: an escape or dismissal that comes after a choice cannot replace it.
    // A result of 0 means that nothing was chosen.
    if (fFinished)
        return;
    fFinished = true;
    fResult = result;
}

int32 UIMenuTrackingState::LevelAt(float x, float y) const
{
    // Goes from the deepest level up, because a submenu overlaps its parent and lies on top of it.
    // A scrolled level counts with its visible height, not with that of its rows.
    for (int32 i = CountLevels() - 1; i >= 0; i--) {
        const Level& level = fLevels[size_t(i)];
        if (x >= float(level.x) && y >= float(level.y) && x < float(level.x + level.layout.width) &&
            y < float(level.y + level.visibleHeight))
            return i;
    }
    return -1;
}

// Keeps levels 0 to `level`. Shrinking leaves references to the kept levels valid, which
// PointerMoved and Wheel rely on.
void UIMenuTrackingState::CloseLevelsAbove(int32 level)
{
    if (int32(fLevels.size()) > level + 1)
        fLevels.resize(size_t(level + 1));
}

void UIMenuTrackingState::OpenSubmenu(int32 level, int32 row)
{
    // These references point into fLevels and may dangle once the new level is added, so the
    // child's place is worked out completely before that.
    const Level& parent = fLevels[size_t(level)];
    const UIMenuRow& parentRow = parent.layout.rows[size_t(row)];
    const UINativeMenuEntry* entry = parent.menu->EntryAt(parentRow.position);
    if (entry == nullptr || entry->submenu == nullptr)
        return;
    // A submenu that is open already is left as it is, so moving within its row does not lose its
    // hover or the levels below it.
    if (CountLevels() > level + 1 && fLevels[size_t(level + 1)].menu == entry->submenu)
        return; // already open
    // Closing comes before the search for a loop, so that just the levels leading to this row are
    // compared with the new submenu.
    CloseLevelsAbove(level);
    // A submenu that leads back to an open level would open for ever; it stays shut.
    for (const Level& open : fLevels)
        if (open.menu == entry->submenu)
            return;
    Level child;
    child.menu = entry->submenu;
    child.layout = fLayouter(*entry->submenu);
    const int32 right = parent.x + parent.layout.width - kMenuSubmenuOverlap;
    // The submenu goes to the right of its parent or, when it does not fit there, to the left,
    // overlapping the parent slightly on either side. The clamp that follows keeps it in the work
    // area, the left edge first.
    child.x = right + child.layout.width <= int32(fWorkArea.right)
                  ? right
                  : parent.x + kMenuSubmenuOverlap - child.layout.width;
    child.x = std::max(int32(fWorkArea.left),
                       std::min(child.x, int32(fWorkArea.right) - child.layout.width));
    // Its first row beside the row that opened it, as far as the work area allows.
    FitVertically(child, parent.y - parent.scroll + int32(parentRow.rect.top) - kMenuBorder -
                             kMenuPadding);
    // FitVertically may have scrolled a tall submenu to line it up with its parent row; the scroll
    // is taken back so that it opens showing its first rows.
    child.scroll = 0;
    fLevels.push_back(std::move(child));
}

// Returns whether the hover or the number of levels changed. PointerPressed, PointerReleased and
// Wheel go through here too, so that hovering and opening submenus follow the same path for all of
// them.
bool UIMenuTrackingState::PointerMoved(float x, float y)
{
    if (fFinished)
        return false;
    NotePointer(x, y);
    // Movement by the slop along one axis is enough, and the permission then stays even if the
    // pointer returns to the press point.
    if (std::fabs(x - fOpenX) >= kMenuReleaseSlop || std::fabs(y - fOpenY) >= kMenuReleaseSlop)
        fMayChoose = true;
    const int32 levelIndex = LevelAt(x, y);
    // Outside the levels the hover and the open submenus stay, so the pointer may leave the menu
    // and come back.
    if (levelIndex < 0)
        return false;
    Level& level = fLevels[size_t(levelIndex)];
    const int32 row = RowUnder(level, x, y);
    const int32 oldLevels = CountLevels();
    const int32 oldHover = level.hovered;
    if (row < 0 || level.layout.rows[size_t(row)].separator) {
        // Padding or a separator: the hover goes, and with it any submenu of this level.
        level.hovered = -1;
        CloseLevelsAbove(levelIndex);
    } else {
        level.hovered = row;
        const UIMenuRow& hoveredRow = level.layout.rows[size_t(row)];
        if (hoveredRow.hasSubmenu && hoveredRow.enabled)
            OpenSubmenu(levelIndex, row);
        else
            CloseLevelsAbove(levelIndex);
    }
    // The level is read again by its index, because OpenSubmenu may have moved the elements of
    // fLevels and left `level` dangling.
    return oldHover != fLevels[size_t(levelIndex)].hovered || oldLevels != CountLevels();
}

bool UIMenuTrackingState::PointerPressed(float x, float y)
{
    if (fFinished)
        return false;
    NotePointer(x, y);
    // A press made while the menu is open lets its own release choose without any movement, which
    // is how a menu opened by a click is used.
    fMayChoose = true;
    if (LevelAt(x, y) < 0) {
        Finish(0);
        return true;
    }
    return PointerMoved(x, y);
}

bool UIMenuTrackingState::PointerReleased(float x, float y)
{
    if (fFinished)
        return false;
    // Treated as a movement first, so the hover and the permission to choose match the place of
    // the release even when no move event came before it.
    const bool changed = PointerMoved(x, y);
    // The release of the press that opened the menu, made without moving away, chooses nothing and
    // leaves the menu open for a second click.
    if (!fMayChoose)
        return changed;
    // Looked up afresh, since the movement may have opened or closed levels.
    const int32 levelIndex = LevelAt(x, y);
    if (levelIndex < 0)
        return changed;
    const Level& level = fLevels[size_t(levelIndex)];
    const int32 row = RowUnder(level, x, y);
    if (row < 0)
        return changed;
    const UIMenuRow& hit = level.layout.rows[size_t(row)];
    // Releasing on a row with a submenu does not end the menu; the movement above has opened that
    // submenu if the row is enabled.
    if (hit.Selectable() && !hit.hasSubmenu) {
        Finish(level.menu->IDAt(hit.position));
        return true;
    }
    return changed;
}

bool UIMenuTrackingState::Wheel(float x, float y, float dy)
{
    if (fFinished)
        return false;
    const int32 levelIndex = LevelAt(x, y);
    if (levelIndex < 0)
        return false;
    Level& level = fLevels[size_t(levelIndex)];
    if (!level.Scrolls() || level.layout.rows.empty())
        return false;
    const int32 rowHeight = std::max(1, int32(level.layout.rows.front().rect.Height()));
    // One wheel unit is three times the height of the first row, and a positive dy scrolls back
    // towards the top. A dy of 1 gives -3 rows; a dy of 0.1 rounds to 0 and does nothing.
    if (!ScrollBy(level, -int32(std::lround(dy * 3)) * rowHeight))
        return false;
    // The rows have moved away from the submenu opened beside them, so it closes. The movement
    // after it may open the one now under the pointer.
    CloseLevelsAbove(levelIndex);
    PointerMoved(x, y); // the row now under the pointer
    return true;
}

// Makes one scroll step if the last known pointer position is on a band, and returns true just
// when the level moved. The tracker asks for another tick on that answer.
bool UIMenuTrackingState::Tick()
{
    if (fFinished || fPointerX < 0)
        return false;
    const int32 levelIndex = LevelAt(fPointerX, fPointerY);
    if (levelIndex < 0)
        return false;
    Level& level = fLevels[size_t(levelIndex)];
    const int32 band = BandUnder(level, fPointerY);
    if (band == 0 || !ScrollBy(level, band * kMenuScrollStep))
        return false;
    CloseLevelsAbove(levelIndex);
    return true;
}

int32 UIMenuTrackingState::NextSelectable(const Level& level, int32 from, int32 step) const
{
    const int32 count = int32(level.layout.rows.size());
    if (count == 0)
        return -1;
    int32 row = from;
    for (int32 tries = 0; tries < count; tries++) {
        // With no starting row the search begins at the end that the step comes from. Otherwise it
        // wraps: in four rows, 3 stepping down gives (3 + 1 + 4) % 4 = 0, and 0 stepping up gives
        // 3. The starting row is tried last, so a lone selectable row returns itself.
        row = from < 0 && tries == 0 ? (step > 0 ? 0 : count - 1) : (row + step + count) % count;
        if (level.layout.rows[size_t(row)].Selectable())
            return row;
    }
    return -1;
}

// Chooses a row by key: a plain row ends the menu with its ID, and a row with a submenu opens it
// and hovers the first selectable row there, so the keys can go on in the new level.
bool UIMenuTrackingState::Activate(int32 levelIndex, int32 row)
{
    Level& level = fLevels[size_t(levelIndex)];
    const UIMenuRow& chosen = level.layout.rows[size_t(row)];
    if (!chosen.Selectable())
        return false;
    level.hovered = row;
    ShowRow(level, row);
    if (!chosen.hasSubmenu) {
        Finish(level.menu->IDAt(chosen.position));
        return true;
    }
    OpenSubmenu(levelIndex, row);
    // OpenSubmenu may refuse, for a menu that is open already higher up, so the level has to be
    // there before it is used. It is taken from the end of fLevels, because `level` may dangle by
    // now.
    if (CountLevels() > levelIndex + 1) {
        Level& child = fLevels.back();
        child.hovered = NextSelectable(child, -1, 1);
    }
    return true;
}

bool UIMenuTrackingState::KeyPressed(int32 systemKey)
{
    if (fFinished)
        return false;
    // Keys act on the deepest open level, wherever the pointer is.
    const int32 deepest = CountLevels() - 1;
    Level& level = fLevels[size_t(deepest)];
    switch (systemKey) {
    case kKeyEscape:
        // Escape closes one level at a time and dismisses the menu from the first one.
        if (deepest == 0)
            Finish(0);
        else
            CloseLevelsAbove(deepest - 1);
        return true;
    case kKeyLeft:
        if (deepest == 0)
            return false;
        CloseLevelsAbove(deepest - 1);
        return true;
    case kKeyUp:
    case kKeyDown: {
        const int32 next = NextSelectable(level, level.hovered, systemKey == kKeyDown ? 1 : -1);
        // Getting the hovered row back means that no other row can be selected, so nothing has
        // changed.
        if (next < 0 || next == level.hovered)
            return false;
        level.hovered = next;
        ShowRow(level, next);
        return true;
    }
    case kKeyRight:
        // Right opens submenus but does not choose a plain row, as Return and Space do.
        if (level.hovered < 0 || !level.layout.rows[size_t(level.hovered)].hasSubmenu)
            return false;
        return Activate(deepest, level.hovered);
    case kKeyReturn:
    case kKeySpace:
        if (level.hovered < 0)
            return false;
        return Activate(deepest, level.hovered);
    default:
        break;
    }
    // Within this range the key is a printable ASCII character and can be cast to char. Lower is
    // applied to it here and to the mnemonic in SplitMenuText, so 'S' and 's' find the same entry;
    // the first match wins.
    if (systemKey < 33 || systemKey > 126)
        return false;
    const char letter = Lower(char(systemKey));
    for (size_t i = 0; i < level.layout.rows.size(); i++) {
        const UIMenuRow& row = level.layout.rows[i];
        if (!row.Selectable())
            continue;
        const UINativeMenuEntry* entry = level.menu->EntryAt(row.position);
        if (entry != nullptr && SplitMenuText(entry->text).mnemonic == letter)
            return Activate(deepest, int32(i));
    }
    return false;
}

// ---- the tracker ----

// A level's pop-up window. Its pointer and key events are the tracker's (the kit's filter);
// the window itself hears only resizes and exposures.
class UIMenuTracker::LevelWindow : public KitWindow {
public:
    // Keeps its own copy of the layout but a bare pointer to the menu, which belongs to the
    // tracker's MenuCopy. Retire removes the draw callback before that copy is freed.
    LevelWindow(std::unique_ptr<WindowBackend> backend, const UINativeMenu* menu,
                const UIMenuLayout& layout)
        : KitWindow(std::move(backend)), fMenu(menu), fLayout(layout)
    {
        SetDecoration(0);
        AddDrawCallback([this](KitCanvas& canvas) { Paint(canvas); });
    }

    const UINativeMenu* Menu() const { return fMenu; }
    void SetHovered(int32 row, int32 scroll)
    {
        // Changes are just noted here; AfterChange draws once when all levels are up to date.
        if (row != fHovered || scroll != fScroll) {
            fHovered = row;
            fScroll = scroll;
            fDirty = true;
        }
    }
    void SetVisibleHeight(int32 height) { fVisibleHeight = height; }
    void DrawIfDirty()
    {
        if (fDirty) {
            fDirty = false;
            DrawNow();
        }
    }

private:
    void Paint(KitCanvas& canvas)
    {
        PBitmap image(PRect{0, 0, float(fLayout.width), float(fLayout.height)});
        if (image.pixels == nullptr)
            return;
        DrawMenuLevel(&image, *fMenu, fLayout, fHovered);
        // The height is held between 1 and the image's height, so the scroll range below cannot
        // turn negative.
        const int32 visible = std::clamp(fVisibleHeight, 1, image.height);
        const int32 scroll = std::clamp(fScroll, 0, image.height - visible);
        if (visible < image.height)
            DrawMenuScrollBands(&image, fLayout, scroll, visible);
        canvas.SetColor(0xFFFFFFFF);
        canvas.SetBlendAmount(1);
        const auto* pixels = reinterpret_cast<const uint32*>(image.pixels);
        // Starts `scroll` rows into the image and sends the visible rows at 4 bytes a pixel: with
        // a width of 200 and a scroll of 50 the first pixel is number 10000.
        canvas.DrawImage(pixels + size_t(scroll) * size_t(image.width), image.width, visible,
                         size_t(image.width) * size_t(visible) * 4, 0, 0);
    }

    const UINativeMenu* fMenu;
    UIMenuLayout fLayout;
    int32 fHovered = -1;
    int32 fScroll = 0;
    int32 fVisibleHeight = 0;
    bool fDirty = true;
};

// The menu and its submenus as they were at Open, each once (a menu that holds itself maps
// back to its own copy).
struct UIMenuTracker::MenuCopy {
    // The tracking levels and the level windows point at these menus. Each one is held by its own
    // unique_ptr, so its address stays the same as the vector grows.
    std::vector<std::unique_ptr<UINativeMenu>> menus; // [0] is the top level
    std::vector<std::pair<const UINativeMenu*, UINativeMenu*>> copied;

    UINativeMenu* Copy(const UINativeMenu& source)
    {
        for (const auto& [from, to] : copied)
            if (from == &source)
                return to;
        menus.push_back(std::make_unique<UINativeMenu>());
        UINativeMenu* copy = menus.back().get();
        // Noted before its entries are copied; otherwise a menu that contains itself would be
        // copied again without end.
        copied.emplace_back(&source, copy);
        copy->SetOpeningPosition(source.OpeningPosition());
        for (int32 i = 0; i < source.CountItems(); i++) {
            UINativeMenuEntry entry = *source.EntryAt(i);
            // The entry is a copy, so pointing it at the copied submenu leaves the source menu
            // unchanged.
            if (entry.submenu != nullptr)
                entry.submenu = Copy(*entry.submenu);
            copy->Insert(-1, entry);
        }
        return copy;
    }
};

// fSelf is a shared cell holding the tracker's address. Scheduled calls keep the cell, and the
// destructor sets it to null, so a call that runs later finds no tracker and does nothing.
UIMenuTracker::UIMenuTracker(WindowKit* kit, BackendFactory factory)
    : fKit(kit), fFactory(std::move(factory)), fSelf(std::make_shared<UIMenuTracker*>(this))
{
}

UIMenuTracker::~UIMenuTracker()
{
    *fSelf = nullptr;
    // The choice callback is dropped without being called, since the one who waits for it may be
    // going as well.
    if (IsOpen()) {
        fState->Dismiss();
        Finish(false);
    }
    DeleteRetired();
}

// Returns the tracker that is already the kit's event filter, or makes one and hands it to the
// kit. A different filter is replaced. A new tracker has no factory, so Open fails until
// SetFactory has been called.
UIMenuTracker* UIMenuTracker::ForKit(WindowKit* kit)
{
    if (kit == nullptr)
        return nullptr;
    if (auto* tracker = dynamic_cast<UIMenuTracker*>(kit->EventFilter()))
        return tracker;
    auto tracker = std::make_unique<UIMenuTracker>(kit, nullptr);
    UIMenuTracker* made = tracker.get();
    kit->SetEventFilter(std::move(tracker));
    return made;
}

bool UIMenuTracker::Open(const UINativeMenu& menu, int32 x, int32 y, KitWindow* owner,
                         Choice chosen)
{
    if (fKit == nullptr || !fFactory || IsOpen() || menu.CountItems() == 0)
        return false;
    // Inside the filter one of the retired windows may still be dispatching the current event, so
    // they wait for a later chance.
    if (fFilterDepth == 0)
        DeleteRetired();
    // The first level's window comes first: its backend knows the screen.
    fFirstBackend = fFactory();
    if (fFirstBackend == nullptr)
        return false;
    int32 areaX = 0, areaY = 0, areaWidth = 0, areaHeight = 0;
    fFirstBackend->WorkArea(&areaX, &areaY, &areaWidth, &areaHeight);
    // A backend that cannot tell its work area gets one large enough that the menu is hardly
    // limited.
    if (areaWidth <= 0 || areaHeight <= 0) {
        areaX = areaY = 0;
        areaWidth = areaHeight = 64000;
    }
    fMenus = std::make_unique<MenuCopy>();
    const UINativeMenu* top = fMenus->Copy(menu);
    // The state is built on the copy and not on the caller's menu, so its levels stay valid if the
    // caller deletes that menu.
    fState = std::make_unique<UIMenuTrackingState>(
        *top, x, y,
        PRect{float(areaX), float(areaY), float(areaX + areaWidth), float(areaY + areaHeight)});
    // The release of the press that opened the menu is measured from where that press was.
    float pointerX = 0, pointerY = 0;
    int32 buttons = 0;
    // A button still held means that the opening press is going on, and its position is the
    // reference for the slop. Otherwise the reference is cleared and the first pointer event sets
    // it.
    if (owner != nullptr && owner->HasNativeWindow() &&
        owner->Backend()->QueryPointer(nullptr, nullptr, &pointerX, &pointerY, &buttons) &&
        buttons != 0)
        fState->SetPressPoint(pointerX, pointerY);
    else
        fState->ClearPressPoint();
    // Kept as an address for Cancel to compare with, not as a menu to read.
    fSource = &menu;
    fOwner = owner;
    fChosen = std::move(chosen);
    SyncWindows();
    if (fWindows.empty() || fState->IsFinished()) {
        Finish(false); // a menu that cannot be shown cannot be chosen from
        return false;
    }
    // The caller's menu learns where its entries were shown.
    std::vector<PRect> rects;
    for (const UIMenuRow& row : fState->LevelAt(0).layout.rows)
        rects.push_back(row.rect);
    menu.NoteShownRects(std::move(rects));
    AfterChange();
    return IsOpen();
}

// Closes the menu and tells the caller 0; Cancel closes it without telling anything, and only for
// the menu it was opened with.
void UIMenuTracker::Dismiss()
{
    if (!IsOpen())
        return;
    fState->Dismiss();
    Finish(true);
}

void UIMenuTracker::Cancel(const UINativeMenu* menu)
{
    if (!IsOpen() || menu == nullptr || menu != fSource)
        return;
    fState->Dismiss();
    Finish(false);
}

// The windows stand in the same order as the tracking levels, so the index found here is used for
// fState->LevelAt as well.
int32 UIMenuTracker::LevelOf(const KitWindow* window) const
{
    for (size_t i = 0; i < fWindows.size(); i++)
        if (fWindows[i].get() == window)
            return int32(i);
    return -1;
}

KitWindow* UIMenuTracker::DoorFor(KitWindow* window)
{
    return IsOpen() && LevelOf(window) >= 0 ? fOwner : nullptr;
}

bool UIMenuTracker::FilterEvent(KitWindow* source, const WindowEvent& event)
{
    if (!IsOpen() || source == nullptr)
        return false;
    // Held until the end of the function, so that Finish knows it runs inside a dispatch: retired
    // windows are then not deleted, and the owner can be told that the pointer left.
    fFilterDepth++;
    const int32 level = LevelOf(source);
    float screenX = event.x, screenY = event.y;
    // The tracking state works in screen coordinates while events carry window coordinates. A
    // level window's origin is its level's position; a point at 30, 40 in a level at 500, 200
    // becomes 530, 240. The scroll is not added here, as RowUnder does that.
    if (level >= 0) {
        screenX += float(fState->LevelAt(level).x);
        screenY += float(fState->LevelAt(level).y);
    } else if (source->HasNativeWindow()) {
        int32 originX = 0, originY = 0;
        source->Backend()->ScreenOrigin(&originX, &originY);
        screenX += float(originX);
        screenY += float(originY);
    }
    using Type = WindowEvent::Type;
    bool taken = true;
    // Once the stop condition holds, the menu is dismissed whatever the event was, and events of
    // windows other than the levels go on to those windows.
    if (fStop && fStop()) {
        fState->Dismiss();
        taken = level >= 0;
    } else {
        switch (event.type) {
        case Type::kPointerMoved:
            fState->PointerMoved(screenX, screenY);
            break;
        case Type::kPointerPressed:
            fState->PointerPressed(screenX, screenY); // outside every level: dismissed
            break;
        case Type::kPointerReleased:
            fState->PointerReleased(screenX, screenY);
            break;
        case Type::kKeyPressed:
            fState->KeyPressed(MapKitKeyCode(event.key));
            break;
        case Type::kWheel:
            fState->Wheel(screenX, screenY, event.dy);
            break;
        case Type::kKeyReleased:
        case Type::kPointerEntered:
        case Type::kPointerExited:
            break; // the menu's while it is open
        case Type::kResized:
        case Type::kCloseRequested:
        case Type::kUnmapped:
            // The host changed or hid the owner's window under the menu, or asked it to
            // close: the menu goes, and the window hears the event as ever.
            if (source == fOwner)
                fState->Dismiss();
            taken = false;
            break;
        default:
            taken = false;
            break;
        }
    }
    // Tested after every kind of event, since a choice, a dismissal and the stop condition all
    // just mark the state as finished.
    if (fState->IsFinished())
        Finish(true);
    else if (taken)
        AfterChange();
    fFilterDepth--;
    return taken;
}

void UIMenuTracker::WindowGone(KitWindow* window)
{
    if (IsOpen() && window != nullptr && window == fOwner) {
        fOwner = nullptr; // going: told nothing more
        fState->Dismiss();
        Finish(true);
    }
}

// Makes the windows follow the levels: a level whose window shows another menu or stands
// elsewhere, or that has none, gets a new one; windows beyond the last close.
void UIMenuTracker::SyncWindows()
{
    size_t level = 0;
    for (; level < size_t(fState->CountLevels()); level++) {
        const UIMenuTrackingState::Level& open = fState->LevelAt(int32(level));
        // Level and window match by menu and position; then the new hover and scroll are handed
        // over and the window stays.
        if (level < fWindows.size() && fWindows[level]->Menu() == open.menu &&
            fWindows[level]->X() == open.x && fWindows[level]->Y() == open.y) {
            fWindows[level]->SetHovered(open.hovered, open.scroll);
            continue;
        }
        // Closes from the deepest level up, and a level that differs takes all the deeper windows
        // with it.
        while (fWindows.size() > level) {
            Retire(std::move(fWindows.back()));
            fWindows.pop_back();
        }
        // The backend that Open made to ask for the work area serves the first level; deeper
        // levels get new ones.
        std::unique_ptr<WindowBackend> backend =
            fFirstBackend != nullptr ? std::move(fFirstBackend) : fFactory();
        if (backend == nullptr)
            break;
        backend->SetPopUp(true);
        std::vector<PRect> rects;
        for (const UIMenuRow& row : open.layout.rows)
            rects.push_back(row.rect);
        open.menu->NoteShownRects(std::move(rects));
        auto window = std::make_unique<LevelWindow>(std::move(backend), open.menu, open.layout);
        window->SetAlwaysOnTop(true);
        window->SetVisibleHeight(open.visibleHeight);
        fKit->AddWindow(window.get());
        if (window->Show(open.x, open.y, open.layout.width, open.visibleHeight) != kOK) {
            Retire(std::move(window));
            fState->Dismiss(); // a menu that cannot be shown cannot be chosen from
            break;
        }
        window->SetHovered(open.hovered, open.scroll);
        fWindows.push_back(std::move(window));
    }
    // Also runs after an early break, where `level` is the first level without a window.
    while (fWindows.size() > level) {
        Retire(std::move(fWindows.back()));
        fWindows.pop_back();
    }
}

// Called after a change that leaves the menu open. The windows are brought in line first, which
// may itself end the menu when one cannot be shown; after that come the input grab, the drawing,
// the observer and the next tick.
void UIMenuTracker::AfterChange()
{
    SyncWindows();
    if (fState->IsFinished()) {
        Finish(true);
        return;
    }
    // The grab needs the first window on the screen, so it is tried here and not in Open. If it
    // fails, the next change tries again.
    if (!fGrabbed && !fWindows.empty())
        fGrabbed = fWindows.front()->Backend()->GrabInput();
    for (std::unique_ptr<LevelWindow>& window : fWindows)
        window->DrawIfDirty();
    if (fObserver)
        fObserver(*fState);
    ScheduleTick();
}

void UIMenuTracker::Finish(bool tell)
{
    if (!IsOpen())
        return;
    const int32 result = fState->IsFinished() ? fState->Result() : 0;
    KitWindow* owner = fOwner;
    // Taken out before the state is cleared and called as the last step, so the callback finds a
    // closed tracker and may open another menu from it.
    Choice chosen = std::move(fChosen);
    fChosen = nullptr;
    // The observer gets the finished state now, as the next lines throw it away.
    if (fObserver)
        fObserver(*fState);
    // The windows are retired before fMenus goes, because their draw callbacks read the copied
    // menus.
    while (!fWindows.empty()) {
        Retire(std::move(fWindows.back()));
        fWindows.pop_back();
    }
    fState.reset();
    fMenus.reset();
    fFirstBackend.reset();
    fSource = nullptr;
    fOwner = nullptr;
    fGrabbed = false;
    // Deletes the retired windows from a scheduled call, outside the present dispatch. The depth
    // is tested again when the call runs; if a dispatch is going on then, they wait for the next
    // Open or the destructor.
    if (fLater && !fRetired.empty()) {
        fLater(0, [self = fSelf] {
            if (UIMenuTracker* tracker = *self; tracker != nullptr && tracker->fFilterDepth == 0)
                tracker->DeleteRetired();
        });
    }
    if (owner != nullptr && fFilterDepth > 0)
        TellPointerLeft(owner); // in the kit's dispatch, where the owner's events come
    if (tell && chosen)
        chosen(result);
    // `chosen` goes here, and with it whatever it held (a pop-up the showing owned).
}

// The menu took the owner's pointer while it was open, its leave event too: where the
// pointer is outside the owner as the menu closes, the owner hears now that it left (no move
// will come to end its hover), as the window hears a leave of its own.
void UIMenuTracker::TellPointerLeft(KitWindow* owner)
{
    float x = 0, y = 0;
    int32 buttons = 0;
    // Without a native window or an answer about the pointer nothing is sent, since it is unknown
    // whether the pointer left.
    if (!owner->HasNativeWindow() ||
        !owner->Backend()->QueryPointer(&x, &y, nullptr, nullptr, &buttons))
        return;
    // The width and height themselves lie outside, so in a window 300 wide x = 299 is still inside
    // and x = 300 is not.
    if (x >= 0 && y >= 0 && x < float(owner->Width()) && y < float(owner->Height()))
        return;
    WindowEvent left;
    left.type = WindowEvent::Type::kPointerExited;
    left.x = x;
    left.y = y;
    owner->HandleEvent(left);
}

void UIMenuTracker::Retire(std::unique_ptr<LevelWindow> window)
{
    if (window == nullptr)
        return;
    // The window leaves the kit and the screen at once, while the object lives on in fRetired
    // until DeleteRetired runs.
    fKit->RemoveWindow(window.get());
    window->CloseNativeWindow(); // the grab goes with the first level's window
    // It may still finish the dispatch it is in, which draws a pending frame: the menu it
    // would paint goes before the window does.
    window->ClearDrawCallbacks();
    fRetired.push_back(std::move(window));
}

void UIMenuTracker::DeleteRetired()
{
    // The list is emptied before any window is destroyed, so a destructor that led back here would
    // find nothing to delete twice.
    std::vector<std::unique_ptr<LevelWindow>> retired = std::move(fRetired);
    fRetired.clear();
    // `retired` goes here: each window's backend, and its connection, with it.
}

void UIMenuTracker::ScheduleTick()
{
    // One tick at most is waiting at a time, however many changes come in between. Without a
    // scheduler the bands do not scroll by themselves.
    if (fTickPending || !fLater || !IsOpen())
        return;
    fTickPending = true;
    fLater(kScrollTickMicroseconds, [self = fSelf] {
        if (UIMenuTracker* tracker = *self)
            tracker->Tick();
    });
}

// The pointer resting on a scroll band scrolls its level a step a tick; a tick that finds
// nothing to scroll schedules no other, so a still menu costs nothing.
void UIMenuTracker::Tick()
{
    // Cleared first, because AfterChange schedules the next tick and would otherwise find this one
    // still pending.
    fTickPending = false;
    if (!IsOpen() || !fState->Tick())
        return;
    AfterChange();
}

// ---- registration ----

namespace {

// The tracker of the kit a platform window is served by, and the window's kit window; null
// for windows without a kit or a native window (they show no menu).
UIMenuTracker* TrackerOf(UIWindowBase* window, UIApplicationKit** kit, KitWindow** owner)
{
    // The out parameters are set just when both the kit and a native window exist, so callers read
    // them only after getting a tracker back.
    auto* platformWindow = dynamic_cast<UIPlatformWindow*>(window);
    if (platformWindow == nullptr || platformWindow->ApplicationKit() == nullptr)
        return nullptr;
    UIApplicationWindow* kitWindow = platformWindow->KitWindow();
    if (kitWindow == nullptr || !kitWindow->HasNativeWindow())
        return nullptr;
    *kit = platformWindow->ApplicationKit();
    *owner = kitWindow;
    return UIMenuTracker::ForKit(&(*kit)->Kit());
}

} // namespace

void RegisterPopUpMenuTracker(UIMenuTracker::BackendFactory factory,
                              std::function<void(const UIMenuTrackingState& state)> observer)
{
    UIPopUpMenuService service;
    // The tracker belongs to the kit and is shared by its windows, so its factory, observer,
    // scheduler and stop condition are set again for each showing.
    service.track = [factory = std::move(factory), observer = std::move(observer)](
                        const UINativeMenu& menu, PPoint point, UIWindowBase* window,
                        UIPopUpMenuChoice chosen) {
        UIApplicationKit* kit = nullptr;
        KitWindow* owner = nullptr;
        UIMenuTracker* tracker = TrackerOf(window, &kit, &owner);
        // A window that cannot show a menu still gets its answer, 0 for no choice, so the caller
        // is not left waiting.
        if (tracker == nullptr) {
            if (chosen)
                chosen(0);
            return;
        }
        UIMenuTracker::BackendFactory make = factory;
        if (!make)
            make = [kit] { return kit->MakeBackend(); };
        tracker->SetFactory(std::move(make));
        tracker->SetObserver(observer);
        PApplication* application = kit->Application();
        // The delay is turned into a point in time by adding it to the present system time.
        // Without an application the call is dropped.
        tracker->SetScheduler([application](int64 delay, std::function<void()> call) {
            if (application != nullptr)
                application->QueueDeferredCall(std::move(call), PSystemTime() + delay);
        });
        tracker->SetStopCondition([window] { return window->IsQuittingWindow(); });
        int32 originX = 0, originY = 0;
        owner->Backend()->ScreenOrigin(&originX, &originY);
        // The point is divided by the scale before the window's origin is added: at a scale of
        // 1.5, x = 150 lies 100 to the right of the origin. A scale that is not positive counts as
        // 1.
        const float scale = window->GetScaleFactor() > 0 ? window->GetScaleFactor() : 1;
        // Open takes the callback over even when it fails, so the choice is shared between that
        // callback and the answer of 0 given below.
        auto answer = std::make_shared<UIPopUpMenuChoice>(std::move(chosen));
        const bool shown =
            tracker->Open(menu, originX + int32(point.x / scale), originY + int32(point.y / scale),
                          owner, [answer](int32 id) {
                              if (*answer)
                                  (*answer)(id);
                          });
        if (!shown && *answer)
            (*answer)(0);
    };
    service.cancel = [](const UINativeMenu* menu, UIWindowBase* window) {
        UIApplicationKit* kit = nullptr;
        KitWindow* owner = nullptr;
        if (UIMenuTracker* tracker = TrackerOf(window, &kit, &owner))
            tracker->Cancel(menu);
    };
    SetPopUpMenuService(std::move(service));
}
