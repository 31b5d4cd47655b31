// Phrase controllers: life cycle, parameters, applying, reseeding and copying. The chunks
// live in PhraseControllerChunk.cpp.
//
// Copying is deep: the copy gets its own parameter array, note list, phrase lists,
// percussion tracks and stored chunks, so changing it never reaches the source. Apply mode 2
// is the delicate rule: it runs once per instance of a render window and then clears its
// own bit, so the next Apply is one plain call.

#include "phrase/PhraseController.h"

#include <algorithm>

#include "framework/PBuffer.h"
#include "phrase/PhraseDef.h"
#include "phrase/PhraseInstance.h"
#include "phrase/PhraseRegistry.h"

namespace {

// Runs a controller's callback over a phrase instance or a render window, and manages the data
// that callback works from. A setup fills in the parameters and `apply`; both Apply overloads then
// wrap their argument in a PhraseApplyTarget and pass it on with the current flags. Chunk loading
// builds on this code too: it reads into a copy made by CopyFrom and matches stored parameters
// through FindParam. Reseed and CopyFrom descend into the percussion tracks, whose controllers are
// PhraseControllers themselves.
constexpr int32 kParamGrowth = 16;

} // namespace

PhraseController::PercussionTrackInfo::PercussionTrackInfo() = default;
PhraseController::PercussionTrackInfo::~PercussionTrackInfo() = default;

// ---- life cycle ----

PhraseController::PhraseController()
{
    params.SetGrowth(kParamGrowth);
    SeedRandomContext(&random);
    SeedRandomContext(&random2);
}

PhraseController::PhraseController(const PhraseController& other) : PhraseController()
{
    CopyFrom(other);
}

PhraseController::~PhraseController()
{
    Destroy();
}

// Flags, colour, `apply` and the numeric fields keep their values, so a destroyed controller is
// not the same as a newly constructed one.
void PhraseController::Destroy()
{
    phraseInstances.reset();
    phraseDefs.reset();
    notes.reset();
    phraseDef.reset();
    melodySettings.reset();
    markov.reset();
    rhythmPattern.reset();
    percussionTracks.reset();
    storedImage.clear();
    name = "";
    help = "";
    FreeParams();
}

// ---- parameters ----

PhraseControllerParam* PhraseController::AddParam()
{
    params.Add(PhraseControllerParam());
    return &params[params.Count() - 1];
}

PhraseControllerParam* PhraseController::FindParam(const char* key)
{
    // A null key looks up the empty key instead of being dereferenced.
    const char* wanted = key != nullptr ? key : "";
    for (PhraseControllerParam& param : params) {
        if (param.key == wanted)
            return &param;
    }
    return nullptr;
}

// An unknown key is ignored without notice, and the value is stored as given, with no range check.
void PhraseController::SetParamValue(const char* key, float value)
{
    if (PhraseControllerParam* param = FindParam(key))
        param->value = value;
}

void PhraseController::FreeParams()
{
    params.DeleteArray();
    params.SetGrowth(kParamGrowth);
}

void PhraseController::ClearParamEnvelope(int32 index)
{
    // Index -3 becomes 0; with no parameters, 0 >= 0 then returns before the array is touched.
    const int32 at = std::max(index, 0);
    if (at >= params.Count())
        return;
    params[at].envelope.RemoveAllPoints();
}

// ---- applying ----

void PhraseController::Apply(PhraseInstance* instance, SongContext* context)
{
    if (apply == nullptr || (flags & kControllerSkipped) != 0)
        return;
    PhraseApplyTarget target;
    target.instance = instance;
    apply(this, target, context, flags);
}

void PhraseController::Apply(const PhraseRenderWindow& window, SongContext* context)
{
    if (apply == nullptr || (flags & kControllerSkipped) != 0)
        return;
    PhraseApplyTarget target;
    target.window = &window;
    // In the other modes the callback runs once, with a null instance, and has to walk the window
    // itself.
    if ((flags & kControllerApplyMode) != 2) {
        apply(this, target, context, flags);
        return;
    }
    // Cleared before the null check and the loop, so a window without instances uses the mode up
    // too, and the callbacks below already see the flags without this bit.
    flags &= ~kControllerWindowMode;
    if (window.instances == nullptr)
        return;
    for (PhraseInstance* instance : *window.instances) {
        if (instance == nullptr)
            continue;
        // Only a negative pre-roll moves the start: position 1000 with pre-roll -50 gives 950,
        // with +50 it stays 1000. The sum is 64-bit so that extreme positions cannot overflow.
        const int64 earliest = int64(instance->position) + std::min(instance->preRoll, 0);
        // Ending the loop here relies on list order: no later instance may begin before the
        // window's end.
        if (earliest >= window.end)
            break;
        // The length is kept in the instance, so later windows reuse it.
        if (instance->renderedLength <= 0)
            instance->renderedLength = instance->GetRootLength();
        // Touching counts: position 100 with length 50 is still applied to a window starting at
        // 150.
        if (int64(instance->position) + instance->renderedLength >= window.start) {
            target.instance = instance;
            apply(this, target, context, flags);
        }
    }
}

