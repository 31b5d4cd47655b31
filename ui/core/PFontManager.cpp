// The font manager: faces and families, aliases, the shared PFont objects and their
// metrics. Measuring and drawing text live in PGlyphCache.cpp.
//
// The delicate parts are the two locks and the life of a PFont. Fonts are found in the live
// list by identity and handed out with one reference each; the last Release removes the
// font from the list under the font-list lock. A request that finds a font whose count has
// already fallen to 0 must not bring it back (its releaser is about to delete it), so it
// only takes fonts whose count is still above 0 and otherwise makes a new one. Shutdown
// detaches the fonts that are still held: they lose their face and their manager, and
// their last Release just deletes them.
#include "ui/core/PFontManager.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "framework/DebugCheck.h"
#include "framework/PFile.h"
#include "ui/core/EmbeddedFonts.h"
#include "ui/core/PFontManagerPrivate.h"
#include "ui/core/PGlyphCache.h"
#include "ui/core/UIElementServices.h"
#include "ui/core/UIIcons.h"

using fonts::NativeFace;
using fonts::ToNative;

namespace {

std::mutex sSharedMutex; // creation and deletion of the shared manager
std::atomic<PFontManager*> sShared{nullptr};
int32 sUnitReferences = 0; // sSharedMutex

// The names that fix the interface font's size, as pixels at scale 1.
struct FixedSizeName {
    const char* name;
    float size;
};
constexpr FixedSizeName kFixedSizeNames[] = {
    {"system-6", 6},   {"system-5", 7},   {"system-4", 8},   {"system-3", 9},   {"system-2", 10},
    {"system-1", 11},  {"system+0", 12},  {"system+1", 13},  {"system+2", 14},  {"system+3", 15},
    {"system+4", 16},  {"system+5", 17},  {"system+6", 18},  {"system+7", 19},  {"system+8", 20},
    {"system+10", 22}, {"system+12", 24}, {"system+16", 28}, {"system+20", 32}, {"system+24", 36},
    {"system+36", 48},
};

// The title face the interface asks for by this name is embedded under another family.
constexpr const char* kTitleAlias = "Xolonium";
constexpr int32 kTitleFaceIndex = 8;

bool Contains(const char* text, const char* part)
{
    return text != nullptr && std::strstr(text, part) != nullptr;
}

// Style bits a face's style name adds, tested in this order; the two spellings only.
uint32 StyleNameFlags(const char* style)
{
    uint32 flags = 0;
    if (Contains(style, "Black") || Contains(style, "black"))
        flags |= kFontBlack;
    if (Contains(style, "Bold") || Contains(style, "bold"))
        flags |= kFontBold;
    if (Contains(style, "Medium") || Contains(style, "medium"))
        flags |= kFontMedium;
    if (Contains(style, "Light") || Contains(style, "light"))
        flags |= kFontLight;
    if (Contains(style, "Thin") || Contains(style, "thin"))
        flags |= kFontThin;
    if (Contains(style, "Italic") || Contains(style, "italic"))
        flags |= kFontItalic;
    if (Contains(style, "Obliq") || Contains(style, "obliq"))
        flags |= kFontItalic;
    return flags;
}

// The part of a path after its last '/' or, failing that, its last '\'.
const char* LastComponent(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr)
        slash = std::strrchr(path, '\\');
    return slash != nullptr ? slash + 1 : path;
}

// A value names font files rather than a family. '/' counts as a separator here as '\'
// does, since paths on this platform are written with it.
bool NamesFontFiles(const PString& value)
{
    const char* text = value.String();
    return std::strchr(text, '\\') != nullptr || std::strchr(text, '/') != nullptr ||
           std::strchr(text, '*') != nullptr || value.EndsWith(".ttf") || value.EndsWith(".TTF") ||
           value.EndsWith(".otf") || value.EndsWith(".OTF");
}

int32 Clamp(int32 value, int32 low, int32 high)
{
    return value < low ? low : (value > high ? high : value);
}

// The manager lock for the length of a scope, when it is granted.
class ManagerLock {
public:
    explicit ManagerLock(PFontManager* manager) : fManager(manager)
    {
        fLocked = manager->LockManager();
    }
    ~ManagerLock()
    {
        if (fLocked)
            fManager->UnlockManager();
    }
    ManagerLock(const ManagerLock&) = delete;
    ManagerLock& operator=(const ManagerLock&) = delete;
    explicit operator bool() const { return fLocked; }

private:
    PFontManager* fManager;
    bool fLocked;
};

