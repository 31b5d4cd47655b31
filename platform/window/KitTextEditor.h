// KitTextEditor.h — the window kit's one-box text editor: text and default text held as
// UTF-32, a caret, one or several lines, bounds within its kit window, and three callbacks
// (every change, Enter, Escape). A kit window holds the editors added to it, sends the keys
// to the focused one first and draws them after its own draw callbacks.
//
// Application thread only, like everything a kit window does. A callback may delete the
// editor (Enter and Escape end the edit that owns it), so an editor touches nothing of its
// own after it has called one.
#pragma once

#include <functional>
#include <string>

#include "framework/PString.h"
#include "framework/Types.h"

class KitCanvas;

// Kit key codes the editor reads: characters as themselves, the rest in 0x4000xxxx.
constexpr int32 kKitKeyBackspace = 8;
constexpr int32 kKitKeyEnter = 10;
constexpr int32 kKitKeyEscape = 27;
constexpr int32 kKitKeyHome = 0x40000012;
constexpr int32 kKitKeyDelete = 0x40000014;
constexpr int32 kKitKeyEnd = 0x40000015;
constexpr int32 kKitKeyRight = 0x40000017;
constexpr int32 kKitKeyLeft = 0x40000018;

// Justification values: low nibble horizontal (1 left), high nibble vertical (0 centred,
// 1 top).
constexpr int32 kKitJustifyLeftCentred = 0x01;
constexpr int32 kKitJustifyTopLeft = 0x11;

class KitTextEditor {
public:
    using Callback = std::function<void()>;
    using DrawHook = std::function<void(KitCanvas& canvas, const KitTextEditor& editor)>;

    // Texts longer than this are cut when set, and typing stops there: a value field never
    // needs more, and a pasted or hostile text cannot grow the box without end.
    static constexpr size_t kMaxLength = 4096;

    explicit KitTextEditor(const char* name);

    // Contents. SetText puts the caret at the end.
    void SetText(const char* utf8);
    void SetDefaultText(const char* utf8);
    PString Text() const; // UTF-8
    PString DefaultText() const;
    const std::u32string& Text32() const { return fText; }
    size_t Caret() const { return fCaret; }
    bool ShowsDefaultText() const { return fText.empty(); }

    // Looks.
    void SetJustification(int32 value) { fJustification = value; }
    int32 Justification() const { return fJustification; }
    void SetMultiLine(bool multiLine) { fMultiLine = multiLine; }
    bool IsMultiLine() const { return fMultiLine; }
    void SetBounds(int32 x, int32 y, int32 width, int32 height);
    int32 X() const { return fX; }
    int32 Y() const { return fY; }
    int32 Width() const { return fWidth; }
    int32 Height() const { return fHeight; }
    void SetFontSize(float points) { fFontSize = points; }
    float FontSize() const { return fFontSize; }
    const char* Name() const { return fName.String(); }

    // A key from the kit window: characters are inserted at the caret, Backspace, Delete,
    // Left, Right, Home and End edit and move, Enter ends a one-line edit (a new line in
    // multi-line mode) and Escape cancels. False for a key the editor does not take.
    bool HandleKey(int32 key, int32 modifiers);

    Callback onChange;
    Callback onEnter;
    Callback onEscape;
    DrawHook draw; // drawn by the kit window over its canvas; nothing when empty

private:
    void Changed();

    PString fName;
    std::u32string fText;
    std::u32string fDefaultText;
    size_t fCaret = 0;
    int32 fJustification = kKitJustifyLeftCentred;
    bool fMultiLine = false;
    int32 fX = 0;
    int32 fY = 0;
    int32 fWidth = 0;
    int32 fHeight = 0;
    float fFontSize = 12;
};

// UTF-8 and UTF-32 both ways; malformed bytes read as U+FFFD, and code points that UTF-8
// cannot hold are written as U+FFFD.
std::u32string DecodeUTF8(const char* text);
PString EncodeUTF8(const std::u32string& text);
