// RhythmGenerators.h — hands the setups of this folder's generators (the 17 rhythm
// generators and "Generic Generator") to the registry.
//
// Called once at start-up by the plug-in's database start-up, before the PhraseDB is made.
#pragma once

void RegisterRhythmGenerators();
