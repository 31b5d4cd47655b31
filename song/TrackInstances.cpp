// A track's instance list: placement (percussion rules, connectors, the default bar length),
// removal that keeps linked copies consistent, ordering, the link and connector pass, and
// the mirroring of a ghost track.
//
// The list is owned: removing with RemoveItemAt deletes, DetachItemAt hands the instance
// out alive. Linked copies point at a root that must precede them in the list; the
// normalisation pass swaps roles where a copy came to lie before its root. Chains of links
// are followed at most as far as the list is long, so a damaged chain cannot loop.
#include <algorithm>
#include <memory>

#include "song/DrumMapConversion.h"
#include "song/Song.h"
#include "song/SongFragment.h"
#include "song/Track.h"

namespace {

// Widens to 64 bits before adding, so a position near the int32 limit cannot wrap when ends are
// compared.
int64 EndOf(PhraseInstance& instance)
{
    return int64(instance.position) + instance.GetRootLength();
}

bool IsConnector(const PhraseInstance& instance)
{
    return (instance.definition.flags & kDefConnector) != 0;
}

// Matches by exact definition name. PrepareInstance leaves these phrases out of the conversion to
// a rhythm phrase, so renaming one of them would make it lose its generator's work when placed on
// a percussion track.
bool KeepsItsGenerator(const PhraseInstance& instance)
{
    const PString& name = instance.definition.name;
    return name == "Phrase Container" || name == "Phrase Morpher" || name == "Percussion Generator";
}

// Keeps the three stored lengths equal. A renderedLength of 0 means unset: the render pass takes
// any value below 1 as a sign to fill it from GetRootLength.
void SetAllLengths(PhraseInstance& instance, int32 length)
{
    instance.cachedLength = length;
    instance.definition.length = length;
    instance.definition.notes.length = length;
    instance.renderedLength = 0;
}

// Turns a generated phrase into a rhythm phrase that the default render plays on one note.
void MakeRhythmPhrase(PhraseInstance& instance)
{
    PhraseController* generator = instance.definition.generator.get();
    // The note has to be taken over before the generator is stripped below, because afterwards
    // only the transpose setting still tells which note to play. Values of 128 and up are no
    // playable note and leave the transpose as it was.
    if (generator != nullptr && (generator->flags & kControllerPercussionNote) != 0 &&
        generator->note < 128) {
        instance.transposeAmount = generator->note;
        instance.transposeMode = 2;
        // The track can still be null here, as PrepareInstance sets it only after this conversion.
        if (instance.track != nullptr)
            instance.track->InvalidateRendering();
    }
    instance.definition.flags |= kDefRegenerate;
    if (generator == nullptr) {
        instance.definition.generator = std::make_unique<PhraseController>();
        generator = instance.definition.generator.get();
    }
    generator->name = "Dummy";
    generator->FreeParams();
    generator->apply = DefaultPhraseRender;
    instance.definition.name = "Rhythm Generator";
}

// Stops at an instance without a link, at one whose link leads back to the start, or after limit +
// 1 steps. For A linked to B and B to A, starting from A gives B; an instance linked to itself
// gives itself.
PhraseInstance* RootOf(PhraseInstance* instance, int32 limit)
{
    PhraseInstance* root = instance;
    for (int32 i = 0; i <= limit && root->linked != nullptr && root->linked != instance; i++)
        root = root->linked;
    return root;
}

// What a ghost's instance takes over from its source's.
void CopyForGhost(const PhraseInstance& from, PhraseInstance& to, bool takeFinal)
{
    to.position = from.position;
    to.cachedLength = from.cachedLength;
    to.renderedLength = from.renderedLength;
    to.preRoll = from.preRoll;
    to.transposeAmount = from.transposeAmount;
    to.transposeMode = from.transposeMode;
    to.settingA = from.settingA;
    to.transposeStyle = from.transposeStyle;
    to.magnetMode = from.magnetMode;
    to.magnetSetting = from.magnetSetting;
    to.articulation = from.articulation;
    to.definition.name = from.definition.name;
    // The ghost receives finished notes, so it must not pass for a generated phrase; without
    // kDefGenerated its definition flags alone cannot make it connect to the next instance either.
    to.definition.flags = from.definition.flags & ~(kDefGenerated | kDefStoredRhythm);
    to.definition.length = from.definition.length;
    const PhraseNoteList& notes = takeFinal ? from.finalCopyNotes : from.preCopyNotes;
    // A silenced source still gives its position and length, and only the notes are emptied, so
    // the ghost's list keeps matching the source's index by index.
    if (from.silenced != 0) {
        to.definition.notes.RemoveAll();
        to.renderedNotes.RemoveAll();
    } else {
        to.definition.notes = notes;
        to.renderedNotes = notes;
    }
}

} // namespace

