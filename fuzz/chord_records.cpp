// Feeds arbitrary bytes as a library file to the chord database and, with those chords
// registered as the vocabulary, to the progression database; then asks every computed
// property and saves both, reading each back as the same records in the same groups. Every
// chord keeps within its capacity and every progression chord is a set chord.
#include <string.h>

#include <string>

#include "database/ChordDB.h"
#include "database/ChordProgressionDB.h"
#include "fuzz/DatabaseFuzzSupport.h"
#include "music/BasicChord.h"
#include "music/ChordProgression.h"

using namespace dbfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 18)
        return 0;
    Scratch scratch;
    const std::string chordPath = WriteInput("Fuzz.qvCHRD", data, size);
    const std::string progressionPath = WriteInput("Fuzz.qvCHPR", data, size);
    {
        ChordDB chords;
        chords.LoadMultiRecordFile(nullptr, chordPath.c_str(), ChordDB::kLoadFlags);
        RegisterChordDB(&chords);
        char out[kPropertyBufferSize];
        for (DatabaseItem* item : chords.Items()) {
            const BasicChord* chord = ChordDB::ChordOf(item);
            Check(chord != nullptr);
            Check(chord->fNoteCount >= 0 && chord->fNoteCount <= BasicChord::kMaxNotes);
            for (const char* key : {"chordkind", "notecount", "aliases", "harmony"})
                Check(chords.GetProperty(item, key, out, sizeof(out)));
            item->flags |= kItemModified;
        }
        {
            ChordProgressionDB progressions;
            progressions.LoadMultiRecordFile(nullptr, progressionPath.c_str(),
                                             ChordProgressionDB::kLoadFlags);
            for (DatabaseItem* item : progressions.Items()) {
                const auto* progression = static_cast<const ChordProgression*>(item->payload);
                Check(progression != nullptr);
                Check(progression->CountChords() <= ChordProgression::kMaxChords);
                for (const BasicChord* chord : progression->Chords())
                    Check(chord->IsSet());
                for (const char* key : {"progkind", "chordcount", "length", "namewithlength",
                                        "complexity", "chordlist"})
                    Check(progressions.GetProperty(item, key, out, sizeof(out)));
                item->flags |= kItemModified;
            }
            progressions.SaveModified();
            // Read again with the same vocabulary: the same progressions in the same groups.
            ChordProgressionDB again;
            again.LoadMultiRecordFile(nullptr, progressionPath.c_str(),
                                      ChordProgressionDB::kLoadFlags);
            CheckReloaded(progressions, again, false);
        }
        RegisterChordDB(nullptr);
        chords.SaveModified();
        ChordDB again;
        again.LoadMultiRecordFile(nullptr, chordPath.c_str(), ChordDB::kLoadFlags);
        CheckReloaded(chords, again, true);
    }
    return 0;
}
