// Note routing rules: two fold a track's rendered notes into a range by octaves, the others
// copy the notes that match a condition to another track, where one "Forwarded" instance per
// source collects them. The source keeps playing its notes; a note forwarded once is not
// offered to later rules.
//
//   kind  condition on a rendered note (pitch, velocity = factor * 127, length in ticks)
//   1, 2  fold up below value1 / fold down above value1 (the track's own notes)
//   3, 4  pitch < value1 / pitch > value1
//   5     value1 <= pitch <= value2
//   6     chord-note mode and bit (noteIndex & 31) of value1
//   7     a chord tone (harmony class 2) and bit (degree - 1) of value1
//   10-12 length <, >, within value1..value2
//   13-15 velocity <, >, within value1..value2
//   16    bit (pitch mod 12) of value1 (bit 0 = C)
//   17    another note of the instance starts within 16 ticks (chord notes)
//   18    no other note of the instance starts within 16 ticks (single notes)
//   19    starts on a strong beat; 20 does not
//   other no condition: forwards nothing, yet still keeps the target's instance
//
// Rules run inside the source's render pass under the song's lock; their targets render
// after the source (Song::RenderPhrases2 orders them so).
#include <cstdlib>
#include <memory>

#include "song/Song.h"
#include "song/SongFragment.h"
#include "song/Track.h"

namespace {

constexpr int32 kChordNoteWindow = 16;
constexpr int32 kFourFourStrongBeat = 512;
constexpr int32 kBeat = 256;

bool HasNeighbourWithin(const PhraseNoteList& notes, int32 index, int32 window)
{
    const PhraseNoteEvent& note = notes.events[index];
    for (int32 k = 0; k < notes.events.Count(); k++) {
        const PhraseNoteEvent& other = notes.events[k];
        if (k != index && !other.IsFree() && std::abs(other.position - note.position) <= window)
            return true;
    }
    return false;
}

bool BitSet(int32 mask, int32 bit)
{
    return bit >= 0 && bit < 32 && (uint32(mask) >> bit & 1u) != 0;
}

} // namespace

bool IsForwardedFrom(const PhraseInstance& instance, int32 sourceId)
{
    return (instance.definition.flags & kDefForwarded) != 0 &&
           instance.chunkSettings[0] == sourceId && instance.chunkSettings[1] == 0;
}

void ClearForwardedNotes(PhraseInstance& instance)
{
    instance.cachedLength = 0;
    instance.definition.length = 0;
    instance.workingNotes.length = 0;
    instance.definition.notes.RemoveAll();
    instance.renderedNotes.RemoveAll();
}

Track* Track::ResolveRuleTarget(TrackNoteRule& rule) const
{
    if (song == nullptr)
        return nullptr;
    for (int32 i = 0; i < song->CountTracks(); i++) {
        if (song->TrackAt(i) == rule.target && rule.target->id == rule.targetId)
            return rule.target;
    }
    rule.target = song->FindTrack(rule.targetId);
    return rule.target;
}

PhraseInstance* Track::GetForwardedInstance(Track* sourceTrack)
{
    if (sourceTrack == nullptr || song == nullptr)
        return nullptr;
    const int32 length = song->Root()->length;
    for (PhraseInstance* instance : instances) {
        if (!IsForwardedFrom(*instance, sourceTrack->id))
            continue;
        instance->cachedLength = length;
        instance->definition.length = length;
        instance->definition.notes.length = length;
        instance->renderedNotes.length = length;
        instance->renderedLength = 0;
        return instance;
    }
    auto made = std::make_unique<PhraseInstance>();
    made->definition.flags = kDefForwarded;
    made->definition.name = "Forwarded";
    made->chunkSettings[0] = sourceTrack->id;
    made->chunkSettings[1] = 0;
    made->cachedLength = length;
    made->definition.length = length;
    made->definition.notes.RemoveAll();
    made->definition.notes.length = length;
    made->renderedNotes.length = length;
    bool taken = false;
    PhraseInstance* instance = made.get();
    const bool placed = PrepareInstance(instance, 0, &taken);
    if (taken)
        made.release(); // the track owns it now, even when its normalisation removed it
    return placed ? instance : nullptr;
}

void Track::RemoveForwardedInstances()
{
    for (TrackNoteRule& rule : rules) {
        if (rule.kind == kRuleFoldUp || rule.kind == kRuleFoldDown)
            continue;
        Track* target = ResolveRuleTarget(rule);
        if (target == nullptr)
            continue;
        if (PhraseInstance* forwarded = target->GetForwardedInstance(this))
            target->DeleteInstance(forwarded, true);
    }
}