// At one position, unlinked instances come before linked ones, so a root precedes a copy that
// starts with it. Copies of the same root then stand together.
bool Track::InstanceGoesBefore(const PhraseInstance* a, const PhraseInstance* b)
{
    if (a->position != b->position)
        return a->position < b->position;
    const bool aLinked = a->linked != nullptr;
    const bool bLinked = b->linked != nullptr;
    if (aLinked != bLinked)
        return !aLinked;
    if (aLinked && a->linked != b->linked)
        return a->linked < b->linked;
    return a < b; // a fixed order for the rest, never "equal"
}

// Every return of false before AddItem leaves ownership with the caller, and taken tells the two
// cases apart. The percussion conversion runs before the position is checked, so a refused
// instance may already have been changed.
bool Track::PrepareInstance(PhraseInstance* instance, int32 position, bool* taken)
{
    if (taken != nullptr)
        *taken = false;
    if (instance == nullptr || song == nullptr)
        return false;
    if (kind == kTrackPercussion) {
        const PhraseController* generator = instance->definition.generator.get();
        const bool ownPercussion =
            generator != nullptr && (generator->flags & kControllerOwnPercussion) != 0;
        if ((instance->definition.flags & kDefGenerated) != 0 && !KeepsItsGenerator(*instance) &&
            !ownPercussion) {
            MakeRhythmPhrase(*instance);
        } else {
            PString noText; // placed instances carry no drum-map text yet
            ConvertForNewDrumMap(*instance, noText, &drumMap);
        }
    }

    SongFragment* fragment = FindFragmentClamped(song, position);
    if (fragment == nullptr) {
        // A start before the song is allowed as long as the song has a fragment at 0; a position
        // at or past 0 without a fragment is refused.
        if (position >= 0)
            return false;
        fragment = FindFragmentClamped(song, 0);
        if (fragment == nullptr)
            return false;
    }

    if (instance->GetRootLength() == 0) {
        if (IsConnector(*instance)) {
            // A connector without a length fills the gap around the requested position. With
            // instances at 0 to 1024 and 2048 to 3072 and a position of 1500, one instance ends in
            // time, so the connector starts at 1024 and gets length 1024. With nothing ending
            // before it there is nothing to connect from, and it is refused.
            int32 after = 0;
            while (after < instances.Count() && EndOf(*instances.ItemAt(after)) <= position)
                after++;
            if (after == 0)
                return false;
            const int64 start = EndOf(*instances.ItemAt(after - 1));
            position = int32(start);
            for (PhraseInstance* next : instances) {
                if (next->position >= start) {
                    SetAllLengths(*instance, int32(next->position - start));
                    break;
                }
            }
        } else {
            int16 signature = 0;
            song->Root()->GetTimeSignature(&signature);
            // The low byte holds the beats and the high byte the note value, with 1024 ticks to a
            // whole note: 3/4 gives 3 * 1024 / 4 = 768. The validity check comes first and also
            // guards the division.
            const int32 bar = IsValidPackedSignature(signature)
                                  ? (signature & 0xFF) * 1024 / ((signature >> 8) & 0xFF)
                                  : 256;
            SetAllLengths(*instance, bar);
        }
    }

    instance->SetPosition(position);
    instance->position = position;
    instance->track = this;
    instance->id = song->TakeInstanceSerial();
    instances.AddItem(instance); // takes ownership
    if (taken != nullptr)
        *taken = true;
    SetNeedsRender(true);
    InvalidateRendering();
    return instances.HasItem(instance);
}

int32 Track::DeleteInstance(PhraseInstance* instance, bool rebuild)
{
    if (song != nullptr && !song->Lock())
        return 0;
    const int32 index = instances.IndexOf(instance);
    if (index >= 0) {
        // Detached rather than removed, because the copies below still need its definition; it is
        // deleted once no link in the song's tracks points at it.
        instances.DetachItemAt(index);
        if (song != nullptr) {
            for (int32 t = 0; t < song->CountTracks(); t++) {
                Track* other = song->TrackAt(t);
                if (other == nullptr || other == this)
                    continue;
                for (PhraseInstance* copy : other->instances) {
                    // Copies in other tracks each get a definition of their own and become
                    // independent, whereas those in this track stay linked among themselves.
                    if (copy->linked == instance) {
                        copy->definition.CopyFrom(instance->definition, true);
                        copy->linked = nullptr;
                    }
                }
            }
        }
        PhraseInstance* newRoot = nullptr;
        for (PhraseInstance* copy : instances) {
            if (copy->linked != instance)
                continue;
            // The first copy in list order becomes the new root, which keeps the root ahead of its
            // copies. With copies B, C and D, B takes the definition and C and D then link to B.
            if (newRoot == nullptr) {
                newRoot = copy;
                copy->definition.CopyFrom(instance->definition, true);
                copy->linked = nullptr;
            } else {
                copy->linked = newRoot;
            }
        }
        delete instance;
        if (rebuild)
            SetNeedsRender(true);
        InvalidateRendering();
    }
    if (song != nullptr)
        song->Unlock();
    return 0;
}

