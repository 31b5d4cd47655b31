// Track rendering: the phrase instances of a track become rendered notes, each resolved
// against the chord and scale of every song fragment it spans, then the track-level
// controllers, the routing rules and the same-pitch cleanup run over the result.
//
// Only instances that meet the dirty range render; the range is widened to whole beats and
// the scans stop at the first instance past it (the list is in position order). Instances
// that take their material from their neighbours (definition flag 0x4000) render after the
// others. Every pass runs on the render pass's thread under the song's lock, never on the
// audio thread: generators, controllers and the guitar search all allocate.
//
// The per-instance render resolves pitches window by window: the notes are rebuilt from one
// copy for each fragment the instance spans and only the notes inside that fragment's window
// are kept, so a chord change in the middle of an instance re-pitches what lies after it.
#include <algorithm>
#include <climits>
#include <vector>

#include "music/Scale.h"
#include "music/VoicingCodes.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseDef.h"
#include "song/Song.h"
#include "song/SongFragment.h"
#include "song/SongHost.h"
#include "song/Track.h"

namespace {

constexpr uint32 kPassPreCopy = 0x1;
constexpr uint32 kPassConnection = 0x2;
constexpr uint32 kPassFirstWindowOnly = 0x4;
constexpr uint32 kPassMorph = 0x8;

constexpr uint32 kDefMorphs = 0x10000;
constexpr uint32 kControllerShiftsRange = 0x8; // shifts the pitch range by its note value
constexpr uint32 kControllerWantsRanges = 0x2000;
constexpr int32 kBeat = 256;
constexpr int32 kMagnetLookBack = 8;
// Note positions far beyond any instance on either side: a pass over [kListStart, kListEnd)
// covers every note of a list, and its length still fits an int32.
constexpr int32 kListStart = -0x40000000;
constexpr int32 kListEnd = 0x3FFFFFFF;

int32 PassLength(int64 start, int64 end)
{
    return int32(std::clamp<int64>(end, kListStart, kListEnd) -
                 std::clamp<int64>(start, kListStart, kListEnd));
}

int32 EndOf(PhraseInstance& instance)
{
    return ClampTick(int64(instance.position) + instance.GetRootLength());
}

int32 StartWithPreRoll(const PhraseInstance& instance)
{
    return ClampTick(int64(instance.position) + std::min(instance.preRoll, 0));
}

// The fragment an instance renders at: the one under its position, at 0 for an instance
// that starts before the song.
SongFragment* FragmentOf(Song& song, const PhraseInstance& instance)
{
    return FindSongFragmentAt(std::max(instance.position, 0), song.Root(), -1);
}

bool ConnectsToNext(const PhraseInstance& instance)
{
    const uint32 flags = instance.definition.flags;
    if ((flags & kDefConnectsNext) != 0 && (flags & kDefGenerated) != 0)
        return true;
    const auto connects = [](const PhraseController* c) {
        return c != nullptr && (c->flags & kControllerConnectsNext) != 0;
    };
    if (connects(instance.definition.generator.get()))
        return true;
    for (const PhraseController* controller : instance.controllers) {
        if (connects(controller))
            return true;
    }
    return false;
}

// The first instance after `instance` in list order that starts at or after its end.
PhraseInstance* FindNextInstance(const TObjectList<PhraseInstance*>& instances,
                                 PhraseInstance* instance)
{
    const int32 end = EndOf(*instance);
    for (int32 i = instances.IndexOf(instance) + 1; i < instances.Count(); i++) {
        PhraseInstance* next = instances.ItemAt(i);
        if (next->position >= end)
            return next;
    }
    return nullptr;
}

const PhraseNoteEvent* FirstNote(const PhraseNoteList& notes)
{
    for (const PhraseNoteEvent& event : notes.events) {
        if (!event.IsFree())
            return &event;
    }
    return nullptr;
}

// Copies the notes of `from` whose grid starts lie in [start, end) into `to` (free slots are
// dropped). The grid start, not the position, decides the window, as it decides the window
// a note's pitch is resolved in: a note humanized or anticipated a few ticks ahead of a
// chord change keeps the chord of the beat it was written on.
void MergeWindow(const PhraseNoteList& from, PhraseNoteList& to, int64 start, int64 end)
{
    for (const PhraseNoteEvent& event : from.events) {
        const int64 gridStart = int64(event.position) - event.timingOffset;
        if (!event.IsFree() && gridStart >= start && gridStart < end)
            to.events.Add(event);
    }
}

// True when the chord's voicing adds octave doublings to chord notes (which the list sorts
// in, in an order that is not stable).
bool AddsVoicingDoublings(const BasicChord& chord)
{
    const uint8 code = chord.fVoicingCode[0];
    return code != kVoicingCodeEnd && code != kVoicingAlternativesEnd && chord.fNoteCount > 0;
}

// True when the instance has controllers that run over its notes before the track's own
// passes: they may read or move any note, so each window must see them all.
bool ControlsNotesBefore(const PhraseInstance& instance)
{
    for (const PhraseController* controller : instance.controllers) {
        if ((controller->flags & kControllerAfterInstance) == 0)
            return true;
    }
    return false;
}

// Sorts the indices of the notes of `notes` into the windows their grid starts lie in, each
// window's in list order, so that a window's passes need read only its own notes. False (each
// window must then work on the whole list) for a single window, when controllers run over the
// notes first, when the windows leave gaps, or when a note sounds across the song's start (the
// pitch pass resolves those in every window).
bool SortIntoWindows(const PhraseInstance& instance, const PhraseNoteList& notes,
                     std::vector<Track::RenderWindow>& windows, std::vector<int32>& sorted,
                     std::vector<int32>& windowOfNote)
{
    if (windows.size() < 2 || ControlsNotesBefore(instance))
        return false;
    for (size_t w = 1; w < windows.size(); w++) {
        if (windows[w].start != windows[w - 1].end)
            return false;
    }
    for (Track::RenderWindow& window : windows)
        window.first = window.count = 0;
    const auto windowOf = [&windows](int64 gridStart) {
        size_t low = 0;
        size_t high = windows.size();
        while (high - low > 1) {
            const size_t middle = (low + high) / 2;
            if (windows[middle].start <= gridStart)
                low = middle;
            else
                high = middle;
        }
        return low;
    };
    const TArray<PhraseNoteEvent>& events = notes.events;
    windowOfNote.assign(size_t(events.Count()), -1);
    for (int32 i = 0; i < events.Count(); i++) {
        const PhraseNoteEvent& event = events[i];
        if (event.IsFree())
            continue;
        const int64 songStart = int64(instance.position) + event.position;
        if (songStart < 0 && songStart + event.length > 0)
            return false;
        const size_t w = windowOf(int64(event.position) - event.timingOffset);
        windowOfNote[size_t(i)] = int32(w);
        windows[w].count++;
    }
    int32 first = 0;
    for (Track::RenderWindow& window : windows) {
        window.first = first;
        first += window.count;
        window.count = 0; // counts again as the window fills
    }
    sorted.assign(size_t(first), 0);
    for (int32 i = 0; i < events.Count(); i++) {
        const int32 w = windowOfNote[size_t(i)];
        if (w < 0)
            continue;
        Track::RenderWindow& window = windows[size_t(w)];
        sorted[size_t(window.first + window.count++)] = i;
    }
    return true;
}

// A later note of one pitch starting together with an earlier one silences the longer of
// the two; one starting inside it cuts it short.
void CleanSamePitches(PhraseNoteList& notes)
{
    TArray<PhraseNoteEvent>& events = notes.events;
    // With the notes in position order, none after the first that starts at or past a note's
    // end can touch it.
    bool ordered = true;
    int32 lastPosition = INT32_MIN;
    for (int32 i = 0; i < events.Count() && ordered; i++) {
        if (events[i].IsFree())
            continue;
        ordered = events[i].position >= lastPosition;
        lastPosition = events[i].position;
    }
    for (int32 i = 0; i < events.Count(); i++) {
        PhraseNoteEvent& note = events[i];
        if (note.IsFree() || note.pitch == kNoPitch)
            continue;
        for (int32 j = i + 1; j < events.Count(); j++) {
            PhraseNoteEvent& later = events[j];
            if (later.IsFree())
                continue;
            if (ordered && later.position >= note.End())
                break;
            if (later.pitch != note.pitch || later.position < note.position ||
                later.position >= note.End())
                continue;
            if (later.position == note.position) {
                if (later.length < note.length) {
                    note.pitch = kNoPitch;
                    break;
                }
                if (later.length == note.length) {
                    note.pitch = kNoPitch;
                    break;
                }
                later.pitch = kNoPitch;
            } else {
                note.length = later.position - note.position;
            }
        }
    }
}

// An instance's own voicing: the mode and source words of its text settings (source 2, the
// default, takes the track's) and its text.
int32 InstanceVoicingMode(const PhraseInstance& instance)
{
    return instance.textSettings[0];
}

int32 InstanceVoicingSource(const PhraseInstance& instance)
{
    return instance.textSettings[1];
}

bool IsEmptyRange(const PitchRange& range)
{
    return range.highest < range.lowest;
}

} // namespace

