// The start-up hand-over of the melody generators built so far: each setup by its name in
// the registration table, and the measures and reseeds of the "KRAM" and 'Melo' chunks for
// the phrase model.

#include "generators/melody/MelodyGenerators.h"

#include "generators/GeneratorRegistry.h"
#include "generators/melody/MarkovGenerators.h"
#include "generators/melody/MarkovState.h"
#include "generators/melody/MelodyEditorSettings.h"
#include "generators/melody/MelodyGenerator.h"
#include "generators/melody/MotiveEngine.h"
#include "generators/melody/OstinatoGenerator.h"
#include "generators/melody/RandomMelodyGenerator.h"

void RegisterMelodyGenerators()
{
    SetGeneratorSetup("Melody Generator", InitializeMelodyGenerator);
    SetGeneratorSetup("Melody Generator v2", InitializeMelodyGeneratorV2);
    SetGeneratorSetup("Random Melody Generator", InitializeRandomMelodyGenerator);
    SetGeneratorSetup("Rest", InitializeRest);
    SetGeneratorSetup("Ostinato Generator", InitializeOstinatoGenerator);
    SetGeneratorSetup("Random Note Generator", InitializeRandomNoteGenerator);
    SetGeneratorSetup("MIDI Transformer", InitializeMarkovGenerator);
    SetGeneratorSetup("Markov Melody Generator", InitializeMarkovMelodyGenerator);
    SetGeneratorSetup("Motive Generator", InitializeMotiveGenerator);
    SetChunkMeasure(MarkovState::kChunkTag, MarkovState::MeasureChunk);
    SetChunkMeasure(MelodyEditorSettings::kChunkTag, MelodyEditorSettings::MeasureChunk);
    SetChunkReseed(MarkovState::kChunkTag, MarkovState::ReseedChunk);
    SetChunkReseed(MelodyEditorSettings::kChunkTag, MelodyEditorSettings::ReseedChunk);
}