// Does nothing unless a rebuild is pending. A call with full unset sorts but leaves the request
// standing, so a later full call still updates the ghosts.
void Track::RebuildOrder(bool full)
{
    if (needsRebuild == 0)
        return;
    if (full && song != nullptr) {
        if (source != nullptr) {
            // Runs before the sort, since the sync pairs instances by index and the copied
            // positions then decide the order.
            SyncGhost(source);
        } else {
            for (int32 t = 0; t < song->CountTracks(); t++) {
                Track* ghost = song->TrackAt(t);
                if (ghost != nullptr && ghost != this && ghost->source == this) {
                    ghost->SetNeedsRender(true);
                    song->InvalidateGhostsOf(ghost);
                }
            }
        }
    }
    instances.StableSort(InstanceGoesBefore);
    if (full)
        needsRebuild = 0;
}

void Track::NormaliseInstances()
{
    if (needsRebuild != 0)
        instances.StableSort(InstanceGoesBefore);

    const int32 limit = instances.Count();
    for (int32 i = 0; i < instances.Count(); i++) {
        PhraseInstance* copy = instances.ItemAt(i);
        if (copy->linked == nullptr)
            continue;
        PhraseInstance* root = RootOf(copy, limit);
        // Shortens chains to one step: if A links to B and B to C, A now links to C. An instance
        // linked to itself becomes a root.
        copy->linked = root == copy ? nullptr : root;
        // A root in another track is not found in this list, so its index is below i and the link
        // stays as it is.
        if (copy->linked == nullptr || instances.IndexOf(root) <= i)
            continue;
        // The copy lies before its root: it becomes the root, the old root its copy.
        copy->definition.CopyFrom(root->definition, true);
        copy->linked = nullptr;
        root->linked = copy;
        // The remaining copies must follow to the new root, or they would point at an instance
        // that is itself a copy.
        for (PhraseInstance* other : instances) {
            if (other != copy && other->linked == root)
                other->linked = copy;
        }
        // The sort breaks ties by links, so swapping roles can change the order.
        needsRebuild = 1;
        InvalidateRendering();
    }

    if (song == nullptr || song->Root() == nullptr)
        return;
    const int32 songLength = song->Root()->length;
    // No step in the loop header: after a deletion the next instance moves into slot i and must be
    // looked at there.
    for (int32 i = 0; i < instances.Count();) {
        PhraseInstance* instance = instances.ItemAt(i);
        if (instance->position > songLength) {
            DeleteInstance(instance, false);
            continue;
        }
        if (!IsConnector(*instance)) {
            i++;
            continue;
        }
        // A connector survives only directly after an ordinary instance that ends exactly where it
        // starts. Of two in a row the second is deleted, and so is one left behind when its
        // predecessor moved.
        PhraseInstance* previous = i > 0 ? instances.ItemAt(i - 1) : nullptr;
        if (previous == nullptr || IsConnector(*previous) ||
            EndOf(*previous) != instance->position) {
            DeleteInstance(instance, false);
            continue;
        }
        PhraseController* generator = instance->definition.generator.get();
        if (generator != nullptr && generator->params.Count() > 0) {
            CCEnvelope& envelope = generator->params[0].envelope;
            if (envelope.CountPoints() > 0) {
                // Points the envelope at the neighbours as they now stand; MorphInstance reads
                // their highest pitches and positions from here. With a single point, that point
                // ends up holding the following instance.
                envelope.points[0].instance = previous;
                CCEnvelopePoint& second = envelope.points[envelope.CountPoints() > 1 ? 1 : 0];
                second.instance = nullptr;
                const int64 end = EndOf(*instance);
                for (int32 j = i + 1; j < instances.Count(); j++) {
                    PhraseInstance* next = instances.ItemAt(j);
                    // Skips connectors, so the target is the first ordinary instance at or after
                    // the connector's end; without one it stays null.
                    if (next->position >= end && !IsConnector(*next)) {
                        second.instance = next;
                        break;
                    }
                }
            }
        }
        i++;
    }
}

// Pairs the lists by index and reuses the ghost's instances. With five in the source and three
// here, two are made; with three there and five here, the last two are deleted. Links are not
// taken over.
void Track::SyncGhost(Track* sourceTrack)
{
    if (sourceTrack == nullptr || sourceTrack == this)
        return;
    const int32 sourceCount = sourceTrack->instances.Count();
    const bool takeFinal = ghostTakesFinal != 0;
    for (int32 i = 0; i < sourceCount; i++) {
        PhraseInstance* from = sourceTrack->instances.ItemAt(i);
        PhraseInstance* to = instances.ItemAt(i);
        if (to == nullptr) {
            auto made = std::make_unique<PhraseInstance>();
            made->track = this;
            to = made.get();
            instances.AddItem(made.release()); // takes ownership
        }
        CopyForGhost(*from, *to, takeFinal);
    }
    while (instances.Count() > sourceCount)
        instances.RemoveItemAt(instances.Count() - 1); // deletes it
}
