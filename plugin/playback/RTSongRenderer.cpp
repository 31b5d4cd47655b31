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
// - The tempo map the blocks play by is the renderer's own copy of the song's, retimed on the
//   audio thread into room made at construction: the stretches that follow the host at the
//   host's tempo, every stretch at the host's rate. A host tempo change is followed in the
//   block that reports it, so what plays never depends on when another thread rebuilt a map.
//   The copy is made again when the song's own map, the slot, the tempo or the rate changed.
// - A new song must sound exactly as the old one would where the two are equal: the step
//   anchors again at the host's musical position only when the retimed map of the new song
//   differs from the old one's (anchoring again moves a song whose tempo is not the host's).
// - Windows are ready before the block that needs them: a song up to kWholeSongTicks long
//   is one window, rendered before the song is handed over; a longer one moves a window that
//   reaches at least kLookAheadTicks past the playing tick, takes in the loop's start near a
//   loop's end (the renderer's loop or the host's) and, while the host stands, the place it
//   stands at. An offline block whose window is not published yet waits for the worker; a
//   real-time block never waits: it is counted, and the first block whose window holds the
//   missed stretch strikes the stretch's notes that still sound and ends the ones that ended
//   in it, so that nothing hangs and nothing stays silent past the worker's next window.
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
#include <thread>

#include "database/InstrumentDB.h"
#include "framework/PTime.h"
#include "framework/Random.h"
#include "platform/os/Clock.h"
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

constexpr int32 kResyncSlack = 16; // samples a block may start after the last one's end

// Brings the song's structure up to date and its tempo map to `rate`, and returns its length;
// with `hostTempo` its map is built again at the host's tempo in force (a song that follows
// the host's tempo was made at the one of its making). Under the song's lock: the tempo map
// has one writer at a time (the event-window worker writes it too). The editing thread.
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

} // namespace

// One published song and what the renderer keeps beside it. Everything but `endSample` is
// fixed before the slot is published; `endSample` changes with the range, under the holder's
// lock, like everything else the blocks read under it (the blocks use it only while the song
// has no tempo map of its own to retime).
struct RTSongRenderer::SongSlot {
    Song* song = nullptr;
    bool ownsSong = false;
    int32 serial = 0;
    int32 length = 0;
    int64 endSample = 0;
    rnd_context randomSeed; // every render of `song` draws from a copy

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
    : fOwnsSong(ownsSong), fIsPreview(isPreview),
      fTiming(TempoMap::WithCapacity(kMaxTempoStretches)),
      fNextTiming(TempoMap::WithCapacity(kMaxTempoStretches))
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
    // The blocks retime the song's map for the host tempo and rate they follow; made at them
    // here as well, the song's own map is no stale reading for anybody else.
    const int32 followedRate = fFollowedRate.load(std::memory_order_acquire);
    slot->length =
        PrepareSong(*song, followedRate >= 1 ? followedRate : RTMidiOutput::CurrentSampleRate(),
                    fFollowedTempo.load(std::memory_order_acquire) > 0.0f);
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
    // Before the switch, so that every request a block of the new song makes is the new
    // song's; the worker's render of the previous one in progress is waited for here. The
    // first block of the new song retimes its map and compares it with the old one's: the
    // host step anchors again only where the timing differs.
    if (fWorker != nullptr)
        fWorker->HandOver(song, next->randomSeed);
    fSlot.store(next.release(), std::memory_order_seq_cst);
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
    // The renderer's own loop, else the host's: near the loop's end the window takes the whole
    // loop, so that the wrap finds its events.
    const int32 hostStart = fHostLoopStart.load(std::memory_order_relaxed);
    const int32 hostEnd = fHostLoopEnd.load(std::memory_order_relaxed);
    if (!fLoopEnabled && hostStart >= 0 && hostEnd > hostStart)
        return WindowFor(tick, songLength, hostEnd, true, hostStart);
    return WindowFor(tick, songLength, fEndTick, fLoopEnabled, fLoopStartTick);
}

