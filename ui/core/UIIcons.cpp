// The icon table, the embedded templates' lookup, the process-wide icon cache, the icon cache
// file and the SVG rendering through librsvg and cairo.
//
// Delicate points. librsvg, cairo, gobject and glib are loaded at run time, at the first icon
// that must be rendered, never with the plug-in: an open whose icons all come from the icon
// cache file never maps them. Without them every icon is a surface of its size without pixels.
// Cairo renders premultiplied ARGB, our surfaces hold straight alpha, so every pixel is
// divided back out. The surface is always allocated at the size asked for and the document is
// fitted into exactly that viewport, so no template, however its own size reads, can make a
// surface whose buffer is smaller than its width and height say. The cache is shared by the
// drawing threads of every window: lookups and insertions hold its lock, and a miss reads the
// file or renders under that lock too, so each (key, size, colour) is made once. The file is
// read at the first miss and written by SaveIconCache, outside the lock; saves take their
// turns, so the file always ends with the last image taken.
#include "ui/core/UIIcons.h"

#include "platform/os/Files.h"
#include "platform/os/ReplacingFile.h"
#include "platform/os/SharedLibrary.h"
#include "ui/core/PBitmap.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UIIconsFile.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// Keys in table order: the rows of kind 0, then kind 3, then kind 4. 'volu', 'volo' and
// 'circ' come twice; lookups take the first.
constexpr UIIconRow kIconRows[] = {
    {'add!', 0, "add"},
    {'clea', 0, "clear"},
    {'penc', 0, "pencil"},
    {'arrw', 0, "pointer"},
    {'dbas', 0, "database"},
    {'hear', 0, "heart"},
    {'coll', 0, "collapse"},
    {'expa', 0, "expand"},
    {'powr', 0, "power"},
    {'remo', 0, "remove"},
    {'rem!', 0, "remove-circle"},
    {'clos', 0, "close"},
    {'zomo', 0, "zoom-out"},
    {'zoom', 0, "zoom-in"},
    {'clsC', 0, "close-circle-filled"},
    {'clsO', 0, "close-circle"},
    {'lokF', 0, "lock-filled"},
    {'play', 0, "play"},
    {'plaF', 0, "play-circle-filled"},
    {'plaO', 0, "play-circle"},
    {'knob', 0, "knob"},
    {'pow2', 0, "power-circle"},
    {'slid', 0, "slider"},
    {'sliq', 0, "faders"},
    {'mini', 0, "minimize"},
    {'maxi', 0, "maximize"},
    {'gear', 0, "gear"},
    {'pia3', 0, "piano-vertical"},
    {'pia2', 0, "piano-small"},
    {'kno2', 0, "knob-filled"},
    {'lock', 0, "lock"},
    {'phi_', 3, "phi"},
    {'pian', 3, "piano"},
    {'pibw', 3, "piano-black-keys"},
    {'piaw', 3, "piano-white-keys"},
    {'equa', 3, "equals"},
    {'plus', 3, "plus"},
    {'unlo', 3, "unlock"},
    {'flsh', 3, "flash"},
    {'volu', 3, "volume"},
    {'volo', 3, "volume-off"},
    {'hist', 3, "history"},
    {'fold', 3, "folder"},
    {'dele', 3, "delete"},
    {'del!', 3, "delete-all"},
    {'volm', 3, "volume-low"},
    {'volo', 3, "volume-off"},
    {'volu', 3, "volume"},
    {'impo', 3, "import"},
    {'expo', 3, "export"},
    {'timl', 3, "timeline"},
    {'metr', 3, "metronome"},
    {'save', 3, "save"},
    {'star', 3, "star"},
    {'clou', 3, "cloud"},
    {'clup', 3, "cloud-upload"},
    {'cldn', 3, "cloud-download"},
    {'warn', 3, "warning"},
    {'chck', 3, "check"},
    {'pick', 3, "eyedropper"},
    {'down', 3, "chevron-down"},
    {'up!!', 3, "chevron-up"},
    {'left', 3, "chevron-left"},
    {'righ', 3, "chevron-right"},
    {'info', 3, "info"},
    {'dice', 3, "dice"},
    {'fil0', 3, "badge-0-filled"},
    {'fil1', 3, "badge-1-filled"},
    {'fil2', 3, "badge-2-filled"},
    {'fil3', 3, "badge-3-filled"},
    {'fil4', 3, "badge-4-filled"},
    {'fil5', 3, "badge-5-filled"},
    {'fil6', 3, "badge-6-filled"},
    {'fil7', 3, "badge-7-filled"},
    {'fil8', 3, "badge-8-filled"},
    {'fil9', 3, "badge-9-filled"},
    {'out0', 3, "badge-0"},
    {'out1', 3, "badge-1"},
    {'out2', 3, "badge-2"},
    {'out3', 3, "badge-3"},
    {'out4', 3, "badge-4"},
    {'out5', 3, "badge-5"},
    {'out6', 3, "badge-6"},
    {'out7', 3, "badge-7"},
    {'out8', 3, "badge-8"},
    {'out9', 3, "badge-9"},
    {'menu', 3, "menu"},
    {'circ', 3, "disc"},
    {'lst<', 3, "triangle-left"},
    {'lst>', 3, "triangle-right"},
    {'ls^v', 3, "triangles-up-down"},
    {'lsv^', 3, "triangles-down-up"},
    {'subd', 3, "subdivide"},
    {'lst^', 3, "triangle-up"},
    {'lstv', 3, "triangle-down"},
    {'refr', 3, "refresh"},
    {'morv', 3, "more-vertical"},
    {'morh', 3, "more-horizontal"},
    {'arr>', 3, "arrow-right"},
    {'arr<', 3, "arrow-left"},
    {'arr^', 3, "arrow-up"},
    {'arrv', 3, "arrow-down"},
    {'wren', 3, "wrench"},
    {'link', 3, "link"},
    {'ref2', 3, "cycle"},
    {'scri', 3, "script"},
    {'magn', 3, "magnet"},
    {'pale', 3, "palette"},
    {'keyb', 3, "keyboard"},
    {'mous', 3, "mouse"},
    {'eye_', 3, "eye"},
    {'grid', 3, "grid"},
    {'artb', 3, "artboard"},
    {'arlr', 3, "swap-horizontal"},
    {'redo', 3, "redo"},
    {'undo', 3, "undo"},
    {'lnk2', 3, "link-broken"},
    {'clon', 3, "clone"},
    {'cln2', 3, "clone-stack"},
    {'add+', 3, "add-bold"},
    {'caes', 3, "caesura"},
    {'QNre', 3, "quarter-rest"},
    {'mirH', 3, "mirror-horizontal"},
    {'mirV', 3, "mirror-vertical"},
    {'mrHB', 3, "mirror-horizontal-filled"},
    {'mrVB', 3, "mirror-vertical-filled"},
    {'PLAY', 3, "transport-play"},
    {'STOP', 3, "transport-stop"},
    {'RECO', 3, "transport-record"},
    {'REPE', 3, "transport-repeat"},
    {'REP1', 3, "transport-repeat-one"},
    {'SECT', 3, "transport-section"},
    {'FORW', 3, "transport-next"},
    {'BACK', 3, "transport-previous"},
    {'FFRW', 3, "transport-fast-forward"},
    {'FBCK', 3, "transport-rewind"},
    {'SFRW', 3, "transport-step-forward"},
    {'SBCK', 3, "transport-step-back"},
    {'  +1', 3, "plus-one"},
    {'mend', 3, "bandage"},
    {'musi', 3, "music"},
    {'filA', 3, "badge-a-filled"},
    {'filB', 3, "badge-b-filled"},
    {'filC', 3, "badge-c-filled"},
    {'filD', 3, "badge-d-filled"},
    {'filE', 3, "badge-e-filled"},
    {'filF', 3, "badge-f-filled"},
    {'filG', 3, "badge-g-filled"},
    {'filH', 3, "badge-h-filled"},
    {'outA', 3, "badge-a"},
    {'outB', 3, "badge-b"},
    {'outC', 3, "badge-c"},
    {'outD', 3, "badge-d"},
    {'outE', 3, "badge-e"},
    {'outF', 3, "badge-f"},
    {'outG', 3, "badge-g"},
    {'outH', 3, "badge-h"},
    {'ch?F', 3, "checkbox-mixed-filled"},
    {'ch1F', 3, "checkbox-checked-filled"},
    {'ch1O', 3, "checkbox-checked"},
    {'ch0F', 3, "checkbox-filled"},
    {'ch0O', 3, "checkbox"},
    {'radO', 3, "radio"},
    {'radi', 3, "radio-on"},
    {'lst1', 3, "list-lines"},
    {'lst2', 3, "list-bullets"},
    {'lst3', 3, "list-boxes"},
    {'bulb', 3, "bulb"},
    {'blb2', 3, "bulb-lit"},
    {'copy', 3, "copy"},
    {'PLUS', 3, "plus-large"},
    {'CLOS', 3, "close-large"},
    {'rest', 3, "half-rest"},
    {'(+)o', 3, "plus-circle"},
    {'(+)f', 3, "plus-circle-filled"},
    {'[+]o', 3, "plus-square"},
    {'[+]f', 3, "plus-square-filled"},
    {'|||m', 3, "bars-level"},
    {'|||s', 3, "bars-rising"},
    {'|||p', 3, "bars-peak"},
    {'|||n', 3, "bars-falling"},
    {'file', 3, "file"},
    {'filO', 3, "file-open"},
    {'flmu', 3, "file-music"},
    {'flmO', 3, "file-music-open"},
    {'fexp', 3, "file-export"},
    {'fexO', 3, "file-export-out"},
    {'ecan', 3, "easel"},
    {'canv', 3, "canvas"},
    {'curv', 3, "curve"},
    {'chrt', 3, "chart"},
    {'rise', 3, "rising"},
    {'decl', 3, "declining"},
    {'micr', 3, "microphone"},
    {'insp', 3, "inspect"},
    {'mech', 3, "gears"},
    {'filt', 3, "funnel"},
    {'sear', 3, "search"},
    {'stru', 3, "strum"},
    {'mute', 3, "mute"},
    {'note', 3, "note"},
    {'noto', 3, "note-open"},
    {'folO', 3, "folder-open"},
    {'trac', 3, "track"},
    {'phra', 3, "phrase"},
    {'lght', 3, "sun"},
    {'PLYT', 3, "play-pause"},
    {'LAYO', 3, "layout"},
    {'IIII', 3, "four-bars"},
    {'CDEF', 3, "note-letters"},
    {'flat', 3, "flat"},
    {'shar', 3, "sharp"},
    {'dba+', 3, "database-add"},
    {'Appl', 3, "apply"},
    {'stro', 3, "accent-strong"},
    {'medi', 3, "accent-medium"},
    {'weak', 3, "accent-weak"},
    {'XHis', 3, "history-clear"},
    {'chrd', 3, "chord"},
    {'plug', 3, "plug"},
    {'plu2', 3, "puzzle"},
    {'mut2', 3, "mute-box"},
    {'solo', 3, "solo-box"},
    {'voic', 3, "voicing"},
    {'piaN', 3, "piano-notes"},
    {'syna', 3, "synth"},
    {'cof5', 3, "circle-of-fifths"},
    {'foru', 3, "forum"},
    {'mail', 3, "mail"},
    {'book', 3, "book"},
    {'upda', 3, "update"},
    {'peop', 3, "people"},
    {'shop', 3, "cart"},
    {'DL!!', 3, "download"},
    {'ligR', 3, "led-ring"},
    {'ligS', 3, "led-solid"},
    {'ligP', 3, "led-pulse"},
    {'li!!', 3, "led-alert"},
    {'lig!', 3, "led-warning"},
    {'AliH', 3, "align-center-horizontal"},
    {'AlVR', 3, "align-right"},
    {'AliV', 3, "align-center-vertical"},
    {'grd2', 3, "grid-2"},
    {'snap', 3, "snap"},
    {'widt', 3, "width"},
    {'wid2', 3, "width-narrow"},
    {'size', 3, "size"},
    {'rang', 3, "range"},
    {'velo', 3, "velocity"},
    {'quan', 3, "quantize"},
    {'dba<', 3, "database-import"},
    {'dbav', 3, "database-down"},
    {'eras', 3, "eraser"},
    {'past', 3, "paste"},
    {'selA', 3, "select-all"},
    {'ghst', 3, "ghost-filled"},
    {'ghso', 3, "ghost"},
    {'ear!', 3, "ear"},
    {'notM', 3, "note-move"},
    {'DAWM', 3, "daw-window"},
    {'stmp', 3, "stamp"},
    {'xfrr', 3, "transfer"},
    {'op_*', 3, "operator-multiply"},
    {'op_+', 3, "operator-add"},
    {'op_-', 3, "operator-subtract"},
    {'op_x', 3, "operator-times"},
    {'op_0', 3, "operator-none"},
    {'AI!!', 3, "sparkles"},
    {'send', 3, "send"},
    {'chat', 3, "chat"},
    {'heaL', 3, "pulse"},
    {'head', 3, "headphones"},
    {'wait', 3, "hourglass"},
    {'drag', 3, "drag"},
    {'cht?', 3, "chat-question"},
    {'cht.', 3, "chat-dots"},
    {'AI!2', 3, "chip"},
    {'set!', 3, "tune"},
    {'grap', 3, "graph"},
    {'rule', 3, "ruler"},
    {'rul+', 3, "ruler-add"},
    {'font', 3, "font"},
    {'2dot', 3, "two-dots-note"},
    {'1dot', 3, "dot-note"},
    {'2DOT', 3, "two-dots"},
    {'1DOT', 3, "one-dot"},
    {'GRID', 3, "grid-fine"},
    {'rsta', 3, "restart"},
    {'song', 3, "song"},
    {'chdB', 3, "chord-box"},
    {'Gchd', 3, "guitar-chord"},
    {'Gele', 3, "guitar-electric"},
    {'Gaco', 3, "guitar-acoustic"},
    {'GchO', 3, "guitar-chord-open"},
    {'GchX', 3, "guitar-chord-muted"},
    {'cirO', 3, "ring"},
    {'circ', 3, "disc"},
    {'+   ', 3, "plus-thin"},
    {'-   ', 3, "minus-thin"},
    {'drum', 3, "drum"},
    {'glue', 3, "glue"},
    {'help', 3, "help"},
    {'hlpb', 3, "help-bubble"},
    {'hamm', 3, "hammer"},
    {'brus', 3, "brush"},
    {'sped', 3, "speedometer"},
    {'arLR', 3, "arrows-left-right"},
    {'arUD', 3, "arrows-up-down"},
    {'Abox', 3, "box-a-filled"},
    {'Bbox', 3, "box-b-filled"},
    {'Cbox', 3, "box-c-filled"},
    {'Dbox', 3, "box-d-filled"},
    {'Ebox', 3, "box-e-filled"},
    {'Aout', 3, "box-a"},
    {'Bout', 3, "box-b"},
    {'Cout', 3, "box-c"},
    {'Dout', 3, "box-d"},
    {'Eout', 3, "box-e"},
    {'Neur', 3, "neural"},
    {'Velo', 3, "velocity-bars"},
    {'MIDI', 3, "midi"},
    {'2all', 3, "apply-all"},
    {'mutA', 3, "mute-all"},
    {'prc1', 3, "drumsticks"},
    {'prc2', 3, "cymbal"},
    {'prc3', 3, "shaker"},
    {'wave', 3, "wave"},
    {'flau', 3, "flute"},
    {'tube', 3, "tube"},
    {'sele', 3, "select"},
    {'focu', 3, "focus"},
    {'live', 4, "live"},
    {'tonn', 4, "tonnetz"},
};
static_assert(sizeof(kIconRows) / sizeof(kIconRows[0]) == 333);

