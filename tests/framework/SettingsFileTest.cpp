// The settings folder's keeper: the folder from the data folder, and Close removing a stale
// "LastSession.txt" once, never reaching outside the folder.
#include "framework/SettingsFile.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace {

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = std::filesystem::temp_directory_path() / "kestrova-settings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        fData = pattern;
        fSettings = fData + "/Settings";
        std::filesystem::create_directories(fSettings);
    }
    void TearDown() override { std::filesystem::remove_all(fData); }

    void Touch(const std::string& path) { std::ofstream(path) << "session"; }

    std::string fData;
    std::string fSettings;
};

} // namespace

TEST(SettingsFolderTest, PathsFromTheDataFolder)
{
    EXPECT_STREQ(SettingsFolderIn("/data/Kestrova").String(), "/data/Kestrova/Settings");
    EXPECT_STREQ(SettingsFilePathIn("/data/Kestrova").String(), "/data/Kestrova/Settings/settings");
    // No data folder never becomes a folder at the root.
    EXPECT_STREQ(SettingsFolderIn("").String(), "");
    EXPECT_STREQ(SettingsFolderIn(nullptr).String(), "");
    EXPECT_STREQ(SettingsFilePathIn("").String(), "");
}

TEST_F(SettingsFileTest, CloseDeletesTheLastSessionFileOnce)
{
    SettingsFile file;
    file.SetDataFolder(fData.c_str());
    EXPECT_STREQ(file.Folder().String(), fSettings.c_str());
    const std::string lastSession = fSettings + "/LastSession.txt";
    const std::string settings = fSettings + "/settings";
    Touch(lastSession);
    Touch(settings);
    file.Close();
    EXPECT_FALSE(std::filesystem::exists(lastSession));
    EXPECT_TRUE(std::filesystem::exists(settings)); // only that one file goes
    file.Close();                                   // finds nothing: changes nothing
    EXPECT_TRUE(std::filesystem::exists(settings));
}

TEST_F(SettingsFileTest, CloseWithoutTheFileOrFolderChangesNothing)
{
    SettingsFile file;
    file.Close(); // no folder set
    file.SetDataFolder("");
    EXPECT_TRUE(file.Folder().IsEmpty());
    file.Close();
    file.SetFolder(fSettings.c_str());
    std::filesystem::create_directory(fSettings + "/LastSession.txt"); // a folder of the name
    file.Close();
    EXPECT_TRUE(std::filesystem::is_directory(fSettings + "/LastSession.txt"));
}

TEST(SettingsFileInstanceTest, OneInstancePerProcess)
{
    SettingsFile* first = SettingsFile::Get();
    EXPECT_EQ(SettingsFile::Get(), first);
}
