// RhythmGenerators.h — hands the setups of this folder's rhythm generators to the registry.
//
// Called once at start-up by the plug-in's database start-up, before the PhraseDB is made.
#pragma once

void RegisterRhythmGenerators();
