// Feeds arbitrary bytes to the kit text editor: as UTF-8 text (names and values typed in
// place come from stored records too) and as a run of key codes. Decoding never reads past
// the text, a decode of what was encoded gives the same code points, and no key run grows
// the text past its bound or moves the caret outside it.

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/window/KitTextEditor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4 * KitTextEditor::kMaxLength)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size); // stops at a NUL
    const std::u32string decoded = DecodeUTF8(text.c_str());
    const PString encoded = EncodeUTF8(decoded);
    if (DecodeUTF8(encoded.String()) != decoded)
        std::abort();
    if (std::strcmp(EncodeUTF8(DecodeUTF8(encoded.String())).String(), encoded.String()) != 0)
        std::abort();

    KitTextEditor editor("");
    editor.SetMultiLine(size > 0 && (data[0] & 1) != 0);
    editor.SetText(text.c_str());
    int32 ends = 0;
    editor.onEnter = [&ends] { ends++; };
    editor.onEscape = [&ends] { ends++; };
    for (size_t i = 0; i + 4 <= size; i += 4) {
        int32 key = 0;
        std::memcpy(&key, data + i, 4);
        editor.HandleKey(key, data[i] & 0x3);
        if (editor.Text32().size() > KitTextEditor::kMaxLength ||
            editor.Caret() > editor.Text32().size())
            std::abort();
    }
    return 0;
}
