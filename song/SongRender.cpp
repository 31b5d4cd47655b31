// Song rendering: every dirty track brought up to date in an order that respects what
// depends on what, and the double-buffered event windows the audio thread plays.
//
// Order. A track renders after the tracks whose notes it reads: the tracks it follows (a
// controller with flag 0x8000), the track a ghost mirrors, the source of its forwarded notes.
// Each such edge asks for order(after) >= order(before) + 1; the passes repeat until nothing
// moves, so a chain C -> B -> A listed as C, B, A still renders A, B, C. A cycle cannot be
// satisfied: the passes stop after as many rounds as there are tracks and the stable sort
// keeps song order among what is left. The invalidation of dependants then walks the same
// order, so an edit of A reaches B and, through B, C within one pass.
//
// Event windows. The preparing side (this file, under the song's lock, on the editing
// thread or the event-window worker) fills the free buffer of every track and then
// publishes it; the audio thread acquires the published buffer and releases it when done.
// One atomic word carries both sides' claims:
//   bit 0  the published buffer          bit 2  the audio thread holds buffer 0
//   bit 1  a buffer has been published   bit 3  the audio thread holds buffer 1
// The audio thread only ever adds a hold on the buffer published at that moment (one CAS),
// so once the preparing side sees the free buffer unheld, nobody can start reading it before
// it is published again. A free buffer still held is refused (0): the worker asks again.
#include <algorithm>
#include <climits>
#include <vector>

#include "platform/os/WakeEvent.h"
#include "song/Song.h"
#include "song/SongFragment.h"
#include "song/Track.h"

namespace {

constexpr uint32 kPublishedBuffer = 0x1;
constexpr uint32 kPublished = 0x2;

constexpr uint32 HoldBit(int32 buffer)
{
    return 0x4u << buffer;
}

// Every controller of a track that may follow another: the track's own, its instances'
// generators and their own lists.
template <typename Visit> void ForEachFollowingController(Track& track, Visit visit)
{
    const auto offer = [&](PhraseController* controller, bool generator) {
        if (controller != nullptr && (controller->flags & kControllerFollowsTrack) != 0 &&
            !controller->params.IsEmpty())
            visit(*controller, generator);
    };
    for (PhraseController* controller : track.controllers)
        offer(controller, false);
    for (PhraseInstance* instance : track.instances) {
        offer(instance->definition.generator.get(), true);
        for (PhraseController* controller : instance->controllers)
            offer(controller, false);
    }
}

int32 FollowedTrackId(const PhraseController& controller)
{
    return controller.params[0].intValue;
}

bool SelectedByKindMask(const Track& track, int32 kindMask)
{
    if (kindMask == 0)
        return true;
    const int32 kind = track.instrument.kind;
    return kind >= 0 && kind <= 3 && (kindMask & (1 << kind)) != 0;
}

} // namespace

void Song::OrderTracksForRendering(TList<Track*>& order)
{
    order.FreeStorage();
    for (Track* track : fTracks) {
        track->renderOrder = 0.0f;
        order.AddItem(track);
    }
    // What must render after each track, in song order.
    std::vector<TList<Track*>> after(size_t(fTracks.Count()));
    for (int32 t = 0; t < fTracks.Count(); t++) {
        Track* track = fTracks.ItemAt(t);
        TList<Track*>& list = after[size_t(t)];
        track->CollectDependencies(list);
        for (Track* ghost : fTracks) {
            if (ghost->source == track && ghost != track) {
                list.AddItem(ghost);
                ghost->InvalidateRendering();
            }
        }
        for (Track* dependant : track->dependants)
            list.AddItem(dependant);
    }
    bool moved = true;
    for (int32 round = 0; moved && round <= fTracks.Count(); round++) {
        moved = false;
        for (int32 t = 0; t < fTracks.Count(); t++) {
            const float next = fTracks.ItemAt(t)->renderOrder + 1.0f;
            for (Track* later : after[size_t(t)]) {
                if (later->renderOrder < next) {
                    later->renderOrder = next;
                    moved = true;
                }
            }
        }
    }
    order.StableSort(
        [](const Track* a, const Track* b) { return a->renderOrder < b->renderOrder; });
}