// Icons of size 0 are as tall as a line of the interface font.
float InterfaceLineHeightForIcons()
{
    PFontManager* manager = PFontManager::Existing();
    return manager != nullptr ? manager->GetLineHeight(nullptr, nullptr) : float(kDefaultIconSize);
}

} // namespace

// ---- faces on FreeType ----

bool fonts::SetFaceSize(FT_Face face, float size, float glyphWidth)
{
    if (face == nullptr)
        return false;
    if (!(size == size))
        size = 0;
    if (!(glyphWidth == glyphWidth))
        glyphWidth = 0;
    const bool fullHeight = size < 0;
    float height = std::fabs(size);
    float width = std::fabs(glyphWidth);
    if (height > kMaxFacePixelSize)
        height = kMaxFacePixelSize;
    if (width > kMaxFacePixelSize)
        width = kMaxFacePixelSize;
    if (!fullHeight) {
        return FT_Set_Char_Size(face, FT_F26Dot6(width * 64), FT_F26Dot6(height * 64), 72, 72) == 0;
    }
    FT_Size_RequestRec request = {};
    request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
    const FT_Long wholeHeight = FT_Long(height) < 1 ? 1 : FT_Long(height);
    request.width = FT_Long(width) * 64;
    request.height = wholeHeight * 64;
    request.horiResolution = 0;
    request.vertResolution = 0;
    return FT_Request_Size(face, &request) == 0;
}

// ---- PFont ----

PFont::PFont(PFontManager* manager, FontFace* face, const char* name, uint32 flags, int32 key,
             int32 sizeGeneration, float condensedWidth, float size)
    : fFace(face), fFlags(flags), fKey(key), fSizeGeneration(sizeGeneration),
      fCondensedWidth(condensedWidth), fSize(size), fManager(manager)
{
    fName.SetTo(name);
}

bool PFont::AddReferenceIfAlive()
{
    int32 count = fReferences.load(std::memory_order_acquire);
    while (count > 0) {
        if (fReferences.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel))
            return true;
    }
    return false;
}

void PFont::AddReference()
{
    const int32 before = fReferences.fetch_add(1, std::memory_order_acq_rel);
    DEBUG_CHECK(before > 0, "a reference added to a font nobody holds");
    (void)before;
}

void PFont::Release()
{
    const int32 before = fReferences.fetch_sub(1, std::memory_order_acq_rel);
    DEBUG_CHECK(before > 0, "a font released more often than it was handed out");
    if (before != 1)
        return;
    PFontManager* manager = fManager.load(std::memory_order_acquire);
    if (manager == nullptr) {
        delete this; // detached by the manager's shutdown: no list holds it
        return;
    }
    manager->ReleaseFromList(this);
}

void PFontManager::ReleaseFromList(PFont* font)
{
    // Refused only while the manager is torn down; the font then stays in the list rather
    // than being destroyed unlocked, and the teardown detaches it.
    if (!fFontListLock.TryLock())
        return;
    fFonts.RemoveItem(font);
    fFontListLock.Unlock();
    delete font;
}

// ---- the process-wide manager ----

PFontManager* PFontManager::Get()
{
    PFontManager* manager = sShared.load(std::memory_order_acquire);
    if (manager != nullptr)
        return manager;
    std::lock_guard<std::mutex> guard(sSharedMutex);
    manager = sShared.load(std::memory_order_acquire);
    if (manager == nullptr) {
        manager = new PFontManager;
        sShared.store(manager, std::memory_order_release);
    }
    return manager;
}

PFontManager* PFontManager::Existing()
{
    return sShared.load(std::memory_order_acquire);
}

PFontManager* PFontManager::AddUnitReference()
{
    PFontManager* manager = Get();
    std::lock_guard<std::mutex> guard(sSharedMutex);
    sUnitReferences++;
    return manager;
}

void PFontManager::RemoveUnitReference()
{
    PFontManager* doomed = nullptr;
    {
        std::lock_guard<std::mutex> guard(sSharedMutex);
        if (sUnitReferences <= 0)
            return;
        if (--sUnitReferences == 0)
            doomed = sShared.exchange(nullptr, std::memory_order_acq_rel);
    }
    delete doomed; // shuts down first
}

