// Shortcut files (*.kvKEYS): the seventeen defaults make a file of 16 + 144 x 17 bytes that
// reads back to the same shortcuts; entries apply by their ids; a damaged or oversized file
// changes nothing. The HTML export: its two heads, its rows and their classes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "editor/app/KestrovaEditor.h"
#include "editor/app/KeyboardFocusHandler.h"
#include "framework/PBuffer.h"
#include "framework/PMessage.h"
#include "framework/Status.h"
#include "ui/core/UIColorManager.h"

namespace {

namespace fs = std::filesystem;

struct Registry {
    KeyboardFocusHandler handler{[](uint32, uint32, bool) { return true; }};
    Registry() { AddMainScreenShortcuts(handler); }
};

struct Shortcut {
    uint32 focus, action;
    int32 global, key, modifiers, midi;
    bool operator==(const Shortcut&) const = default;
};

std::vector<Shortcut> ShortcutsOf(const KeyboardFocusHandler& handler)
{
    std::vector<Shortcut> out;
    for (int32 i = 0; i < handler.CountActions(); i++) {
        const action_info* a = handler.ActionAt(i);
        out.push_back({a->focusID, a->actionID, a->global, a->key, a->modifiers, a->midi});
    }
    return out;
}

std::vector<uint8> Image(const PMessage& message)
{
    std::vector<uint8> bytes(size_t(message.FlattenedSize()));
    EXPECT_EQ(kOK, message.Flatten(bytes.data(), uint32(bytes.size())));
    return bytes;
}

// A message with the fields of one entry, as a file holds them.
void AddEntry(PMessage& message, uint32 focus, uint32 action, int32 global, int32 key,
              int32 modifiers, int32 midi)
{
    message.AddInt32("focusID", int32(focus));
    message.AddInt32("actionID", int32(action));
    message.AddInt32("global", global);
    message.AddInt32("key", key);
    message.AddInt32("modi", modifiers);
    message.AddInt32("midi", midi);
}

class ShortcutFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        fFolder = fs::temp_directory_path() / ("kestrova-keys-" + std::to_string(::getpid()));
        fs::create_directories(fFolder);
    }
    void TearDown() override
    {
        std::error_code error;
        fs::remove_all(fFolder, error);
    }
    std::string Path(const char* name) const { return (fFolder / name).string(); }

    fs::path fFolder;
};

} // namespace

TEST_F(ShortcutFileTest, TheDefaultsMakeTheirFileAndReadBackUnchanged)
{
    Registry saved;
    const std::string path = Path("MyShortcuts.kvKEYS");
    ASSERT_EQ(kOK, saved.handler.SaveShortcutFile(path.c_str()));
    EXPECT_EQ(fs::file_size(path), 16u + 144u * 17u);
    EXPECT_EQ(fs::file_size(path), 2464u);

    // The file is one message image of what 0, six fields an action, in list order.
    PBuffer file;
    ASSERT_EQ(kOK, file.LoadFile(path.c_str(), false));
    PMessage read;
    ASSERT_EQ(kOK, PMessage::Unflatten(&read, file.Data(), uint32(file.Size())));
    EXPECT_EQ(read.What(), 0u);
    EXPECT_EQ(read.CountFields(), 6 * 17);
    for (int32 i = 0; i < 17; i++) {
        const action_info* action = saved.handler.ActionAt(i);
        int32 focus = 0, id = 0, key = 0, modifiers = 0;
        ASSERT_EQ(kOK, read.FindInt32("focusID", &focus, i));
        ASSERT_EQ(kOK, read.FindInt32("actionID", &id, i));
        ASSERT_EQ(kOK, read.FindInt32("key", &key, i));
        ASSERT_EQ(kOK, read.FindInt32("modi", &modifiers, i));
        EXPECT_EQ(uint32(focus), action->focusID);
        EXPECT_EQ(uint32(id), action->actionID);
        EXPECT_EQ(key, action->key);
        EXPECT_EQ(modifiers, action->modifiers);
    }

    Registry loaded;
    loaded.handler.ActionAt(15)->key = 'Q'; // changed, then put back by the file
    ASSERT_EQ(kOK, loaded.handler.LoadShortcutFile(path.c_str()));
    EXPECT_EQ(ShortcutsOf(loaded.handler), ShortcutsOf(saved.handler));
    // Saving again writes the same bytes.
    const std::string again = Path("again.kvKEYS");
    ASSERT_EQ(kOK, loaded.handler.SaveShortcutFile(again.c_str()));
    PBuffer second;
    ASSERT_EQ(kOK, second.LoadFile(again.c_str(), false));
    EXPECT_EQ(std::vector<uint8>(file.Data(), file.Data() + file.Size()),
              std::vector<uint8>(second.Data(), second.Data() + second.Size()));
}

