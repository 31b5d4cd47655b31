// PFontManager.h — faces, aliases, shared fonts, metrics, and measuring and drawing text.
//
// One manager per process owns every face (FreeType behind it, reached only from the font
// sources), the aliases the interface names its fonts by ("system", "chord"), the live
// PFont objects (equal requests share one) and the glyph cache (PGlyphCache.h).
//
// Threads: every window thread of every plug-in instance measures and draws text, and the
// host's interface thread requests fonts at start-up; all share the one manager. The
// manager lock serialises FreeType, the faces and the glyph cache; the font-list lock
// guards the list of live fonts; the order is manager lock, then font-list lock. Every
// public operation below takes what it needs itself, so any thread may call any of them.
// Drawing holds the manager lock only to find or render glyphs: the blending into the
// caller's surface runs without it (cached images never move or change once stored).
// A lock refused during teardown (PLooperLock's gate) makes the operation do nothing:
// requests return null, measuring gives 0, drawing draws nothing.
#pragma once

#include <atomic>

#include "framework/PLooperLock.h"
#include "framework/PString.h"
#include "framework/TList.h"
#include "framework/Types.h"

class PBitmap;
class PFontManager;
class PAdvanceStore;
class PSmallBitmapCache;
struct FontFaceNative; // the FreeType face; defined only in the font sources

// Style flags, shared by faces, requests and the rich-text markup.
constexpr uint32 kFontBold = 0x1;
constexpr uint32 kFontItalic = 0x2;
constexpr uint32 kFontUnderline = 0x4;    // request only; never matches a face
constexpr uint32 kFontNoAntialias = 0x10; // request only
constexpr uint32 kFontCondensed = 0x20;   // request only: glyphs at 75 % width
constexpr uint32 kFontBlack = 0x80;
constexpr uint32 kFontMedium = 0x100;
constexpr uint32 kFontLight = 0x200;
constexpr uint32 kFontThin = 0x400;
constexpr uint32 kFontWeightBits = kFontBlack | kFontMedium | kFontLight | kFontThin;

// The interface font is 12 + size offset pixels.
constexpr int32 kBaseFontSize = 12;
// The largest pixel size set on a face. Larger requests keep their size as identity but
// measure and draw at this size, so that no glyph image, bearing or advance can outgrow the
// cache's fields; the fitting operations stop at 200.
constexpr float kMaxFacePixelSize = 1024;

struct FontFace {
    PString family; // as FreeType names it
    PString style;
    uint32 flags = 0;
    FontFaceNative* native = nullptr; // owned, with the face, by the manager
    PString path;                     // empty for embedded faces
};

struct FontAlias {
    PString name;
    PString family;      // empty until resolved
    PString filePattern; // empty when the alias names a family directly
};

// A shared font: created only by PFontManager::GetFont (and the getters built on it), one
// reference per holder. Identity fields never change; the metrics are filled once by the
// manager under its lock.
class PFont {
public:
    void AddReference(); // any thread; for a holder taking its own reference
    void Release();      // any thread; the last reference destroys the font

    FontFace* Face() const { return fFace; }
    const PString& Name() const { return fName; }
    uint32 Flags() const { return fFlags; }
    int32 Key() const { return fKey; }
    int32 SizeGeneration() const { return fSizeGeneration; }
    float CondensedWidth() const { return fCondensedWidth; }
    float Size() const { return fSize; }
    int32 ReferenceCount() const { return fReferences.load(std::memory_order_acquire); }

private:
    friend class PFontManager;
    PFont(PFontManager* manager, FontFace* face, const char* name, uint32 flags, int32 key,
          int32 sizeGeneration, float condensedWidth, float size);
    ~PFont() = default;
    bool AddReferenceIfAlive(); // font-list lock held; false once the count reached 0

    FontFace* fFace; // not owned; null after the manager shut down
    std::atomic<int32> fReferences{1};
    PString fName; // as requested ("system", "systembold", "Roboto")
    uint32 fFlags;
    int32 fKey;
    int32 fSizeGeneration; // the size offset when it was made
    float fCondensedWidth; // 0: normal glyphs
    float fSize;           // pixels; -N: full height of N pixels
    int32 fAscent = -1;    // the three: manager lock; -1 until computed
    int32 fDescent = -1;
    int32 fGap = -1;                     // at least 2 once stored
    std::atomic<PFontManager*> fManager; // the list that holds it; null after shutdown
};

class PFontManager {
public:
    // The process-wide manager. Get creates it on first call; Existing never creates.
    static PFontManager* Get();
    static PFontManager* Existing();
    // Plug-in units count themselves in; the last one out shuts the manager down, deletes
    // it and clears the process-wide pointer, so a later unit starts afresh.
    static PFontManager* AddUnitReference();
    static void RemoveUnitReference();

    PFontManager();  // FreeType set up; no face loaded
    ~PFontManager(); // Shutdown

    // Faces and aliases.
    void LoadEmbeddedFonts();                   // the ten embedded faces, in table order
    FontFace* AddFontFile(const PString& path); // null: not a font
    FontFace* AddFontFiles(const PString& folder, const PString& pattern); // first added
    void RegisterFontFiles(const char* alias, const PString& value);       // family or files
    FontFace* FindFace(const char* name, uint32 styleFlags);               // with fallbacks
    int32 FaceCount();
    FontFace* FaceAt(int32 index);
    PString AliasFamily(const char* alias); // empty when there is no such alias