PFontManager::PFontManager() : fGlyphCache(new PSmallBitmapCache), fAdvances(new PAdvanceStore)
{
    FT_Library library = nullptr;
    // FT_Init_FreeType adds the default modules and reads FREETYPE_PROPERTIES.
    if (FT_Init_FreeType(&library) == 0)
        fLibrary = library;
    // The element base and the icons size themselves by the interface font; they sit
    // below the fonts and ask through these.
    SetUIFontSizeFunction(&PFontManager::GetScaledFontSize);
    SetIconLineHeightFunction(&InterfaceLineHeightForIcons);
}

PFontManager::~PFontManager()
{
    Shutdown();
    delete fGlyphCache;
    delete fAdvances;
}

void PFontManager::Shutdown()
{
    // The teardown goes on even when refused: it is the owner's last act, and the lock's
    // gate is only ever closed for this.
    const bool locked = fManagerLock.TryLock();
    PFont* cached[4];
    for (int32 i = 0; i < 4; i++) {
        cached[i] = fCachedFonts[i];
        fCachedFonts[i] = nullptr;
        fGenerations[i] = 0;
    }
    for (PFont* font : cached) {
        if (font != nullptr)
            font->Release();
    }
    const bool listLocked = fFontListLock.TryLock();
    for (PFont* font : fFonts) {
        font->fManager.store(nullptr, std::memory_order_release);
        font->fFace = nullptr;
    }
    fFonts.FreeStorage();
    if (listLocked)
        fFontListLock.Unlock();

    fGlyphCache->Clear();
    for (FontFace* face : fFaces) {
        fAdvances->ForgetFace(face);
        if (face->native != nullptr)
            FT_Done_Face(NativeFace(face->native));
        delete face;
    }
    fFaces.FreeStorage();
    if (fSymbolFace != nullptr)
        FT_Done_Face(NativeFace(fSymbolFace));
    fSymbolFace = nullptr;
    fSymbolFaceFailed = false;
    for (FontAlias* alias : fAliases)
        delete alias;
    fAliases.FreeStorage();
    if (fLibrary != nullptr)
        FT_Done_FreeType(fonts::NativeLibrary(fLibrary));
    fLibrary = nullptr;
    fTextHeight = fLineHeight = fLineOffset = 0;
    if (locked)
        fManagerLock.Unlock();
}

// ---- faces ----

void PFontManager::LoadEmbeddedFonts()
{
    ManagerLock lock(this);
    if (!lock || fLibrary == nullptr)
        return;
    for (FontFace* face : fFaces) {
        if (face->path.IsEmpty())
            return; // every plug-in unit's start-up asks; the faces load once
    }
    FontFace* titleFace = nullptr;
    for (int32 i = 0; i < kEmbeddedFontCount; i++) {
        const EmbeddedFont& font = EmbeddedFontAt(i);
        FT_Face native = nullptr;
        if (FT_New_Memory_Face(fonts::NativeLibrary(fLibrary), font.data, FT_Long(font.size), 0,
                               &native) != 0)
            continue; // skipped, as a broken file would be
        auto* face = new FontFace;
        face->family.SetTo(native->family_name);
        face->style.SetTo(native->style_name);
        face->flags = font.styleFlags;
        face->native = ToNative(native);
        fFaces.AddItem(face);
        if (i == kTitleFaceIndex)
            titleFace = face;
    }
    // Requests for the title face by its old name reach the face that stands in for it.
    if (titleFace != nullptr && AliasFamily(kTitleAlias).IsEmpty())
        RegisterFontFiles(kTitleAlias, titleFace->family);
}

FontFace* PFontManager::AddFontFile(const PString& path)
{
    ManagerLock lock(this);
    if (!lock)
        return nullptr;
    return AddFontFileLocked(path);
}

FontFace* PFontManager::AddFontFileLocked(const PString& path)
{
    if (fLibrary == nullptr || path.IsEmpty())
        return nullptr;
    PString diskPath(path);
    diskPath.ReplaceAll("\\", "/");
    FT_Face native = nullptr;
    if (FT_New_Face(fonts::NativeLibrary(fLibrary), diskPath.String(), 0, &native) != 0)
        return nullptr;
    uint32 flags = 0;
    if (native->style_flags & FT_STYLE_FLAG_ITALIC)
        flags |= kFontItalic;
    if (native->style_flags & FT_STYLE_FLAG_BOLD)
        flags |= kFontBold;
    flags |= StyleNameFlags(native->style_name);
    auto* face = new FontFace;
    face->family.SetTo(native->family_name);
    face->style.SetTo(native->style_name);
    face->flags = flags;
    face->native = ToNative(native);
    face->path = path;
    fFaces.AddItem(face);
    return face;
}

