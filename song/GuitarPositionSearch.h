// GuitarPositionSearch.h — a string and fret for every note of a time-ordered sequence of
// note starts and ends, chosen window by window so that the hand moves little, strings that
// still sound are not reused and the notes stay inside the fret range.
//
// The guitar conversion of a track (Track::ConvertPhrasesToGuitar) builds the node sequence,
// fills a guitar_conversion_settings record from the track and calls AssignGuitarPositions.
// The settings record belongs to its caller: each conversion has its own, so conversions of
// different tracks, songs or plug-in instances may run at once on different threads. The
// search keeps no other state.
#pragma once

#include <vector>

#include "framework/TArray.h"
#include "framework/Types.h"
#include "music/GuitarFingering.h"

struct PhraseNoteEvent;

// One string and fret; `note` is the MIDI pitch sounded. The empty position is
// {-1, -1, -1, 0}, whose word is 0x00FFFFFF.
struct guitar_position {
    int8 string = -1;
    int8 fret = -1;
    int8 finger = -1;
    int8 note = 0;

    uint32 Word() const
    {
        return uint32(uint8(string)) | uint32(uint8(fret)) << 8 | uint32(uint8(finger)) << 16 |
               uint32(uint8(note)) << 24;
    }
};

// One note start or end of the sequence.
struct guitar_decision_tree_node {
    PhraseNoteEvent* event = nullptr; // the rendered note it stands for; borrowed
    int16 pitch = 0;                  // the MIDI note; the range folding rewrites it
    bool is_note_off = false;
    int32 tick = 0;
    TArray<guitar_position> candidates; // filled by the search
    int32 choice = -1;
    guitar_position chosen; // empty until assigned
    guitar_position positions[12];
    int32 last = -1;
};

// What one run of the search works with. Initial values as DefaultGuitarConversionSettings.
struct guitar_conversion_settings {
    guitar_tuning tuning;
    int8 fromFret = 0;
    int8 toFret = 24;
    int8 maxSpread = 3;
    int8 maxFingers = 4;
    int8 max_jump = 3;        // largest fret distance to the previous fretted position of a path
    int8 lookahead = 8;       // search depth in note starts
    int8 lookback = 2;        // committed note starts before the window that enter its score
    int8 open_tail = 2;       // note starts at the end of a chosen path left uncommitted
    int8 reserved = 3;        // not read by the search
    guitar_position hand[12]; // one per string; a string sounds while its fret is >= 0
    int8 lastFret = -1;
    int8 lastString = -1;
};

// Standard tuning, frets 0..24, spread 3, four fingers, jump 3, depth 8, back 2, tail 2.
guitar_conversion_settings DefaultGuitarConversionSettings();
// Resets the hand (string s = {s, -1, finger kept, -1}) and the last fretted position.
void ResetGuitarHand(guitar_conversion_settings& settings);

// Folds the pitches of the note starts into the playable range, lists their candidates and
// chooses a position for each, committed into `settings`' hand as it goes. 0 when nothing
// had to be transposed, the transposition flags of GuitarFingeringSearch.h otherwise, 255
// when a note has no position or no path is found (the nodes keep what was chosen so far).
// Needs lookahead > open_tail + lookback; a window that would commit nothing commits one.
guitar_error_t AssignGuitarPositions(TArray<guitar_decision_tree_node>& nodes,
                                     guitar_conversion_settings& settings);

// Every complete path of positions from node `start`, `depth` note starts deep, each handed
// to `visit` (valid only during the call). `settings` is the search's own copy: the hand as
// it stands. The list form appends a copy of every path to `out`.
class GuitarPathVisitor {
public:
    virtual ~GuitarPathVisitor() = default;
    virtual void VisitPath(const TArray<guitar_position>& path) = 0;
};
void SearchPositionPaths(const TArray<guitar_decision_tree_node>& nodes, int32 start, int32 depth,
                         GuitarPathVisitor& visit, TArray<guitar_position>& path,
                         guitar_conversion_settings settings);
void SearchPositionPaths(const TArray<guitar_decision_tree_node>& nodes, int32 start, int32 depth,
                         std::vector<TArray<guitar_position>>& out, TArray<guitar_position>& path,
                         const guitar_conversion_settings& settings);
