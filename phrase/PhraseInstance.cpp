// Phrase instances: life cycle and copies, place and lengths, the two renders, the default
// render of the "Dummy" generator and the upkeep operations. The chunk lives in
// PhraseInstanceChunk.cpp, event rendering and pitches in PhraseInstanceEvents.cpp, the
// magnet modes in PhraseInstanceMagnet.cpp.
//
// The two renders share one delicate rule: both clear kDefRegenerate, so the second of two
// renders in a row copies the definition's notes without generating them again. Linked
// instances never generate; they copy from the instance they repeat, and a chain of links is
// followed at most kMaxLinkDepth steps (a damaged song could link in a circle).

#include "phrase/PhraseInstance.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "phrase/InstanceTrack.h"
#include "phrase/PhraseController.h"
#include "phrase/SongContext.h"

namespace {

constexpr int32 kMaxLinkDepth = 64;
// Stays 65535 ticks below the int32 maximum, so an open-ended range can reach past every usable
// note without ending on the limit itself.
constexpr int32 kFreeRangeEnd = 0x7FFF0000;

bool IsOneOf(const PString& name, std::initializer_list<const char*> names)
{
    for (const char* candidate : names) {
        if (name == candidate)
            return true;
    }
    return false;
}

// The context a render runs with: the caller's, the track's, or a local one reset to the
// defaults. The local one lives as long as this object.
class RenderContext {
public:
    // The given context wins, then the one the track makes for this position. The track may return
    // null, so the fallback is tested after that call, and Get never gives null. Only the fallback
    // is owned here.
    RenderContext(PhraseInstance& instance, SongContext* given)
    {
        fContext = given;
        if (fContext != nullptr)
            return;
        if (instance.track != nullptr)
            fContext = instance.track->RenderInstance(instance, instance.position);
        if (fContext == nullptr) {
            fLocal = std::make_unique<SongContext>();
            fLocal->Reset();
            fContext = fLocal.get();
        }
    }
    SongContext* Get() const { return fContext; }

private:
    std::unique_ptr<SongContext> fLocal;
    SongContext* fContext = nullptr;
};

} // namespace

int32 PhraseInstance::sGlobalSetting = 0;

// ---- life cycle ----

PhraseInstance::PhraseInstance(const PhraseDef* source)
{
    renderedNotes.Clear(0);
    workingNotes.Clear(0);
    preCopyNotes.Clear(0);
    finalCopyNotes.Clear(0);
    extraNotes.Clear(0);
    globalSetting = sGlobalSetting;
    chord.ResetToMajor();
    scale.SetToMajor();
    // A null source leaves the field defaults standing, with a cachedLength of 1024. The copy
    // constructor builds on this state.
    if (source == nullptr)
        return;
    definition.CopyFrom(*source, true);
    cachedLength = definition.length;
    if (definition.name == "Piano Chord Pattern Generator")
        transposeStyle = 1;
    if (definition.generator != nullptr && definition.generator->name == "Rhythm Mapper")
        CopyNoteList(definition.notes, extraNotes);
}

// The placement is copied before the controllers because AddControllerCopy reads `track`. The ids,
// renderedLength, preRoll and the two ghost copies keep their defaults.
PhraseInstance::PhraseInstance(const PhraseInstance& other) : PhraseInstance(nullptr)
{
    CopyPlacement(other);
    CopyNoteList(other.workingNotes, workingNotes);
    for (const PhraseController* controller : other.controllers)
        AddControllerCopy(*controller);
}

PhraseInstance::~PhraseInstance()
{
    ClearHistory();
    ClearControllers();
}