constexpr uint32 kMissingKey = 'xxxx';
constexpr uint32 kMissingKeyStandIn = 'dbas';

std::atomic<IconLineHeightFunction> sLineHeightFunction{nullptr};

constexpr const char* kRsvgLibrary = "librsvg-2.so.2";

// The functions the rendering calls, looked up in the libraries loaded at run time; only
// their declarations come from the headers.
struct SvgLibrary {
    decltype(&::rsvg_handle_new_from_data) newFromData = nullptr;
    decltype(&::rsvg_handle_render_document) renderDocument = nullptr;
    decltype(&::g_object_unref) objectUnref = nullptr;
    decltype(&::g_error_free) errorFree = nullptr;
    decltype(&::cairo_image_surface_create) imageSurfaceCreate = nullptr;
    decltype(&::cairo_surface_status) surfaceStatus = nullptr;
    decltype(&::cairo_surface_destroy) surfaceDestroy = nullptr;
    decltype(&::cairo_surface_flush) surfaceFlush = nullptr;
    decltype(&::cairo_image_surface_get_data) imageSurfaceGetData = nullptr;
    decltype(&::cairo_image_surface_get_stride) imageSurfaceGetStride = nullptr;
    decltype(&::cairo_create) create = nullptr;
    decltype(&::cairo_destroy) destroy = nullptr;
    std::string identity; // RendererIdentity of the libraries
    bool loaded = false;
};

