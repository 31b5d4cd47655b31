// DrumMapConversion.h — keeping a phrase's drums sounding the same drums when it moves to a
// percussion track with another drum map, or the track's map changes.
//
// An instance describes the drums it uses by name under its current map (the drum-map text,
// items "name=note;"), and against the new map each old drum finds the entry whose name
// matches best (ScoreDrumNames). A drum that finds no convincing match (a best score of 3
// or less) keeps its note: moving it to note 0 would silence or mistune it.
//
// The conversion runs only while the process-wide switch is on; it is off unless someone
// turns it on. Threads: the editing thread.
#pragma once

#include "framework/PString.h"
#include "framework/Types.h"

class PhraseInstance;
struct drummap;

void SetDrumMapConversionEnabled(bool enabled);
bool IsDrumMapConversionEnabled();

// The drum-map text of the pitches the instance's rendered notes use under `map`, in
// ascending pitch order; empty without a map.
PString UpdateDrumMapText(const PhraseInstance& instance, drummap* map);
// Converts the instance's notes from the drums named in `drumMapText` to `newMap` (null:
// no entries to match) and empties the text. An empty text changes nothing.
void ConvertForNewDrumMap(PhraseInstance& instance, PString& drumMapText, const drummap* newMap);
// How well an old drum's name matches a map entry's name; higher is better.
int32 ScoreDrumNames(const char* oldName, const char* entryName);
