// Sub-lanes: notes of one pitch that overlap in time share their row, each in a band of its
// own. UpdateSubLanes finds the overlap groups and writes every member's sub-lane word; the
// note rectangles and the drawing read the words, and they stay valid until the notes or
// the lists change (NotesChanged).
//
// A group collects notes transitively: A overlapping B and B overlapping C make one group of
// three even when A and C do not meet. Members are laned in the order the scan meets them
// (mode 2), or by the instance they belong to (the song tracks). A group lists at most 31
// members; a further note is linked to it but keeps lane 0. The words hold the lane count
// and index in a byte each, so even the largest group keeps its lanes.
//
// The groups are scratch: the notes point at them (editorRefs[0]) only while the update
// runs, and every such link is cleared before the groups go.
#include "editor/phrase/PhraseEditorElement2.h"

#include <algorithm>

#include "phrase/PhraseInstance.h"
#include "song/Track.h"

namespace {

using OverlapGroup = PhraseEditorElement2::OverlapGroup;

OverlapGroup* GroupOf(const PhraseNoteEvent& note)
{
    return static_cast<OverlapGroup*>(note.editorRefs[0]);
}

bool IsMember(const OverlapGroup& group, const PhraseNoteEvent* note)
{
    for (int32 i = 0; i < group.count; i++) {
        if (group.members[i] == note)
            return true;
    }
    return false;
}

// Links the note to the group and lists it while there is room.
void AddToGroup(OverlapGroup& group, PhraseNoteEvent& note, int32 start)
{
    note.editorRefs[0] = &group;
    if (group.count < PhraseEditorElement2::kMaxOverlapMembers && !IsMember(group, &note)) {
        group.members[group.count] = &note;
        group.starts[group.count] = start;
        group.count++;
    }
}

int32 AbsoluteStart(const PhraseInstance& instance, const PhraseNoteEvent& note)
{
    return ClampTick(int64(instance.position) + note.position);
}

bool Overlaps(int64 startA, int32 lengthA, int64 startB, int32 lengthB)
{
    return startA < startB + lengthB && startB < startA + lengthA;
}

} // namespace

void PhraseEditorElement2::UpdateSubLanesAsDrawn()
{
    if (!HasFlag(kEditorSingleRow) && !HasFlag(kEditorNoSubLanesOrShading))
        UpdateSubLanes();
}

void PhraseEditorElement2::UpdateSubLanes()
{
    const int32 which = SubLaneByteInUse();
    if (fSubLaneLayout == 0 || !fSubLaneDirty[which])
        return;

    // Mode 2 lanes the instances it edits, which are a shown track's when there is one (the
    // main editor shows the preview song's track); the other modes lane song tracks only.
    fLaneInstances.FreeStorage();
    if (fMode == kEditingModeMain) {
        ForEachEditedInstance([this](PhraseInstance* instance) {
            fLaneInstances.AddItem(instance);
            return true;
        });
    } else {
        for (Track* track : fTracks) {
            if (track == nullptr)
                continue;
            for (PhraseInstance* instance : track->instances) {
                if (instance != nullptr)
                    fLaneInstances.AddItem(instance);
            }
        }
    }
    for (PhraseInstance* instance : fLaneInstances)
        EditedNotes(*instance).ClearEditorMarks(uint8(which));

    // Mode 2 finds the partners of every note among the first instance's notes: those are
    // indexed by pitch once, in list order within a pitch.
    fPartnersByPitch.MakeEmpty();
    if (fMode == kEditingModeMain && !fLaneInstances.IsEmpty()) {
        const TArray<PhraseNoteEvent>& events = EditedNotes(*fLaneInstances.ItemAt(0)).events;
        for (int32 i = 0; i < events.Count(); i++) {
            if (!events[i].IsFree() && events[i].pitch >= 0)
                fPartnersByPitch.Add(i);
        }
        std::stable_sort(fPartnersByPitch.begin(), fPartnersByPitch.end(),
                         [&](int32 a, int32 b) { return events[a].pitch < events[b].pitch; });
    }

    TList<OverlapGroup*> groups;
    for (PhraseInstance* instance : fLaneInstances)
        CollectOverlaps(groups, instance);
    AssignSubLanes(groups);

    for (PhraseInstance* instance : fLaneInstances) {
        for (PhraseNoteEvent& event : EditedNotes(*instance).events)
            event.editorRefs[0] = nullptr;
    }
    for (OverlapGroup* group : groups)
        delete group;
    fLaneInstances.FreeStorage();
    fPartnersByPitch.MakeEmpty();
    fSubLaneDirty[which] = false;
}