FontFace* PFontManager::AddFontFiles(const PString& folder, const PString& pattern)
{
    ManagerLock lock(this);
    if (!lock)
        return nullptr;
    // Read mode: the listing never needs more, and a folder that is a file stays untouched.
    PFile directory(folder.IsEmpty() ? "." : folder.String(), kFileModeRead);
    if (!directory.IsFolder())
        return nullptr;
    TList<PString*> paths;
    directory.ScanFolder(paths, pattern.IsEmpty() ? PString("*") : pattern);
    FontFace* first = nullptr;
    for (PString* path : paths) {
        FontFace* face = AddFontFileLocked(*path);
        if (first == nullptr)
            first = face;
        delete path;
    }
    return first;
}

void PFontManager::RegisterFontFiles(const char* alias, const PString& value)
{
    ManagerLock lock(this);
    if (!lock)
        return;
    const char* name = alias != nullptr ? alias : "";
    FontAlias* entry = nullptr;
    for (FontAlias* candidate : fAliases) {
        if (candidate->name == name) {
            entry = candidate;
            break;
        }
    }
    if (entry == nullptr) {
        entry = new FontAlias;
        entry->name.SetTo(name);
        fAliases.AddItem(entry);
    }
    if (!NamesFontFiles(value)) {
        entry->family = value;
        entry->filePattern = PString();
        return;
    }
    entry->family = PString();
    entry->filePattern = value;
    const char* valueFile = LastComponent(value.String());
    for (FontFace* face : fFaces) {
        if (!face->path.IsEmpty() &&
            std::strcmp(LastComponent(face->path.String()), valueFile) == 0) {
            entry->family = face->family;
            return;
        }
    }
    PString folder;
    PString pattern;
    const char* text = value.String();
    const char* separator = std::strrchr(text, '/');
    if (separator == nullptr)
        separator = std::strrchr(text, '\\');
    if (separator != nullptr) {
        folder.SetTo(text, int32(separator - text));
        if (folder.IsEmpty())
            folder.SetTo("/");
        pattern.SetTo(separator + 1);
    } else if (value.Length() == 2 && text[1] == ':' &&
               ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'))) {
        folder = value; // a drive letter: its folder, every file
    } else {
        folder.SetTo(".");
        pattern = value;
    }
    if (FontFace* added = AddFontFiles(folder, pattern); added != nullptr) {
        entry->family = added->family;
        return;
    }
    for (FontAlias* candidate : fAliases) {
        if (candidate != entry && candidate->name == "system") {
            entry->family = candidate->family;
            break;
        }
    }
}

PString PFontManager::AliasFamily(const char* alias)
{
    ManagerLock lock(this);
    if (!lock)
        return PString();
    const char* name = alias != nullptr ? alias : "";
    for (FontAlias* candidate : fAliases) {
        if (candidate->name == name)
            return candidate->family;
    }
    return PString();
}

int32 PFontManager::FaceCount()
{
    ManagerLock lock(this);
    return lock ? fFaces.Count() : 0;
}

FontFace* PFontManager::FaceAt(int32 index)
{
    ManagerLock lock(this);
    return lock ? fFaces.ItemAt(index) : nullptr;
}

FontFace* PFontManager::FindFace(const char* name, uint32 styleFlags)
{
    ManagerLock lock(this);
    if (!lock)
        return nullptr;
    return FindFaceLocked(name, styleFlags, 0);
}