bool Track::IsOnStrongBeat(int32 tick) const
{
    if (song == nullptr)
        return false;
    const int64 offset = int64(tick) - song->GetSignatureStart(tick);
    int16 signature = kSignatureFourFour;
    song->GetSignatureAt(&signature, tick);
    if (signature == kSignatureFourFour)
        return offset % kFourFourStrongBeat == 0;
    if (IsValidPackedSignature(signature)) {
        const int32 bar = (signature & 0xFF) * 1024 / ((signature >> 8) & 0xFF);
        return bar > 0 && offset % bar == 0;
    }
    return offset % kBeat == 0;
}

void Track::ApplyRules()
{
    for (PhraseInstance* instance : instances) {
        for (PhraseNoteEvent& event : instance->renderedNotes.events) {
            if (!event.IsFree())
                event.flags &= ~kNoteForwarded;
        }
    }
    for (TrackNoteRule& rule : rules) {
        if (rule.kind == kRuleFoldUp || rule.kind == kRuleFoldDown)
            continue;
        Track* target = ResolveRuleTarget(rule);
        if (target == nullptr || target == this)
            continue;
        if (PhraseInstance* forwarded = target->GetForwardedInstance(this))
            forwarded->definition.notes.RemoveAll();
    }
    for (TrackNoteRule& rule : rules)
        ApplyRule(rule);
}

void Track::ApplyRule(TrackNoteRule& rule)
{
    if (rule.disabled != 0)
        return;
    if (rule.kind == kRuleFoldUp || rule.kind == kRuleFoldDown) {
        for (PhraseInstance* instance : instances) {
            for (PhraseNoteEvent& event : instance->renderedNotes.events) {
                if (event.IsFree() || !IsMidiPitch(event.pitch))
                    continue;
                const int32 p = event.pitch;
                if (rule.kind == kRuleFoldUp && p < rule.value1)
                    event.pitch = int16(p + 12 * ((rule.value1 - p - 1) / 12 + 1));
                else if (rule.kind == kRuleFoldDown && p > rule.value1)
                    event.pitch = int16(p - 12 * ((p - rule.value1 - 1) / 12 + 1));
            }
        }
        return;
    }
    Track* target = ResolveRuleTarget(rule);
    if (target == nullptr || target == this)
        return;
    PhraseInstance* forwarded = target->GetForwardedInstance(this);
    if (forwarded == nullptr)
        return;
    const int32 v1 = rule.value1;
    const int32 v2 = rule.value2;
    for (PhraseInstance* instance : instances) {
        PhraseNoteList& notes = instance->renderedNotes;
        for (int32 i = 0; i < notes.events.Count(); i++) {
            PhraseNoteEvent& event = notes.events[i];
            if (event.IsFree() || !IsMidiPitch(event.pitch) || (event.flags & kNoteForwarded) != 0)
                continue;
            const int32 pitch = event.pitch;
            const int32 length = event.length;
            const int32 velocity = int32(event.velocityFactor * 127.0f);
            const int32 start = ClampTick(int64(instance->position) + event.position);
            bool matches = false;
            switch (rule.kind) {
            case 3:
                matches = pitch < v1;
                break;
            case 4:
                matches = pitch > v1;
                break;
            case 5:
                matches = v1 <= pitch && pitch <= v2;
                break;
            case 6:
                matches = (event.flags & kNoteChordMode) != 0 && BitSet(v1, event.noteIndex & 31);
                break;
            case 7:
                matches = event.harmonyClass == 2 && BitSet(v1, int32(event.degree) - 1);
                break;
            case 10:
                matches = length < v1;
                break;
            case 11:
                matches = length > v1;
                break;
            case 12:
                matches = v1 <= length && length <= v2;
                break;
            case 13:
                matches = velocity < v1;
                break;
            case 14:
                matches = velocity > v1;
                break;
            case 15:
                matches = v1 <= velocity && velocity <= v2;
                break;
            case 16:
                matches = BitSet(v1, pitch % 12);
                break;
            case 17:
                matches = HasNeighbourWithin(notes, i, kChordNoteWindow);
                break;
            case 18:
                matches = !HasNeighbourWithin(notes, i, kChordNoteWindow);
                break;
            case 19:
                matches = IsOnStrongBeat(start);
                break;
            case 20:
                matches = !IsOnStrongBeat(start);
                break;
            default:
                break;
            }
            if (!matches)
                continue;
            PhraseNoteEvent copy(event);
            copy.position = start;
            forwarded->definition.notes.events.Add(std::move(copy));
            event.flags |= kNoteForwarded;
        }
    }
    if (target->dirty != 0)
        target->AddWaitingInstance(forwarded);
}
