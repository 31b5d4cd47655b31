// The start-up hand-over of the rhythm generators built so far: each setup by its name in
// the registration table, the "RpuS" measure for the phrase model's loader, and the way the
// registry configures a "Rhythm Lab" default rhythm.

#include "generators/rhythm/RhythmGenerators.h"

#include "generators/GeneratorRegistry.h"
#include "generators/rhythm/RhythmLab.h"
#include "phrase/PhraseController.h"

namespace {

void InitializeRhythmLab(PhraseController& controller)
{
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

} // namespace

void RegisterRhythmGenerators()
{
    SetGeneratorSetup("Rhythm Lab", InitializeRhythmLab);
    SetChunkMeasure(RhythmLabPattern::kChunkTag, RhythmLabPattern::MeasureChunk);
    SetRhythmLabConfigure(ConfigureRhythmLab);
}