struct Track::RenderRange {
    int32 from = 0;
    int32 to = 0;
};

namespace {

// The magnet and morph steps of the instances mark their track dirty as they try amounts
// (an edit would need a new render); inside the render itself that would leave the track
// dirty after every pass, so the pass puts its dirty state back.
class KeepDirtyState {
public:
    explicit KeepDirtyState(Track& track)
        : fTrack(track), fDirty(track.dirty), fFrom(track.dirtyFrom), fTo(track.dirtyTo)
    {
    }
    ~KeepDirtyState()
    {
        fTrack.dirty = fDirty;
        fTrack.dirtyFrom = fFrom;
        fTrack.dirtyTo = fTo;
    }
    KeepDirtyState(const KeepDirtyState&) = delete;
    KeepDirtyState& operator=(const KeepDirtyState&) = delete;

private:
    Track& fTrack;
    uint8 fDirty;
    int32 fFrom;
    int32 fTo;
};

} // namespace

// ---- the main pass ----

void Track::RenderIfNeeded()
{
    if (kind == kTrackAudio) {
        if (needsRebuild != 0)
            RebuildOrder(true);
        return;
    }
    if (dirty == 0 || song == nullptr || !song->Lock())
        return;
    song->UpdateStructure();
    RenderRange range;
    range.from = dirtyFrom / kBeat * kBeat;
    range.to = ClampTick((int64(dirtyTo) + kBeat - 1) / kBeat * kBeat);
    const int32 from = range.from;
    const int32 to = range.to;
    dirty = 0;
    lowestPitch = kPitchUnknown;
    highestPitch = kPitchUnknown;
    RebuildOrder(true);

    bool mirrored = false;
    for (int32 t = 0; t < song->CountTracks(); t++)
        mirrored = mirrored || song->TrackAt(t)->source == this;

    deferred.FreeStorage();
    for (int32 i = 0; i < instances.Count(); i++) {
        PhraseInstance* instance = instances.ItemAt(i);
        if (StartWithPreRoll(*instance) >= to)
            break;
        if (instance->renderedLength < 1)
            instance->renderedLength = instance->GetRootLength();
        if (int64(instance->position) + instance->renderedLength < from)
            continue;
        if ((instance->definition.flags & kDefRendersLast) != 0) {
            deferred.AddItem(instance);
            continue;
        }
        RenderOneInstance(instance, kPassConnection | kPassPreCopy, mirrored, &range);
    }
    for (PhraseInstance* instance : deferred)
        RenderOneInstance(instance, kPassPreCopy | kPassMorph, mirrored, &range);

    bool rangesWanted = false;
    ApplyTrackControllers(range.from, range.to, rangesWanted);
    if (!rules.IsEmpty())
        ApplyRules();
    for (PhraseInstance* instance : instances) {
        instance->UpdateRenderedLength();
        CleanSamePitches(instance->renderedNotes);
    }
    if (rangesWanted)
        RecomputePitchRanges(from, to);
    if (mirrored) {
        for (PhraseInstance* instance : instances)
            CopyNoteList(instance->renderedNotes, instance->finalCopyNotes);
    }
    if (kind == kTrackCollector) {
        SongFragment* root = song->Root();
        collector.position = root->start;
        collector.cachedLength = root->length;
        collector.definition.length = root->length;
        collector.track = this;
        collector.definition.flags = kDefCollector;
        GetRenderedNotes(0, root->length, collector.renderedNotes);
    }
    song->Unlock();
}

