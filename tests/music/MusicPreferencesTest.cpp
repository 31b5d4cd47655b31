// The process-wide preferences the music model reads: their keys, defaults and reset.
#include "music/MusicPreferences.h"

#include <gtest/gtest.h>

#include <string>

TEST(MusicPreferencesTest, ExportChordsAsMarkers)
{
    ResetMusicPreferences();
    EXPECT_EQ(std::string("xprtchordsasmarker"), kExportChordsAsMarkersPreference);
    EXPECT_EQ(0, GetExportChordsAsMarkers());
    SetExportChordsAsMarkers(1);
    SetBaseOctave(0);
    EXPECT_EQ(1, GetExportChordsAsMarkers());
    ResetMusicPreferences();
    EXPECT_EQ(0, GetExportChordsAsMarkers());
    EXPECT_EQ(kDefaultBaseOctave, GetBaseOctave());
}
