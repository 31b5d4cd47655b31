// kestrova-demo-state: the phrase of the demo, made as a user would make it on the main
// screen, written as the plug-in's state stream.
//
//   kestrova-demo-state STARTER-DB OUT-FILE
//
// A document context over the databases made from the shipped records (STARTER-DB, the
// data/DB folder) gets a seed of sixteen quarter notes climbing the C major triad (C4 E4 G4
// C5, four times) in C major; then the Rhythm Gen. tab's "Probabilistic Rhythm" lays a new
// rhythm under their pitches, the Melody tab's random pitch offsets move a few of them by
// scale steps, and the Accents tab's pattern gives the first beat of every bar the strong
// accent. The process's random state starts from its fixed seed, so the same tree makes the
// same phrase. OUT-FILE receives the
// component state a host would give the plug-in: a 'Kvr2' chunk (frame and the 'KVro'
// document) followed by the bypass word.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "framework/PBuffer.h"
#include "framework/Random.h"
#include "phrase/PhraseInstance.h"
#include "phrase/PhraseNoteList.h"
#include "plugin/DatabaseStartup.h"
#include "plugin/KestrovaContext.h"
#include "plugin/StateChunk.h"

namespace {

constexpr int32 kPhraseLength = 4096; // four bars of 4/4
constexpr int32 kQuarter = 256;
constexpr int32 kSeedPitches[] = {60, 64, 67, 72};
constexpr int32 kProbabilisticRhythm = 1;

PhraseNoteList SeedNotes()
{
    PhraseNoteList notes;
    notes.Clear(kPhraseLength);
    for (int32 i = 0; i < kPhraseLength / kQuarter; i++) {
        PhraseNoteEvent note;
        note.position = i * kQuarter;
        note.length = kQuarter;
        note.pitch = int16(kSeedPitches[i % 4]);
        note.noteIndex = int8(note.pitch);
        note.velocity = 100;
        note.flags = kNoteFixedPitch;
        notes.AddEvent(note);
    }
    return notes;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: kestrova-demo-state STARTER-DB OUT-FILE\n");
        return 2;
    }
    // A data folder of its own for the databases, gone again at the end.
    char folder[] = "/tmp/kestrova-demo-state-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        std::fprintf(stderr, "kestrova-demo-state: no temporary folder\n");
        return 1;
    }
    const std::filesystem::path data(folder);
    std::error_code error;
    AcquireDatabases(data.c_str(), std::filesystem::absolute(argv[1], error).c_str());
    ResetProcessRandomContext();

    auto* document = new KestrovaContext(nullptr, nullptr, nullptr);
    document->SetPhrase(SeedNotes());
    document->CurrentScale().InitFromName("Major");
    document->RegenerateRhythm(kProbabilisticRhythm);
    document->RandomizePitches(false, true);
    document->ApplyAccents();

    PBuffer blob;
    document->SaveState(&blob);
    int32 notes = 0;
    for (const PhraseNoteEvent& event : document->Phrase()->workingNotes.events)
        notes += event.IsFree() ? 0 : 1;
    document->Release();
    ReleaseDatabases();
    std::filesystem::remove_all(data, error);

    StateChunk chunk;
    chunk.width = 1200;
    chunk.height = 600;
    chunk.x = 30;
    chunk.y = 30;
    chunk.unitState = blob.Data();
    chunk.unitStateSize = blob.Position();
    PBuffer stream;
    WriteStateChunk(stream, chunk);
    const int32 bypass = 0;
    stream.AddData(&bypass, sizeof(bypass));
    if (stream.SaveFile(argv[2]) != 0) {
        std::fprintf(stderr, "kestrova-demo-state: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("kestrova-demo-state: %d notes, %d bytes to %s\n", notes, stream.Position(),
                argv[2]);
    return 0;
}