bool Track::ApplyTrackControllers(int32 from, int32 to, bool& rangesWanted)
{
    PhraseRenderWindow window;
    window.instances = &instances;
    window.track = this;
    window.start = from;
    window.end = to;
    bool applied = false;
    for (PhraseController* controller : controllers) {
        if (controller == nullptr || (controller->flags & kControllerSkipped) != 0)
            continue;
        const uint32 flags = controller->flags;
        controller->flags |= kControllerWindowMode;
        controller->Apply(window, &context);
        applied = true;
        if ((flags & kControllerRepitch) != 0)
            RetransposeAll();
        if ((flags & kControllerShiftsRange) != 0) {
            const int16 shift = int16(controller->note & 0xFFFF);
            lowestPitch = int16(lowestPitch + shift);
            highestPitch = int16(highestPitch + shift);
            continue;
        }
        rangesWanted = rangesWanted || (flags & kControllerWantsRanges) != 0;
    }
    return applied;
}

void Track::RecomputePitchRanges(int32 from, int32 to)
{
    for (PhraseInstance* instance : instances) {
        if (instance->position >= to || EndOf(*instance) <= from)
            continue;
        PitchRange range = {-200, 200};
        for (const PhraseNoteEvent& event : instance->renderedNotes.events) {
            if (event.IsFree() || !IsMidiPitch(event.pitch))
                continue;
            range.highest = std::max(range.highest, event.pitch);
            range.lowest = std::min(range.lowest, event.pitch);
        }
        if (range.highest == -200)
            range = {200, -200};
        instance->renderedRange = {range.highest, range.lowest};
        if (IsMidiPitch(range.highest))
            WidenPitchRange(instance->renderedRange);
    }
}