// What tells the libraries that decide the pixels from others: each one's file, size and time,
// a line each.
std::string RendererIdentity(std::initializer_list<void*> libraries)
{
    std::string identity;
    for (void* library : libraries) {
        const std::string path = os::SharedLibraryPath(library);
        os::PathInfo info;
        if (!path.empty() && os::StatPath(path.c_str(), &info))
            identity += path + '\t' + std::to_string(info.size) + '\t' +
                        std::to_string(info.modifiedTime) + '\n';
    }
    return identity;
}

// Whether every library an identity names is still the file it was.
bool IsCurrentRenderer(const std::string& identity)
{
    if (identity.empty())
        return false;
    size_t start = 0;
    while (start < identity.size()) {
        const size_t end = identity.find('\n', start);
        if (end == std::string::npos)
            return false;
        const std::string line = identity.substr(start, end - start);
        start = end + 1;
        const size_t first = line.find('\t');
        const size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        if (second == std::string::npos)
            return false;
        os::PathInfo info;
        if (!os::StatPath(line.substr(0, first).c_str(), &info) ||
            std::to_string(info.size) != line.substr(first + 1, second - first - 1) ||
            std::to_string(info.modifiedTime) != line.substr(second + 1))
            return false;
    }
    return true;
}

bool LoadSvgLibrary(const char* rsvgName, SvgLibrary& svg)
{
    using os::LookUpFunction;
    void* rsvg = os::OpenSharedLibrary({rsvgName});
    void* cairo = os::OpenSharedLibrary({"libcairo.so.2"});
    void* gobject = os::OpenSharedLibrary({"libgobject-2.0.so.0"});
    void* glib = os::OpenSharedLibrary({"libglib-2.0.so.0"});
    svg.identity = RendererIdentity({rsvg, cairo, os::OpenSharedLibrary({"libpixman-1.so.0"})});
    return LookUpFunction(rsvg, "rsvg_handle_new_from_data", svg.newFromData) &&
           LookUpFunction(rsvg, "rsvg_handle_render_document", svg.renderDocument) &&
           LookUpFunction(gobject, "g_object_unref", svg.objectUnref) &&
           LookUpFunction(glib, "g_error_free", svg.errorFree) &&
           LookUpFunction(cairo, "cairo_image_surface_create", svg.imageSurfaceCreate) &&
           LookUpFunction(cairo, "cairo_surface_status", svg.surfaceStatus) &&
           LookUpFunction(cairo, "cairo_surface_destroy", svg.surfaceDestroy) &&
           LookUpFunction(cairo, "cairo_surface_flush", svg.surfaceFlush) &&
           LookUpFunction(cairo, "cairo_image_surface_get_data", svg.imageSurfaceGetData) &&
           LookUpFunction(cairo, "cairo_image_surface_get_stride", svg.imageSurfaceGetStride) &&
           LookUpFunction(cairo, "cairo_create", svg.create) &&
           LookUpFunction(cairo, "cairo_destroy", svg.destroy);
}

