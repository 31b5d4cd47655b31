// The kit's text editor: the model of one editing box and its key handling. The delicate
// point is the callbacks: Enter and Escape end the edit that owns the editor, and ending it
// deletes the editor from inside its own HandleKey. So each callback is copied to a local
// before it runs and is always the last thing HandleKey does.
#include "platform/window/KitTextEditor.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(uint8 byte)
{
    return (byte & 0xC0) == 0x80;
}

// Runs a callback copied out of the editor, so that the editor may go meanwhile.
void RunLast(const KitTextEditor::Callback& callback)
{
    if (!callback)
        return;
    const KitTextEditor::Callback copy = callback;
    copy();
}

} // namespace

std::u32string DecodeUTF8(const char* text)
{
    std::u32string result;
    if (text == nullptr)
        return result;
    const auto* bytes = reinterpret_cast<const uint8*>(text);
    size_t i = 0;
    while (bytes[i] != 0) {
        const uint8 lead = bytes[i];
        int32 extra = 0;
        char32_t code = 0;
        if (lead < 0x80) {
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            code = lead & 0x07;
        } else {
            result += kReplacement;
            i++;
            continue;
        }
        int32 taken = 0;
        while (taken < extra && IsContinuation(bytes[i + 1 + taken])) {
            code = code << 6 | (bytes[i + 1 + taken] & 0x3F);
            taken++;
        }
        // Cut sequences, overlong forms, surrogates and values past U+10FFFF.
        static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (taken < extra || code < kLeast[extra] || (code >= 0xD800 && code <= 0xDFFF) ||
            code > 0x10FFFF)
            code = kReplacement;
        result += code;
        i += 1 + size_t(taken);
    }
    return result;
}

PString EncodeUTF8(const std::u32string& text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (char32_t code : text) {
        if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF || code == 0)
            code = kReplacement;
        if (code < 0x80) {
            bytes += char(code);
        } else if (code < 0x800) {
            bytes += char(0xC0 | (code >> 6));
            bytes += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            bytes += char(0xE0 | (code >> 12));
            bytes += char(0x80 | ((code >> 6) & 0x3F));
            bytes += char(0x80 | (code & 0x3F));
        } else {
            bytes += char(0xF0 | (code >> 18));
            bytes += char(0x80 | ((code >> 12) & 0x3F));
            bytes += char(0x80 | ((code >> 6) & 0x3F));
            bytes += char(0x80 | (code & 0x3F));
        }
    }
    PString result;
    result.SetTo(bytes.c_str(), int32(bytes.size()));
    return result;
}

KitTextEditor::KitTextEditor(const char* name)
{
    fName.SetTo(name != nullptr ? name : "");
}

void KitTextEditor::SetText(const char* utf8)
{
    fText = DecodeUTF8(utf8);
    if (fText.size() > kMaxLength)
        fText.resize(kMaxLength);
    fCaret = fText.size();
}

void KitTextEditor::SetDefaultText(const char* utf8)
{
    fDefaultText = DecodeUTF8(utf8);
    if (fDefaultText.size() > kMaxLength)
        fDefaultText.resize(kMaxLength);
}

PString KitTextEditor::Text() const
{
    return EncodeUTF8(fText);
}

PString KitTextEditor::DefaultText() const
{
    return EncodeUTF8(fDefaultText);
}

void KitTextEditor::SetBounds(int32 x, int32 y, int32 width, int32 height)
{
    fX = x;
    fY = y;
    fWidth = width < 0 ? 0 : width;
    fHeight = height < 0 ? 0 : height;
}

void KitTextEditor::Changed()
{
    RunLast(onChange);
}

bool KitTextEditor::HandleKey(int32 key, int32 modifiers)
{
    switch (key) {
    case kKitKeyEscape:
        RunLast(onEscape);
        return true;
    case kKitKeyEnter:
        if (!fMultiLine) {
            RunLast(onEnter);
            return true;
        }
        break; // a new line, below
    case kKitKeyBackspace:
        if (fCaret > 0) {
            fText.erase(--fCaret, 1);
            Changed();
        }
        return true;
    case kKitKeyDelete:
        if (fCaret < fText.size()) {
            fText.erase(fCaret, 1);
            Changed();
        }
        return true;
    case kKitKeyLeft:
        if (fCaret > 0)
            fCaret--;
        return true;
    case kKitKeyRight:
        if (fCaret < fText.size())
            fCaret++;
        return true;
    case kKitKeyHome:
        fCaret = 0;
        return true;
    case kKitKeyEnd:
        fCaret = fText.size();
        return true;
    default:
        break;
    }
    const bool character = key == kKitKeyEnter || (key >= 0x20 && key != 0x7F && key <= 0x10FFFF &&
                                                   (key < 0xD800 || key > 0xDFFF));
    if (!character || (modifiers & 0x2) != 0) // control shortcuts are not text
        return false;
    if (fText.size() >= kMaxLength)
        return true;
    fText.insert(fCaret++, 1, key == kKitKeyEnter ? U'\n' : char32_t(key));
    Changed();
    return true;
}
