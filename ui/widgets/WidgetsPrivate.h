// WidgetsPrivate.h — element flag bits the widgets of this folder read alike. Folder-only.
#pragma once

#include "framework/Types.h"
#include "ui/core/UIColorManager.h"

namespace widgets {

constexpr uint32 kFollowsWidth = 0x1000;  // the frame follows the content's width
constexpr uint32 kFollowsHeight = 0x2000; // ... and height
constexpr uint32 kMinWidthFromContent = 0x40000;
constexpr uint32 kMinHeightFromContent = 0x80000;
constexpr uint32 kMaxWidthFromContent = 0x100000;
constexpr uint32 kMaxHeightFromContent = 0x200000;

// A colour field: a literal ARGB value (alpha byte set) is used as it is, a colour id goes
// through the theme, and `fallback` stands in for an id while there is no colour manager.
inline uint32 ColorOf(uint32 value, uint32 fallback)
{
    return (value >> 24) != 0 ? value : UIColorManager::Resolve(value, fallback);
}

} // namespace widgets