    // Fonts. Every PFont* returned carries one reference for the caller.
    PFont* GetFont(const char* name, uint32 styleFlags, float size, int32 key);
    PFont* GetDefaultFont();     // "system" at the interface size
    PFont* GetMediumFont();      // "systemmedium" at the interface size
    PFont* GetSmallFont();       // full height = interface line height - 4
    PFont* GetSmallMediumFont(); // as small, medium weight
    PFont* GetFontToFit(const char* text, int32 maxWidth, int32 maxHeight, const char* name,
                        uint32 styleFlags); // largest size at which the text fits; may be null
    int32 LiveFontCount();

    // Metrics.
    void GetFontMetrics(PFont* font, int32* ascent, int32* descent, int32* gap);
    // The font's metrics, computed once and kept in it (gap raised to at least 2).
    void GetStoredMetrics(PFont* font, int32* ascent, int32* descent, int32* gap);
    float GetLineHeight(float* offset, PFont* font); // null font: the interface line
    // The rule behind it: b = ascent + descent + gap, line height = b + floor(b * 0.35)
    // + extra; the offset centres ascent + descent in the line.
    static float LineHeightFromMetrics(int32 ascent, int32 descent, int32 gap, float extra,
                                       float* offset);
    // The interface font size times factor, rounded; 12 times it before a manager exists.
    static float GetScaledFontSize(float factor);

    // Text (PGlyphCache.cpp). UTF-8, up to `length` bytes or a NUL; TAB counts as a space.
    void MeasureString(const char* text, int32 length, PFont* font, int32* width,
                       int32* lineHeight);
    // Draws with the line top at y and the pen starting at x; nothing when the box
    // {x, y, x + boxWidth, y + boxHeight} misses the target's clip.
    void DrawString(const char* text, int32 length, PFont* font, int32 boxWidth, int32 boxHeight,
                    uint32 argb, PBitmap* target, int32 x, int32 y);
    // The reference path: every glyph rendered by FreeType and blended straight from its
    // buffer, no cache, the manager lock held throughout. The same pixels as DrawString.
    void DrawStringUncached(const char* text, int32 length, PFont* font, int32 boxWidth,
                            int32 boxHeight, uint32 argb, PBitmap* target, int32 x, int32 y);
    int32 GetStringWidth(const char* text, int32* width = nullptr, int32* lineHeight = nullptr,
                         PFont* font = nullptr);
    float GetTextHeight(); // interface line spacing + 1, computed once

    // Interface size. SetSizeOffsets is what start-up and the preferences call: with a
    // scale above 1 the effective offset is scale * (base + 12) - 12. Cached interface
    // metrics are recomputed afterwards.
    void SetSizeOffsets(int32 baseSizeOffset, int32 scale);
    int32 SizeOffset() const { return fSizeOffset.load(std::memory_order_acquire); }
    int32 BaseSizeOffset() const { return fBaseSizeOffset.load(std::memory_order_acquire); }
    int32 Scale() const { return fScale.load(std::memory_order_acquire); }
    void SetExtraLineSpacing(float spacing); // added to every line height; 0 by default

    // For callers that measure and draw many strings as one block.
    bool LockManager() { return fManagerLock.TryLock(); }
    void UnlockManager() { fManagerLock.Unlock(); }

    PSmallBitmapCache* GlyphCache() { return fGlyphCache; }
    PAdvanceStore* Advances() { return fAdvances; }                     // what measuring found
    int64 RenderedGlyphCount() const { return fRenderedGlyphs.load(); } // FreeType renders
    int64 MeasuredGlyphCount() const { return fMeasuredGlyphs.load(); } // loads to measure

    // Releases the cached fonts, closes every face and ends FreeType. Fonts still held
    // elsewhere stay alive but have no face: they measure 0 and draw nothing.
    void Shutdown();

private:
    friend class PFont;

    FontFace* FindFaceLocked(const char* name, uint32 styleFlags, int32 depth);
    FontFace* AddFontFileLocked(const PString& path);
    PFont* CachedFont(int32 slot, const char* name, uint32 flags, bool small);
    void ReleaseFromList(PFont* font);
    FontFaceNative* SymbolFace(); // manager lock held; opened on first need
    void ComputeMetricsLocked(PFont* font, int32* ascent, int32* descent, int32* gap);
    void StoreMetricsLocked(PFont* font);
    float InterfaceLineHeight(float* offset);

    std::atomic<int32> fBaseSizeOffset{0};
    std::atomic<int32> fScale{1};
    std::atomic<int32> fSizeOffset{0};
    int32 fGenerations[4] = {}; // manager lock
    float fTextHeight = 0;      // manager lock; 0 = not yet computed
    float fLineHeight = 0;
    float fLineOffset = 0;
    float fExtraLineSpacing = 0;
    PFont* fCachedFonts[4] = {}; // default, medium, small, small-medium; one reference each
    PLooperLock fManagerLock;
    TList<PFont*> fFonts; // every live font; holds no reference
    PLooperLock fFontListLock;
    void* fLibrary = nullptr;       // the FreeType library
    PSmallBitmapCache* fGlyphCache; // owned
    PAdvanceStore* fAdvances;       // owned
    FontFaceNative* fSymbolFace = nullptr;
    bool fSymbolFaceFailed = false;
    TList<FontFace*> fFaces;    // owned, in loading order
    TList<FontAlias*> fAliases; // owned, in definition order
    int32 fDPI = 72;
    std::atomic<int64> fRenderedGlyphs{0};
    std::atomic<int64> fMeasuredGlyphs{0};
};