FontFace* PFontManager::FindFaceLocked(const char* name, uint32 styleFlags, int32 depth)
{
    PString family(name != nullptr ? name : "");
    for (FontAlias* alias : fAliases) {
        if (alias->name == family) {
            family = alias->family;
            break;
        }
    }
    auto findExact = [&](uint32 flags) -> FontFace* {
        for (FontFace* face : fFaces) {
            if (face->family == family && face->flags == flags)
                return face;
        }
        return nullptr;
    };
    // Each candidate starts from the one before it; the steps that do not apply are skipped.
    const uint32 requested = styleFlags;
    if (FontFace* face = findExact(requested))
        return face;
    uint32 candidate = requested & ~uint32(0x4 | 0x8 | 0x10 | 0x20 | 0x40);
    if (FontFace* face = findExact(candidate))
        return face;
    if (requested & kFontBlack) {
        candidate = (candidate & ~kFontWeightBits) | kFontBold;
        if (FontFace* face = findExact(candidate))
            return face;
    }
    if (candidate & kFontBold) {
        candidate &= ~(kFontBold | kFontWeightBits);
        if (FontFace* face = findExact(candidate))
            return face;
    }
    if (candidate & kFontThin) {
        candidate = (candidate & ~(kFontThin | kFontBold | kFontBlack | kFontMedium)) | kFontLight;
        if (FontFace* face = findExact(candidate))
            return face;
    }
    if (candidate & kFontLight) {
        candidate &= ~(kFontBold | kFontWeightBits);
        if (FontFace* face = findExact(candidate))
            return face;
    }
    if (candidate & kFontMedium) {
        candidate &= ~(kFontBold | kFontWeightBits);
        if (FontFace* face = findExact(candidate))
            return face;
    }
    candidate &= ~(kFontBold | kFontItalic);
    if (FontFace* face = findExact(candidate))
        return face;
    if (FontFace* face = findExact(0))
        return face;
    for (FontFace* face : fFaces) {
        if (face->family == family)
            return face;
    }
    if (depth == 0) {
        for (FontAlias* alias : fAliases) {
            if (alias->name == "system" && alias->family != family) {
                if (FontFace* face = FindFaceLocked("system", requested, depth + 1))
                    return face;
                if (FontFace* face = FindFaceLocked("system", 0, depth + 1))
                    return face;
                break;
            }
        }
    }
    return fFaces.ItemAt(0);
}

// ---- fonts ----

PFont* PFontManager::GetFont(const char* name, uint32 styleFlags, float size, int32 key)
{
    ManagerLock lock(this);
    if (!lock)
        return nullptr;
    const int32 sizeOffset = SizeOffset();
    if (!std::isfinite(size))
        size = 0; // a size that cannot name a font asks for the interface size
    if (size == 0)
        size = float(kBaseFontSize + sizeOffset);
    const char* requested = name != nullptr ? name : "system";
    const char* faceName = requested;
    uint32 faceFlags = styleFlags;
    uint32 fontFlags = styleFlags;
    if (std::strncmp(requested, "system", 6) == 0 && requested[6] != '\0') {
        bool special = false;
        for (const FixedSizeName& fixed : kFixedSizeNames) {
            if (std::strcmp(requested, fixed.name) == 0) {
                const int32 scale = Scale();
                size = scale != 1 ? fixed.size * float(scale) : fixed.size;
                special = true;
                break;
            }
        }
        const char* suffix = requested + 6;
        if (!special) {
            if (std::strcmp(suffix, "cond") == 0) {
                faceFlags |= kFontCondensed;
                special = true;
            } else if (std::strcmp(suffix, "nonaa") == 0) {
                faceFlags |= kFontNoAntialias;
                fontFlags |= kFontNoAntialias;
                special = true;
            } else if (std::strcmp(suffix, "bold") == 0) {
                faceFlags |= kFontBold;
                special = true;
            } else if (std::strcmp(suffix, "medium") == 0) {
                faceFlags |= kFontMedium;
                special = true;
            } else if (std::strcmp(suffix, "fixed") == 0) {
                special = true;
            }
        }
        if (special)
            faceName = "system";
    }
    const float condensedWidth =
        (faceFlags & kFontCondensed) != 0 ? std::floor(size * 0.75f + 0.5f) : 0.0f;

    if (fFontListLock.TryLock()) {
        for (PFont* font : fFonts) {
            if (font->fFlags == fontFlags && font->fSize == size &&
                font->fCondensedWidth == condensedWidth && font->fKey == key &&
                font->fSizeGeneration == sizeOffset && font->fName == requested &&
                font->AddReferenceIfAlive()) {
                fFontListLock.Unlock();
                return font;
            }
        }
        fFontListLock.Unlock();
    }
    FontFace* face = FindFaceLocked(faceName, faceFlags, 0);
    if (face == nullptr)
        return nullptr;
    auto* font = new PFont(this, face, requested, fontFlags, key, sizeOffset, condensedWidth, size);
    if (fFontListLock.TryLock()) {
        fFonts.AddItem(font);
        fFontListLock.Unlock();
    } else {
        font->fManager.store(nullptr, std::memory_order_release); // no list: Release deletes
    }
    return font;
}