// The libraries, loaded at the first render that needs them (again after the name changes).
struct SvgLoader {
    std::mutex lock;
    std::string rsvgName; // empty: kRsvgLibrary
    bool tried = false;
    int32 attempts = 0;
    SvgLibrary library;
};

SvgLoader& Loader()
{
    static SvgLoader loader;
    return loader;
}

// A copy of the functions, loading them first when no render has yet; `loaded` false
// without them.
SvgLibrary SvgFunctions()
{
    SvgLoader& loader = Loader();
    std::lock_guard guard(loader.lock);
    if (!loader.tried) {
        loader.tried = true;
        ++loader.attempts;
        SvgLibrary library;
        const char* name = loader.rsvgName.empty() ? kRsvgLibrary : loader.rsvgName.c_str();
        library.loaded = LoadSvgLibrary(name, library);
        if (!library.loaded)
            std::fprintf(stderr, "Kestrova: %s could not be loaded; icons are not drawn.\n", name);
        loader.library = library;
    }
    return loader.library;
}

// Key to its first row, template name to its text; built once.
struct IconLookup {
    std::unordered_map<uint32, const UIIconRow*> rows;
    std::unordered_map<std::string_view, const char*> templates;
};

const IconLookup& Lookup()
{
    static const IconLookup lookup = [] {
        IconLookup built;
        for (const UIIconRow& row : kIconRows)
            built.rows.emplace(row.key, &row);
        for (int32 index = 0; index < kIconTemplateCount; ++index)
            built.templates.emplace(kIconTemplates[index].name, kIconTemplates[index].svg);
        return built;
    }();
    return lookup;
}