void Song::InvalidateDependants(const TList<Track*>& order)
{
    for (Track* changed : order) {
        if (changed->dirty == 0)
            continue;
        TList<Track*> targets;
        changed->CollectDependencies(targets);
        for (Track* target : targets) {
            for (PhraseInstance* instance : target->instances) {
                if (IsForwardedFrom(*instance, changed->id))
                    ClearForwardedNotes(*instance);
            }
            target->InvalidateRendering();
        }
        for (Track* follower : changed->dependants) {
            bool follows = false;
            ForEachFollowingController(*follower,
                                       [&](PhraseController& controller, bool generator) {
                                           if (FollowedTrackId(controller) != changed->id)
                                               return;
                                           follows = true;
                                           if (generator)
                                               controller.flags |= kControllerRemakeRhythm;
                                       });
            if (follows)
                follower->InvalidateRendering();
        }
    }
}

void Song::RenderTrackInPass(Track* track)
{
    if (track->source != nullptr)
        track->SyncGhost(track->source);
    track->RenderAndConvert();
    track->rendered = 1;
}

bool Song::RenderPhrases2(bool)
{
    if (!Lock())
        return false;
    UpdateStructure();
    bool anyDirty = false;
    for (Track* track : fTracks) {
        anyDirty = anyDirty || track->dirty != 0;
        track->rendered = 0;
        track->waiting.FreeStorage();
        track->dependants.FreeStorage();
    }
    if (!anyDirty) {
        Unlock();
        return false;
    }

    for (Track* track : fTracks) {
        if (track->kind == kTrackAudio || track->kind == kTrackExcluded)
            continue;
        ForEachFollowingController(*track, [&](PhraseController& controller, bool) {
            Track* followed = FindTrack(FollowedTrackId(controller));
            if (followed != nullptr && followed != track && !followed->dependants.HasItem(track))
                followed->dependants.AddItem(track);
        });
    }
    TList<Track*> order;
    OrderTracksForRendering(order);
    InvalidateDependants(order);

    for (Track* track : order) {
        if (track->source != nullptr && track->source->rendered == 0)
            continue; // its source renders later: the ghost passes below take it
        RenderTrackInPass(track);
    }

    // Instances that waited for another track render again; each pass can queue more, and
    // a cycle of waiting tracks stops after as many passes as there are tracks.
    bool again = true;
    for (int32 pass = 0; again && pass <= fTracks.Count(); pass++) {
        again = false;
        for (Track* track : fTracks) {
            if (track->source != nullptr || track->waiting.IsEmpty())
                continue;
            int64 from = INT64_MAX;
            int64 to = INT64_MIN;
            for (PhraseInstance* instance : track->waiting) {
                from = std::min<int64>(from, instance->position);
                to = std::max<int64>(to, int64(instance->position) + instance->GetRootLength());
            }
            track->waiting.FreeStorage();
            if (track->dirty != 0) {
                track->dirtyFrom = std::min(track->dirtyFrom, ClampTick(from));
                track->dirtyTo = std::max(track->dirtyTo, ClampTick(to));
            } else {
                track->dirty = 1;
                track->dirtyFrom = ClampTick(from);
                track->dirtyTo = ClampTick(to);
            }
            RenderTrackInPass(track);
            again = again || !track->waiting.IsEmpty();
        }
    }

    // Ghosts whose source rendered only now; ghosts of ghosts follow pass by pass.
    for (bool progress = true; progress;) {
        progress = false;
        for (Track* track : fTracks) {
            if (track->source == nullptr || track->rendered != 0 || track->source->rendered == 0)
                continue;
            RenderTrackInPass(track);
            progress = true;
        }
    }

    for (Track* track : fTracks) {
        for (PhraseInstance* instance : track->instances) {
            if ((instance->definition.flags & kDefForwarded) == 0)
                continue;
            bool empty = true;
            for (const PhraseNoteEvent& event : instance->definition.notes.events)
                empty = empty && event.IsFree();
            if (empty)
                ClearForwardedNotes(*instance);
        }
    }
    Unlock();
    return true;
}