TEST_F(ShortcutFileTest, EntriesApplyByTheirIds)
{
    PMessage message(0);
    AddEntry(message, kMainFocusGroup, 'HRed', 0, 'R', 2, 0); // Redo on Ctrl+R
    AddEntry(message, kMainFocusGroup, 'nope', 0, 'N', 0, 0); // no such action: skipped
    AddEntry(message, 'othr', 'HUnd', 0, 'O', 0, 0);          // another group's: skipped
    AddEntry(message, kMainFocusGroup, 'Lock', 1, 'K', 4, 7); // Lock becomes global
    Registry r;
    const std::vector<Shortcut> before = ShortcutsOf(r.handler);
    const std::vector<uint8> image = Image(message);
    ASSERT_EQ(kOK, r.handler.ApplyShortcutImage(image.data(), int32(image.size())));
    std::vector<Shortcut> expected = before;
    expected[16] = {kMainFocusGroup, 'HRed', 0, 'R', 2, 0};
    expected[6] = {kMainFocusGroup, 'Lock', 1, 'K', 4, 7};
    EXPECT_EQ(ShortcutsOf(r.handler), expected); // the actions not named kept theirs

    // The global Lock now answers through the second dispatch step.
    std::vector<uint32> fired;
    KeyboardFocusHandler dispatch([&fired](uint32, uint32 action, bool global) {
        fired.push_back(action | (global ? 0x80000000u : 0));
        return true;
    });
    AddMainScreenShortcuts(dispatch);
    ASSERT_EQ(kOK, dispatch.ApplyShortcutImage(image.data(), int32(image.size())));
    dispatch.HandleKey('K', 4, 0);
    EXPECT_EQ(fired, std::vector<uint32>{uint32('Lock') | 0x80000000u});
}