struct CacheKey {
    uint32 key;
    int32 size;
    uint32 argb;
    bool operator==(const CacheKey& other) const
    {
        return key == other.key && size == other.size && argb == other.argb;
    }
};

struct CacheKeyHash {
    size_t operator()(const CacheKey& k) const
    {
        return std::hash<uint64>()(uint64(k.key) << 32 ^ uint64(uint32(k.size)) << 20 ^ k.argb);
    }
};

struct IconCache {
    // Held by a save from its snapshot through its write, before `lock`: two saves at once
    // write in the order they took their images, so an older image never replaces a newer
    // one that already holds icons rendered since.
    std::mutex saveLock;
    std::mutex lock;
    std::unordered_map<CacheKey, PBitmap*, CacheKeyHash> icons; // borrowed from `surfaces`
    std::vector<std::unique_ptr<PBitmap>> surfaces;             // owns every cached icon
    std::string folder; // of the icon cache file; empty: none
    bool fileRead = false;
    IconRasterFile file;
};

IconCache& Cache()
{
    static IconCache cache;
    return cache;
}

bool KindTakesColor(int32 kind)
{
    return kind == kIconColorHeightWidth || kind == kIconWidthHeightColor ||
           kind == kIconWidthHeightTwoColors;
}

// The template with its colour placeholder replaced by "#RRGGBB" (the alpha is not used).
std::string FillTemplate(const char* svgTemplate, int32 kind, uint32 argb)
{
    std::string text(svgTemplate);
    if (!KindTakesColor(kind))
        return text;
    char color[8];
    std::snprintf(color, sizeof(color), "#%02X%02X%02X", unsigned((argb >> 16) & 0xFF),
                  unsigned((argb >> 8) & 0xFF), unsigned(argb & 0xFF));
    static constexpr std::string_view kPlaceholder = "currentColor";
    for (size_t at = text.find(kPlaceholder); at != std::string::npos;
         at = text.find(kPlaceholder, at + 7))
        text.replace(at, kPlaceholder.size(), color);
    return text;
}