int32 PFontManager::LiveFontCount()
{
    if (!fFontListLock.TryLock())
        return 0;
    const int32 count = fFonts.Count();
    fFontListLock.Unlock();
    return count;
}

// Slots: 0 default, 1 medium, 2 small, 3 small-medium.
PFont* PFontManager::CachedFont(int32 slot, const char* name, uint32 flags, bool small)
{
    ManagerLock lock(this);
    if (!lock)
        return nullptr;
    const int32 sizeOffset = SizeOffset();
    PFont* kept = fCachedFonts[slot];
    if (kept != nullptr && fGenerations[slot] == sizeOffset) {
        kept->fReferences.fetch_add(1, std::memory_order_acq_rel);
        return kept;
    }
    float size = 0;
    if (small)
        size = -float(int32(InterfaceLineHeight(nullptr) - 4));
    PFont* made = GetFont(name, flags, size, 0);
    if (made == nullptr)
        return nullptr;
    fCachedFonts[slot] = made;
    fGenerations[slot] = sizeOffset;
    if (kept != nullptr)
        kept->Release();
    made->fReferences.fetch_add(1, std::memory_order_acq_rel); // the caller's
    return made;
}

PFont* PFontManager::GetDefaultFont()
{
    return CachedFont(0, nullptr, 0, false);
}

PFont* PFontManager::GetMediumFont()
{
    return CachedFont(1, "systemmedium", 0, false);
}

PFont* PFontManager::GetSmallFont()
{
    return CachedFont(2, nullptr, 0, true);
}

PFont* PFontManager::GetSmallMediumFont()
{
    return CachedFont(3, nullptr, kFontMedium, true);
}

float PFontManager::GetScaledFontSize(float factor)
{
    const PFontManager* manager = Existing();
    const int32 base = kBaseFontSize + (manager != nullptr ? manager->SizeOffset() : 0);
    if (factor == 1.0f)
        return float(base);
    return std::floor(float(base) * factor + 0.5f);
}

void PFontManager::SetSizeOffsets(int32 baseSizeOffset, int32 scale)
{
    ManagerLock lock(this);
    if (!lock)
        return;
    // The offset comes from stored preferences; bounded, so the arithmetic below and the
    // sizes built on it stay in range.
    baseSizeOffset = Clamp(baseSizeOffset, -11, 1000);
    scale = Clamp(scale, 1, 16);
    fBaseSizeOffset.store(baseSizeOffset, std::memory_order_release);
    fScale.store(scale, std::memory_order_release);
    const int32 offset =
        scale > 1 ? scale * (baseSizeOffset + kBaseFontSize) - kBaseFontSize : baseSizeOffset;
    fSizeOffset.store(offset, std::memory_order_release);
    // The cached interface metrics belong to the old size.
    fTextHeight = fLineHeight = fLineOffset = 0;
}

void PFontManager::SetExtraLineSpacing(float spacing)
{
    ManagerLock lock(this);
    if (!lock)
        return;
    fExtraLineSpacing = std::isfinite(spacing) ? spacing : 0;
    fLineHeight = fLineOffset = 0;
}

// ---- metrics ----

void PFontManager::ComputeMetricsLocked(PFont* font, int32* ascent, int32* descent, int32* gap)
{
    int32 a = 0;
    int32 d = 0;
    int32 g = 0;
    FontFace* face = font != nullptr ? font->fFace : nullptr;
    if (face != nullptr && face->native != nullptr) {
        FT_Face native = NativeFace(face->native);
        fonts::SetFaceSize(native, font->fSize, font->fCondensedWidth);
        const FT_Size_Metrics& metrics = native->size->metrics;
        // Arithmetic shifts: toward minus infinity.
        a = int32(metrics.ascender >> 6);
        d = -int32(metrics.descender >> 6);
        const FT_Pos sum = metrics.height + metrics.descender - metrics.ascender;
        g = sum < 0 ? 0 : int32(sum >> 6);
    }
    if (ascent != nullptr)
        *ascent = a;
    if (descent != nullptr)
        *descent = d;
    if (gap != nullptr)
        *gap = g;
}