void Track::WidenPitchRange(const PitchRange& range)
{
    if (IsEmptyRange(range))
        return;
    lowestPitch = lowestPitch == kPitchUnknown ? range.lowest : std::min(lowestPitch, range.lowest);
    highestPitch =
        highestPitch == kPitchUnknown ? range.highest : std::max(highestPitch, range.highest);
}

// ---- one instance ----

void Track::PushConnection(PhraseInstance* next)
{
    const PhraseNoteEvent* first = FirstNote(next->renderedNotes);
    if (first == nullptr) {
        context.AddTimedValue('Xnot', 60);
        context.AddTimedValue('Xflg', 0);
        context.AddTimedValue('Xidx', 0);
        context.AddTimedValue('Xofs', 0);
        return;
    }
    if (first->pitch <= 0)
        return;
    context.AddTimedValue('Xnot', first->pitch);
    context.AddTimedValue('Xflg', int32(first->flags));
    context.AddTimedValue('Xidx', first->noteIndex);
    context.AddTimedValue('Xofs', first->scaleSteps);
}

PhraseInstance* Track::FindMagnetNeighbour(int32 index)
{
    PhraseInstance* instance = instances.ItemAt(index);
    if (instance == nullptr)
        return nullptr;
    const int32 own = instance->renderedNotes.GetHighestPitch();
    PhraseInstance* chosen = nullptr;
    int32 candidates = 0;
    int32 bestDistance = 1000000;
    for (int32 i = index - 1; i >= 0 && i >= index - kMagnetLookBack; i--) {
        PhraseInstance* previous = instances.ItemAt(i);
        if (EndOf(*previous) != instance->position)
            continue;
        candidates++;
        const int32 distance = std::abs(previous->renderedNotes.GetHighestPitch() - own);
        if (distance < bestDistance) {
            bestDistance = distance;
            chosen = previous;
        }
        if (chosen == nullptr)
            chosen = previous;
    }
    return candidates > 0 ? chosen : nullptr;
}

