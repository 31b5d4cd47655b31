// BuiltInVariationSetups.h — setup routines of the built-in note, timing, pitch and structure
// variations. Each takes a freshly constructed controller and fills its name, help, flags,
// category, parameters and apply callback.
#pragma once

class PhraseController;

void InitRemoveNoteVariation(PhraseController& controller);
void InitDoubleNoteVariation(PhraseController& controller);
void InitRemoveShortNotesVariation(PhraseController& controller);