// `linked` and `track` are copied as plain pointers, so the copy repeats the same instance and
// sits on the same track. The workingNotes are left to the caller.
void PhraseInstance::CopyPlacement(const PhraseInstance& other)
{
    linked = other.linked;
    definition.CopyFrom(other.definition, true);
    CopyNoteList(other.renderedNotes, renderedNotes);
    position = other.position;
    cachedLength = other.cachedLength;
    settingA = other.settingA;
    magnetMode = other.magnetMode;
    magnetSetting = other.magnetSetting;
    track = other.track;
    transposeAmount = other.transposeAmount;
    transposeMode = other.transposeMode;
    workingRange = other.workingRange;
    renderedRange = other.renderedRange;
    articulation = other.articulation;
    std::copy(std::begin(other.articulationSettings), std::end(other.articulationSettings),
              articulationSettings);
    transposeStyle = other.transposeStyle;
    historyIndex = other.historyIndex;
    marker = other.marker;
    text = other.text;
    std::copy(std::begin(other.textSettings), std::end(other.textSettings), textSettings);
    globalSetting = other.globalSetting;
    std::copy(std::begin(other.chunkSettings), std::end(other.chunkSettings), chunkSettings);
    silenced = other.silenced;
    linkGenerated = other.linkGenerated;
    chord.CopyConstruct(other.chord);
    scale = other.scale;
    CopyNoteList(other.extraNotes, extraNotes);
}

void PhraseInstance::CopyValues(const PhraseInstance& other)
{
    // A self-copy would empty the history and the controllers before reading them, and would lock
    // the same mutex twice.
    if (&other == this)
        return;
    CopyPlacement(other);
    // Must come before the block below: ClearHistory takes historyLock itself, and a std::mutex
    // cannot be locked again by the thread that holds it.
    ClearHistory();
    {
        // Takes both locks together with deadlock avoidance, so two threads copying in opposite
        // directions cannot block each other.
        std::scoped_lock lock(other.historyLock, historyLock);
        for (const PhraseDef* entry : other.history)
            history.AddItem(new PhraseDef(*entry));
    }
    // ClearHistory has zeroed the index that CopyPlacement set, so it is set once more.
    historyIndex = other.historyIndex;
    ClearControllers();
    for (const PhraseController* controller : other.controllers)
        AddControllerCopy(*controller);
}

// ---- place and lengths ----

void PhraseInstance::SetPosition(int32 tick)
{
    // An unchanged tick leaves the rhythm and the track's rendering valid, so nothing is
    // invalidated.
    if (tick == position)
        return;
    PhraseController* rhythm = definition.rhythmController.get();
    if (rhythm != nullptr && (rhythm->flags & kControllerFollowsTrack) != 0) {
        rhythm->flags |= kControllerRemakeRhythm;
        if (track != nullptr)
            track->InvalidateRendering();
    }
    // The rhythm is made again even if it does not follow a track itself, as long as one attached
    // controller does. RenderLinked picks up the flag.
    for (PhraseController* controller : controllers) {
        if ((controller->flags & kControllerFollowsTrack) == 0)
            continue;
        if (rhythm != nullptr)
            rhythm->flags |= kControllerRemakeRhythm;
        if (track != nullptr)
            track->InvalidateRendering();
    }
    // Assigned last: the track is told to invalidate while `position` still holds the old tick.
    position = tick;
}

int32 PhraseInstance::GetRootLength()
{
    PhraseInstance* root = this;
    // The walk ends at an instance without a link, on coming back to this one, or at the step
    // limit. The limit is what stops a circle that this instance leads into but is not part of.
    for (int32 i = 0; i < kMaxLinkDepth && root->linked != nullptr && root->linked != this; i++)
        root = root->linked;
    // Fills the length in on the root, so a query on one instance may write to another. With a
    // cachedLength of 0 and a definition length of 1024 it stores and returns 1024.
    if (root->cachedLength == 0)
        root->cachedLength = root->definition.length;
    return root->cachedLength;
}

void PhraseInstance::SetRootLength(int32 newLength)
{
    // Sets this instance's own lengths without following the link; on a linked instance
    // GetRootLength still answers with the root's.
    cachedLength = newLength;
    definition.length = newLength;
    workingNotes.length = newLength;
    renderedLength = 0;
}