void Track::AdjustToNeighbour(PhraseInstance* instance, int32 index, const BasicChord& chord,
                              const Scale* scale)
{
    KeepDirtyState keep(*this);
    switch (instance->magnetMode) {
    case kMagnetMinimizeDifference:
    case kMagnetMatchAverage: {
        PhraseInstance* previous = FindMagnetNeighbour(index);
        if (previous != nullptr)
            instance->ApplyMagnet(previous, &chord, scale);
        return;
    }
    case kMagnetHighestPitch:
    case kMagnetAveragePitch:
    case kMagnetFromEnvelope:
        instance->ApplyMagnet(nullptr, &chord, scale);
        return;
    default:
        return;
    }
}

void Track::MorphInstance(PhraseInstance* instance, SongFragment* fragment)
{
    if (instance->linked != nullptr || (instance->definition.flags & kDefMorphs) == 0 ||
        (voicingSource == 0 && voicingMode == 1))
        return;
    PhraseController* generator = instance->definition.generator.get();
    if (generator == nullptr || generator->params.IsEmpty())
        return;
    const CCEnvelope& envelope = generator->params[0].envelope;
    if (envelope.CountPoints() < 1 || envelope.points[0].instance == nullptr)
        return;
    auto* first = static_cast<PhraseInstance*>(envelope.points[0].instance);
    auto* last =
        static_cast<PhraseInstance*>(envelope.points[envelope.CountPoints() > 1 ? 1 : 0].instance);
    if (last == nullptr)
        last = first;
    const int32 p1 = first->renderedNotes.GetHighestPitch();
    const int32 p2 = last->renderedNotes.GetHighestPitch();
    const int32 span = last->position - first->position;
    const float f = span != 0 ? float(fragment->start - first->position) / float(span) : 0.0f;
    const int32 target = int32(float(p1) + float(p2 - p1) * f);
    const int32 start = std::max(instance->position, fragment->start);
    const int32 end = std::min(fragment->End(), EndOf(*instance));
    const int32 keptAmount = instance->transposeAmount;
    const int32 keptMode = instance->transposeMode;
    {
        KeepDirtyState keep(*this);
        instance->FindTransposeForHighestPitchInRange(start - instance->position, end - start,
                                                      target);
    }
    instance->transposeAmount = keptAmount;
    instance->transposeMode = keptMode;
}