void PFontManager::GetFontMetrics(PFont* font, int32* ascent, int32* descent, int32* gap)
{
    ManagerLock lock(this);
    if (!lock)
        font = nullptr;
    ComputeMetricsLocked(font, ascent, descent, gap);
}

void PFontManager::StoreMetricsLocked(PFont* font)
{
    if (font->fAscent != -1)
        return;
    int32 ascent;
    int32 descent;
    int32 gap;
    ComputeMetricsLocked(font, &ascent, &descent, &gap);
    font->fAscent = ascent;
    font->fDescent = descent;
    font->fGap = gap < 2 ? 2 : gap;
}

void PFontManager::GetStoredMetrics(PFont* font, int32* ascent, int32* descent, int32* gap)
{
    int32 a = 0;
    int32 d = 0;
    int32 g = 2;
    if (font != nullptr) {
        ManagerLock lock(this);
        if (lock) {
            StoreMetricsLocked(font);
            a = font->fAscent;
            d = font->fDescent;
            g = font->fGap;
        }
    }
    if (ascent != nullptr)
        *ascent = a;
    if (descent != nullptr)
        *descent = d;
    if (gap != nullptr)
        *gap = g;
}

float PFontManager::GetLineHeight(float* offset, PFont* font)
{
    if (font == nullptr)
        return InterfaceLineHeight(offset);
    int32 ascent;
    int32 descent;
    int32 gap;
    GetStoredMetrics(font, &ascent, &descent, &gap);
    float extra;
    {
        ManagerLock lock(this);
        extra = lock ? fExtraLineSpacing : 0;
    }
    return LineHeightFromMetrics(ascent, descent, gap, extra, offset);
}

float PFontManager::LineHeightFromMetrics(int32 ascent, int32 descent, int32 gap, float extra,
                                          float* offset)
{
    if (gap < 2)
        gap = 2;
    const int64 a = int64(ascent) + descent;
    const int64 b = a + gap;
    const float lineHeight = float(b + int64(std::floor(double(b) * 0.35))) + extra;
    if (offset != nullptr)
        *offset = std::floor((lineHeight - float(a)) * 0.5f);
    return lineHeight;
}

float PFontManager::InterfaceLineHeight(float* offset)
{
    ManagerLock lock(this);
    if (!lock) {
        if (offset != nullptr)
            *offset = 0;
        return 0;
    }
    if (fLineHeight <= 0) {
        PFont* font = GetDefaultFont();
        if (font != nullptr) {
            fLineHeight = GetLineHeight(&fLineOffset, font);
            font->Release();
        }
    }
    if (offset != nullptr)
        *offset = fLineOffset;
    return fLineHeight;
}

PFont* PFontManager::GetFontToFit(const char* text, int32 maxWidth, int32 maxHeight,
                                  const char* name, uint32 styleFlags)
{
    const int32 limit = int32(kMaxFacePixelSize);
    int32 size = int32(std::floor(double(maxHeight) * 72.0 / double(fDPI)));
    size = Clamp(size, 1, limit); // 0 would ask for the interface size
    const int32 length = text != nullptr ? int32(std::strlen(text)) : 0;
    int32 width = 0;
    int32 height = 0;
    PFont* font = GetFont(name, styleFlags, float(size), 0);
    if (font == nullptr)
        return nullptr;
    MeasureString(text, length, font, &width, &height);
    if (height < maxHeight && width < maxWidth) {
        // Beyond the largest face size nothing grows any more, so growth stops there.
        while (width < maxWidth && size < limit) {
            font->Release();
            size++;
            font = GetFont(name, styleFlags, float(size), 0);
            if (font == nullptr)
                return nullptr;
            MeasureString(text, length, font, &width, &height);
            if (height >= maxHeight)
                break;
        }
        if (height > maxHeight || width > maxWidth) {
            font->Release();
            font = GetFont(name, styleFlags, float(size - 1), 0);
        }
        return font;
    }
    while ((height > maxHeight || width > maxWidth) && size > 1) {
        font->Release();
        size--;
        font = GetFont(name, styleFlags, float(size), 0);
        if (font == nullptr)
            return nullptr;
        MeasureString(text, length, font, &width, &height);
    }
    return font;
}