void PhraseInstance::UpdateRenderedLength()
{
    // Notes that ring past the end count: with a root length of 1024, notes ending at 1100 give
    // 1100, and notes ending at 900 give 1024.
    renderedLength = std::max(renderedNotes.GetEndOfNotes(), GetRootLength());
    int32 smallest = 0;
    bool first = true;
    for (const PhraseNoteEvent& event : renderedNotes.events) {
        if (event.IsFree())
            continue;
        // The first note that is not free seeds the minimum, so 0 is no upper bound: notes at 64
        // and 128 give a preRoll of 64, notes at -32 and 0 give -32, and no notes give 0.
        smallest = first ? event.position : std::min(smallest, event.position);
        first = false;
    }
    preRoll = smallest;
}

// ---- rendering ----

namespace {

// Runs the rhythm controller and fits its notes to the instance (both renders).
void MakeRhythm(PhraseInstance& instance, SongContext* context, bool linkedRender)
{
    PhraseDef& definition = instance.definition;
    PhraseController* rhythm = definition.rhythmController.get();
    if (rhythm == nullptr)
        return;
    // The timing works on the rhythm notes, so it has to follow the controller's run; the rhythm's
    // length is read after both.
    rhythm->Apply(&instance, context);
    definition.timing.Apply(definition.rhythmNotes);
    int32 rootLength = instance.GetRootLength();
    if (rootLength == 0)
        rootLength = definition.length;
    PhraseNoteList& notes = definition.rhythmNotes;
    const int32 rhythmLength = notes.length;
    rhythm->length = rhythmLength;
    const auto cutAt = [&notes](int32 end) {
        notes.ClipToLength(end);
        notes.MarkRangeFree(end, kFreeRangeEnd);
        notes.RemoveFree();
    };
    // A rhythm shorter than the root is stretched or repeated: 256 ticks in a root of 1024 are
    // scaled by four or played four times. Without stretching, an empty length is left alone
    // because it could never fill the root.
    if (rhythmLength < rootLength) {
        if (rhythm->stretchToLength != 0) {
            notes.ScaleTime(rhythmLength, rootLength);
        } else if (rhythmLength != 0) {
            cutAt(rhythmLength);
            // Variations need both settings nonzero and draw from the rhythm controller's own
            // random state.
            if (rhythm->repeatOrder != 0 && rhythm->repeatVariations != 0)
                notes.RepeatWithVariations(rhythmLength, rootLength,
                                           uint32(rhythm->repeatVariations),
                                           uint32(rhythm->repeatOrder), &rhythm->random);
            else
                notes.RepeatToLength(rhythmLength, rootLength);
        }
    }
    // Render stops here: a rhythm longer than the root stays uncut, and kControllerRemakeRhythm
    // stays set so that a later RenderLinked still makes the rhythm again.
    if (!linkedRender)
        return;
    if (rootLength != 0 && rootLength < rhythmLength) {
        cutAt(rootLength);
        notes.RepeatToLength(rootLength, rootLength);
    }
    if (rootLength != 0)
        notes.length = rootLength;
    rhythm->flags &= ~kControllerRemakeRhythm;
}

bool IsPercussionTrack(const PhraseInstance& instance)
{
    return instance.track != nullptr &&
           instance.track->TrackKind() == InstanceTrack::kPercussionKind;
}

} // namespace

