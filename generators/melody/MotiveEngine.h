// MotiveEngine.h — the rhythm engines of motive ideas and the "Motive Generator", whose
// controller keeps its MelodyEditorSettings as stored 'Melo' bytes. Generation and rendering
// themselves are MelodyEditorSettings::Generate and RenderToPhrase (MotiveEngine.cpp).
//
// Threads: editing thread or render worker only. GenerateMotive makes the ideas again on
// every render from the stored random state, which it leaves as it was (the same stored
// settings render the same notes), and stores the settings back.
#pragma once

#include <memory>

#include "framework/Types.h"
#include "generators/melody/MelodyEditorSettings.h"

class PhraseController;
struct PhraseApplyTarget;
class SongContext;

// Fills `notes` (its length set) with `count` notes of the idea's rhythm engine: 0..2
// "Subdivision" in that mode, 3 "Probabilistic Rhythm", 4 "Modern Random Rhythm"; other
// engines leave it empty.
void GenerateRhythmWithEngine(NoteList& notes, int32 count, int32 numerator,
                              const MelodyEditorSettings::RhythmOptions& options);

void InitializeMotiveGenerator(PhraseController& controller);
void GenerateMotive(PhraseController* controller, const PhraseApplyTarget& target,
                    SongContext* context, uint32 flags);
// The settings a "Motive Generator" controller holds; null when it holds none readable.
std::unique_ptr<MelodyEditorSettings> ReadMotiveSettings(const PhraseController& controller);
