// MIDI files from outside for the song tests: every file of a Debian package of game music
// (openttd-openmsx, which scripts/deps installs), and the song export the tests write them
// again with. A test that finds no files skips.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "framework/Status.h"
#include "song/MidiFileExport.h"
#include "song/Song.h"

namespace songtest {

constexpr const char* kPackageFolder = "/usr/share/games/openttd/baseset/openmsx";

// The package's MIDI files in name order; none when it is not installed.
inline std::vector<std::filesystem::path> PackageFiles()
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(kPackageFolder, error)) {
        if (entry.path().extension() == ".mid")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

inline std::vector<uint8> ReadBytes(const std::filesystem::path& path)
{
    std::error_code error;
    std::vector<uint8> bytes(size_t(std::filesystem::file_size(path, error)));
    if (error)
        return {};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return {};
    const size_t read = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    bytes.resize(read);
    return bytes;
}

// The song exported with its own choices, as a drag-out writes it.
inline std::vector<uint8> ExportSong(Song& song, const char* name = "Song")
{
    SongExportPlan plan;
    EXPECT_TRUE(song.PrepareExport(plan));
    std::vector<uint8> out;
    EXPECT_EQ(kOK, WriteMidiFileToMemory(out, song.CountTracks(), plan.tempo, &song, name,
                                         plan.numerator, plan.denominator, plan.selectedCount,
                                         plan.selection.Data()));
    return out;
}

} // namespace songtest
