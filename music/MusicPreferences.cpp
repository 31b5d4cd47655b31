// The process-wide spelling and export preferences. Plain atomics with relaxed order: the values
// are independent of each other and of any other data, so no reader needs more than a whole word.

#include "music/MusicPreferences.h"

#include <atomic>

namespace {

std::atomic<int32> sBaseOctave{kDefaultBaseOctave};
std::atomic<int32> sChordNotation{kDefaultChordNotation};
std::atomic<int32> sUseUTF8ForSharpFlat{kDefaultUseUTF8ForSharpFlat};
std::atomic<int32> sExportChordsAsMarkers{kDefaultExportChordsAsMarkers};

}  // namespace

int32 GetBaseOctave()
{
    return sBaseOctave.load(std::memory_order_relaxed);
}

void SetBaseOctave(int32 baseOctave)
{
    sBaseOctave.store(baseOctave, std::memory_order_relaxed);
}

int32 GetChordNotation()
{
    return sChordNotation.load(std::memory_order_relaxed);
}

void SetChordNotation(int32 notation)
{
    sChordNotation.store(notation, std::memory_order_relaxed);
}

int32 GetUseUTF8ForSharpFlat()
{
    return sUseUTF8ForSharpFlat.load(std::memory_order_relaxed);
}

void SetUseUTF8ForSharpFlat(int32 value)
{
    sUseUTF8ForSharpFlat.store(value, std::memory_order_relaxed);
}

int32 GetExportChordsAsMarkers()
{
    return sExportChordsAsMarkers.load(std::memory_order_relaxed);
}

void SetExportChordsAsMarkers(int32 value)
{
    sExportChordsAsMarkers.store(value, std::memory_order_relaxed);
}

bool UseAccidentalGlyphs(bool symbols)
{
    return symbols && GetUseUTF8ForSharpFlat() != 0;
}

void ResetMusicPreferences()
{
    SetBaseOctave(kDefaultBaseOctave);
    SetChordNotation(kDefaultChordNotation);
    SetUseUTF8ForSharpFlat(kDefaultUseUTF8ForSharpFlat);
    SetExportChordsAsMarkers(kDefaultExportChordsAsMarkers);
}
