// Feeds arbitrary bytes to the scale database as a scale file, through the scan (one-record or
// library reader) with the start-up flags. Every scale kept must fit its arrays and have
// one to twelve notes; the records are saved back and read again, and the scales are then
// searched and matched against weights and a chord taken from the input, as the music model
// does through its lookups.

#include <algorithm>
#include <cstring>

#include "database/ScaleDB.h"
#include "fuzz/DatabaseFuzzSupport.h"
#include "music/BasicChord.h"
#include "music/MusicLookup.h"
#include "music/Scale.h"
#include "music/ScaleMatching.h"

using namespace dbfuzz;

namespace {

void CheckScales(ScaleDB& db)
{
    char out[kPropertyBufferSize];
    for (DatabaseItem* item : db.Items()) {
        const Scale* scale = ScaleDB::ScaleOf(item);
        Check(scale != nullptr);
        Check(scale->noteCount >= 1 && scale->noteCount <= Scale::kMaxNotes);
        Check(scale->namingNoteCount >= 0 && scale->namingNoteCount <= Scale::kMaxNotes);
        Check(scale->noChordBaseCount >= 0 && scale->noChordBaseCount <= Scale::kMaxNotes);
        Check(scale->root == 0);
        Check(item->name == scale->name);
        Check(db.GetProperty(item, "scalekind", out, sizeof(out)));
        Check(db.GetProperty(item, "notecount", out, sizeof(out)));
        Check(item->group >= -1 && item->group < db.CountGroups());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    Scratch scratch;
    const std::string path = WriteInput("Scales.qvSCAL", data, size);
    ScaleDB db;
    db.SetHome(path.c_str(), true);
    db.LoadFolder(ScratchFolder().c_str(), ScaleDB::kWildcard, ScaleDB::kStartupLoadFlags);
    CheckScales(db);

    // Saved back over the input, then read again: the same scales in the same groups.
    for (DatabaseItem* item : db.Items())
        item->flags |= kItemModified;
    if (db.CountItems() > 0 && db.SaveModified() == 0) {
        ScaleDB again;
        again.LoadFolder(ScratchFolder().c_str(), ScaleDB::kWildcard, ScaleDB::kStartupLoadFlags);
        CheckScales(again);
        CheckReloaded(db, again, true);
    }

    // The searches over what was read.
    const MusicLookup saved = GetMusicLookup();
    ScaleDB* previous = SetScaleDB(&db);
    RegisterScaleLookup();
    int64 weights[12] = {};
    for (size_t i = 0; i < 12 && i < size; i++)
        weights[i] = data[i];
    TObjectList<Scale*> found;
    FindScalesForNotes(weights, found, size > 12 ? data[12] : ScaleKindAll, nullptr);
    for (const Scale* scale : found)
        Check(scale->root >= 0 && scale->root < 12 && scale->noteCount <= Scale::kMaxNotes);
    Scale chosen;
    ChooseScaleFromDB(weights, &chosen, ScaleKindAll);
    Check(chosen.noteCount >= 0 && chosen.noteCount <= Scale::kMaxNotes);

    int16 intervals[BasicChord::kMaxNotes] = {};
    const int32 count = int32(std::min<size_t>(size / 2, BasicChord::kMaxNotes));
    for (int32 i = 0; i < count; i++)
        intervals[i] = int16(data[size - 1 - size_t(i)] % 24);
    BasicChord chord;
    chord.InitFromNotes("Fuzz", count, intervals, false);
    chord.fRoot = int16(size > 0 ? int8(data[0]) : 0);
    Scale fromChord;
    fromChord.SetFromChord(&chord);
    Check(fromChord.root >= 0 && fromChord.root < 12);
    fromChord.ContainsChord(chord);
    BasicChord fitting;
    chosen.FindFittingChord(fitting);

    SetScaleDB(previous);
    SetMusicLookup(saved);
    return 0;
}