TEST_F(ShortcutFileTest, DamagedFilesChangeNothing)
{
    PMessage good(0);
    AddEntry(good, kMainFocusGroup, 'HUnd', 0, 'W', 2, 0);
    const std::vector<uint8> goodImage = Image(good);

    const auto entryWith = [](int32 global, int32 key, int32 modifiers) {
        PMessage message(0);
        AddEntry(message, kMainFocusGroup, 'HUnd', global, key, modifiers, 0);
        return Image(message);
    };
    PMessage cut(0);
    AddEntry(cut, kMainFocusGroup, 'HUnd', 0, 'W', 2, 0);
    cut.AddInt32("focusID", int32(kMainFocusGroup)); // a second entry of one field
    PMessage extra(0);
    AddEntry(extra, kMainFocusGroup, 'HUnd', 0, 'W', 2, 0);
    extra.AddInt32("key", 'X'); // a key without its entry
    PMessage typed(0);
    typed.AddInt32("focusID", int32(kMainFocusGroup));
    typed.AddInt32("actionID", int32('HUnd'));
    typed.AddInt32("global", 0);
    const int16 shortKey = 'W';
    typed.AddData("key", 'SHRT', sizeof(shortKey), &shortKey); // not a 'LONG'
    typed.AddInt32("modi", 2);
    typed.AddInt32("midi", 0);
    std::vector<uint8> notAnImage = goodImage;
    notAnImage[0] ^= 0xFF;

    const struct {
        const char* what;
        std::vector<uint8> bytes;
    } cases[] = {
        {"global 2", entryWith(2, 'W', 2)},
        {"key below 0", entryWith(0, -1, 2)},
        {"key beyond the key codes", entryWith(0, 0x10000, 2)},
        {"modifier bit 16", entryWith(0, 'W', 16)},
        {"an entry cut short", Image(cut)},
        {"a field without its entry", Image(extra)},
        {"a key of another type", Image(typed)},
        {"no message image", notAnImage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Registry r;
        const std::vector<Shortcut> before = ShortcutsOf(r.handler);
        EXPECT_EQ(kFailed, r.handler.ApplyShortcutImage(c.bytes.data(), int32(c.bytes.size())));
        EXPECT_EQ(ShortcutsOf(r.handler), before);
    }
    // Every cut of a good image fails and leaves the shortcuts as they were.
    for (size_t n = 0; n < goodImage.size(); n++) {
        Registry r;
        const std::vector<Shortcut> before = ShortcutsOf(r.handler);
        EXPECT_EQ(kFailed, r.handler.ApplyShortcutImage(goodImage.data(), int32(n))) << n;
        EXPECT_EQ(ShortcutsOf(r.handler), before) << n;
    }
}

TEST_F(ShortcutFileTest, FilesAreReadUpToTheirLimitOnly)
{
    // A file one byte beyond the limit is refused unread; a missing file fails too.
    const std::string big = Path("big.kvKEYS");
    {
        std::FILE* file = std::fopen(big.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::vector<uint8> bytes(size_t(KeyboardFocusHandler::kMaxShortcutFileBytes) + 1, 0);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    Registry r;
    const std::vector<Shortcut> before = ShortcutsOf(r.handler);
    EXPECT_EQ(kFailed, r.handler.LoadShortcutFile(big.c_str()));
    EXPECT_EQ(kFailed, r.handler.LoadShortcutFile(Path("absent.kvKEYS").c_str()));
    EXPECT_EQ(kFailed, r.handler.LoadShortcutFile(fFolder.c_str())); // a folder
    EXPECT_EQ(ShortcutsOf(r.handler), before);
}

TEST_F(ShortcutFileTest, HTMLHeadsAndRows)
{
    Registry r;
    for (const bool two : {false, true}) {
        SCOPED_TRACE(two);
        const std::string page = r.handler.ExportHTML(two);
        // The head runs up to the closing tag of the header row.
        const size_t head = page.find("</tr>") + 5;
        EXPECT_EQ(head, two ? 968u : 867u);
        EXPECT_EQ(page.rfind("<style type=\"text/css\">.tg  {border-collapse", 0), 0u);
        const std::string last2 = two ? ".tg .tg-b7b8{background-color:#f9f9f9;vertical-align:top}"
                                      : ".tg .tg-yw4l{vertical-align:top}";
        EXPECT_NE(page.find(last2 + "</style><table class=\"tg\">  <tr>    <th"),
                  std::string::npos);
        // No closing tags after the last row.
        EXPECT_EQ(page.substr(page.size() - 5), "</tr>");
        EXPECT_EQ(page.find("</table>"), std::string::npos);

        // Rows after the head: the group row, the action rows, an empty row; shaded on even
        // running numbers, plain on odd ones.
        std::vector<std::string> rows;
        for (size_t at = head; at < page.size();) {
            const size_t end = page.find("</tr>", at) + 5;
            rows.push_back(page.substr(at, end - at));
            at = end;
        }
        const size_t actionRows = two ? 9 : 17;
        ASSERT_EQ(rows.size(), actionRows + 2);
        for (size_t i = 0; i < rows.size(); i++) {
            SCOPED_TRACE(i);
            const char* cls = i % 2 == 0 ? "class=\"tg-b7b8\"" : "class=\"tg-yw4l\"";
            const char* other = i % 2 == 0 ? "class=\"tg-yw4l\"" : "class=\"tg-b7b8\"";
            EXPECT_NE(rows[i].find(cls), std::string::npos);
            EXPECT_EQ(rows[i].find(other), std::string::npos);
        }
        const std::string groupCells = two ? "<td class=\"tg-b7b8\"></td>     "
                                             "<td class=\"tg-b7b8\"></td>     "
                                             "<td class=\"tg-b7b8\"></td>     "
                                           : "";
        EXPECT_EQ(rows[0], "<tr> \t<td class=\"tg-b7b8\"><b>Kestrova</b><br></td>     "
                           "<td class=\"tg-b7b8\"><br></td>     " +
                               groupCells + "</tr>");
        const std::string first = "<tr>     <td class=\"tg-yw4l\">Start/stop playback<br></td>     "
                                  "<td class=\"tg-yw4l\">Space<br></td>     ";
        EXPECT_EQ(rows[1], first + (two ? "<td class=\"tg-yw4l\"></td>     "
                                          "<td class=\"tg-yw4l\">Start/stop playback with "
                                          "composition<br></td>     "
                                          "<td class=\"tg-yw4l\">Ctrl+Space<br></td>     </tr>"
                                        : "</tr>"));
        if (two) { // the seventeenth action alone, the right half empty
            EXPECT_EQ(rows[9],
                      "<tr>     <td class=\"tg-yw4l\">Redo<br></td>     "
                      "<td class=\"tg-yw4l\">Ctrl+Y<br></td>     "
                      "<td class=\"tg-yw4l\"></td>     <td class=\"tg-yw4l\"><br></td>     "
                      "<td class=\"tg-yw4l\"><br></td>     </tr>");
        }
    }
    // An unassigned shortcut is escaped in the page source.
    r.handler.ActionAt(0)->key = 0;
    r.handler.ActionAt(0)->modifiers = 0;
    EXPECT_NE(r.handler.ExportHTML(false).find(">&lt;Unassigned&gt;<br>"), std::string::npos);

    const std::string path = Path("MyShortcuts.html");
    ASSERT_EQ(kOK, r.handler.ExportHTML(path.c_str(), true));
    PBuffer written;
    ASSERT_EQ(kOK, written.LoadFile(path.c_str(), false));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(written.Data()), size_t(written.Size())),
              r.handler.ExportHTML(true));
}

// Every export the settings pages write (the shortcut file, the HTML table, a theme) replaces
// its file whole: another name of the old file (a hard link, a backup) keeps the old bytes,
// and nothing is left beside the new one.
TEST_F(ShortcutFileTest, ExportsReplaceTheirFileWhole)
{
    Registry registry;
    UIColorManager::Acquire(nullptr);
    const struct {
        const char* name;
        std::function<int32(const char*)> write;
    } cases[] = {
        {"shortcuts", [&](const char* path) { return registry.handler.SaveShortcutFile(path); }},
        {"HTML table", [&](const char* path) { return registry.handler.ExportHTML(path, true); }},
        {"theme", [](const char* path) { return UIColorManager::Get()->WriteThemeFile(path); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code error;
        fs::remove_all(fFolder, error);
        fs::create_directories(fFolder);
        const std::string path = Path("export");
        {
            std::ofstream old(path, std::ios::binary);
            old << "old bytes";
        }
        fs::create_hard_link(path, Path("backup"));
        ASSERT_EQ(c.write(path.c_str()), kOK);
        EXPECT_GT(fs::file_size(path), 9u);
        EXPECT_EQ(fs::file_size(Path("backup")), 9u);
        int32 files = 0;
        for (const auto& entry : fs::directory_iterator(fFolder))
            files += entry.is_regular_file() ? 1 : 0;
        EXPECT_EQ(files, 2);
    }
    UIColorManager::Release();
}