// A surface of the asked size that has no pixels: it draws nothing.
std::unique_ptr<PBitmap> EmptySurface(int32 width, int32 height)
{
    auto surface = std::make_unique<PBitmap>();
    surface->width = width > 0 ? width : 0;
    surface->height = height > 0 ? height : 0;
    surface->clip.Set(0, 0, float(surface->width), float(surface->height));
    return surface;
}

// Cairo's premultiplied ARGB32 (native-endian words) into the surface's straight B, G, R, A.
void CopyUnpremultiplied(const uint8* source, int32 sourceStride, PBitmap& surface)
{
    for (int32 row = 0; row < surface.height; ++row) {
        const uint8* in = source + size_t(row) * size_t(sourceStride);
        uint8* out = surface.pixels + size_t(row) * size_t(surface.width) * 4;
        for (int32 column = 0; column < surface.width; ++column, in += 4, out += 4) {
            uint32 word;
            std::memcpy(&word, in, 4);
            const uint32 alpha = word >> 24;
            uint32 straight = 0;
            if (alpha != 0) {
                const auto unpremultiply = [alpha](uint32 channel) {
                    const uint32 value = (channel * 255 + alpha / 2) / alpha;
                    return value > 255 ? 255u : value;
                };
                straight = alpha << 24 | unpremultiply((word >> 16) & 0xFF) << 16 |
                           unpremultiply((word >> 8) & 0xFF) << 8 | unpremultiply(word & 0xFF);
            }
            out[0] = uint8(straight);
            out[1] = uint8(straight >> 8);
            out[2] = uint8(straight >> 16);
            out[3] = uint8(straight >> 24);
        }
    }
}

