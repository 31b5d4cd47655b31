// The document's renderer factory: the host renderer borrows its song and is the step's
// clock; a preview owns the song it plays and is no clock.
#include <gtest/gtest.h>

#include <memory>

#include "plugin/playback/RTSongRendererFactory.h"
#include "tests/plugin/playback/TestSongs.h"

namespace {

TEST(RTSongRendererFactoryTest, HostRendererBorrowsItsSongAndIsTheClock)
{
    test_songs::TestSong made = test_songs::MakeTestSong(1, 1, 256, 128);
    RTSongRendererFactory factory(false);
    std::unique_ptr<ContextSongRenderer> renderer(factory.CreateRenderer(made.song.get(), false));
    ASSERT_NE(renderer, nullptr);
    EXPECT_FALSE(renderer->IsPreview());
    EXPECT_NE(renderer->HostClock(), nullptr);
    EXPECT_FALSE(renderer->IsPlaying());
    renderer.reset();
    EXPECT_EQ(made.song->CountTracks(), 1); // still ours: the renderer did not delete it
}

TEST(RTSongRendererFactoryTest, PreviewOwnsItsSongAndIsNoClock)
{
    test_songs::TestSong made = test_songs::MakeTestSong(1, 1, 256, 128);
    RTSongRendererFactory factory(false);
    std::unique_ptr<ContextSongRenderer> preview(factory.CreateRenderer(made.song.release(), true));
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->IsPreview());
    EXPECT_EQ(preview->HostClock(), nullptr);
    // The sanitizer's leak check sees the song go with the preview.
}

} // namespace