void PhraseInstance::Render(SongContext* context)
{
    // The range starts over with each render, since TransposeNotePitches widens the range it
    // finds.
    workingRange = {-256, 256};
    if (linked != nullptr && linked != this) {
        // A linked instance at the same or a later tick is rendered first, so its notes are fresh;
        // an earlier one is copied as it stands. For an instance at 1024, a link to 2048 renders
        // here and a link to 0 does not.
        if (linked->position >= position)
            linked->Render(context);
        CopyNoteList(linked->workingNotes, workingNotes);
        return;
    }
    const bool generated = (definition.flags & kDefGenerated) != 0;
    if (generated && (definition.flags & (kDefRegenerate | kDefAlwaysGenerate)) != 0) {
        RenderContext render(*this, context);
        MakeRhythm(*this, render.Get(), false);
        if (definition.generator != nullptr) {
            if (IsPercussionTrack(*this) &&
                !IsOneOf(definition.name,
                         {"Phrase Container", "Phrase Morpher", "Percussion Generator"})) {
                PhraseApplyTarget target;
                target.instance = this;
                DefaultPhraseRender(definition.generator.get(), target, render.Get(), 0);
            } else {
                definition.generator->Apply(this, render.Get());
            }
        }
        // kDefAlwaysGenerate is left set, so a definition carrying it generates on every render.
        definition.flags &= ~kDefRegenerate;
    }
    CopyNoteList(definition.notes, workingNotes);
    TArray<PhraseNoteEvent>& events = workingNotes.events;
    if (!generated) {
        for (int32 i = 0; i < events.Count(); i++) {
            // A length of -1 means the note lasts until the next later start, or to the end of the
            // list. In a list of 1024 ticks with such notes at 0, 0 and 256, the first two get 256
            // and the last gets 768. Notes starting together do not cut each other off.
            if (events[i].length != -1)
                continue;
            int32 next = workingNotes.length;
            for (int32 j = i + 1; j < events.Count(); j++) {
                if (events[j].position > events[i].position)
                    next = std::min(next, events[j].position);
            }
            events[i].length = std::max(0, next - events[i].position);
        }
    }
    // Only the working copy loses its pitches; transposition computes them afterwards.
    for (PhraseNoteEvent& event : events)
        event.pitch = kNoPitch;
    workingNotes.RemoveFrom(workingNotes.length);
}

void PhraseInstance::RenderLinked(SongContext* context)
{
    renderedRange = {-256, 256};
    if (linked != nullptr && linked != this) {
        // `root` is one link away, not necessarily the end of the chain.
        PhraseInstance& root = *linked;
        if (root.track == track) {
            // A linked instance later on the same track gets its definition's notes as its
            // rendered notes, so there is something to copy. This writes into the other instance.
            if (position < root.position)
                CopyNoteList(root.definition.notes, root.renderedNotes);
        } else if (track != nullptr && root.track != nullptr && !root.track->IsRenderedInPass()) {
            // Returns with the notes untouched; the instance has to be rendered again once the
            // other track has its notes.
            track->AddWaitingInstance(this);
            return;
        }
        // With linkGenerated set, the linked definition's notes are taken unfiltered. Otherwise
        // its rendered notes are taken, and those flagged kNoteNotLinked drop out of renderedNotes
        // but stay in this definition.
        if (linkGenerated != 0) {
            CopyNoteList(root.definition.notes, definition.notes);
            CopyNoteList(definition.notes, renderedNotes);
        } else {
            CopyNoteList(root.renderedNotes, definition.notes);
            CopyNoteList(root.renderedNotes, renderedNotes);
            for (PhraseNoteEvent& event : renderedNotes.events) {
                if ((event.flags & kNoteNotLinked) != 0)
                    event.flags |= kNoteToRemove;
            }
            renderedNotes.RemoveMarked();
        }
        // Cleared first, so a linked definition without lanes leaves none behind. The copy is a
        // separate list because each definition owns its lanes.
        definition.lanes.reset();
        if (root.definition.lanes != nullptr)
            definition.lanes = std::make_unique<CCEnvelopeList>(*root.definition.lanes);
        // Velocity factors worked out for the linked instance do not carry over; both lists start
        // again at 1.0.
        for (PhraseNoteEvent& event : definition.notes.events)
            event.velocityFactor = 1.0f;
        for (PhraseNoteEvent& event : renderedNotes.events)
            event.velocityFactor = 1.0f;
        return;
    }
    // Lets a rhythm flagged by SetPosition generate again without kDefRegenerate. It is read
    // before MakeRhythm, which clears the flag.
    const bool rhythmRemade = definition.rhythmController != nullptr &&
                              (definition.rhythmController->flags & kControllerRemakeRhythm) != 0;
    if ((definition.flags & kDefGenerated) != 0 &&
        ((definition.flags & (kDefRegenerate | kDefAlwaysGenerate)) != 0 || rhythmRemade) &&
        definition.generator != nullptr) {
        RenderContext render(*this, context);
        MakeRhythm(*this, render.Get(), true);
        PhraseController* generator = definition.generator.get();
        // Off percussion tracks the generator always runs itself. On them it does so only under
        // one of the three names or with kControllerOwnPercussion; the rest get the default
        // render.
        bool ownApply = true;
        if (IsPercussionTrack(*this) &&
            !IsOneOf(definition.name, {"Phrase Container", "Phrase Morpher"}))
            ownApply = definition.name == "Percussion Generator" ||
                       (generator->flags & kControllerOwnPercussion) != 0;
        if (ownApply) {
            generator->Apply(this, render.Get());
        } else {
            PhraseApplyTarget target;
            target.instance = this;
            DefaultPhraseRender(generator, target, render.Get(), 0);
        }
        // A length left at 0 would make the trimming loop below remove every note that starts at 0
        // or later.
        if (definition.notes.length == 0)
            definition.notes.length = definition.length;
        definition.flags &= ~(kDefRegenerate | kDefRenderedOnce);
    }
    CopyNoteList(definition.notes, renderedNotes);
    TArray<PhraseNoteEvent>& events = renderedNotes.events;
    // Trims from the back and stops at the first note inside the length, so it relies on the
    // events being sorted by position.
    while (!events.IsEmpty() && events[events.Count() - 1].position >= renderedNotes.length)
        events.RemoveAt(events.Count() - 1);
}

