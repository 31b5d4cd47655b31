// Feeds arbitrary bytes to the main screen's MIDI import. A refused file must leave no
// records and no division; an accepted one must give records within their bounds and a song
// length, tempo and meter the song can take. The song built of it is exported, read and
// built again and exported again, and the two saves must agree (MidiFuzzSupport.h).

#include <cstdlib>

#include "framework/Status.h"
#include "fuzz/MidiFuzzSupport.h"
#include "song/MidiFileImporter.h"
#include "song/Song.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 18)
        return 0;
    MidiFileImporter importer(nullptr);
    if (importer.LoadFromMemory(data, size) != kOK) {
        if (importer.CountRecords() != 0 || importer.Division() != 0 ||
            importer.SongLength() != 0 || importer.Notes().IsEmpty())
            std::abort();
        return 0;
    }
    if (importer.Division() < 1 || importer.SongLength() < 0)
        std::abort();
    const float tempo = importer.SongTempo();
    if (!(tempo >= 10.0f && tempo <= 600.0f))
        std::abort();
    const Signature signature = importer.SongSignature();
    if (signature.numerator < 1 || signature.numerator > 16)
        std::abort();
    for (int32 i = 0; i < importer.CountRecords(); i++) {
        const PMIDITrackInfo* record = importer.RecordAt(i);
        if (record->channel > 15 || record->name.Length() > 127)
            std::abort();
        for (const MidiNoteRecord& note : record->notes) {
            if (note.note > 127 || note.length < 0)
                std::abort();
        }
    }

    std::unique_ptr<Song> song(importer.BuildSong());
    if (song == nullptr || song->CountTracks() != importer.CountRecords())
        std::abort();
    midifuzz::CheckExportRoundTrip(*song, [](const std::vector<uint8>& file) -> Song* {
        MidiFileImporter again(nullptr);
        if (again.LoadFromMemory(file.data(), file.size()) != kOK)
            std::abort(); // the export always writes a file the importer takes
        return again.BuildSong();
    });
    return 0;
}
