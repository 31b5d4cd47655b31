// Temp folders for the file tests: mkdtemp for a unique name, nftw to remove the tree.

#include "TempFolder.h"

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

int RemoveEntry(const char* path, const struct stat*, int, FTW*)
{
    return remove(path);
}

} // namespace

TempFolder::TempFolder()
{
    const char* base = getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/kestrova-test-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr)
        fPath = pattern;
    EXPECT_FALSE(fPath.empty()) << "mkdtemp failed";
}

TempFolder::~TempFolder()
{
    if (!fPath.empty())
        nftw(fPath.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void TempFolder::WriteFile(const char* name, const char* text) const
{
    FILE* file = fopen(Below(name).c_str(), "wb");
    ASSERT_NE(file, nullptr) << name;
    fputs(text, file);
    fclose(file);
}

void TempFolder::MakeFolder(const char* name) const
{
    ASSERT_EQ(mkdir(Below(name).c_str(), 0777), 0) << name;
}
