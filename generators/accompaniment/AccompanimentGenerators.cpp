// The start-up hand-over of this folder's generators: each setup by its name in the
// registry's table.

#include "generators/accompaniment/AccompanimentGenerators.h"

#include "generators/GeneratorRegistry.h"

// Only the setup functions change hands here, and none of them runs yet. A generator's apply
// callback is absent because the setup installs it, as InitializeArpeggiator does with
// GenerateArpeggiator. The string is the lookup key, so it must match the registry's row name
// exactly. The PhraseDB constructor registers only setups already handed in.
void RegisterAccompanimentGenerators()
{
    SetGeneratorSetup("Chord Generator", InitializeChordGenerator);
    SetGeneratorSetup("Bass Generator", InitializeBassGenerator);
    SetGeneratorSetup("Fingerpicking Generator", InitializeFingerpickingGenerator);
    SetGeneratorSetup("Dyads Run Generator", InitializeDyadsRunGenerator);
    SetGeneratorSetup("Piano Run Generator", InitializePianoRunGenerator);
    SetGeneratorSetup("Strings Staccato Generator", InitializeStringsStaccatoGenerator);
    SetGeneratorSetup("Arpeggiator", InitializeArpeggiator);
    SetGeneratorSetup("Piano Chord Pattern Generator", InitializePianoChordPatternGenerator);
    SetGeneratorSetup("Strum Pattern Generator", InitializeStrumPatternGenerator);
    SetGeneratorSetup("Modern Chord Pattern Generator", InitializeModernChordPatternGenerator);
    SetGeneratorSetup("Rhythm Mapper", InitializeRhythmMapper);
}
