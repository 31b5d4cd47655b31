// The song renderer: a block's events read from the song's published event window.
//
// What is delicate:
// - The audio thread reads only what is finished: the window the song published last, held
//   from AcquireEventWindow to ReleaseEventWindow inside one block, and the tempo map inside a
//   ReadScope. It writes into nothing of the song's: the sounding-note counts it keeps are its
//   own (TrackState), so no track mutex is ever taken here.
// - A block finds its first event by a binary search on the tick the block starts at, and
//   stops at the first event at or past the block's end; an event's sample is computed when it
//   is looked at (one tempo-map lookup), so a window swap or a new tempo map between two
//   blocks needs no cache to be made stale.
// - The song changes without the holder's lock: SetSong publishes a slot (the song, its
//   length, its end sample), everything that allocates or renders done before, and hands
//   the song to the renderer's one worker, which lives as long as the renderer: an edit
//   starts and joins no thread.
//   Readers count themselves in (SongScope), and SetSong waits until nobody who could have
//   seen the old slot is still inside before it frees it. A block knows a new slot by its
//   serial, never by its address, which the next slot may reuse.
// - What sounds at a swap belongs to tracks of the old song. The first block of the new one
//   moves those counts aside by output (channel and SoundFont or not), before any old track
//   pointer could be mistaken for a new track at the same address, and then scans the new
//   window forwards from its tick: a key whose next event is a note-off, or whose note struck
//   before the block lasts past the window (to past the song's end, where the end ends it),
//   is still held by the new song and its count goes to that track; any other key is turned
//   off at once.
// - The tempo map follows the host on the holder's helper thread. The job holds a SongScope,
//   and the renderer's destructor waits for the jobs it queued.
// - A new song must sound exactly as the old one would where the two are equal. SetSong makes
//   it ready at the host tempo and rate the renderer follows (what the audio thread asks for
//   meanwhile it asks for again once it sees the song), and the timing generation, on which
//   the host step anchors again at the host's musical position, moves only when a new song or
//   a timing job changes where a tick lies: anchoring again moves a song whose tempo is not
//   the host's.
//
// What differs from the plain reading, and why:
// - A pending stop, a resync and the end of a preview silence this renderer's notes only: one
//   preview's stop must not cut the host song's or another preview's notes.
// - A preview after a pass the holder missed (a gap in the holder's counter) ends what sounds
//   and goes on where the counter puts it: anchoring again at its start tick, as a start
//   does, would play it from the beginning again.
// - Past the song's end (the host playing on with relative sync) the sustain-offs go out once,
//   not in every block.
// - The host renderer ends the notes still sounding at the song's end (velocity 0, as a loop
//   wrap does), whether the host then rolls on or loops later: a note longer than the song
//   would otherwise hang until the transport stops. It does so in every block that reaches
//   the end from before it, however the block got there, not once after a resync: a loop
//   wrap in the same pass as a timing change resyncs nothing.
// - A timing change (the step anchored again) cancels the resync that the jump of the block
//   position would otherwise make, unless the holder missed a pass since the last block:
//   that gap lost its events, and the block after it resyncs as after any gap. Nor does it
//   when the step tells the holder that it wrapped at the host's loop end or took the host's
//   word for a jump in that pass (the host reporting the loop end's block a hair before the
//   end, so that the step wraps on the song's timeline): what sounds there ends as at any
//   wrap, where otherwise the next pass would strike the key again and lose its note-off.
// - A note-off is sent only for a key its track sounds: after a host loop or jump into the
//   middle of a note the song holds the key without having struck it.
// - A renderer started since the last block anchors even in a block with a host tempo change
//   (which otherwise cancels a pending resync).
// - The callbacks are made on the helper thread when a block triggers them (loop wraps, the end
//   of a preview): they may touch views and allocate.
// - The envelope lanes are not invalidated from the audio thread at a resync: every window
//   opens with the lane values in force at its start, rendered off the audio thread.
#include "plugin/playback/RTSongRenderer.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <thread>

#include "database/InstrumentDB.h"
#include "framework/PTime.h"
#include "framework/Random.h"
#include "plugin/playback/FluidSynthPlayer.h"
#include "plugin/playback/RTEventScheduler.h"
#include "plugin/playback/RTMidiOutput.h"
#include "plugin/playback/RTSongRendererHandler.h"
#include "song/EventWindowWorker.h"
#include "song/Song.h"
#include "song/SongFragment.h"
#include "song/SongHost.h"
#include "song/TempoMap.h"
#include "song/Track.h"
#include "song/TrackEventList.h"

