// Preset files and the names users give them. The input is a group, '\n', a name, '\n', then
// the bytes of one preset file. The file is read back exactly, whatever it holds; the name
// and group become a path inside the preset folder, never outside it, and a preset saved
// under them is found again with the same bytes.

#include "fuzz/DatabaseFuzzSupport.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "database/GenericPresetDB.h"
#include "framework/PFile.h"
#include "framework/Status.h"

using namespace dbfuzz;

namespace {

std::string Bytes(const GenericPreset* preset)
{
    Check(preset != nullptr);
    return std::string(reinterpret_cast<const char*>(preset->data.Data()),
                       size_t(preset->data.Size()));
}

// Every level of the path below `folder` is a plain, visible name.
void CheckInside(const std::string& folder, const std::string& path)
{
    Check(path.compare(0, folder.size() + 1, folder + "/") == 0);
    size_t start = folder.size() + 1;
    while (true) {
        const size_t end = path.find('/', start);
        const std::string level = path.substr(start, end - start);
        Check(!level.empty() && level[0] != '.' && level.find('\\') == std::string::npos);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

int CountFilesOutside(const std::string& root, const std::string& folder)
{
    static int sOutside;
    static std::string sFolder;
    sOutside = 0;
    sFolder = folder + "/";
    nftw(
        root.c_str(),
        [](const char* path, const struct stat*, int type, struct FTW*) {
            if (type == FTW_F && std::string(path).compare(0, sFolder.size(), sFolder) != 0)
                sOutside++;
            return 0;
        },
        16, FTW_PHYS);
    return sOutside;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t first = input.find('\n');
    const size_t second =
        first == std::string::npos ? std::string::npos : input.find('\n', first + 1);
    const std::string group = first == std::string::npos ? "" : input.substr(0, first);
    const std::string name =
        second == std::string::npos ? "" : input.substr(first + 1, second - first - 1);
    const std::string content = second == std::string::npos ? input : input.substr(second + 1);

    Scratch scratch;
    const std::string folder = ScratchFolder() + "/presets";
    Check(mkdir(folder.c_str(), 0755) == 0);

    // Reading: one file, any bytes, comes back exactly.
    WriteInput("presets/File.qvFUZZ", reinterpret_cast<const uint8_t*>(content.data()),
               content.size());
    {
        GenericPresetDB store(folder.c_str(), "qvFUZZ");
        Check(store.Presets().Count() == 1);
        Check(Bytes(store.FindPreset("", "File")) == content);
    }
    Check(remove((folder + "/File.qvFUZZ").c_str()) == 0);
    PresetNameFromPath(input.c_str(), "qvFUZZ");
    PresetNameFromPath(name.c_str(), "");

    // Saving under the user's name and group.
    GenericPresetDB store(folder.c_str(), "qvFUZZ");
    const PString groupText(group.c_str());
    const PString nameText(name.c_str());
    const PString path = store.PresetFilePath(groupText, nameText);
    if (!path.IsEmpty())
        CheckInside(folder, path.String());
    PBuffer bytes;
    bytes.AddData(content.data(), int32(content.size()));
    const int32 result = store.SavePreset(groupText, nameText, bytes);
    Check(result == kOK || result == kFailed);
    Check(result == kFailed || !path.IsEmpty());
    Check(CountFilesOutside(ScratchFolder(), folder) == 0);
    if (result == kOK) {
        Check(Bytes(store.FindPreset(groupText, nameText)) == content);
        PBuffer file;
        Check(file.LoadFile(path.String(), false) == kOK);
        Check(std::string(reinterpret_cast<const char*>(file.Data()), size_t(file.Size())) ==
              content);
        if (groupText.IsEmpty()) {
            GenericPresetDB reopened(folder.c_str(), "qvFUZZ");
            Check(reopened.Presets().Count() == 1);
            Check(Bytes(reopened.Presets().ItemAt(0)) == content);
        }
        store.DeletePreset(groupText, nameText);
        Check(!PFile::Exists(path.String()));
    }
    return 0;
}
