// The start-up hand-over of this folder's rhythm generators: each setup by its name in the
// registration table, the "RpuS" measure for the phrase model's loader and its reseed, and
// the way the registry configures a "Rhythm Lab" default rhythm.

#include "generators/rhythm/RhythmGenerators.h"

#include "generators/GeneratorRegistry.h"
#include "generators/rhythm/ClaveRhythm.h"
#include "generators/rhythm/CompositeGenerators.h"
#include "generators/rhythm/DivisionRhythms.h"
#include "generators/rhythm/GenericRhythm.h"
#include "generators/rhythm/ModernRandomRhythm.h"
#include "generators/rhythm/ModernRhythm.h"
#include "generators/rhythm/ProbabilisticRhythm.h"
#include "generators/rhythm/RhythmLab.h"
#include "generators/rhythm/Subdivision.h"
#include "phrase/PhraseController.h"

namespace {

// Connects generator names to the functions that set their controllers up, and stored Rhythm Lab
// patterns to the code that measures, reseeds and configures them. RegisterRhythmGenerators passes
// on function pointers only and builds no controller itself. The one setup defined here adds a
// single parameter and then lets SetUpRhythmLab install the apply function and a first pattern.
void InitializeRhythmLab(PhraseController& controller)
{
    // This parameter holds none of the pattern: lanes, note count, emphasis and seed live as bytes
    // in the controller's rhythmPattern chunk.
    PhraseControllerParam* ui = controller.AddParam();
    ui->key = "SRUI";
    ui->label = "UI";
    ui->kind = 59;
    ui->spec.kind = 35;
    ui->maximum = 1.0f;
    ui->value = 1.0f;
    ui->format = "%0F";
    ui->help = "Rhythm Lab UI";
    ui->flags = 1;
    SetUpRhythmLab(controller);
}

struct NamedSetup {
    const char* name;
    GeneratorSetupFunction setup;
};

// The text is the key under which the registry receives a setup, so renaming an entry here
// detaches it from that name. The names are literals, so pointers to them stay valid for the whole
// run.
constexpr NamedSetup kSetups[] = {
    {"Rhythm Lab", InitializeRhythmLab},
    {"Clave Rhythm", InitializeClaveRhythm},
    {"Schillinger's Interference", InitializeSchillingersInterference},
    {"Subdivision", InitializeSubdivision},
    {"Polyrhythm", InitializePolyrhythm},
    {"Generic Rhythm", InitializeGenericRhythm},
    {"Probabilistic Rhythm", InitializeProbabilisticRhythm},
    {"Euclidean Rhythm", InitializeEuclideanRhythm},
    {"Smooth Rhythm", InitializeSmoothRhythm},
    {"Modern Rhythm", InitializeModernRhythm},
    {"Modern Random Rhythm", InitializeModernRandomRhythm},
    {"Modern Irregular Rhythm", InitializeModernIrregularRhythm},
    {"Modern Rhythm Patterns", InitializeModernRhythmPatterns},
    {"Retro Rhythm", InitializeRetroRhythm},
    {"Simple Divisions", InitializeSimpleDivisions},
    {"Toggle Divisions", InitializeToggleDivisions},
    {"Follow Track", InitializeFollowTrack},
    {"Generic Generator", InitializeGenericGenerator},
    {"Phrase Morpher", InitializePhraseMorpher},
    {"Phrase Container", InitializePhraseContainer},
    {"Percussion Generator", InitializePercussionGenerator},
};

} // namespace

void RegisterRhythmGenerators()
{
    for (const NamedSetup& entry : kSetups)
        SetGeneratorSetup(entry.name, entry.setup);
    // The chunk carries no total size, so its extent is known only by parsing it, which is what
    // the measure function does.
    SetChunkMeasure(RhythmLabPattern::kChunkTag, RhythmLabPattern::MeasureChunk);
    SetChunkReseed(RhythmLabPattern::kChunkTag, RhythmLabPattern::ReseedChunk);
    SetRhythmLabConfigure(ConfigureRhythmLab);
}