// Renders a filled template into a new surface of a size inside the bounds.
std::unique_ptr<PBitmap> RenderFilledTemplate(const std::string& text, int32 width, int32 height)
{
    const SvgLibrary svg = SvgFunctions();
    if (!svg.loaded)
        return EmptySurface(width, height);
    GError* error = nullptr;
    RsvgHandle* handle =
        svg.newFromData(reinterpret_cast<const guint8*>(text.data()), gsize(text.size()), &error);
    if (handle == nullptr) {
        if (error != nullptr)
            svg.errorFree(error);
        std::fputs("Could not open SVG image.\n", stdout);
        return EmptySurface(width, height);
    }
    const auto unref = svg.objectUnref;
    const auto handleGuard = [unref](RsvgHandle* h) { unref(h); };
    const std::unique_ptr<RsvgHandle, decltype(handleGuard)> handleOwner(handle, handleGuard);

    cairo_surface_t* canvas = svg.imageSurfaceCreate(CAIRO_FORMAT_ARGB32, width, height);
    const std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> canvasGuard(
        canvas, svg.surfaceDestroy);
    if (svg.surfaceStatus(canvas) != CAIRO_STATUS_SUCCESS) {
        std::fputs("Could not init rasterizer.\n", stdout);
        return EmptySurface(width, height);
    }
    auto surface = std::make_unique<PBitmap>(PRect{0, 0, float(width), float(height)});
    if (surface->pixels == nullptr || surface->width != width || surface->height != height) {
        std::fputs("Could not alloc image buffer.\n", stdout);
        return EmptySurface(width, height);
    }

    cairo_t* context = svg.create(canvas);
    const RsvgRectangle viewport{0, 0, double(width), double(height)};
    const gboolean rendered = svg.renderDocument(handle, context, &viewport, &error);
    svg.destroy(context);
    if (error != nullptr)
        svg.errorFree(error);
    if (!rendered) {
        std::fputs("Could not open SVG image.\n", stdout);
        return EmptySurface(width, height);
    }
    svg.surfaceFlush(canvas);
    CopyUnpremultiplied(svg.imageSurfaceGetData(canvas), svg.imageSurfaceGetStride(canvas),
                        *surface);
    return surface;
}

// The identity of the libraries loaded for rendering; empty when none are (nothing is loaded
// for asking).
std::string LoadedRendererIdentity()
{
    SvgLoader& loader = Loader();
    std::lock_guard guard(loader.lock);
    return loader.tried && loader.library.loaded ? loader.library.identity : std::string();
}

std::string CacheFilePath(const std::string& folder)
{
    return folder + "/" + IconRasterFile::kFileName;
}

// Reads the icon cache file of the cache's folder, once; a file that cannot be read whole
// leaves no entries, and the next write replaces it. Under the cache's lock.
void ReadCacheFile(IconCache& cache)
{
    if (cache.fileRead || cache.folder.empty())
        return;
    cache.fileRead = true;
    if (cache.file.Count() > 0) {
        cache.file.MarkChanged(); // icons made before the folder was known replace its file
        return;
    }
    const std::string path = CacheFilePath(cache.folder);
    const int32 file =
        os::OpenFile(path.c_str(), os::FileAccess::kRead, os::FileDisposition::kOpenExisting);
    if (file == os::kNoFile)
        return;
    const int64 size = os::FileSize(file);
    std::vector<uint8> bytes;
    if (size > 0 && uint64(size) <= IconRasterFile::kMaxBytes) {
        bytes.resize(size_t(size));
        if (os::ReadFile(file, bytes.data(), int32(size)) != int32(size))
            bytes.clear();
    }
    os::CloseFile(file);
    // Pixels of another librsvg or cairo may differ from theirs: rendered again.
    if (!cache.file.Read(bytes.data(), bytes.size()) || !IsCurrentRenderer(cache.file.Renderer())) {
        cache.file.Clear();
        std::fprintf(stderr, "Kestrova: ignoring the icon cache file %s\n", path.c_str());
    }
}

// The icon of a template at size x size: from the icon cache file when it has the icon, else
// rendered (and kept for the file). Under the cache's lock.
std::unique_ptr<PBitmap> MakeIcon(IconCache& cache, const char* svg, int32 kind, int32 size,
                                  uint32 argb)
{
    if (size > kMaxIconSize)
        return EmptySurface(size, size);
    const std::string text = FillTemplate(svg, kind, argb);
    const IconRasterKey key{kind, size, size, text};
    ReadCacheFile(cache);
    if (const std::vector<uint8>* pixels = cache.file.Find(key)) {
        auto surface = std::make_unique<PBitmap>(PRect{0, 0, float(size), float(size)});
        if (surface->pixels != nullptr && surface->width == size && surface->height == size) {
            std::memcpy(surface->pixels, pixels->data(), pixels->size());
            return surface;
        }
    }
    std::unique_ptr<PBitmap> surface = RenderFilledTemplate(text, size, size);
    if (surface->pixels != nullptr)
        cache.file.Add(key, surface->pixels);
    return surface;
}

} // namespace

int32 CountIconRows()
{
    return int32(sizeof(kIconRows) / sizeof(kIconRows[0]));
}