RTSongRenderer::Window RTSongRenderer::WindowFor(int32 tick, int32 songLength, int32 endTick,
                                                 bool loop, int32 loopStartTick)
{
    if (songLength <= kWholeSongTicks)
        return Window{0, songLength + 1};
    const int32 base = (tick < 0 ? 0 : tick) & ~(kWindowGrid - 1);
    Window window{base, int32(std::min<int64>(int64(base) + kWindowGrid + kLookAheadTicks,
                                              int64(songLength) + 1))};
    const int32 end = endTick >= 0 ? endTick : songLength;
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

bool RTSongRenderer::AcquireHoldingWindow(Song& song, int32 from, int32 to, int32 length,
                                          int32* buffer, Window* held)
{
    const auto holds = [&](const Song::EventWindow& window) {
        return window.start <= from && (to < window.end || window.end > length);
    };
    Song::EventWindow window;
    bool acquired = song.AcquireEventWindow(window);
    bool holding = acquired && holds(window);
    RTSongRendererHandler* holder = Handler();
    if (!holding && fWorker != nullptr) {
        // The worker is woken by the blocks, never by a clock: whatever it was at, it looks at
        // the request again.
        fWorker->Wake();
        if (holder != nullptr && holder->IsOffline()) {
            // Offline: the host waits for its render, and so may the block. The buffer is
            // given back first, since the worker may need it for the window.
            fWaitedWindows.fetch_add(1, std::memory_order_relaxed);
            const int64 deadline = os::MonotonicMicroseconds() + kOfflineWaitMicroseconds;
            while (!holding) {
                if (acquired)
                    song.ReleaseEventWindow(window);
                const bool rendered = fWorker->WaitForRender(deadline);
                acquired = song.AcquireEventWindow(window);
                holding = acquired && holds(window);
                if (!rendered)
                    break; // the worker cannot: the block plays what there is
                if (!holding)
                    fWorker->Wake();
            }
        }
    }
    *buffer = acquired ? window.buffer : -1;
    if (acquired)
        *held = Window{window.start, window.end};
    return holding;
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
    fMissFrom = -1; // the carried notes are handed over or ended instead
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
    const TempoMap* map = Timing(*slot);
    if (resyncNow && (isHost || fromStartTick)) {
        fAnchorBlockSample = g;
        fAnchorSongSample = isHost || map == nullptr ? g : map->TickToSample(fStartTick);
    }
    if (resyncNow) {
        fRestartPending = false;
        fResync = false;
        fPastEndSilenced = false;
        fSongEndReached = false;
        fMissFrom = -1; // what sounded was silenced: nothing of before the jump is made up
    }
    // A timing change moves the block timeline under a missed stretch: its make-up then goes
    // by ticks alone.
    if (tempoChanged)
        fMissDifference = INT64_MIN;

    int64 s = g - fAnchorBlockSample + fAnchorSongSample;
    int64 e = s + frames;
    // The end lies where the timing in force puts it (the host's tempo moves it), not where it
    // lay when the slot was published.
    const int64 endSample = map != nullptr
                                ? map->TickToSample(fEndTick >= 0 ? fEndTick : slot->length)
                                : slot->endSample;
    // A block that starts before the end has the end ahead of it, however it came there (a
    // loop, a jump, a new song, a tempo change that a resync did not see): its notes end there
    // again.
    if (s < endSample)
        fSongEndReached = false;
    const bool checksEnd = !isHost || fRelativeSync.load(std::memory_order_relaxed);
    if (checksEnd && s >= endSample) {
        if (fLoopEnabled && map != nullptr) {
            WrapLoop(*map, g, s, e, sink, *song, offset);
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
    int32 cursor = fTickCursor;
    const int32 tickAtEnd = map->SampleToTick(e - 1, cursor);
    RequestWindow(DesiredWindow(tickAtStart, slot->length));

    int32 buffer = -1;
    Window window;
    const bool holdsBlock =
        AcquireHoldingWindow(*song, tickAtStart, tickAtEnd, slot->length, &buffer, &window);
    const bool holdsStart = buffer >= 0 && window.from <= tickAtStart &&
                            (tickAtStart < window.to || window.to > slot->length);
    if (!holdsBlock)
        fMissedWindows.fetch_add(1, std::memory_order_relaxed);
    // What the block does not find in its window is missed; the first block that finds the
    // missed stretch's start makes it up. A stretch missed since is part of the same one.
    const auto missed = [&](int32 from) {
        if (fMissFrom >= 0)
            return;
        fMissFrom = from;
        fMissSample = map->TickToSample(from) + fAnchorBlockSample - fAnchorSongSample;
        fMissDifference = fAnchorBlockSample - fAnchorSongSample;
    };
    if (buffer < 0) {
        missed(tickAtStart);
        return;
    }
    // Notes of a song swapped out wait for a window that shows what the new song does there.
    if (fCarriedCount > 0 && holdsStart)
        HandOverCarriedNotes(sink, *song, *map, buffer, window.to, tickAtStart, g, offset);

    const int32 count = song->CountTracks();
    bool anySolo = false;
    for (int32 i = 0; i < count; i++)
        anySolo = anySolo || song->TrackAt(i)->solo != 0;
    const bool makesUp = fMissFrom >= 0 && holdsStart;
    for (int32 i = 0; i < count; i++) {
        const Track& track = *song->TrackAt(i);
        if (track.kind == kTrackExcluded || !IsAudible(*song, track, anySolo))
            continue;
        if (i >= kMaxSongRendererTracks) {
            fDroppedTracks.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        if (makesUp)
            MakeUpTrack(sink, *map, buffer, window.from, i, track, g, offset);
        EmitTrack(sink, *map, buffer, window, tickAtStart, i, track, g, frames, offset);
    }
    song->ReleaseEventWindow(Song::EventWindow{buffer, window.from, window.to});
    if (makesUp)
        fMissFrom = -1;
    if (!holdsStart)
        missed(tickAtStart);
    else if (!holdsBlock)
        missed(window.to);
    // The host may roll on past the song's end, or loop past it: what still sounds there
    // (a note longer than the song) ends at the end, not when the transport stops.
    if (isHost && !fSongEndReached && e > endSample) {
        const int64 endOnBlock = std::max(endSample - s + g, g);
        SilenceTracks(sink, song, endOnBlock, int32(endOnBlock - g) + offset, false, 0);
        fSongEndReached = true;
    }
}

// The missed stretch's events that the blocks did not play: a note-off of a key the track
// sounds ends it now, a note-on whose note still sounds at the block's start strikes it now
// (its note-off comes where it lies); a note that began and ended inside the stretch is not
// heard, and neither is its note-off. The stretch starts at fMissFrom, past what the block
// before it played (by sample, where the block timeline has not moved since), and ends
// before this block.
void RTSongRenderer::MakeUpTrack(RTEventSink& sink, const TempoMap& map, int32 buffer,
                                 int32 windowStart, int32 index, const Track& track, int64 g,
                                 int32 offset)
{
    const int32 kind = track.instrument.kind;
    if (kind == kInstrumentVSTi || kind == kInstrumentSoundFont)
        return; // a plug-in plays in the host's chain; a late SoundFont note is not worth it
    TrackState* state = StateFor(index, track);
    if (state == nullptr)
        return;
    const TrackEventList& list = track.events[buffer];
    const int64 difference = fAnchorBlockSample - fAnchorSongSample;
    const bool bySample = fMissDifference == difference;
    const uint8 channel = TrackChannel(track);
    uint8 unheard[128] = {}; // note-ons of the stretch left out, whose note-offs go with them
    for (int32 i = FirstEventAt(list, std::max(fMissFrom, windowStart)); i < list.Count(); i++) {
        const TrackEvent& event = list.EventAt(i);
        const int64 sample = map.TickToSample(event.tick) + difference;
        if (sample >= g)
            break; // this block plays it
        if (event.data1 > 127)
            continue;
        // Played before the stretch: by sample where the block timeline has not moved since,
        // else what shares the stretch's first tick (rather lost than struck twice).
        if (bySample ? sample < fMissSample : event.tick == fMissFrom)
            continue;
        const uint8 status = MidiStatus(event.status);
        uint8& active = state->active[event.data1];
        if (status == 0x80) {
            if (unheard[event.data1] > 0) {
                unheard[event.data1]--;
            } else if (active > 0) {
                sink.Append(MakeMidiEventRecord(offset, uint8(0x80 | (channel & 0x0F)), event.data1,
                                                event.data2, uint8(channel >> 4)));
                active--;
            }
        } else if (status == 0x90) {
            const int64 tail = event.tick + event.length;
            const int64 end =
                map.TickToSample(tail > INT32_MAX ? INT32_MAX : int32(tail)) + difference;
            if (end <= g) {
                if (unheard[event.data1] < 255)
                    unheard[event.data1]++;
                continue;
            }
            MidiEventRecord record =
                MakeMidiEventRecord(offset, uint8(0x90 | (channel & 0x0F)), event.data1,
                                    event.data2, uint8(channel >> 4));
            record.noteLength = int32(std::min<int64>(end - g, INT32_MAX));
            sink.Append(record);
            if (active < 255)
                active++;
            fMadeUpNotes.fetch_add(1, std::memory_order_relaxed);
        }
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

void RTSongRenderer::WrapLoop(const TempoMap& map, int64 g, int64& s, int64& e, RTEventSink& sink,
                              Song& song, int32 offset)
{
    SilenceTracks(sink, &song, g, offset, false, 0);
    fStartTick = fLoopStartTick;
    fAnchorBlockSample = g;
    fAnchorSongSample = map.TickToSample(fLoopStartTick);
    s = fAnchorSongSample;
    e = s + fLastBlockFrames; // this block's frames
    fMissFrom = -1;
    DeferStartCallback(fStartTick, map.TempoAt(fStartTick));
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

// ---- timing ----

int32 RTSongRenderer::FollowedRate() const
{
    return !fIsPreview && fFollowRate >= 1 ? fFollowRate : RTMidiOutput::CurrentSampleRate();
}

const TempoMap* RTSongRenderer::Timing(const SongSlot& slot)
{
    if (slot.song == nullptr)
        return nullptr;
    TempoMapPublisher::ReadScope scope(slot.song->TempoMaps());
    const TempoMap* source = scope.Map();
    if (source == nullptr)
        return nullptr;
    // A preview plays at the tempo its song was made at; the host's song follows the host.
    const float tempo = !fIsPreview && fFollowTempo >= 1.0 ? float(fFollowTempo) : 0.0f;
    const int32 rate = FollowedRate();
    if (fTimingValid && slot.serial == fTimingSlot && source->Serial() == fTimingSource &&
        tempo == fTimingTempo && rate == fTimingRate)
        return &fTiming;
    if (const int32 dropped = fNextTiming.Retime(*source, tempo, rate); dropped > 0)
        fDroppedTempoStretches.fetch_add(dropped, std::memory_order_relaxed);
    const bool moved = !fTimingValid || !SameTiming(&fTiming, &fNextTiming);
    fTiming.Swap(fNextTiming);
    fTimingValid = true;
    fTimingSlot = slot.serial;
    fTimingSource = source->Serial();
    fTimingTempo = tempo;
    fTimingRate = rate;
    if (moved && !fTimingExpected)
        fTimingMoved = true;
    return &fTiming;
}

// ---- the host process step's clock ----

// A host computes its quarter-note position from its sample position, so the double it
// reports often lies a hair below the sample it stands for; the tempo map truncates, and would
// put the song one sample early. A millionth of a sample's worth of quarter notes lifts it.
int64 RTSongRenderer::PPQToSample(double ppq)
{
    constexpr double kHostRounding = 1.0e-9;
    SongScope scope(*this);
    const TempoMap* map = scope.Slot() != nullptr ? Timing(*scope.Slot()) : nullptr;
    return map != nullptr ? map->PpqPositionToSample(ppq + kHostRounding) : 0;
}

int64 RTSongRenderer::TickToSample(int32 tick)
{
    SongScope scope(*this);
    const TempoMap* map = scope.Slot() != nullptr ? Timing(*scope.Slot()) : nullptr;
    return map != nullptr ? map->TickToSample(tick) : 0;
}

// Followed at once: the step anchors on the new timing right after it asks.
bool RTSongRenderer::FollowHostTempo(double tempo)
{
    if (!(tempo > 0.0) || tempo == fFollowTempo)
        return true;
    SetHostTempo(float(tempo)); // what fragments that follow the host read when they render
    fFollowTempo = tempo;
    fFollowedTempo.store(float(tempo), std::memory_order_release);
    SongScope scope(*this);
    if (scope.Slot() != nullptr) {
        fTimingExpected = true;
        Timing(*scope.Slot());
        fTimingExpected = false;
    }
    return true;
}

// The next look at the timing retimes it for the rate and tells the step to anchor again.
void RTSongRenderer::FollowSampleRate(int32 rate)
{
    if (rate < 1 || rate == fFollowRate)
        return;
    fFollowRate = rate;
    SetOutputSampleRate(rate); // the rate new songs are made at
    fFollowedRate.store(rate, std::memory_order_release);
}

bool RTSongRenderer::TakeTimingChange()
{
    SongScope scope(*this);
    if (scope.Slot() != nullptr)
        Timing(*scope.Slot());
    const bool moved = fTimingMoved;
    fTimingMoved = false;
    return moved;
}

void RTSongRenderer::FollowHostLoop(double startPpq, double endPpq)
{
    int32 start = -1;
    int32 end = -1;
    if (endPpq > startPpq) {
        SongScope scope(*this);
        if (const TempoMap* map = scope.Slot() != nullptr ? Timing(*scope.Slot()) : nullptr) {
            int32 cursor = -1;
            start = map->SampleToTick(map->PpqPositionToSample(startPpq), cursor);
            end = map->SampleToTick(map->PpqPositionToSample(endPpq), cursor);
        }
    }
    fHostLoopStart.store(start, std::memory_order_relaxed);
    fHostLoopEnd.store(end, std::memory_order_relaxed);
}

void RTSongRenderer::FollowStoppedPosition(double ppq)
{
    SongScope scope(*this);
    const SongSlot* slot = scope.Slot();
    const TempoMap* map = slot != nullptr ? Timing(*slot) : nullptr;
    if (map == nullptr)
        return;
    int32 cursor = -1;
    const int32 tick = map->SampleToTick(map->PpqPositionToSample(ppq < 0.0 ? 0.0 : ppq), cursor);
    RequestWindow(DesiredWindow(tick, slot->length));
}