void PhraseEditorElement2::CollectOverlaps(TList<OverlapGroup*>& groups, PhraseInstance* instance)
{
    if (instance == nullptr)
        return;
    PhraseNoteList& own = EditedNotes(*instance);

    const auto join = [&](PhraseNoteEvent& note, int32 noteStart, PhraseNoteEvent& partner,
                          int32 partnerStart) {
        OverlapGroup* mine = GroupOf(note);
        OverlapGroup* theirs = GroupOf(partner);
        if (mine == nullptr && theirs == nullptr) {
            OverlapGroup* group = new OverlapGroup;
            groups.AddItem(group);
            AddToGroup(*group, note, noteStart);
            AddToGroup(*group, partner, partnerStart);
        } else if (theirs == nullptr) {
            AddToGroup(*mine, partner, partnerStart);
        } else if (mine == nullptr) {
            AddToGroup(*theirs, note, noteStart);
        } else if (mine != theirs) {
            MergeOverlapGroups(theirs, mine, groups);
        }
    };

    if (fMode == kEditingModeMain) {
        PhraseInstance* firstInstance = fLaneInstances.ItemAt(0);
        if (firstInstance == nullptr)
            return;
        TArray<PhraseNoteEvent>& partners = EditedNotes(*firstInstance).events;
        for (PhraseNoteEvent& note : own.events) {
            if (note.IsFree() || note.pitch < 0)
                continue;
            note.editorRefs[1] = instance;
            const int32 start = AbsoluteStart(*instance, note);
            const int32* first = std::lower_bound(
                fPartnersByPitch.begin(), fPartnersByPitch.end(), note.pitch,
                [&](int32 index, int16 pitch) { return partners[index].pitch < pitch; });
            for (const int32* it = first;
                 it != fPartnersByPitch.end() && partners[*it].pitch == note.pitch; ++it) {
                PhraseNoteEvent& partner = partners[*it];
                if (&partner == &note)
                    continue;
                const int32 partnerStart = AbsoluteStart(*firstInstance, partner);
                if (!Overlaps(start, note.length, partnerStart, partner.length))
                    continue;
                partner.editorRefs[1] = firstInstance;
                join(note, start, partner, partnerStart);
            }
        }
        return;
    }

    // Song tracks: the partners are the notes of every other instance that overlaps this
    // one in time; each track's walk ends at its first instance starting after this one.
    const int64 instanceEnd = int64(instance->position) + std::max(EditedLength(*instance), 0);
    for (PhraseNoteEvent& note : own.events) {
        if (note.IsFree() || note.pitch < 0)
            continue;
        note.editorRefs[1] = instance;
        const int32 start = AbsoluteStart(*instance, note);
        for (Track* track : fTracks) {
            if (track == nullptr)
                continue;
            for (PhraseInstance* other : track->instances) {
                if (other == nullptr || other == instance)
                    continue;
                if (other->position >= instanceEnd)
                    break;
                const int64 otherEnd = int64(other->position) + std::max(EditedLength(*other), 0);
                if (otherEnd <= instance->position)
                    continue;
                for (PhraseNoteEvent& partner : EditedNotes(*other).events) {
                    if (partner.IsFree() || partner.pitch < 0 || partner.pitch != note.pitch)
                        continue;
                    const int32 partnerStart = AbsoluteStart(*other, partner);
                    if (!Overlaps(start, note.length, partnerStart, partner.length))
                        continue;
                    partner.editorRefs[1] = other;
                    join(note, start, partner, partnerStart);
                }
            }
        }
    }
}

void PhraseEditorElement2::MergeOverlapGroups(OverlapGroup* from, OverlapGroup* into,
                                              TList<OverlapGroup*>& groups)
{
    if (from == nullptr || into == nullptr || from == into)
        return;
    for (int32 i = 0; i < from->count; i++) {
        PhraseNoteEvent* member = from->members[i];
        if (into->count < kMaxOverlapMembers && !IsMember(*into, member)) {
            into->members[into->count] = member;
            into->starts[into->count] = from->starts[i];
            into->count++;
        }
    }
    for (PhraseInstance* instance : fLaneInstances) {
        for (PhraseNoteEvent& event : EditedNotes(*instance).events) {
            if (event.editorRefs[0] == from)
                event.editorRefs[0] = into;
        }
    }
    groups.RemoveItem(from);
    delete from;
}

void PhraseEditorElement2::AssignSubLanes(TList<OverlapGroup*>& groups)
{
    const int32 which = SubLaneByteInUse();
    for (const OverlapGroup* group : groups) {
        if (group == nullptr || group->count < 2)
            continue;
        if (fMode == kEditingModeMain) {
            for (int32 k = 0; k < group->count; k++)
                group->members[k]->editorMarks[which] = MakeSubLaneWord(group->count, k);
            continue;
        }
        // By owner instance, numbered in the order they first occur among the members.
        const void* owners[kMaxOverlapMembers] = {};
        int32 ownerCount = 0;
        int32 lanes[kMaxOverlapMembers] = {};
        for (int32 k = 0; k < group->count; k++) {
            const void* owner = group->members[k]->editorRefs[1];
            int32 lane = 0;
            while (lane < ownerCount && owners[lane] != owner)
                lane++;
            if (lane == ownerCount)
                owners[ownerCount++] = owner;
            lanes[k] = lane;
        }
        for (int32 k = 0; k < group->count; k++)
            group->members[k]->editorMarks[which] = MakeSubLaneWord(ownerCount, lanes[k]);
    }
}