void PhraseInstance::ApplyControllers(SongContext* context)
{
    for (PhraseController* controller : controllers) {
        if ((controller->flags & kControllerAfterInstance) == 0)
            controller->Apply(this, context);
    }
}

void DefaultPhraseRender(PhraseController* controller, const PhraseApplyTarget& target,
                         SongContext* context, uint32 flags)
{
    if (target.instance == nullptr)
        return;
    PhraseDef& definition = target.instance->definition;
    // Replaces whatever notes the definition had, so the rhythm notes must have been made before
    // this call.
    CopyNoteList(definition.rhythmNotes, definition.notes);
    for (PhraseNoteEvent& event : definition.notes.events) {
        // Assigned, not added: flags that came with the rhythm note are dropped.
        event.flags = kNoteGeneratedRhythm;
        event.noteIndex = 60;
        event.scaleSteps = 0;
        event.semitones = 0;
        event.octave = 0;
    }
}

// ---- upkeep ----

PhraseController* PhraseInstance::AddControllerCopy(const PhraseController& controller)
{
    auto copy = std::make_unique<PhraseController>(controller);
    // A track-following copy is pointed at the track to follow from its new place, which is why
    // `track` has to be set first. If none is found, the copied parameter stays.
    if ((copy->flags & kControllerFollowsTrack) != 0 && track != nullptr && track->IsInSong() &&
        !copy->params.IsEmpty()) {
        const int32 followed = track->FindTrackToFollow();
        if (followed >= 0) {
            copy->params[0].value = float(followed);
            copy->params[0].intValue = followed;
        }
    }
    // Taken before ownership moves to the list. The returned pointer is borrowed and ends with
    // ClearControllers.
    PhraseController* added = copy.get();
    controllers.AddItem(copy.release()); // takes ownership
    return added;
}

void PhraseInstance::ClearControllers()
{
    controllers.MakeEmpty();
}

void PhraseInstance::ClearHistory()
{
    std::lock_guard lock(historyLock);
    history.MakeEmpty();
    historyIndex = 0;
}

