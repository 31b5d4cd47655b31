// The start-up hand-over of the melody generators built so far: each setup by its name in
// the registration table.

#include "generators/melody/MelodyGenerators.h"

#include "generators/GeneratorRegistry.h"
#include "generators/melody/MelodyGenerator.h"

void RegisterMelodyGenerators()
{
    SetGeneratorSetup("Melody Generator", InitializeMelodyGenerator);
    SetGeneratorSetup("Melody Generator v2", InitializeMelodyGeneratorV2);
}
