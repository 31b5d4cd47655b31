// Shortcut files and the HTML table of the shortcuts.
//
// A shortcut file (*.kvKEYS) is one flattened message image ('PMSG') and nothing else. The
// message's what code is 0; for every action, in registration order, it holds six 'LONG'
// fields, so the n-th shortcut is the n-th field of each name:
//   "focusID"   the action's focus group, a four-character code
//   "actionID"  the action, a four-character code
//   "global"    1 for a global action, else 0
//   "key"       key code, 0 when unassigned (0 .. 0xFFFF)
//   "modi"      modifier bits, 0 when unassigned (0 .. 15)
//   "midi"      the action's midi value
// Each field takes 12 bytes of header, its name padded to (length + 4) rounded down to a
// multiple of 4, and 4 bytes of value: 144 bytes an action after the 16-byte frame, so the
// seventeen actions of the editor make 2464 bytes.
//
// Reading is outside data: the file is read only up to kMaxShortcutFileBytes, the image is
// rebuilt by the bounded reader, and every entry is checked before the first one is applied,
// so a damaged file changes no shortcut at all. An entry naming an action that is not
// registered is skipped; actions the file does not name keep their shortcuts.
//
// The HTML page has no closing tags after its last row (as the table it stands in for was
// always written); attribute values are quoted. Rows take the class tg-yw4l when their
// running number (from 0, after the head) is odd and tg-b7b8 when it is even, on each cell.
#include <vector>

#include "editor/app/KeyboardFocusHandler.h"
#include "framework/PBuffer.h"
#include "framework/PMessage.h"
#include "framework/Status.h"

namespace {

constexpr const char* kFieldNames[6] = {"focusID", "actionID", "global", "key", "modi", "midi"};

// One entry as a file holds it, checked.
struct ShortcutEntry {
    int32 values[6];
};

constexpr const char* kStyleRules =
    ".tg  {border-collapse:collapse;border-spacing:0;border-color:#ccc;}"
    ".tg td{font-family:Arial, sans-serif;font-size:14px;padding:10px 5px;border-style:solid;"
    "border-width:0px;overflow:hidden;word-break:normal;border-color:#ccc;color:#333;"
    "background-color:#fff;border-top-width:1px;border-bottom-width:1px;}"
    ".tg th{font-family:Arial, sans-serif;font-size:14px;font-weight:normal;padding:10px 5px;"
    "border-style:solid;border-width:0px;overflow:hidden;word-break:normal;border-color:#ccc;"
    "color:#333;background-color:#f0f0f0;border-top-width:1px;border-bottom-width:1px;}"
    ".tg .tg-e3zv{font-weight:bold}"
    ".tg .tg-9hbo{font-weight:bold;vertical-align:top}";
constexpr const char* kShadedRule = ".tg .tg-b7b8{background-color:#f9f9f9;vertical-align:top}";
constexpr const char* kPlainRule = ".tg .tg-yw4l{vertical-align:top}";
constexpr size_t kReservedPageBytes = 128000;

std::string Head(bool twoColumns)
{
    std::string head = "<style type=\"text/css\">";
    head += kStyleRules;
    head += twoColumns ? kPlainRule : kShadedRule;
    head += twoColumns ? kShadedRule : kPlainRule;
    head += "</style><table class=\"tg\">  <tr>";
    head += "    <th class=\"tg-e3zv\">Action<br></th>    <th class=\"tg-9hbo\">Shortcut</th>";
    if (twoColumns)
        head += "    <th class=\"tg-yw4l\"></th>    <th class=\"tg-9hbo\">Action</th>"
                "    <th class=\"tg-9hbo\">Shortcut</th>";
    head += "  </tr>";
    return head;
}

void Cell(std::string& page, const char* rowClass, const std::string& text, bool lineBreak)
{
    page += "<td class=\"";
    page += rowClass;
    page += "\">";
    page += text;
    if (lineBreak)
        page += "<br>";
    page += "</td>     ";
}

std::string EscapeAngles(const PString& text)
{
    std::string escaped;
    for (const char* c = text.String(); *c != '\0'; c++) {
        if (*c == '<')
            escaped += "&lt;";
        else if (*c == '>')
            escaped += "&gt;";
        else
            escaped += *c;
    }
    return escaped;
}

} // namespace

void KeyboardFocusHandler::WriteShortcuts(PMessage* message) const
{
    if (message == nullptr)
        return;
    for (const action_info* action : fActions) {
        message->AddInt32("focusID", int32(action->focusID));
        message->AddInt32("actionID", int32(action->actionID));
        message->AddInt32("global", action->global);
        message->AddInt32("key", action->key);
        message->AddInt32("modi", action->modifiers);
        message->AddInt32("midi", action->midi);
    }
}