bool Song::RenderTrackForExport(Track* track, TrackEventList& list)
{
    if (track == nullptr || !Lock())
        return false;
    UpdateStructure();
    track->InvalidateRendering();
    track->RenderAndConvert();
    if (exportRenderMode == 0)
        track->RenderEventWindow(0, kSongEnd, &list, false);
    else
        track->RenderAllEvents(&list);
    Unlock();
    return true;
}

// ---- event windows ----

void Song::PublishEventBuffer(int32 buffer)
{
    uint32 state = fWindowState.load(std::memory_order_relaxed);
    uint32 next;
    do {
        next = (state & (HoldBit(0) | HoldBit(1))) | kPublished | uint32(buffer);
    } while (!fWindowState.compare_exchange_weak(state, next, std::memory_order_release,
                                                 std::memory_order_relaxed));
    eventBuffer = buffer;
}

int32 Song::RenderEventWindow(int32 from, int32 to, int32 kindMask, int32)
{
    if (!Lock())
        return 0;
    UpdateStructure();
    const int32 length = fRoot->length;
    if (from > length)
        from = length;
    if (to > length)
        to = length + 1;
    const bool rendered = RenderPhrases2(false);
    if (rendered) {
        // Both cached windows hold notes from before this render, even if the free buffer
        // cannot be refilled now.
        fWindowFilled[0] = fWindowFilled[1] = false;
    }
    const int32 current = eventBuffer;
    const int32 other = current ^ 1;
    const uint32 state = fWindowState.load(std::memory_order_acquire);
    const auto holds = [&](int32 buffer) {
        return fWindowFilled[buffer] && eventWindowStart[buffer] == from &&
               eventWindowEnd[buffer] == to;
    };
    if (!rendered && holds(current) && (state & kPublished) != 0) {
        Unlock();
        return 1;
    }
    if (!rendered && holds(other)) {
        PublishEventBuffer(other);
        Unlock();
        return 1;
    }
    if ((state & HoldBit(other)) != 0) {
        fBusyWindows++;
        Unlock();
        return 0;
    }
    fWindowFilled[other] = true;
    eventWindowStart[other] = from;
    eventWindowEnd[other] = to;
    int32 total = 0;
    for (Track* track : fTracks) {
        if (SelectedByKindMask(*track, kindMask))
            total += track->RenderEventWindow(from, to, &track->events[other], true);
    }
    PublishEventBuffer(other);
    Unlock();
    return total;
}

void Song::AttachEditSignal(os::WakeEvent* signal)
{
    fEditSignal.store(signal, std::memory_order_release);
}

void Song::DetachEditSignal(os::WakeEvent* signal)
{
    fEditSignal.compare_exchange_strong(signal, nullptr, std::memory_order_acq_rel);
}

void Song::TrackEdited()
{
    if (os::WakeEvent* signal = fEditSignal.load(std::memory_order_acquire))
        signal->Signal();
}

bool Song::AcquireEventWindow(EventWindow& out) const
{
    uint32 state = fWindowState.load(std::memory_order_acquire);
    int32 buffer = 0;
    do {
        if ((state & kPublished) == 0)
            return false;
        buffer = int32(state & kPublishedBuffer);
    } while (!fWindowState.compare_exchange_weak(
        state, state | HoldBit(buffer), std::memory_order_acq_rel, std::memory_order_acquire));
    out.buffer = buffer;
    out.start = eventWindowStart[buffer];
    out.end = eventWindowEnd[buffer];
    return true;
}

void Song::ReleaseEventWindow(const EventWindow& window) const
{
    if (window.buffer == 0 || window.buffer == 1)
        fWindowState.fetch_and(~HoldBit(window.buffer), std::memory_order_release);
}
