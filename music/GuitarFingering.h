// GuitarFingering.h — the 51-byte fingering record a chord keeps, its 'gnfg' chunk, the
// process-wide guitar settings, and the hook through which the song model's fingering search
// is reached.
//
// The search itself belongs to the song model, which sits above this folder. Until it
// registers itself with SetFingeringSearch, every search finds nothing (status 255, no
// results), so chords simply carry no fingering.
#pragma once

#include "framework/TArray.h"
#include "framework/Types.h"

class PBuffer;

// One string of a fingering. Bytes 2 and 3 belong to the search; chord code keeps and
// stores them without reading them.
struct guitar_string_entry {
    uint8 string;                              // index into the tuning's open strings
    int8 fret;                                 // negative: the string is not played
    uint8 extra[2];
};

struct guitar_fingering {
    static constexpr int32 kMaxStrings = 12;
    static constexpr uint8 kStatusRelaxed = 1;     // found only by a relaxed retry
    static constexpr uint8 kStatusFailed = 255;    // every search failed

    guitar_string_entry strings[kMaxStrings];
    int8 stringCount;                          // 0: no fingering
    uint8 fingers;                             // stored after the entries in 'gnfg'
    uint8 status;                              // of the search that found it

    // Count 0, every byte of the first six entries 255, the two bytes behind the count 0.
    void Reset();
    bool IsPresent() const { return stringCount != 0; }

    // Appends the 'gnfg' chunk (layout in GuitarFingering.cpp).
    void Save(PBuffer& buffer) const;
    // Reads a 'gnfg' chunk at the read position: 0, or -1 on a foreign tag, a version other
    // than 1, a string count outside 0..12 or a chunk that ends early. On -1 the record is
    // unchanged and the position has moved past what was read.
    int32 Load(PBuffer& buffer);
};

static_assert(sizeof(guitar_fingering) == 51, "the fingering record is 51 bytes");

constexpr uint32 kFingeringChunkTag = 0x67666e67;   // the file holds the bytes "gnfg"

struct guitar_tuning {
    char name[32];
    int8 stringCount;
    int8 openStrings[guitar_fingering::kMaxStrings];  // MIDI pitches, lowest string first
    int8 capo;
};

// How the search orders its results; the values are the search's own.
enum guitar_fingering_sorting : int8 {
    kFingeringSortDefault = 1,
    kFingeringSortRelaxed = 4,
};

// The search's status; 255 (kFingeringSearchFailed) means nothing was found.
using guitar_error_t = uint8;
constexpr guitar_error_t kFingeringSearchFailed = 255;

// The process-wide guitar settings. Chord code only reads them; they belong to the song
// model's settings, which fill them before chords ask for fingerings.
struct guitar_settings {
    guitar_tuning tuning;                      // standard: 40 45 50 55 59 64, capo 0
    int8 fromFret = 0;
    int8 toFret = 24;
    int8 maxSpread = 3;
    int8 maxFingers = 4;
    guitar_fingering_sorting sorting = kFingeringSortDefault;
    int8 minNoteCount = 3;
    int8 minInterval = 2;
    guitar_fingering blank;                    // entries 255 255 255 0, count and next byte 255
};

// The settings, filled with the defaults above on first use.
guitar_settings& GuitarSettings();

// The search contract: fills `results` with the playable fingerings of `pitches` in the
// order `sorting` asks for; the caller takes the first. Status 255 or no results: nothing.
using FingeringSearchFunction = guitar_error_t (*)(const TArray<int32>& pitches,
    TArray<guitar_fingering>& results, guitar_tuning tuning, int8 fromFret, int8 toFret,
    int8 maxSpread, int8 maxFingers, guitar_fingering_sorting sorting, int8 minNoteCount,
    int8 minInterval);

// Registers the search (null restores the fallback that finds nothing). Call at start-up,
// before any chord asks for a fingering; the pointer is read without a lock.
void SetFingeringSearch(FingeringSearchFunction search);

// The registered search, or the fallback.
guitar_error_t FindPossibleFingerings2(const TArray<int32>& pitches,
    TArray<guitar_fingering>& results, guitar_tuning tuning, int8 fromFret, int8 toFret,
    int8 maxSpread, int8 maxFingers, guitar_fingering_sorting sorting, int8 minNoteCount,
    int8 minInterval);