void Track::RenderOneInstance(PhraseInstance* instance, uint32 passFlags, bool mirrored,
                              RenderRange* range)
{
    SongFragment* root = song->Root();
    SongFragment* fragment = FragmentOf(*song, *instance);
    if (fragment == nullptr)
        return;
    BasicChord chord;
    const Scale* scale = nullptr;
    GetChordAndScale(chord, scale, fragment, instance);

    PhraseInstance* next = nullptr;
    if ((passFlags & kPassConnection) != 0 && ConnectsToNext(*instance))
        next = FindNextInstance(instances, instance);
    if (next != nullptr)
        RenderOneInstance(next, kPassFirstWindowOnly, mirrored, range);
    RenderInstance(fragment, instance);
    if (next != nullptr)
        PushConnection(next);

    instance->RenderLinked(&context);
    AdjustToNeighbour(instance, instances.IndexOf(instance), chord, scale);

    instance->renderedRange = {-256, 256};
    const BasicChord reference = chord;
    TransposeNotePitches(*instance, kListStart, PassLength(kListStart, kListEnd), &chord, scale,
                         true, false, false);
    if (range != nullptr) {
        range->from = std::min(range->from, instance->position);
        range->to = std::max(range->to, EndOf(*instance));
    }
    if ((passFlags & kPassMorph) != 0)
        MorphInstance(instance, fragment);

    PhraseNoteList copy;
    CopyNoteList(instance->renderedNotes, copy);
    instance->ApplyControllers(&context);
    if ((passFlags & kPassPreCopy) != 0 && mirrored) {
        RenderOneInstance(instance, 0, false, nullptr);
        CopyNoteList(instance->renderedNotes, instance->preCopyNotes);
    }

    // Window by window: the notes inside each fragment the instance spans, resolved against
    // that fragment's chord and scale. The first window takes the notes before it, the last
    // the notes after it.
    PhraseNoteList& merged = scratchNotes;
    merged.Clear(copy.length);
    std::vector<RenderWindow>& windows = scratchWindows;
    windows.clear();
    const int32 instanceEnd = EndOf(*instance);
    for (SongFragment* window = fragment; window != nullptr;) {
        const int64 windowStart =
            windows.empty() ? INT64_MIN : int64(window->start) - instance->position;
        const bool lastWindow =
            window->End() >= instanceEnd || (passFlags & kPassFirstWindowOnly) != 0;
        const int64 windowEnd = lastWindow ? INT64_MAX : int64(window->End()) - instance->position;
        windows.push_back({window, windowStart, windowEnd});
        if (lastWindow)
            break;
        window = FindSongFragmentAt(window->End(), root, -1);
    }
    const bool sorted = SortIntoWindows(*instance, copy, windows, scratchSorted, scratchWindowOf);
    for (size_t w = 0; w < windows.size(); w++) {
        const RenderWindow& window = windows[w];
        if (w > 0) {
            // A live chord is written over what the chord held; a fragment's replaces it all.
            if (song->HasLiveChordInput())
                chord = BasicChord();
            GetChordAndScale(chord, scale, window.fragment, instance);
        }
        if (sorted && !AddsVoicingDoublings(chord)) {
            // Only the notes this window keeps.
            TArray<PhraseNoteEvent>& events = instance->renderedNotes.events;
            events.MakeEmpty();
            events.Reserve(window.count);
            instance->renderedNotes.length = copy.length;
            for (int32 i = window.first; i < window.first + window.count; i++)
                events.Add(copy.events[scratchSorted[size_t(i)]]);
        } else {
            CopyNoteList(copy, instance->renderedNotes);
            instance->AddVoicingDoublings(chord);
            instance->ApplyControllers(&context);
        }
        const int32 passStart = int32(std::clamp<int64>(window.start, kListStart, kListEnd));
        const int32 passLength = PassLength(passStart, window.end);
        TransposeNotePitches(*instance, passStart, passLength, &chord, scale, true, false, false);
        if (instance->transposeStyle > 0)
            instance->TransposeRange(passStart, passLength, chord, scale, &reference);
        MergeWindow(instance->renderedNotes, merged, window.start, window.end);
    }
    CopyNoteList(merged, instance->renderedNotes);
    // What the notes hold reaches playback and export: the track's "Expression", when it
    // has one, weighs the accents again after this.
    instance->ResolveAccentFactors();

    for (PhraseController* controller : instance->controllers) {
        if ((controller->flags & kControllerAfterInstance) != 0)
            controller->Apply(instance, &context);
    }
    if (IsEmptyRange(instance->renderedRange))
        instance->renderedRange = instance->workingRange;
    WidenPitchRange(instance->renderedRange);
}

// ---- chords, scales and the context ----

void Track::GetChordAndScale(BasicChord& chord, const Scale*& scale, SongFragment* fragment,
                             PhraseInstance* instance)
{
    if (fragment == nullptr && song != nullptr)
        fragment = song->Root();
    if (fragment == nullptr || instance == nullptr)
        return;
    bool live = false;
    if (song != nullptr && song->HasLiveChordInput()) {
        song->GetLiveChord(&chord);
        live = chord.fNoteCount > 0;
    }
    if (!live) {
        // A copy as the copy constructor makes it, written in place.
        if (const BasicChord* inForce = fragment->GetChord(); inForce != nullptr)
            chord.CopyConstruct(*inForce);
        else
            chord = BasicChord();
    }
    scale = fragment->GetScale();
    if ((instance->definition.flags & kDefScalesFromChords) != 0) {
        derivedScale.SetFromChord(&chord);
        scale = &derivedScale;
    }

    enum class Voicing { None, GuitarShape, Text, TrackText, Keep, ByName };
    Voicing voicing = Voicing::Keep;
    const int32 source = InstanceVoicingSource(*instance);
    const int32 mode = InstanceVoicingMode(*instance);
    if (source == 0) {
        voicing = mode == 0 ? Voicing::None : mode == 1 ? Voicing::GuitarShape : Voicing::Text;
    } else if (source == 2 && voicingSource == 0) {
        voicing = voicingMode == 0   ? Voicing::None
                  : voicingMode == 1 ? Voicing::GuitarShape
                                     : Voicing::TrackText;
    } else if (source == 2 && voicingSource != 1) {
        voicing = Voicing::Keep;
    } else if (kind == kTrackChordVoicing) {
        voicing = Voicing::GuitarShape;
    } else if (voicingNameOnly != 0) {
        voicing = Voicing::ByName;
    }
    switch (voicing) {
    case Voicing::None:
        chord.SetVoicing(PString());
        break;
    case Voicing::GuitarShape:
        chord.ApplyGuitarShape(nullptr);
        chord.SetVoicing(PString());
        break;
    case Voicing::Text:
        chord.SetVoicing(instance->text);
        break;
    case Voicing::TrackText:
        if (voicingNameOnly != 0)
            chord.SetVoicingName(voicingText);
        else
            chord.SetVoicing(voicingText);
        break;
    case Voicing::ByName: {
        const PString text = chord.GetVoicingText();
        chord.SetVoicingName(text);
        break;
    }
    case Voicing::Keep:
        break;
    }
    chord.ResolveNotes(scale);
}

