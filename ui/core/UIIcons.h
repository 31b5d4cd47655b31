// UIIcons.h — the interface's icons: SVG templates by four-character key, rendered at any
// size and colour and kept in a process-wide cache, once per (key, size, colour), and across
// processes in the icon cache file.
//
// The templates are the files ui/core/icons/*.svg, compiled into the program by Icons.cmake.
// Each is a 24 x 24 document drawn in `currentColor`; rendering scales it to the requested
// square and paints `currentColor` in the requested colour.
#pragma once

#include "framework/Types.h"

class PBitmap;

// Which values a row passes to its template, and in which order. Only the presence of the
// colour matters to our templates: kinds 1 and 2 render in the templates' own colours.
enum IconArgumentKind : int32 {
    kIconColorHeightWidth = 0,     // R, G, B, height, width
    kIconHeightWidth = 1,          // height, width
    kIconWidthHeight = 2,          // width, height
    kIconWidthHeightColor = 3,     // width, height, R, G, B
    kIconWidthHeightTwoColors = 4, // width, height, R, G, B, R, G, B (fill and stroke)
};

// One row of the icon table: the key ('add!' is 0x61646421), the argument kind and the
// template's file name without ".svg".
struct UIIconRow {
    uint32 key;
    int32 kind;
    const char* templateName;
};

// One embedded template (the table Icons.cmake generates).
struct UIIconTemplate {
    const char* name;
    const char* svg;
};
extern const UIIconTemplate kIconTemplates[];
extern const int32 kIconTemplateCount;

// The 333 rows in table order; three keys occur twice and their first row wins.
int32 CountIconRows();
const UIIconRow* IconRowAt(int32 index);        // null outside the table
const char* FindIconTemplate(const char* name); // the SVG text, null without one

// Icons wider than this get a surface without pixels (as a failed allocation would).
constexpr int32 kMaxIconSize = 2048;
// Size <= 0 means the line height of the default user-interface font. The fonts register
// where that comes from; until they do, the line height of the 12-pixel default font.
constexpr int32 kDefaultIconSize = 21;
using IconLineHeightFunction = float (*)();
void SetIconLineHeightFunction(IconLineHeightFunction function); // null: the default again

// The cached icon of `key` in `color` (ARGB or a colour id, resolved by the colour manager)
// at size x size pixels; null when no row has the key. 'xxxx' is served as 'dbas'. The cache
// owns the surface for the life of the process. Any thread.
PBitmap* GetIconBitmap(uint32 key, uint32 color, int32 size);
int32 CountCachedIcons(); // for tests: the cache's entries

// Renders one template into a new surface of width x height pixels (straight-alpha B, G, R,
// A; transparent outside the shapes), in `argb` for the kinds that pass a colour. Always
// returns a surface, the caller's: without pixels when the text does not parse, a size is
// not positive or above kMaxIconSize, or the buffer cannot be had.
PBitmap* RenderSvgTemplate(const char* svgTemplate, int32 kind, int32 height, int32 width,
                           uint32 argb);

// The icon cache file: icons rendered once are kept as pixels in `folder` (the data folder,
// which the plug-in names at start-up; null or empty: none), read at the first icon that is
// not in memory, so a new process draws the icons an earlier one rendered without rendering.
void SetIconCacheFolder(const char* folder);
// Writes the icon cache file when icons were rendered since it was read or last written, at
// a moment no click waits on (a window going away); never from the audio thread. 0 (written,
// or nothing to write) or -1 (the file as it was).
int32 SaveIconCache();

// For tests. Whether librsvg is loaded in this process; the times loading it was tried; the
// library file name loaded in its place from the next render on (null: librsvg again); the
// process-wide cache emptied as in a new process (the surfaces handed out stay valid).
bool IsIconRendererLoaded();
int32 CountIconRendererLoads();
void SetIconRendererLibrary(const char* name);
void ForgetCachedIcons();
