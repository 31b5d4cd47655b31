// MelodyGenerators.h — hands the setups of this folder's melody generators to the registry.
//
// Called once at start-up by the plug-in's database start-up, before the PhraseDB is made.
#pragma once

void RegisterMelodyGenerators();
