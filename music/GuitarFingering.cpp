// The fingering record's chunk, the process-wide guitar settings and the search hook.
//
// The 'gnfg' chunk. Little-endian, no padding.
//   int32   tag 0x67666e67 (the file holds the bytes "gnfg")
//   uint8   version, 1
//   int8    string count n, 0..12
//   4 × n   the first n string entries: string, fret, two bytes the search keeps
//   uint8   the byte that follows the count in the record
//   int32   0
// The reader takes a chunk only whole: whatever it finds wrong, including a chunk the data
// cuts short, leaves the record as it was.
#include "music/GuitarFingering.h"

#include <cstring>

#include "framework/PBuffer.h"
#include "framework/Status.h"

namespace {

constexpr uint8 kFingeringChunkVersion = 1;

guitar_error_t FindNothing(const TArray<int32>&, TArray<guitar_fingering>& results, guitar_tuning,
    int8, int8, int8, int8, guitar_fingering_sorting, int8, int8)
{
    results.MakeEmpty();
    return kFingeringSearchFailed;
}

FingeringSearchFunction sSearch = FindNothing;

guitar_settings MakeDefaultSettings()
{
    guitar_settings settings;
    std::memset(&settings.tuning, 0, sizeof(settings.tuning));
    std::strncpy(settings.tuning.name, "Standard", sizeof(settings.tuning.name) - 1);
    const int8 standard[] = {40, 45, 50, 55, 59, 64};
    settings.tuning.stringCount = int8(sizeof(standard));
    std::memcpy(settings.tuning.openStrings, standard, sizeof(standard));
    settings.tuning.capo = 0;
    // The search starts from this blank: nothing fingered, nothing counted yet.
    for (guitar_string_entry& entry : settings.blank.strings) {
        entry.string = 255;
        entry.fret = -1;
        entry.extra[0] = 255;
        entry.extra[1] = 0;
    }
    settings.blank.stringCount = -1;
    settings.blank.fingers = 255;
    settings.blank.status = 0;
    return settings;
}

}  // namespace

void guitar_fingering::Reset()
{
    stringCount = 0;
    for (int32 i = 0; i < 6; i++)
        std::memset(&strings[i], 255, sizeof(strings[i]));
    fingers = 0;
    status = 0;
}

void guitar_fingering::Save(PBuffer& buffer) const
{
    // Only a count the reader accepts is written, so a saved chunk always reads back.
    const int32 count = stringCount < 0 ? 0 : (stringCount > kMaxStrings ? kMaxStrings
                                                                         : stringCount);
    buffer.AddUInt32(kFingeringChunkTag);
    buffer.AddUInt8(kFingeringChunkVersion);
    buffer.AddInt8(int8(count));
    for (int32 i = 0; i < count; i++)
        buffer.AddData(&strings[i], int32(sizeof(strings[i])));
    buffer.AddUInt8(fingers);
    buffer.AddInt32(0);
}

int32 guitar_fingering::Load(PBuffer& buffer)
{
    if (buffer.BytesLeft() < 4) {
        buffer.SetPosition(buffer.Size());
        return kFailed;
    }
    if (buffer.ReadUInt32() != kFingeringChunkTag)
        return kFailed;
    if (buffer.BytesLeft() < 1 || buffer.ReadUInt8() != kFingeringChunkVersion)
        return kFailed;
    if (buffer.BytesLeft() < 1)
        return kFailed;
    const int8 count = buffer.ReadInt8();
    if (count < 0 || count > kMaxStrings)
        return kFailed;
    const int32 entryBytes = int32(count) * int32(sizeof(guitar_string_entry));
    if (buffer.BytesLeft() < entryBytes + 1 + 4) {
        buffer.SetPosition(buffer.Size());
        return kFailed;
    }
    guitar_fingering parsed = *this;
    if (entryBytes > 0)
        buffer.ReadData(parsed.strings, entryBytes);
    parsed.stringCount = count;
    parsed.fingers = buffer.ReadUInt8();
    buffer.ReadInt32();
    *this = parsed;
    return kOK;
}

guitar_settings& GuitarSettings()
{
    static guitar_settings sSettings = MakeDefaultSettings();
    return sSettings;
}

void SetFingeringSearch(FingeringSearchFunction search)
{
    sSearch = search != nullptr ? search : FindNothing;
}

guitar_error_t FindPossibleFingerings2(const TArray<int32>& pitches,
    TArray<guitar_fingering>& results, guitar_tuning tuning, int8 fromFret, int8 toFret,
    int8 maxSpread, int8 maxFingers, guitar_fingering_sorting sorting, int8 minNoteCount,
    int8 minInterval)
{
    return sSearch(pitches, results, tuning, fromFret, toFret, maxSpread, maxFingers, sorting,
        minNoteCount, minInterval);
}
