// WidgetsPrivate.h — element flag bits the widgets of this folder read alike. Folder-only.
#pragma once

#include "framework/Types.h"

namespace widgets {

constexpr uint32 kFollowsWidth = 0x1000;  // the frame follows the content's width
constexpr uint32 kFollowsHeight = 0x2000; // ... and height
constexpr uint32 kMinWidthFromContent = 0x40000;
constexpr uint32 kMinHeightFromContent = 0x80000;
constexpr uint32 kMaxWidthFromContent = 0x100000;
constexpr uint32 kMaxHeightFromContent = 0x200000;

} // namespace widgets