SongContext* Track::RenderInstance(SongFragment* fragment, PhraseInstance* instance)
{
    if (song == nullptr || instance == nullptr)
        return nullptr;
    song->UpdateStructure();
    if (fragment == nullptr)
        fragment = song->Root();
    context.values.MakeEmpty();
    context.chords.MakeEmpty();
    context.scales.MakeEmpty();
    const TObjectList<BasicChord*>& chords = song->Chords();
    context.chordSource = &chords;
    const int32 instanceEnd = EndOf(*instance);
    if ((instance->definition.flags & kDefScalesFromChords) != 0) {
        context.scaleSource = nullptr;
        int32 first = 0;
        for (int32 i = 0; i < chords.Count(); i++) {
            if (chords.ItemAt(i)->fStart <= instance->position)
                first = i;
        }
        for (int32 i = first; i < chords.Count(); i++) {
            const BasicChord* chord = chords.ItemAt(i);
            if (i > first && chord->fStart >= instanceEnd)
                break;
            auto* scale = new Scale();
            scale->SetFromChord(chord);
            scale->start = chord->fStart;
            context.scales.AddItem(scale); // takes ownership
        }
    } else {
        context.scaleSource = &song->Scales();
    }
    context.AddTimedValue('Guit', voicingSource == 0 && voicingMode == 1 ? 1 : 0);

    int16 signature = kSignatureFourFour;
    fragment->GetTimeSignature(&signature);
    context.signature = signature;
    context.signatureStart = song->GetSignatureStart(instance->position);
    context.tempo = fragment->GetTempo();
    context.position = instance->position;
    context.length = instance->GetRootLength();

    SongFragment* line = fragment->parent;
    if (line != nullptr && line->kind == kFragmentLine && instanceEnd == line->End()) {
        context.AddTimedValue('LEnd', 1);
        SongFragment* part = line->parent;
        if (part != nullptr && line->End() == part->End()) {
            context.AddTimedValue('VEnd', 1);
            if (part->End() == song->Root()->End())
                context.AddTimedValue('CEnd', 1);
        }
    }
    return &context;
}

void Track::MakeGuitarShapeChord(BasicChord& chord, const Scale* scale)
{
    chord.ResolveNotes(scale);
    const guitar_fingering* shape = chord.UpdateGuitarShape();
    if (shape == nullptr || shape->stringCount <= 0)
        return;
    const guitar_tuning& open = song != nullptr ? song->guitarTuning : tuning;
    int16 notes[guitar_fingering::kMaxStrings];
    int32 count = 0;
    for (int32 s = 0; s < shape->stringCount && s < guitar_fingering::kMaxStrings; s++) {
        const guitar_string_entry& entry = shape->strings[s];
        if (entry.fret >= 0 && entry.string < uint8(std::max<int8>(open.stringCount, 0)) &&
            entry.string < guitar_fingering::kMaxStrings)
            notes[count++] = int16(open.openStrings[entry.string] + entry.fret);
    }
    if (count == 0)
        return;
    // Lowest first, by insertion: a handful of values, and std::sort's branch for ranges of
    // more than 16 makes g++ warn of an index past the array.
    for (int32 i = 1; i < count; i++) {
        for (int32 j = i; j > 0 && notes[j - 1] > notes[j]; j--)
            std::swap(notes[j - 1], notes[j]);
    }
    const PString name = chord.fName;
    chord.InitFromNotes(name.String(), count, notes, true);
}

