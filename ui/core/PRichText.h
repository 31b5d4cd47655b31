// PRichText.h — the text block of every label, button and help text: plain or with markup.
//
// A block holds a UTF-8 text, a base font, a base colour and an optional wrap width, and
// measures itself lazily. A text holding both "[" and "]" is read as markup:
//   [b] [i] [u] [m] [l] [n] [k] [t] ... [/x]   bold, italic, underline, medium, light,
//                                              narrow, black, thin (counted nesting)
//   [*1.5] [=20] ... [/*] [/=]                 scale of the base size, absolute pixels
//   [c:RRGGBB] [c:AARRGGBB] ... [/c]           colour (AA = 00: a theme colour id)
//   [f:name] [F:name] ... [/f]                 font family, alias or special name
//   [d1] [d1:40] [t1]                          define tab stop 1 here, move to tab stop 1
//   ['abcd'] ['abcd':1.5]                      icon 'abcd' in the flow, width factor
// A "[" that starts no such tag is ordinary text. Line breaks are CR, LF, CR LF or LF CR;
// with a wrap width, spaces separate words.
//
// Threads: a block belongs to one widget and is used on that window's thread; the fonts and
// glyphs it shares are guarded by the font manager.
#pragma once

#include "framework/PString.h"
#include "framework/TArray.h"
#include "framework/Types.h"

class PBitmap;
class PFont;
struct PPoint;

// Run kinds.
constexpr uint8 kRunText = 0;
constexpr uint8 kRunTabStop = 1; // defines a tab stop where it lands
constexpr uint8 kRunTab = 2;     // moves the pen to a tab stop
constexpr uint8 kRunIcon = 3;

// Markup style bits of a run (not the font style flags they map to).
constexpr uint8 kRunBold = 0x1;
constexpr uint8 kRunItalic = 0x2;
constexpr uint8 kRunUnderline = 0x4;
constexpr uint8 kRunMedium = 0x8;
constexpr uint8 kRunLight = 0x10;
constexpr uint8 kRunNarrow = 0x20;
constexpr uint8 kRunBlack = 0x40;
constexpr uint8 kRunThin = 0x80;

constexpr int32 kRunFontNameLength = 35;

// One piece of text, a tab marker or an icon. Plain data; the block releases `font`.
struct TextRun {
    int32 x = 0; // pen position; for a tab-stop definition the number after ":"
    int32 y = 0; // top of the run's line; for tab runs the tab-stop number 0-9
    int32 width = 0;
    int32 height = 0;
    int32 start = 0; // byte offset of the run's text in the block's text
    int32 length = 0;
    uint32 color = 0; // ARGB; 0: the block colour
    float scale = 1;  // 1 base size; > 0 factor; < 0 absolute pixels, negated
    uint8 style = 0;  // kRun... style bits
    uint8 kind = kRunText;
    bool lineBreak = false;  // starts a new line
    bool spaceAfter = false; // a word gap follows (wrapping)
    uint32 icon = 0;         // four-character code
    float iconWidthFactor = 1;
    char fontName[kRunFontNameLength + 1] = {}; // empty: the base font's name
    PFont* font = nullptr;                      // one reference
    int32 ascent = 0;
    int32 descent = 0; // pixels below the baseline
    int32 gap = 0;
    int32 lineAscent = 0; // the largest ascent of the run's line
};

class PRichText {
public:
    // A null font takes the default font; the block holds its own reference either way.
    explicit PRichText(const char* text = nullptr, PFont* font = nullptr, uint32 argb = 0xFF000000);
    PRichText(const PString& text, uint32 argb);
    ~PRichText();
    PRichText(const PRichText&) = delete;
    PRichText& operator=(const PRichText&) = delete;

    // Contents. Every change resets the measurement.
    void SetText(const char* text); // no change when equal
    void SetTextString(const PString& text);
    const PString& Text() const { return fText; }
    void SetFont(PFont* font);            // takes a reference; null: the default font
    PFont* Font() const { return fFont; } // borrowed
    void SetWrapWidth(int32 width);       // 0 or less: no wrapping
    int32 WrapWidth() const { return fWrapWidth; }
    void SetColor(uint32 color) { fColor = color; } // ARGB or a colour id, read when drawn
    uint32 Color() const { return fColor; }
    bool HasMarkup() const { return fMarkup; }
    void ResetMeasurement();

    // Measuring.
    void GetSize(int32* width, int32* height);
    int32 GetHeight();
    void Measure(); // markup or wrapping: Layout; otherwise the plain measurement
    void Layout();  // the markup layout; nothing while it is up to date
    void ReserveRuns(int32 count);

    // Drawing and fitting (PRichTextDraw.cpp).
    void Draw(PBitmap* target, const PPoint* origin);
    void DrawRuns(PBitmap* target, const PPoint* origin);
    void TruncateToWidth(int32 maxWidth, bool keepEnd);
    void TruncateLines(int32 maxWidth, bool keepEnd) { TruncateToWidth(maxWidth, keepEnd); }
    PFont* FitToSize(int32 maxWidth, int32 maxHeight); // the base font, one reference added

    // The runs of the last measurement.
    int32 RunCount() const { return fRuns.Count(); }
    const TextRun& RunAt(int32 index) const { return fRuns[index]; }

    // Reads markup into runs without fonts or sizes: the first step of Layout, here for tests
    // and the fuzzer. Never reads past `length` or a NUL; runs past kMaxRuns are not made
    // (the rest of the text joins the last run). Returns the number of runs.
    static constexpr int32 kMaxRuns = 65536;
    static int32 ParseMarkup(const char* text, int32 length, bool wrapping, TArray<TextRun>& runs);

private:
    void ClearRuns();
    void PlainMeasure();
    void EnsureMeasured();
    void CheckFontSize();
    void AssignRunFonts();
    void BreakLines();
    float BaseSize() const;

    PInlineString<3> fText; // 63 characters in place
    uint32 fColor;
    int32 fWrapWidth = 0;
    PFont* fFont = nullptr; // one reference
    float fMeasuredFontSize = 0;
    bool fMarkup = false;
    bool fLaidOut = false;
    bool fMeasured = false;
    TArray<TextRun> fRuns; // their fonts hold one reference each
    int16 fMeasuredWidth = -1;
    int16 fMeasuredHeight = -1;
    int32 fLayoutWidth = 0;
    int32 fLayoutHeight = 0;
};
