// DivisionRhythms.h — four small rhythm generators: "Retro Rhythm" (one short figure
// around every beat), "Simple Divisions" (equal notes of one division, triplets kept on the
// beat), "Toggle Divisions" (the grid flipped on and off at every selected division) and
// "Follow Track" (another track's rendered notes as the rhythm).
//
// Follow Track asks its own track for the other track's notes
// (InstanceTrack::GetTrackRenderedNotes); outside a song, and for a track that follows itself
// or a track already being followed on this thread, the rhythm stays empty. Apply steps:
// editing thread or render worker only.
#pragma once

#include "framework/Types.h"

class InstanceTrack;
class PhraseController;
class PhraseNoteList;
class SongContext;
struct PhraseApplyTarget;

// The most Follow Track renders nested inside one another on one thread.
constexpr int32 kMaxFollowDepth = 8;

void InitializeRetroRhythm(PhraseController& controller);
void InitializeSimpleDivisions(PhraseController& controller);
void InitializeToggleDivisions(PhraseController& controller);
void InitializeFollowTrack(PhraseController& controller);
void GenerateRetroRhythm(PhraseController* controller, const PhraseApplyTarget& target,
                         SongContext* context, uint32 flags);
void GenerateSimpleDivisions(PhraseController* controller, const PhraseApplyTarget& target,
                             SongContext* context, uint32 flags);
void GenerateToggleDivisions(PhraseController* controller, const PhraseApplyTarget& target,
                             SongContext* context, uint32 flags);
void GenerateFollowTrack(PhraseController* controller, const PhraseApplyTarget& target,
                         SongContext* context, uint32 flags);

// The ticks of Simple Divisions choice `index` (held to 0..22) in `signature`.
int32 SimpleDivisionTicks(int32 index, int32 signature);