// ---- the editor's pass and re-pitching ----

void Track::RenderPhrases(bool skipControllers)
{
    if (kind == kTrackAudio || song == nullptr || !song->Lock())
        return;
    song->UpdateStructure();
    lowestPitch = kPitchUnknown;
    highestPitch = kPitchUnknown;
    RebuildOrder(true);
    SongFragment* root = song->Root();
    const bool guitarShape = voicingSource == 0 && voicingMode == 1;
    const auto chordAt = [&](SongFragment* fragment, BasicChord& chord) {
        // A copy as the copy constructor makes it, written in place.
        if (const BasicChord* inForce = fragment->GetChord(); inForce != nullptr)
            chord.CopyConstruct(*inForce);
        else
            chord = BasicChord();
        if (guitarShape)
            MakeGuitarShapeChord(chord, fragment->GetScale());
        chord.SetVoicing(PString());
    };
    for (PhraseInstance* instance : instances) {
        if (instance->position >= kWholeSongEnd)
            break;
        const int32 end = EndOf(*instance);
        if (end < 0)
            continue;
        const bool meets = (dirtyFrom >= instance->position && dirtyFrom < end) ||
                           (dirtyTo >= instance->position && dirtyTo < end) ||
                           (instance->position >= dirtyFrom && end <= dirtyTo);
        if (!meets)
            continue;
        SongFragment* fragment = FragmentOf(*song, *instance);
        if (fragment == nullptr)
            continue;
        BasicChord chord;
        chordAt(fragment, chord);
        if (!skipControllers) {
            PhraseInstance* next = nullptr;
            const uint32 flags = instance->definition.flags;
            if ((flags & kDefConnectsNext) != 0 && (flags & kDefGenerated) != 0)
                next = FindNextInstance(instances, instance);
            RenderInstance(fragment, instance);
            if (next != nullptr)
                PushConnection(next);
            instance->Render(&context);
        }
        for (SongFragment* window = fragment; window != nullptr;) {
            const Scale* scale = window->GetScale();
            chord.ResolveNotes(scale);
            const int32 start =
                window == fragment ? kListStart : window->start - instance->position;
            const bool last = window->End() >= end;
            const int32 length =
                PassLength(start, last ? kListEnd : int64(window->End()) - instance->position);
            TransposeNotePitches(*instance, start, length, &chord, scale, true, false, false);
            instance->ResolveAccentFactors();
            if (last)
                break;
            window = FindSongFragmentAt(window->End(), root, -1);
            if (window != nullptr)
                chordAt(window, chord);
        }
        WidenPitchRange(IsEmptyRange(instance->workingRange) ? instance->renderedRange
                                                             : instance->workingRange);
    }
    song->Unlock();
}

void Track::RetransposeAll()
{
    if (song == nullptr)
        return;
    SongFragment* root = song->Root();
    for (PhraseInstance* instance : instances) {
        SongFragment* fragment = FragmentOf(*song, *instance);
        if (fragment == nullptr)
            continue;
        BasicChord first;
        const Scale* scale = nullptr;
        GetChordAndScale(first, scale, fragment, instance);
        const int32 end = EndOf(*instance);
        for (SongFragment* window = fragment; window != nullptr;) {
            BasicChord chord;
            GetChordAndScale(chord, scale, window, instance);
            const int32 start =
                window == fragment ? kListStart : window->start - instance->position;
            const bool last = window->End() >= end;
            const int32 length =
                PassLength(start, last ? kListEnd : int64(window->End()) - instance->position);
            TransposeNotePitches(*instance, start, length, &chord, scale, true, false, false);
            if (instance->transposeStyle > 0)
                instance->TransposeRange(start, length, chord, scale, &first);
            if (last)
                break;
            window = FindSongFragmentAt(window->End(), root, -1);
        }
    }
}