const UIIconRow* IconRowAt(int32 index)
{
    return index >= 0 && index < CountIconRows() ? &kIconRows[index] : nullptr;
}

const char* FindIconTemplate(const char* name)
{
    if (name == nullptr)
        return nullptr;
    const auto& templates = Lookup().templates;
    const auto found = templates.find(name);
    return found != templates.end() ? found->second : nullptr;
}

void SetIconLineHeightFunction(IconLineHeightFunction function)
{
    sLineHeightFunction.store(function);
}

PBitmap* RenderSvgTemplate(const char* svgTemplate, int32 kind, int32 height, int32 width,
                           uint32 argb)
{
    if (svgTemplate == nullptr || width <= 0 || height <= 0 || width > kMaxIconSize ||
        height > kMaxIconSize)
        return EmptySurface(width, height).release(); // the caller's
    return RenderFilledTemplate(FillTemplate(svgTemplate, kind, argb), width, height).release();
}

PBitmap* GetIconBitmap(uint32 key, uint32 color, int32 size)
{
    if (size <= 0) {
        const IconLineHeightFunction lineHeight = sLineHeightFunction.load();
        const float height = lineHeight != nullptr ? lineHeight() : float(kDefaultIconSize);
        size = height >= 1 && height <= float(kMaxIconSize) ? int32(height) : kDefaultIconSize;
    }
    const uint32 argb = UIColorManager::Resolve(color, color);
    if (key == kMissingKey)
        key = kMissingKeyStandIn;

    const auto& rows = Lookup().rows;
    const auto row = rows.find(key);
    if (row == rows.end())
        return nullptr;

    IconCache& cache = Cache();
    std::lock_guard lock(cache.lock);
    const CacheKey cacheKey{key, size, argb};
    if (const auto found = cache.icons.find(cacheKey); found != cache.icons.end())
        return found->second;
    const char* svg = FindIconTemplate(row->second->templateName);
    std::unique_ptr<PBitmap> surface = svg != nullptr
                                           ? MakeIcon(cache, svg, row->second->kind, size, argb)
                                           : EmptySurface(size, size);
    PBitmap* icon = surface.get();
    cache.surfaces.push_back(std::move(surface));
    cache.icons.emplace(cacheKey, icon);
    return icon;
}

int32 CountCachedIcons()
{
    IconCache& cache = Cache();
    std::lock_guard lock(cache.lock);
    return int32(cache.icons.size());
}

void SetIconCacheFolder(const char* folder)
{
    IconCache& cache = Cache();
    std::lock_guard lock(cache.lock);
    const std::string given = folder != nullptr ? folder : "";
    if (given == cache.folder)
        return;
    cache.folder = given;
    // The icons this session has made go to the new folder at the next write.
    if (cache.file.Count() > 0)
        cache.file.MarkChanged();
}

int32 SaveIconCache()
{
    IconCache& cache = Cache();
    std::lock_guard saving(cache.saveLock);
    std::string path;
    std::vector<uint8> image;
    {
        std::lock_guard lock(cache.lock);
        if (cache.folder.empty() || !cache.file.Changed() || !os::IsFolder(cache.folder.c_str()))
            return 0;
        path = CacheFilePath(cache.folder);
        // The renderer of this session's icons; with none rendered, that of the file read.
        if (const std::string identity = LoadedRendererIdentity(); !identity.empty())
            cache.file.SetRenderer(identity);
        image = cache.file.Write();
        cache.file.MarkWritten(); // a failed write tries again only after new icons
    }
    return os::WriteFileReplacing(path.c_str(), image.data(), int32(image.size()));
}

bool IsIconRendererLoaded()
{
    return os::IsSharedLibraryLoaded(kRsvgLibrary);
}

int32 CountIconRendererLoads()
{
    SvgLoader& loader = Loader();
    std::lock_guard guard(loader.lock);
    return loader.attempts;
}

void SetIconRendererLibrary(const char* name)
{
    SvgLoader& loader = Loader();
    std::lock_guard guard(loader.lock);
    loader.rsvgName = name != nullptr ? name : "";
    loader.tried = false;
}

void ForgetCachedIcons()
{
    IconCache& cache = Cache();
    std::lock_guard lock(cache.lock);
    cache.icons.clear(); // the surfaces stay: callers may still hold them
    cache.file.Clear();
    cache.file.MarkWritten();
    cache.fileRead = false;
}