bool KeyboardFocusHandler::ShortcutFileImage(PBuffer& buffer) const
{
    PMessage message(0);
    WriteShortcuts(&message);
    const int32 size = message.FlattenedSize();
    std::vector<uint8> image(size_t(size > 0 ? size : 0));
    if (size <= 0 || message.Flatten(image.data(), uint32(size)) != kOK)
        return false;
    buffer.AddData(image.data(), size);
    return true;
}

int32 KeyboardFocusHandler::SaveShortcutFile(const char* path) const
{
    PBuffer buffer;
    if (path == nullptr || !ShortcutFileImage(buffer))
        return kFailed;
    return buffer.SaveFile(path) == kOK ? kOK : kFailed;
}

int32 KeyboardFocusHandler::LoadShortcutFile(const char* path)
{
    if (path == nullptr)
        return kFailed;
    PBuffer file;
    if (file.LoadFile(path, false, kMaxShortcutFileBytes) != kOK)
        return kFailed;
    return ApplyShortcutImage(file.Data(), file.Size());
}

int32 KeyboardFocusHandler::ApplyShortcutImage(const void* bytes, int32 size)
{
    if (bytes == nullptr || size <= 0 || size > kMaxShortcutFileBytes)
        return kFailed;
    PMessage message;
    if (PMessage::Unflatten(&message, bytes, uint32(size)) != kOK)
        return kFailed;
    return ReadShortcuts(message);
}

int32 KeyboardFocusHandler::ReadShortcuts(const PMessage& message)
{
    std::vector<ShortcutEntry> entries;
    for (int32 n = 0;; n++) {
        ShortcutEntry entry;
        if (message.FindInt32(kFieldNames[0], &entry.values[0], n) != kOK)
            break;
        for (int32 f = 1; f < 6; f++) {
            if (message.FindInt32(kFieldNames[f], &entry.values[f], n) != kOK)
                return kFailed; // an entry cut short
        }
        const int32 global = entry.values[2];
        const int32 key = entry.values[3];
        const int32 modifiers = entry.values[4];
        if ((global != 0 && global != 1) || key < 0 || key > kMaxKeyCode || modifiers < 0 ||
            modifiers > kShortcutModifierMask)
            return kFailed;
        entries.push_back(entry);
    }
    // A "focusID" more than the entries it starts would be another kind of damage: the other
    // five names hold no more fields than the entries read.
    for (int32 f = 1; f < 6; f++) {
        int32 unused = 0;
        if (message.FindInt32(kFieldNames[f], &unused, int32(entries.size())) == kOK)
            return kFailed;
    }
    for (const ShortcutEntry& entry : entries) {
        action_info* action = FindAction(uint32(entry.values[0]), uint32(entry.values[1]));
        if (action == nullptr)
            continue;
        action->global = entry.values[2];
        action->key = entry.values[3];
        action->modifiers = entry.values[4];
        action->midi = entry.values[5];
    }
    return kOK;
}

std::string KeyboardFocusHandler::ExportHTML(bool twoColumns) const
{
    std::string page;
    page.reserve(kReservedPageBytes);
    page += Head(twoColumns);
    int32 row = 0;
    const auto rowClass = [&row]() { return (row % 2) != 0 ? "tg-yw4l" : "tg-b7b8"; };
    const auto pair = [&page, &rowClass](const action_info* action) {
        Cell(page, rowClass(), action != nullptr ? action->name.String() : "", true);
        Cell(page, rowClass(), action != nullptr ? EscapeAngles(GetShortcutText(*action)) : "",
             true);
    };

    // The groups shown: the main screen's only.
    const uint32 shown[] = {kMainFocusGroup};
    for (const uint32 group : shown) {
        page += "<tr> \t";
        Cell(page, rowClass(), "<b>" + std::string(FocusGroupName(group).String()) + "</b>", true);
        Cell(page, rowClass(), "", true);
        if (twoColumns) {
            for (int32 i = 0; i < 3; i++)
                Cell(page, rowClass(), "", false);
        }
        page += "</tr>";
        row++;

        for (int32 i = 0; i < fActions.Count(); i++) {
            const action_info* action = fActions.ItemAt(i);
            if (action->focusID != group)
                continue;
            page += "<tr>     ";
            pair(action);
            if (twoColumns) {
                const action_info* next = fActions.ItemAt(i + 1);
                if (next != nullptr && next->focusID == group)
                    i++;
                else
                    next = nullptr;
                Cell(page, rowClass(), "", false);
                pair(next);
            }
            page += "</tr>";
            row++;
        }

        page += "<tr>     ";
        pair(nullptr);
        if (twoColumns) {
            Cell(page, rowClass(), "", false);
            pair(nullptr);
        }
        page += "</tr>";
        row++;
    }
    return page;
}

int32 KeyboardFocusHandler::ExportHTML(const char* path, bool twoColumns) const
{
    if (path == nullptr)
        return kFailed;
    const std::string page = ExportHTML(twoColumns);
    PBuffer buffer;
    buffer.AddData(page.data(), int32(page.size()));
    return buffer.SaveFile(path) == kOK ? kOK : kFailed;
}