// ---- reseeding and copying ----

void PhraseController::Reseed()
{
    for (PhraseControllerParam& param : params)
        SeedRandomContext(&param.random);
    if (phraseInstances != nullptr) {
        for (PhraseInstance* instance : *phraseInstances)
            instance->definition.Reseed(true);
    }
    if (phraseDefs != nullptr) {
        for (PhraseDef* definition : *phraseDefs)
            definition->Reseed(true);
    }
    if (percussionTracks != nullptr) {
        for (PercussionTrackInfo* track : *percussionTracks) {
            // A track whose second switch is set keeps its rhythm seeds; for the others the call
            // recurses into the track's own controller.
            if (track->switches[1] == 0 && track->controller != nullptr)
                track->controller->Reseed();
        }
    }
    // The melody settings, Markov state and Rhythm Lab pattern keep seeds of their own inside
    // their stored bytes; the generator subsystems that read those bytes reseed them.
    for (const std::unique_ptr<PhraseStoredChunk>* chunk :
         {&melodySettings, &markov, &rhythmPattern}) {
        if (*chunk != nullptr)
            ReseedGeneratorChunk(**chunk);
    }
}

namespace {

std::unique_ptr<PhraseStoredChunk> CopyStoredChunk(const std::unique_ptr<PhraseStoredChunk>& from)
{
    return from != nullptr ? std::make_unique<PhraseStoredChunk>(*from) : nullptr;
}

} // namespace

// LoadChunk copies the controller with this and TakeLoaded then writes the copy back, so a new
// field missing here but taken there would fall back to its default on each load.
void PhraseController::CopyFrom(const PhraseController& other)
{
    // Without this check the reset below would free the very notes about to be copied.
    if (&other == this)
        return;
    notes.reset();
    colour = other.colour;
    flags = other.flags;
    name = other.name;
    help = other.help;
    defaultLength = other.defaultLength;
    length = other.length;
    stretchToLength = other.stretchToLength;
    repeatVariations = other.repeatVariations;
    repeatOrder = other.repeatOrder;
    random = other.random;
    if (other.notes != nullptr)
        notes = std::make_unique<PhraseNoteList>(*other.notes);
    apply = other.apply;
    note = other.note;

    params = other.params;
    params.SetGrowth(kParamGrowth);

    phraseInstances.reset();
    phraseDefs.reset();
    // Instances are copied only along with definitions; a source without definitions leaves both
    // lists null.
    if (other.phraseDefs != nullptr) {
        phraseDefs = std::make_unique<TObjectList<PhraseDef*>>();
        for (const PhraseDef* definition : *other.phraseDefs)
            phraseDefs->AddItem(new PhraseDef(*definition));
        phraseInstances = std::make_unique<TObjectList<PhraseInstance*>>();
        if (other.phraseInstances != nullptr) {
            for (const PhraseInstance* instance : *other.phraseInstances) {
                auto copy = std::make_unique<PhraseInstance>();
                copy->CopyValues(*instance);
                phraseInstances->AddItem(copy.release()); // takes ownership
            }
        }
    }
    random2 = other.random2;
    std::copy(std::begin(other.listValues), std::end(other.listValues), listValues);

    percussionTracks.reset();
    if (other.percussionTracks != nullptr) {
        percussionTracks = std::make_unique<TObjectList<PercussionTrackInfo*>>();
        for (const PercussionTrackInfo* track : *other.percussionTracks) {
            auto copy = std::make_unique<PercussionTrackInfo>();
            std::copy(std::begin(track->switches), std::end(track->switches), copy->switches);
            copy->note = track->note;
            copy->value = track->value;
            // The copy constructor calls CopyFrom again, so nested controllers are duplicated to
            // their full depth.
            if (track->controller != nullptr)
                copy->controller = std::make_unique<PhraseController>(*track->controller);
            percussionTracks->AddItem(copy.release()); // takes ownership
        }
    }

    if (other.phraseDef != nullptr)
        phraseDef = std::make_unique<PhraseDef>(*other.phraseDef);
    // A null source chunk clears the one held here, unlike `phraseDef` above, which is left alone.
    melodySettings = CopyStoredChunk(other.melodySettings);
    markov = CopyStoredChunk(other.markov);
    rhythmPattern = CopyStoredChunk(other.rhythmPattern);
    // While this is not empty, Save writes these bytes and ignores the other fields; LoadChunk
    // therefore clears it in its working copy.
    storedImage = other.storedImage;
}

// ---- setups ----

void PhraseController::InitDummy()
{
    name = "Dummy";
    FreeParams();
    notes.reset();
    apply = DefaultPhraseRender;
}

// Has to run before LoadChunk, which fills in parameters that already exist and discards stored
// ones whose key it cannot find.
void PhraseController::InitManualEditing()
{
    InitManualEditingController(*this);
}