namespace {

constexpr int32 kTempoJob = 1;
constexpr int32 kRateJob = 2;
constexpr int32 kResyncSlack = 16; // samples a block may start after the last one's end
constexpr int64 kJobWaitMicroseconds = 200000;

// Brings the song's structure up to date and its tempo map to `rate`, and returns its length;
// with `hostTempo` its map is built again at the host's tempo in force (a song that follows
// the host's tempo was made at the one of its making). Under the song's lock: the tempo map
// has one writer at a time (the helper thread's timing jobs and the event-window worker write
// it too). The editing thread.
int32 PrepareSong(Song& song, int32 rate, bool hostTempo = false)
{
    if (!song.Lock())
        return song.Root() != nullptr ? song.Root()->length : 0;
    if (hostTempo)
        song.HostTempoChanged();
    song.UpdateStructure();
    song.UpdateTempoMapSamples(rate);
    const int32 length = song.Root() != nullptr ? song.Root()->length : 0;
    song.Unlock();
    return length;
}

uint8 MidiStatus(uint8 code)
{
    if (code == 0)
        return 0x90;
    if (code == 1)
        return 0x80;
    return uint8(code & 0xF0);
}

uint8 TrackChannel(const Track& track)
{
    return uint8(track.channel & 0xFF);
}

// The index of the first event of `list` at or after `tick` (binary search; the list is in
// tick order).
int32 FirstEventAt(const TrackEventList& list, int32 tick)
{
    int32 low = 0;
    int32 high = list.Count();
    while (low < high) {
        const int32 middle = low + (high - low) / 2;
        if (list.EventAt(middle).tick < tick)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// True when both maps put every tick on the same sample (the last stretch's length only bounds
// its song): a host position anchored on one lies at the same place on the other.
bool SameTiming(const TempoMap* first, const TempoMap* second)
{
    if (first == nullptr || second == nullptr)
        return first == second;
    const int32 count = first->Count();
    if (count != second->Count())
        return false;
    for (int32 i = 0; i < count; i++) {
        const TempoSegment& a = first->SegmentAt(i);
        const TempoSegment& b = second->SegmentAt(i);
        if (a.rate != b.rate || a.start != b.start || a.tempo != b.tempo ||
            a.signature != b.signature || a.sampleStart != b.sampleStart)
            return false;
        if (i + 1 < count && (a.length != b.length || a.sampleLength != b.sampleLength))
            return false;
    }
    return true;
}

bool SameTiming(const Song& first, const Song& second)
{
    TempoMapPublisher::ReadScope firstMap(first.TempoMaps());
    TempoMapPublisher::ReadScope secondMap(second.TempoMaps());
    return SameTiming(firstMap.Map(), secondMap.Map());
}

} // namespace

// One published song and what the renderer keeps beside it. Everything but `endSample` is
// fixed before the slot is published; `endSample` changes with the range, under the holder's
// lock, like everything else the blocks read under it.
struct RTSongRenderer::SongSlot {
    Song* song = nullptr;
    bool ownsSong = false;
    int32 serial = 0;
    int32 length = 0;
    int64 endSample = 0;
    rnd_context randomSeed; // every render of `song` draws from a copy
    // The host tempo (0: none followed yet) and the rate its tempo map was made for.
    float preparedTempo = 0.0f;
    int32 preparedRate = 0;

    // Freed only once the worker has moved on to another song or stopped.
    ~SongSlot()
    {
        if (ownsSong)
            delete song;
    }
};

// Counts a reader in for as long as it uses the slot it loaded.
class RTSongRenderer::SongScope {
public:
    explicit SongScope(const RTSongRenderer& renderer) : fRenderer(renderer)
    {
        renderer.fSongReaders.fetch_add(1, std::memory_order_seq_cst);
        fSlot = renderer.fSlot.load(std::memory_order_seq_cst);
    }
    ~SongScope() { fRenderer.fSongReaders.fetch_sub(1, std::memory_order_release); }
    SongScope(const SongScope&) = delete;
    SongScope& operator=(const SongScope&) = delete;
    SongSlot* Slot() const { return fSlot; }
    Song* Get() const { return fSlot != nullptr ? fSlot->song : nullptr; }

private:
    const RTSongRenderer& fRenderer;
    SongSlot* fSlot;
};

RTSongRenderer::RTSongRenderer(Song* song, bool isPreview, bool ownsSong, bool startWorker)
    : fOwnsSong(ownsSong), fIsPreview(isPreview)
{
    if (startWorker) {
        fWorker = std::make_unique<EventWindowWorker>();
        fWorker->Start();
    }
    if (song != nullptr)
        SetSong(song);
}

RTSongRenderer::~RTSongRenderer()
{
    // A job queued on the helper thread still refers to this renderer; the helper takes its
    // jobs every few milliseconds. One that never comes (the helper is gone) is never made.
    const int64 deadline = PSystemTime() + kJobWaitMicroseconds;
    while (fPendingJobs.load(std::memory_order_acquire) > 0 && PSystemTime() < deadline)
        std::this_thread::yield();
    fWorker.reset(); // joins: the song must outlive its renders
    delete fSlot.exchange(nullptr);
}

Song* RTSongRenderer::CurrentSong() const
{
    const SongSlot* slot = fSlot.load(std::memory_order_acquire);
    return slot != nullptr ? slot->song : nullptr;
}

// ---- editing thread ----

// Everything a song needs before a block may play it: structure and tempo map, the window
// the playing tick needs. The song is no block's yet, so nothing here can hold a block up.
std::unique_ptr<RTSongRenderer::SongSlot> RTSongRenderer::PrepareSlot(Song* song)
{
    auto slot = std::make_unique<SongSlot>();
    slot->song = song;
    slot->ownsSong = fOwnsSong;
    slot->serial = ++fSlotSerial;
    // The process-wide state as it stands on the editing thread: the song's renders draw
    // from copies of it, so the worker never touches the state itself.
    slot->randomSeed = *ProcessRandomContext();
    if (song == nullptr)
        return slot;
    // A host renderer that follows the host's tempo and rate hands its new song the same from
    // its first block: an equal song must play exactly where the one before it played. What
    // the audio thread asked for since is asked for again once it sees the song (see
    // FollowUpNewSong).
    slot->preparedTempo = fFollowedTempo.load(std::memory_order_acquire);
    slot->preparedRate = FollowedRate();
    slot->length = PrepareSong(*song, slot->preparedRate, slot->preparedTempo > 0.0f);
    UpdateEndSample(*slot);
    const Window window = DesiredWindow(fCurrentTick.load(std::memory_order_relaxed), slot->length);
    EventWindowWorker::RenderWindow(*song, window.from, window.to, 0, slot->randomSeed);
    return slot;
}

void RTSongRenderer::SetSong(Song* song)
{
    SingleWriter::Scope writing(fSlotWriter);
    SongSlot* previous = fSlot.load(std::memory_order_acquire);
    if (previous != nullptr ? previous->song == song : song == nullptr)
        return;
    std::unique_ptr<SongSlot> next = PrepareSlot(song);
    // The host process step anchors again on a new song's timeline only when it differs: on
    // an equal one the anchor holds as it is, and anchoring again at the host's musical
    // position would move a song whose tempo is not the host's.
    const bool retimed = previous == nullptr || previous->song == nullptr || song == nullptr ||
                         !SameTiming(*previous->song, *song);
    // Before the switch, so that every request a block of the new song makes is the new
    // song's; the worker's render of the previous one in progress is waited for here.
    if (fWorker != nullptr)
        fWorker->HandOver(song, next->randomSeed);
    fSlot.store(next.release(), std::memory_order_seq_cst);
    fSongEpoch.fetch_add(1, std::memory_order_release);
    if (retimed)
        fTimingGeneration.fetch_add(1, std::memory_order_release);
    // A block, a clock call or a timing job that loaded the previous slot: at most a block.
    while (fSongReaders.load(std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
    delete previous; // deletes its song when it owned it
}

bool RTSongRenderer::HandOverSong(Song* song)
{
    fOwnsSong = true;
    SetSong(song);
    return true;
}

void RTSongRenderer::ResetPlayState()
{
    for (TrackState& state : fTracks) {
        state.track = nullptr;
        std::fill(std::begin(state.active), std::end(state.active), uint8(0));
    }
}

void RTSongRenderer::UpdateEndSample(SongSlot& slot)
{
    if (slot.song != nullptr)
        slot.endSample = slot.song->TickToSample(fEndTick >= 0 ? fEndTick : slot.length);
}

void RTSongRenderer::PrepareStart(int32 tick, int32 loopStartTick, int32 endTick, bool loop,
                                  bool scheduled)
{
    fPrepared = PreparedStart{};
    SongScope scope(*this);
    SongSlot* slot = scope.Slot();
    if (slot == nullptr || slot->song == nullptr)
        return;
    const int32 requests = fWindowRequests.load(std::memory_order_acquire);
    const int32 rate = RTMidiOutput::CurrentSampleRate();
    PrepareSong(*slot->song, rate);
    const Window window =
        WindowFor(scheduled ? tick : 0, slot->length, endTick, loop, loopStartTick);
    if (EventWindowWorker::RenderWindow(*slot->song, window.from, window.to, 0, slot->randomSeed) <
        1)
        return; // refused: the start renders it
    fPrepared = PreparedStart{slot->serial, rate, requests, window};
}

void RTSongRenderer::StartPlayback(int32 tick, int32 loopStartTick, int32 endTick, bool loop,
                                   bool scheduled)
{
    fScheduledOutput = scheduled;
    ResetPlayState();
    SongSlot* slot = fSlot.load(std::memory_order_acquire);
    Song* song = slot != nullptr ? slot->song : nullptr;
    fStartTick = tick;
    fLoopStartTick = loopStartTick;
    fEndTick = endTick;
    fLoopEnabled = loop;
    if (song != nullptr) {
        // Made ready by PrepareStart for this very start, nothing is rendered here, under the
        // holder's lock: the song, its tempo map and the window are as it left them unless a
        // new song, a new rate or a block's request for another window came in between.
        const int32 rate = RTMidiOutput::CurrentSampleRate();
        const Window window = DesiredWindow(scheduled ? tick : 0, slot->length);
        const bool prepared =
            fPrepared.serial == slot->serial && fPrepared.rate == rate &&
            fPrepared.requests == fWindowRequests.load(std::memory_order_acquire) &&
            fPrepared.window.from == window.from && fPrepared.window.to == window.to;
        // The length is the slot's, fixed when it was published: blocks read it unlocked.
        if (!prepared)
            PrepareSong(*song, rate);
        UpdateEndSample(*slot);
        fRequestFrom.store(-1, std::memory_order_relaxed);
        if (!prepared)
            PrepareWindow(scheduled ? tick : 0);
    }
    fPrepared = PreparedStart{};
    fRestartPending = true;
    fResync = true;
    fStopPending = false;
    fPastEndSilenced = false;
    fSongEndReached = false;
    SetFinished(false);
    SetStarted(true);
    fCurrentTick.store(tick, std::memory_order_relaxed);
    if (fOnStart != nullptr && fNotifyEnabled && song != nullptr)
        fOnStart(tick, song->GetTempoAt(tick), fUserData);
}

void RTSongRenderer::Start(int32 tick, int32 loopStartTick, int32 endTick, bool loop)
{
    StartPlayback(tick, loopStartTick, endTick, loop, true);
}

void RTSongRenderer::Restart(int32 tick, int32 loopStartTick, int32 endTick, bool loop)
{
    StartPlayback(tick, loopStartTick, endTick, loop, false);
}

void RTSongRenderer::Stop(bool immediate)
{
    Song* song = CurrentSong();
    RTSongRendererHandler* holder = Handler();
    if (fScheduledOutput && song != nullptr && holder != nullptr) {
        RTEventScheduler* scheduler = holder->Scheduler();
        bool anySolo = false;
        for (int32 i = 0; i < song->CountTracks(); i++)
            anySolo = anySolo || song->TrackAt(i)->solo != 0;
        for (int32 i = 0; i < song->CountTracks(); i++) {
            const Track& track = *song->TrackAt(i);
            const int32 kind = track.instrument.kind;
            if (track.kind == kTrackExcluded || kind == kInstrumentVSTi ||
                kind == kInstrumentSoundFont || !IsAudible(*song, track, anySolo))
                continue;
            scheduler->ScheduleAllNotesOff(scheduler->CurrentTime(), TrackChannel(track), track.id);
        }
    }
    SetStarted(false);
    fStopPending = true;
    // A start that no block has taken up yet is cancelled with it: otherwise the block would
    // take the start, drop the stop and play a looping preview for ever. Such a preview
    // sounded nothing and finishes at once; one that played stops playing at once and is
    // finished by the next block, which silences its notes. A host that sends no block (or
    // suspends processing) leaves nothing playing either way.
    const bool unplayed = fRestartPending;
    fRestartPending = false;
    if (fIsPreview)
        SetFinished(immediate || unplayed);
    if (fOnStop != nullptr && fNotifyEnabled)
        fOnStop(fUserData);
}

void RTSongRenderer::SetRange(int32 startTick, int32 endTick)
{
    fStartTick = startTick;
    if (fLoopEnabled)
        fLoopStartTick = startTick;
    fEndTick = endTick;
    if (SongSlot* slot = fSlot.load(std::memory_order_acquire))
        UpdateEndSample(*slot);
}

void RTSongRenderer::SetEndPosition(int32 endTick, bool loop)
{
    fEndTick = endTick;
    fLoopEnabled = loop;
    if (loop)
        fLoopStartTick = fStartTick;
    if (SongSlot* slot = fSlot.load(std::memory_order_acquire))
        UpdateEndSample(*slot);
}

void RTSongRenderer::SetCallbacks(StartCallback onStart, StopCallback onStop, void* userData)
{
    fOnStart = onStart;
    fOnStop = onStop;
    fUserData = userData;
}

int32 RTSongRenderer::PrepareWindow(int32 tick)
{
    SongScope scope(*this);
    Song* song = scope.Get();
    if (song == nullptr)
        return 0;
    Window window{fRequestFrom.load(std::memory_order_acquire),
                  fRequestTo.load(std::memory_order_acquire)};
    if (window.from < 0)
        window = DesiredWindow(tick < 0 ? 0 : tick, scope.Slot()->length);
    return EventWindowWorker::RenderWindow(*song, window.from, window.to, 0,
                                           scope.Slot()->randomSeed);
}

// ---- windows ----

RTSongRenderer::Window RTSongRenderer::DesiredWindow(int32 tick, int32 songLength) const
{
    return WindowFor(tick, songLength, fEndTick, fLoopEnabled, fLoopStartTick);
}

RTSongRenderer::Window RTSongRenderer::WindowFor(int32 tick, int32 songLength, int32 endTick,
                                                 bool loop, int32 loopStartTick)
{
    if (songLength <= kWholeSongTicks)
        return Window{0, songLength + 1};
    const int32 base = tick & ~(kWindowGrid - 1);
    Window window{base, base + kLookAheadTicks};
    const int32 end = endTick >= 0 ? endTick : songLength;
    // Near a loop's end the window takes the whole loop, so the wrap finds its events.
    if (loop && window.to > end && loopStartTick <= base && end - loopStartTick <= kWholeSongTicks)
        window = Window{loopStartTick & ~(kWindowGrid - 1), end + 1};
    if (window.from > songLength)
        window.from = songLength;
    if (window.to > songLength)
        window.to = songLength + 1;
    return window;
}

void RTSongRenderer::RequestWindow(const Window& window)
{
    if (fRequestFrom.load(std::memory_order_relaxed) == window.from &&
        fRequestTo.load(std::memory_order_relaxed) == window.to)
        return;
    fRequestTo.store(window.to, std::memory_order_relaxed);
    fRequestFrom.store(window.from, std::memory_order_release);
    fWindowRequests.fetch_add(1, std::memory_order_release);
    if (fWorker != nullptr)
        fWorker->RequestWindow(window.from, window.to, 0);
}

// ---- audio thread ----

bool RTSongRenderer::IsAudible(const Song& song, const Track& track, bool anySolo) const
{
    (void)song;
    if (track.solo != 0)
        return true;
    if (anySolo && track.id != Song::kUnsoloedTrackId)
        return false;
    return track.mute == 0;
}

RTSongRenderer::TrackState* RTSongRenderer::StateFor(int32 index, const Track& track)
{
    if (index >= kMaxSongRendererTracks)
        return nullptr;
    TrackState& state = fTracks[index];
    if (state.track != &track) {
        state.track = &track;
        std::fill(std::begin(state.active), std::end(state.active), uint8(0));
    }
    state.channel = TrackChannel(track);
    state.soundFont = track.instrument.kind == kInstrumentSoundFont;
    return &state;
}

void RTSongRenderer::FollowSongSwap(const SongSlot* slot, RTEventSink& sink, int64 time,
                                    int32 offset)
{
    const int32 serial = slot != nullptr ? slot->serial : 0;
    if (serial == fSeenSlot)
        return;
    fSeenSlot = serial;
    for (TrackState& state : fTracks) {
        if (state.track == nullptr)
            continue;
        state.track = nullptr; // it belongs to a song that may be gone
        bool sounding = false;
        for (const uint8 count : state.active)
            sounding = sounding || count > 0;
        if (!sounding)
            continue;
        CarriedNotes* carried = nullptr;
        for (int32 i = 0; i < fCarriedCount && carried == nullptr; i++) {
            if (fCarried[i].channel == state.channel && fCarried[i].soundFont == state.soundFont)
                carried = &fCarried[i];
        }
        if (carried == nullptr && fCarriedCount == kMaxSongRendererTracks) {
            // Swaps that no block could resolve yet filled every place: this song's notes
            // end now rather than hang.
            EndCarriedNotes(sink, time, offset, 64);
        }
        if (carried == nullptr) {
            carried = &fCarried[fCarriedCount++];
            carried->channel = state.channel;
            carried->soundFont = state.soundFont;
        }
        for (int32 note = 0; note < 128; note++) {
            carried->active[note] =
                uint8(std::min(carried->active[note] + state.active[note], 255));
            state.active[note] = 0;
        }
    }
    fRequestFrom.store(-1, std::memory_order_relaxed);
    fRequestTo.store(-1, std::memory_order_relaxed);
    fTickCursor = -1;
    if (fIsPreview)
        fResync = true; // a preview starts its new song again at its start tick
}

// Each audible track of the new song looks at the keys sounding on its output: the first
// event of a key from `tick` on decides. A note-off means the new song holds the note on,
// so its count moves to the track; a note-on means the new song strikes it again, and the
// old note ends now, before that note-on. A key with neither up to the window's end is held
// on when one of its notes struck before the block lasts past the window (its note-off
// lies beyond the window, or beyond the song's end, where the end ends it); otherwise the
// new song does not sound it here and it ends now. (A note struck before the window's start
// is not seen: only a note longer than the look-ahead, in a song too long for one window.)
void RTSongRenderer::HandOverCarriedNotes(RTEventSink& sink, const Song& song, const TempoMap& map,
                                          int32 buffer, int32 windowEnd, int32 tick, int64 time,
                                          int32 offset)
{
    const int64 difference = fAnchorBlockSample - fAnchorSongSample;
    const int32 count = song.CountTracks();
    bool anySolo = false;
    for (int32 i = 0; i < count; i++)
        anySolo = anySolo || song.TrackAt(i)->solo != 0;
    for (int32 i = 0; i < count && i < kMaxSongRendererTracks; i++) {
        const Track& track = *song.TrackAt(i);
        if (track.kind == kTrackExcluded || track.instrument.kind == kInstrumentVSTi ||
            !IsAudible(song, track, anySolo))
            continue;
        const uint8 channel = TrackChannel(track);
        const bool soundFont = track.instrument.kind == kInstrumentSoundFont;
        CarriedNotes* carried = nullptr;
        for (int32 c = 0; c < fCarriedCount && carried == nullptr; c++) {
            if (fCarried[c].channel == channel && fCarried[c].soundFont == soundFont)
                carried = &fCarried[c];
        }
        if (carried == nullptr)
            continue;
        TrackState* state = StateFor(i, track);
        const TrackEventList& list = track.events[buffer];
        const auto holdOn = [&](uint8 note) {
            state->active[note] = uint8(std::min(state->active[note] + carried->active[note], 255));
            carried->active[note] = 0;
        };
        bool decided[128] = {};
        bool lastsPastWindow[128] = {}; // a note struck before the block sounds past windowEnd
        const auto lookBack = [&](const TrackEvent& event) {
            if (MidiStatus(event.status) == 0x90 && int64(event.tick) + event.length >= windowEnd)
                lastsPastWindow[event.data1] = true;
        };
        const int32 first = FirstEventAt(list, tick);
        for (int32 e = first; e < list.Count(); e++) {
            const TrackEvent& event = list.EventAt(e);
            if (event.tick >= windowEnd)
                break;
            const uint8 note = event.data1;
            if (note > 127 || decided[note] || carried->active[note] == 0)
                continue;
            // An event of the block's first tick that lies before the block went out already.
            if (event.tick == tick && map.TickToSample(event.tick) + difference < time) {
                lookBack(event);
                continue;
            }
            const uint8 status = MidiStatus(event.status);
            if (status == 0x80)
                holdOn(note);
            decided[note] = status == 0x80 || status == 0x90;
        }
        for (int32 e = 0; e < first; e++) {
            const TrackEvent& event = list.EventAt(e);
            if (event.data1 <= 127 && !decided[event.data1] && carried->active[event.data1] > 0)
                lookBack(event);
        }
        for (int32 note = 0; note < 128; note++) {
            if (!decided[note] && lastsPastWindow[note] && carried->active[note] > 0)
                holdOn(uint8(note));
        }
    }
    EndCarriedNotes(sink, time, offset, 64);
}

void RTSongRenderer::EndCarriedNotes(RTEventSink& sink, int64 time, int32 offset,
                                     uint8 noteOffVelocity)
{
    FluidSynthPlayer* player = nullptr;
    for (int32 c = 0; c < fCarriedCount; c++) {
        CarriedNotes& carried = fCarried[c];
        if (carried.soundFont && player == nullptr)
            player = FluidSynthPlayer::Shared();
        for (int32 note = 0; note < 128; note++) {
            if (carried.active[note] == 0)
                continue;
            carried.active[note] = 0;
            if (!carried.soundFont) {
                sink.Append(MakeMidiEventRecord(offset, uint8(0x80 | (carried.channel & 0x0F)),
                                                uint8(note), noteOffVelocity,
                                                uint8(carried.channel >> 4)));
            } else if (player != nullptr) {
                SynthQueueTimedEvent(player, uint32(time), 0x80, carried.channel, uint8(note),
                                     noteOffVelocity);
            }
        }
    }
    fCarriedCount = 0;
}

void RTSongRenderer::RenderEvents(RTEventSink& sink, bool started, bool tempoChanged, bool isHost,
                                  int64 blockStart, int32 frames, int32 offset)
{
    SongScope scope(*this);
    SongSlot* slot = scope.Slot();
    FollowSongSwap(slot, sink, blockStart < 0 ? 0 : blockStart, offset);
    Song* song = scope.Get();
    if (song == nullptr) {
        if (fCarriedCount > 0) // swapped for no song: nothing holds them on
            EndCarriedNotes(sink, blockStart < 0 ? 0 : blockStart, offset, 64);
        return;
    }
    if (frames < 1 || blockStart + frames < 0)
        return;
    // A preview registered before its Start waits for it; it neither plays nor finishes.
    if (fIsPreview && !IsStarted() && !fStopPending)
        return;
    int64 g = blockStart;
    if (g < 0) {
        frames += int32(g);
        g = 0;
    }

    // A pass the holder could not make (its lock was busy) left a block unplayed: what fell
    // into it is lost, a timing change in the next pass or not, and the block after it
    // resyncs. The host renderer only; a preview's gap is the holder's counter's. Nor can a
    // timing change hide a wrap or a jump the step made in its pass (the block position, on
    // the new timeline, cannot show it): the step tells the holder.
    bool passMissed = false;
    bool jumped = false;
    if (isHost && Handler() != nullptr) {
        const int64 missed = Handler()->MissedPassCount();
        passMissed = missed != fSeenMissedPasses;
        fSeenMissedPasses = missed;
        jumped = Handler()->HostJumped();
    }

    bool silenced = false;
    if (fStopPending) {
        SilenceNotes(sink, g, offset);
        silenced = true;
        fStopPending = false;
        if (!fRestartPending && fIsPreview) {
            SetFinished(true);
            return;
        }
    }
    // A preview plays from its start tick when it starts (or the host's transport does) or
    // gets a new song, all of which ask for the resync before the block; after a gap in the
    // holder's counter alone (a missed pass) it goes on where the counter puts it.
    const bool fromStartTick = fResync || fRestartPending || started;
    if (!fResync &&
        (jumped || g > fLastBlockStart + fLastBlockFrames + kResyncSlack || g < fLastBlockStart))
        fResync = true;
    fLastBlockStart = g;
    fLastBlockFrames = frames;

    // A renderer started since the last block anchors whatever else happened: a host tempo
    // change in the same block must not leave it on stale anchors (it would take the holder's
    // whole count for its song position and stop at once).
    bool resyncNow = started || fRestartPending;
    if (tempoChanged && !passMissed && !jumped) {
        fResync = false;
    } else if (fResync) {
        if (!started && !silenced)
            SilenceNotes(sink, g, offset);
        resyncNow = true;
    }
    if (resyncNow && (isHost || fromStartTick)) {
        fAnchorBlockSample = g;
        fAnchorSongSample = isHost ? g : song->TickToSample(fStartTick);
    }
    if (resyncNow) {
        fRestartPending = false;
        fResync = false;
        fPastEndSilenced = false;
        fSongEndReached = false;
    }

    int64 s = g - fAnchorBlockSample + fAnchorSongSample;
    int64 e = s + frames;
    TempoMapPublisher::ReadScope maps(song->TempoMaps());
    const TempoMap* map = maps.Map();
    // The host's song follows the host's tempo (its map rebuilt on the helper thread): its end
    // lies where the map in force puts it, not where it lay when the slot was published.
    const int64 endSample = isHost && map != nullptr
                                ? map->TickToSample(fEndTick >= 0 ? fEndTick : slot->length)
                                : slot->endSample;
    // A block that starts before the end has the end ahead of it, however it came there (a
    // loop, a jump, a new song, a tempo change that a resync did not see): its notes end there
    // again.
    if (s < endSample)
        fSongEndReached = false;
    const bool checksEnd = !isHost || fRelativeSync.load(std::memory_order_relaxed);
    if (checksEnd && s >= endSample) {
        if (fLoopEnabled) {
            WrapLoop(*song, g, s, e, sink, offset);
        } else if (s > endSample) {
            if (!isHost) {
                SilenceNotes(sink, g, offset);
                FinishFromAudioThread();
            } else if (!fPastEndSilenced) {
                SilenceNotes(sink, g, offset);
                fPastEndSilenced = true;
            }
            return;
        }
    }

    if (map == nullptr)
        return;
    const int32 tickAtStart = map->SampleToTick(s, fTickCursor);
    fCurrentTick.store(tickAtStart, std::memory_order_relaxed);
    RequestWindow(DesiredWindow(tickAtStart, slot->length));

    Song::EventWindow window;
    if (!song->AcquireEventWindow(window)) {
        fMissedWindows.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    int32 cursor = fTickCursor;
    const int32 tickAtEnd = map->SampleToTick(e - 1, cursor);
    const bool holdsStart = window.start <= tickAtStart;
    if (!holdsStart || (tickAtEnd >= window.end && window.end <= slot->length))
        fMissedWindows.fetch_add(1, std::memory_order_relaxed);
    // Notes of a song swapped out wait for a window that shows what the new song does there.
    if (fCarriedCount > 0 && holdsStart)
        HandOverCarriedNotes(sink, *song, *map, window.buffer, window.end, tickAtStart, g, offset);

    const int32 count = song->CountTracks();
    bool anySolo = false;
    for (int32 i = 0; i < count; i++)
        anySolo = anySolo || song->TrackAt(i)->solo != 0;
    for (int32 i = 0; i < count; i++) {
        const Track& track = *song->TrackAt(i);
        if (track.kind == kTrackExcluded || !IsAudible(*song, track, anySolo))
            continue;
        if (i >= kMaxSongRendererTracks) {
            fDroppedTracks.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        EmitTrack(sink, *map, window.buffer, Window{window.start, window.end}, tickAtStart, i,
                  track, g, frames, offset);
    }
    song->ReleaseEventWindow(window);
    // The host may roll on past the song's end, or loop past it: what still sounds there
    // (a note longer than the song) ends at the end, not when the transport stops.
    if (isHost && !fSongEndReached && e > endSample) {
        const int64 endOnBlock = std::max(endSample - s + g, g);
        SilenceTracks(sink, song, endOnBlock, int32(endOnBlock - g) + offset, false, 0);
        fSongEndReached = true;
    }
}

void RTSongRenderer::EmitTrack(RTEventSink& sink, const TempoMap& map, int32 buffer,
                               const Window& window, int32 firstTick, int32 index,
                               const Track& track, int64 g, int32 frames, int32 offset)
{
    const int32 instrumentKind = track.instrument.kind;
    if (instrumentKind == kInstrumentVSTi)
        return; // a plug-in instrument plays inside the host's own chain
    const TrackEventList& list = track.events[buffer];
    const int64 difference = fAnchorBlockSample - fAnchorSongSample;
    const int32 low = FirstEventAt(list, firstTick);
    TrackState* state = StateFor(index, track);
    if (state == nullptr)
        return;
    const uint8 channel = TrackChannel(track);
    const int64 end = g + frames;
    FluidSynthPlayer* player = nullptr;
    if (instrumentKind == kInstrumentSoundFont) {
        player = FluidSynthPlayer::Shared();
        if (player == nullptr)
            Handler()->RequestSoundFontPlayer();
    }
    // An end of its own bounds what plays: the notes sounding there are turned off by the
    // loop wrap or the finish.
    const int32 limit = fEndTick >= 0 && fEndTick < window.to ? fEndTick : window.to;
    for (int32 i = low; i < list.Count(); i++) {
        const TrackEvent& event = list.EventAt(i);
        if (event.tick >= limit)
            break;
        if (event.tick < window.from)
            continue;
        const int64 sample = map.TickToSample(event.tick) + difference;
        if (sample < g)
            continue;
        if (sample >= end)
            break;
        const uint8 status = MidiStatus(event.status);
        // A key this track does not sound (the host looped, or jumped, into the note) gets
        // no note-off: it could only end the same key played from elsewhere.
        if (status == 0x80 && event.data1 <= 127 && state->active[event.data1] == 0)
            continue;
        if (instrumentKind == kInstrumentSoundFont) {
            if (player != nullptr)
                SynthQueueTimedEvent(player, uint32(sample), status, channel, event.data1,
                                     event.data2);
        } else {
            MidiEventRecord record =
                MakeMidiEventRecord(int32(sample - g) + offset, uint8(status | (channel & 0x0F)),
                                    event.data1, event.data2, uint8(channel >> 4));
            if (status == 0x90) {
                const int64 tail = event.tick + event.length;
                const int32 endTick = tail > INT32_MAX ? INT32_MAX : int32(tail);
                record.noteLength = int32(map.TickToSample(endTick) + difference - sample);
            }
            sink.Append(record);
        }
        if (event.data1 <= 127) {
            uint8& active = state->active[event.data1];
            if (status == 0x90 && active < 255)
                active++;
            else if (status == 0x80 && active > 0)
                active--;
        }
    }
}

void RTSongRenderer::SilenceTracks(RTEventSink& sink, Song* songOrNull, int64 time, int32 offset,
                                   bool sustainOff, uint8 noteOffVelocity)
{
    EndCarriedNotes(sink, time, offset, noteOffVelocity);
    if (songOrNull == nullptr)
        return;
    Song& song = *songOrNull;
    const int32 count = song.CountTracks();
    bool anySolo = false;
    for (int32 i = 0; i < count; i++)
        anySolo = anySolo || song.TrackAt(i)->solo != 0;
    FluidSynthPlayer* player = FluidSynthPlayer::Shared();
    for (int32 i = 0; i < count && i < kMaxSongRendererTracks; i++) {
        const Track& track = *song.TrackAt(i);
        if (track.kind == kTrackExcluded)
            continue;
        TrackState* state = StateFor(i, track);
        const int32 kind = track.instrument.kind;
        const uint8 channel = TrackChannel(track);
        // The loop wrap turns off what sounds on audible tracks; a silencing, every track.
        const bool send = sustainOff || IsAudible(song, track, anySolo);
        if (send && kind == kInstrumentSoundFont) {
            if (player != nullptr)
                SynthQueueTimedEvent(player, uint32(time), 0xB0, channel, 123, 0);
        } else if (send && kind != kInstrumentVSTi) {
            const uint8 bus = uint8(channel >> 4);
            const uint8 midiChannel = uint8(channel & 0x0F);
            if (sustainOff)
                sink.Append(MakeMidiEventRecord(offset, uint8(0xB0 | midiChannel), 64, 0, bus));
            for (int32 note = 0; note < 128; note++) {
                if (state->active[note] > 0)
                    sink.Append(MakeMidiEventRecord(offset, uint8(0x80 | midiChannel), uint8(note),
                                                    noteOffVelocity, bus));
            }
        }
        std::fill(std::begin(state->active), std::end(state->active), uint8(0));
    }
}

void RTSongRenderer::SilenceNotes(RTEventSink& sink, int64 time, int32 offset)
{
    SongScope scope(*this);
    FollowSongSwap(scope.Slot(), sink, time, offset);
    SilenceTracks(sink, scope.Get(), time, offset, true, 64);
}

void RTSongRenderer::FinishForHost(RTEventSink& sink, int64 time, int32 offset)
{
    SilenceNotes(sink, time, offset);
    fRestartPending = false;
    FinishFromAudioThread(); // the stop callback goes to the helper thread
    fStopPending = false;    // silenced already
}

void RTSongRenderer::WrapLoop(Song& song, int64 g, int64& s, int64& e, RTEventSink& sink,
                              int32 offset)
{
    SilenceTracks(sink, &song, g, offset, false, 0);
    fStartTick = fLoopStartTick;
    fAnchorBlockSample = g;
    fAnchorSongSample = song.TickToSample(fLoopStartTick);
    s = fAnchorSongSample;
    e = s + fLastBlockFrames; // this block's frames
    DeferStartCallback(fStartTick, song.GetTempoAt(fStartTick));
}

void RTSongRenderer::FinishFromAudioThread()
{
    SetStarted(false);
    fStopPending = true;
    if (fIsPreview)
        SetFinished(true);
    if (fOnStop != nullptr && fNotifyEnabled && Handler() != nullptr)
        Handler()->DeferValueCall(CallStop, fUserData, 0,
                                  int64(reinterpret_cast<intptr_t>(fOnStop)), 0);
}

void RTSongRenderer::DeferStartCallback(int32 tick, float tempo)
{
    if (fOnStart == nullptr || !fNotifyEnabled || Handler() == nullptr)
        return;
    Handler()->DeferValueCall(CallStart, fUserData, tick,
                              int64(reinterpret_cast<intptr_t>(fOnStart)),
                              int64(std::bit_cast<uint32>(tempo)));
}

void RTSongRenderer::CallStart(void* data, int32 what, int64 first, int64 second)
{
    const auto callback = reinterpret_cast<StartCallback>(intptr_t(first));
    callback(what, std::bit_cast<float>(uint32(second)), data);
}

void RTSongRenderer::CallStop(void* data, int32, int64 first, int64)
{
    const auto callback = reinterpret_cast<StopCallback>(intptr_t(first));
    callback(data);
}

// ---- the host process step's clock ----

// A host computes its quarter-note position from its sample position, so the double it
// reports often lies a hair below the sample it stands for; the tempo map truncates, and would
// put the song one sample early. A millionth of a sample's worth of quarter notes lifts it.
int64 RTSongRenderer::PPQToSample(double ppq)
{
    constexpr double kHostRounding = 1.0e-9;
    SongScope scope(*this);
    return scope.Get() != nullptr ? scope.Get()->PpqPositionToSample(ppq + kHostRounding) : 0;
}

int64 RTSongRenderer::TickToSample(int32 tick)
{
    SongScope scope(*this);
    return scope.Get() != nullptr ? scope.Get()->TickToSample(tick) : 0;
}

bool RTSongRenderer::PostTimingJob(int32 what, int64 value)
{
    RTSongRendererHandler* holder = Handler();
    if (holder == nullptr)
        return false;
    fPendingJobs.fetch_add(1, std::memory_order_acq_rel);
    if (holder->DeferValueCall(TimingJob, this, what, value, 0))
        return true;
    fPendingJobs.fetch_sub(1, std::memory_order_acq_rel);
    return false;
}

int32 RTSongRenderer::FollowedRate() const
{
    const int32 rate = fSampleRate.load(std::memory_order_relaxed);
    return rate >= 1 ? rate : RTMidiOutput::CurrentSampleRate();
}

// A new song comes prepared at the tempo and rate this renderer followed when the editing
// thread made it ready. A request the audio thread made since (the song is not at it) is made
// again for the new song; the step, which asked once, does not ask again. A request the
// helper's queue refused is retried in the next block.
void RTSongRenderer::FollowUpNewSong()
{
    const int32 epoch = fSongEpoch.load(std::memory_order_acquire);
    if (epoch != fSeenSongEpoch) {
        fSeenSongEpoch = epoch;
        SongScope scope(*this);
        const SongSlot* slot = scope.Slot();
        fTempoFollowUp = slot != nullptr && fRequestedTempo > 0.0 &&
                         float(fRequestedTempo) != slot->preparedTempo;
        if (slot != nullptr && slot->preparedRate != fRequestedRate)
            fRequestedRate = 0; // FollowSampleRate asks again
    }
    if (fTempoFollowUp && PostTimingJob(kTempoJob, std::bit_cast<int64>(fRequestedTempo)))
        fTempoFollowUp = false;
}

bool RTSongRenderer::FollowHostTempo(double tempo)
{
    FollowUpNewSong();
    if (!(tempo > 0.0) || tempo == fRequestedTempo)
        return true;
    SetHostTempo(float(tempo)); // what fragments that follow the host read
    if (!PostTimingJob(kTempoJob, std::bit_cast<int64>(tempo)))
        return false;
    fRequestedTempo = tempo;
    fTempoFollowUp = false; // this request covers the new song too
    // After the process-wide tempo: a song the editing thread prepares at this tempo finds it
    // there.
    fFollowedTempo.store(float(tempo), std::memory_order_release);
    return true;
}

void RTSongRenderer::FollowSampleRate(int32 rate)
{
    FollowUpNewSong();
    if (rate < 1 || rate == fRequestedRate)
        return;
    if (PostTimingJob(kRateJob, rate))
        fRequestedRate = rate;
}

bool RTSongRenderer::TakeTimingChange()
{
    FollowUpNewSong();
    const int32 generation = fTimingGeneration.load(std::memory_order_acquire);
    if (generation == fSeenTimingGeneration)
        return false;
    fSeenTimingGeneration = generation;
    return true;
}

// The helper thread's side of a timing request: the tempo map rebuilt (or recomputed for the
// new rate) under the song's lock, then, when the song's timing did change, the generation
// moved for the audio thread to see (the step anchors again on it, which an unchanged map
// does not need and a song not at the host's tempo would hear as a jump).
void RTSongRenderer::TimingJob(void* data, int32 what, int64 first, int64)
{
    auto* renderer = static_cast<RTSongRenderer*>(data);
    {
        SongScope scope(*renderer);
        Song* song = scope.Get();
        if (what == kRateJob && first >= 1) {
            renderer->fSampleRate.store(int32(first), std::memory_order_relaxed);
            SetOutputSampleRate(int32(first));
        }
        const int32 rate = renderer->FollowedRate();
        if (song != nullptr && song->Lock()) {
            std::optional<TempoMap> before; // the helper thread may allocate
            {
                TempoMapPublisher::ReadScope map(song->TempoMaps());
                if (map.Map() != nullptr)
                    before.emplace(*map.Map());
            }
            if (what == kTempoJob) {
                SetHostTempo(float(std::bit_cast<double>(first)));
                song->HostTempoChanged();
                song->UpdateStructure();
            }
            song->UpdateTempoMapSamples(rate);
            bool changed = true;
            {
                TempoMapPublisher::ReadScope map(song->TempoMaps());
                changed = !SameTiming(before ? &*before : nullptr, map.Map());
            }
            song->Unlock();
            if (changed)
                renderer->fTimingGeneration.fetch_add(1, std::memory_order_release);
        }
    }
    renderer->fPendingJobs.fetch_sub(1, std::memory_order_acq_rel);
}