void PhraseInstance::CopyRenderedFrom(const PhraseInstance& other)
{
    position = other.position;
    cachedLength = other.cachedLength;
    transposeStyle = other.transposeStyle;
    linkGenerated = other.linkGenerated;
    id = other.id;
    renderedLength = other.renderedLength;
    preRoll = other.preRoll;
    transposeMode = other.transposeMode;
    transposeAmount = other.transposeAmount;
    // The copy holds its own notes, so it must not follow a link; with kDefGenerated cleared
    // below, Render will not generate over them either.
    linked = nullptr;
    definition.name = other.definition.name;
    definition.flags = other.definition.flags & ~(kDefStoredRhythm | kDefGenerated);
    definition.length = other.definition.length;
    // The choice is made by this instance's track, not the other's, so `track` must be set before
    // the call.
    if (track != nullptr && track->GhostTakesFinal())
        CopyNoteList(other.finalCopyNotes, definition.notes);
    else
        CopyNoteList(other.preCopyNotes, definition.notes);
    // A silenced source still passes on its place and lengths, only without notes.
    if (other.silenced != 0)
        definition.notes.RemoveAll();
}

namespace {

int32 FixOverflowingNotes(PhraseNoteList& notes)
{
    int32 moved = 0;
    for (PhraseNoteEvent& event : notes.events) {
        if (event.IsFree() || (event.flags & kNoteFixedPitch) == 0)
            continue;
        // The stored note is signed; reading it as a byte keeps values above 127 positive, so they
        // count as overflowing.
        int32 note = int32(uint8(event.noteIndex));
        int32 octave = event.octave;
        const int32 offsets = int32(event.semitones);
        if (note + offsets + 12 * octave <= 127)
            continue;
        // Note 120 with 10 semitones and octave 1 sums to 142. Dropping the octave to 0 gives 130,
        // and lowering the note to 108 gives 118, which fits.
        while (note + offsets + 12 * octave > 127 && octave > 0)
            octave--;
        while (note + offsets + 12 * octave > 127 && note >= 12)
            note -= 12;
        // Reached when the note is below 12 and cannot drop further: note 4 with 127 semitones
        // sums to 131, and octave -1 brings it to 119.
        while (note + offsets + 12 * octave > 127 && octave > -10)
            octave--;
        event.noteIndex = int8(note);
        event.octave = int8(octave);
        moved++;
    }
    return moved;
}

} // namespace

int32 PhraseInstance::FixPitchOverflow()
{
    // The lists are counted separately, so a note present in both counts twice.
    return FixOverflowingNotes(definition.notes) + FixOverflowingNotes(workingNotes);
}

void PhraseInstance::FitToNotes(bool resetOnly)
{
    TArray<PhraseNoteEvent>& events = workingNotes.events;
    int32 firstIndex;
    int32 lastIndex;
    workingNotes.FindFirstAndLastNote(firstIndex, lastIndex);
    // Without notes nothing changes, not even the lengths that resetOnly would set.
    if (firstIndex < 0)
        return;
    const int32 first = events[firstIndex].position;
    const int32 last = events[lastIndex].End();
    if (resetOnly) {
        cachedLength = workingNotes.length;
        definition.length = workingNotes.length;
        renderedLength = 0;
        return;
    }
    // Quarter-note bounds, rounded toward minus infinity for notes before the start.
    const int32 base = int32((int64(first) - (first < 0 ? 255 : 0)) / 256 * 256);
    // A first note at 300 gives a base of 256 and moves to 44; one at -100 gives -256 and moves to
    // 156.
    for (PhraseNoteEvent& event : events) {
        if (!event.IsFree())
            event.position = ClampTick(int64(event.position) - base);
    }
    const int64 span = int64(last) - base;
    // Rounds up to a whole quarter note: an end at 1000 with a base of 256 spans 744 ticks and
    // gives 768. The sums run in 64 bits and are clamped back to a tick.
    const int32 newLength = ClampTick((span + 255) / 256 * 256);
    cachedLength = newLength;
    definition.length = newLength;
    workingNotes.length = newLength;
    renderedLength = 0;
    // Moves the instance by what the notes lost, so they keep their place in the song. SetPosition
    // also has track-following rhythms made again.
    SetPosition(ClampTick(int64(position) + base));
}
