// The registered database lookups and their "nothing found" fallbacks. The table is a plain
// copy written once at start-up; nothing here locks.
#include "music/MusicLookup.h"

namespace {

MusicLookup sLookup;

}  // namespace

void SetMusicLookup(const MusicLookup& lookup)
{
    sLookup = lookup;
}

const MusicLookup& GetMusicLookup()
{
    return sLookup;
}

int32 CountDatabaseChords()
{
    return sLookup.CountChords != nullptr ? sLookup.CountChords() : 0;
}

BasicChord* DatabaseChordAt(int32 index)
{
    return sLookup.ChordAt != nullptr ? sLookup.ChordAt(index) : nullptr;
}

int32 CountDatabaseScales()
{
    return sLookup.CountScales != nullptr ? sLookup.CountScales() : 0;
}

const Scale* DatabaseScaleAt(int32 index)
{
    return sLookup.ScaleAt != nullptr ? sLookup.ScaleAt(index) : nullptr;
}

const Scale* FindDatabaseScale(const char* name)
{
    if (sLookup.FindScale == nullptr || name == nullptr)
        return nullptr;
    return sLookup.FindScale(name);
}

bool ParseChordNameWithLookup(BasicChord& chord, const char* text)
{
    if (sLookup.ParseChordName == nullptr)
        return false;
    sLookup.ParseChordName(chord, text);
    return true;
}
