// PhraseSlicing.h — the working record of the slicing engines (PhraseNoteList::SliceAndPermute
// and PhraseNoteList::SliceAndShuffle): consecutive time slices of a phrase and the events
// whose grid start lies in each.
//
// Order arrays name slices by bits 0..15 of each entry; the two bits below mark entries.
#pragma once

#include "framework/TArray.h"
#include "framework/Types.h"

struct PhraseSlice {
    int32 index = 0; // place in time order
    int32 start = 0; // first tick; slices are contiguous up to the phrase length
    int32 length = 0;
    bool locked = false;  // holds a locked note (SliceAndShuffle only)
    TArray<int32> events; // indices of the source events
};

constexpr uint32 kSliceEntryIndexMask = 0xFFFF;
constexpr uint32 kSliceEntryKept = 0x40000000;  // formula mode 2 leaves the entry in place
constexpr uint32 kSliceEntryMuted = 0x80000000; // the slice's time passes in silence
