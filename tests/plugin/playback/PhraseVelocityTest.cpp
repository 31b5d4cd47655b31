// A phrase's velocities on every road that renders it: the host-synchronised renderer, the
// preview renderer and the MIDI file export all send the velocity each note holds, with the
// accents at their default weights (strong, medium and weak: factors 1.0, 0.8 and 0.6 of 127).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "framework/Status.h"
#include "phrase/PhraseInstance.h"
#include "platform/smf/SmfSequence.h"
#include "song/MidiFileExport.h"
#include "song/PreviewSongs.h"
#include "song/Song.h"
#include "tests/plugin/playback/HostSongSession.h"

namespace {

struct Played {
    uint8 pitch;
    uint8 velocity;
    bool operator==(const Played&) const = default;
};

void PrintTo(const Played& played, std::ostream* out)
{
    *out << "key " << int(played.pitch) << " velocity " << int(played.velocity);
}

// Velocity bytes: the three accents, plain velocities, and a byte above 127 that is no
// accent (its factor v / 127 lies above 1, and a note-on never goes past 127).
constexpr uint8 kVelocities[] = {255, 254, 253, 100, 1, 127, 64, 200};
const std::vector<Played> kExpected = {{60, 127}, {61, 101}, {62, 76}, {63, 100},
                                       {64, 1},   {65, 127}, {66, 64}, {67, 127}};

std::unique_ptr<PhraseInstance> MixedPhrase()
{
    auto instance = std::make_unique<PhraseInstance>();
    instance->cachedLength = 2048;
    instance->definition.length = 2048;
    instance->definition.notes.length = 2048;
    for (int32 i = 0; i < int32(std::size(kVelocities)); i++) {
        PhraseNoteEvent& note = AddDefaultEvent(instance->definition.notes.events);
        note.position = i * 128;
        note.length = 64;
        note.flags = kNoteFixedPitch;
        note.noteIndex = int8(60 + i);
        note.velocity = kVelocities[i];
    }
    return instance;
}

// The song the host renderer and a preview play (the track takes the instance over).
std::unique_ptr<Song> PlayedSong()
{
    return std::unique_ptr<Song>(
        CreateInstancePreviewSong(MixedPhrase(), 120.0f, nullptr, nullptr));
}

std::vector<Played> NoteOnsOf(const std::vector<MidiEventRecord>& records)
{
    std::vector<Played> out;
    for (const MidiEventRecord& record : records) {
        if ((record.status & 0xF0) == 0x90 && record.data2 > 0)
            out.push_back({record.data1, record.data2});
    }
    return out;
}

} // namespace

TEST(PhraseVelocityTest, HostPlaybackSendsTheVelocityEachNoteHolds)
{
    std::unique_ptr<Song> song = PlayedSong();
    ASSERT_NE(song, nullptr);
    HostSongSession session(song.get());
    while (session.outputTime < 48000 * 5)
        session.Block(512);
    std::vector<MidiEventRecord> records;
    for (const HostSongHeard& heard : session.heard)
        records.push_back(heard.record);
    EXPECT_EQ(NoteOnsOf(records), kExpected);
}

TEST(PhraseVelocityTest, PreviewSendsTheVelocityEachNoteHolds)
{
    std::unique_ptr<Song> song = PlayedSong();
    ASSERT_NE(song, nullptr);
    RTSongRendererHandler holder(QuietOptions());
    RTMidiOutput output(&holder);
    FakeRenderer host(false, 0); // renderer 0 is the host's place; previews come after it
    holder.AddRenderer(&host, &host);
    auto* preview = new RTSongRenderer(song.release(), true, true, false); // owns its song
    {
        RTSongRendererHandler::RendererLock lock(holder);
        holder.AddRenderer(preview, preview);
        preview->Start(0, 0, -1, false);
    }
    std::vector<MidiEventRecord> buffer(kEventBufferCapacity);
    std::vector<MidiEventRecord> records;
    for (int32 block = 0; block < 1000 && !preview->IsFinished(); block++) {
        int32 count = 0;
        holder.ProcessBlock(false, 0, 0, 512, &count, buffer.data());
        records.insert(records.end(), buffer.begin(), buffer.begin() + count);
        holder.Helper().RunPass();
    }
    EXPECT_TRUE(preview->IsFinished());
    EXPECT_EQ(NoteOnsOf(records), kExpected);
    holder.RemoveRenderer(&host);
}

TEST(PhraseVelocityTest, ExportWritesTheVelocityEachNoteHolds)
{
    std::unique_ptr<PhraseInstance> instance = MixedPhrase();
    std::unique_ptr<Song> song(
        CreatePhrasePreviewSong(*instance, 120.0f, nullptr, nullptr, nullptr));
    ASSERT_NE(song, nullptr);
    SongExportPlan plan;
    ASSERT_TRUE(song->PrepareExport(plan));
    std::vector<uint8> file;
    ASSERT_TRUE(song->Lock());
    const int32 written = WriteMidiFileToMemory(file, song->CountTracks(), plan.tempo, song.get(),
                                                "Phrase", plan.numerator, plan.denominator,
                                                plan.selectedCount, plan.selection.Data());
    song->Unlock();
    ASSERT_EQ(written, kOK);
    SmfSequence sequence;
    ASSERT_EQ(ReadSmfSequence(file.data(), file.size(), sequence), kOK);
    std::vector<Played> notes;
    for (const SmfSequenceTrack& track : sequence.tracks) {
        for (const SmfSequenceEvent& event : track.events) {
            if (event.kind == SmfSequenceEvent::kChannel && (event.status & 0xF0) == 0x90 &&
                event.data2 > 0)
                notes.push_back({event.data1, event.data2});
        }
    }
    EXPECT_EQ(notes, kExpected);
}
