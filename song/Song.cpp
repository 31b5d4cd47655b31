// The song object: construction and teardown under the lock's gate, its tracks and their
// channel groups, the live chord, the export selection and the tempo map's publication.
//
// Teardown closes the lock's gate to every other thread first, so a renderer that tries to
// lock a dying song is refused at once and skips its work. The tempo map lookups never lock:
// they read the snapshot published last (TempoMapPublisher), which stays alive until no
// lookup can still be inside it. The SampleToTick cursor is a hint, so it is a relaxed
// atomic: a stale value only costs a search.
#include "song/Song.h"

#include <chrono>
#include <cmath>
#include <vector>

#include "database/ChordDB.h"
#include "framework/PThread.h"
#include "song/GuitarFingeringSearch.h"
#include "song/SongFragment.h"
#include "song/SongHost.h"
#include "song/Track.h"

namespace {

uint64 MakeIdentifier()
{
    using namespace std::chrono;
    const auto now = system_clock::now().time_since_epoch();
    const uint64 seconds = uint64(duration_cast<std::chrono::seconds>(now).count());
    const uint64 micros = uint64(duration_cast<microseconds>(now).count());
    return (seconds << 32) | (micros & 0xFFFFFFFFu);
}

bool IsExportedKind(int32 kind)
{
    return kind == kTrackMIDI || kind == kTrackPercussion || kind == kTrackCollector;
}

} // namespace

Song::Song() : identifier(MakeIdentifier()), guitarTuning(DefaultGuitarTuning())
{
    fRoot = new SongFragment();
    fRoot->name = name;
    fRoot->song = this;
    fRoot->chordNotation = 0;
    fRoot->voicingPassMode = 0;

    globalEnvelope.name = "Global Phrase Envelope";
    PhraseControllerParam* segments = globalEnvelope.AddParam();
    segments->label = "Envelope Segments";
    segments->kind = 0;
    segments->value = 0.0f;
    segments->value2 = 0.0f;
    segments->value3 = 0.0f;
    segments->envelope.SetPoint(0, 72.0f);
}

Song::~Song()
{
    fLock.SetGate(CurrentThreadID());
    if (fLock.TryLock())
        fLock.Unlock();
    delete fRoot;
    fRoot = nullptr;
    fCachedFragment = nullptr;
    for (Track* track : fTracks)
        delete track;
    fTracks.FreeStorage();
}

// ---- tracks ----

bool Song::AddTrack(Track* track)
{
    if (track == nullptr || !Lock())
        return false;
    if (track->id == 0)
        track->id = fNextTrackId++;
    track->song = this;
    fTracks.AddItem(track); // takes ownership
    Unlock();
    return true;
}

Track* Song::FindTrack(int32 id) const
{
    for (Track* track : fTracks) {
        if (track != nullptr && track->id == id)
            return track;
    }
    return nullptr;
}

int32 Song::FindFreeChannel(int32 instrumentKind, int32 instrumentWord, const Track* except) const
{
    if (fTracks.IsEmpty())
        return 0;
    auto inGroup = [&](const Track& track) {
        switch (instrumentKind) {
        case kInstrumentMIDI:
            return track.instrument.kind == kInstrumentMIDI;
        case kInstrumentSoundFont:
            return track.instrument.kind == kInstrumentSoundFont;
        default:
            return (track.instrument.pluginID & ~0xFF) == (instrumentWord & ~0xFF);
        }
    };
    if (instrumentKind != kInstrumentMIDI && instrumentKind != kInstrumentSoundFont &&
        instrumentKind != kInstrumentVSTi && instrumentKind != kInstrumentVST3 &&
        instrumentKind != kInstrumentOtherPlugin)
        return 15;
    bool used[16] = {};
    for (const Track* track : fTracks) {
        if (track == nullptr || track == except || !inGroup(*track))
            continue;
        if (track->channel >= 0 && track->channel < 16)
            used[track->channel] = true;
    }
    for (int32 channel = 0; channel < 16; channel++) {
        if (!used[channel])
            return channel;
    }
    return 15;
}

void Song::InvalidateAllTracks()
{
    for (Track* track : fTracks) {
        if (track == nullptr)
            break;
        track->InvalidateRendering();
    }
    // The cached windows are stale now; the published one stays readable until the next
    // window replaces it.
    fWindowFilled[0] = fWindowFilled[1] = false;
    fRoot->ResolveChordVoicings(fRoot->voicingPassMode);
}

void Song::RerenderAllTracks()
{
    // The instances' markers go, and every track renders its instances again over its
    // last dirty range.
    for (Track* track : fTracks) {
        if (track == nullptr)
            continue;
        for (PhraseInstance* instance : track->instances)
            instance->marker = false;
        track->RenderPhrases(false);
    }
}

void Song::InvalidateGhostsOf(Track* source)
{
    // A chain of ghosts is at most as long as the track list; a cycle stops there.
    std::vector<Track*> pending{source};
    for (int32 depth = 0; !pending.empty() && depth <= fTracks.Count(); depth++) {
        std::vector<Track*> next;
        for (Track* current : pending) {
            for (Track* track : fTracks) {
                if (track != nullptr && track != current && track->source == current) {
                    track->SetNeedsRender(true);
                    next.push_back(track);
                }
            }
        }
        pending.swap(next);
    }
}

// ---- fragments and chords ----

SongFragment* Song::GetFragmentAt(int32 tick)
{
    UpdateStructure();
    fCachedFragment = FindSongFragmentAt(tick, fRoot, -1);
    return fCachedFragment;
}

void Song::GetLiveChord(BasicChord* out) const
{
    if (out == nullptr)
        return;
    out->fNoteCount = 0;
    if (fHeldNotes == nullptr)
        return;
    uint8 held[kMaxLiveChordNotes];
    int32 count = 0;
    for (int32 pitch = 0; pitch < 128 && count < kMaxLiveChordNotes; pitch++) {
        if (fHeldNotes[pitch] != 0)
            held[count++] = uint8(pitch);
    }
    if (count > 0)
        ChordDB::IdentifyChord(held, count, out, 0, true, true);
}

// ---- export ----

bool Song::PrepareExport(SongExportPlan& plan)
{
    if (!Lock())
        return false;
    UpdateStructure();
    exportTrackId = -1;
    exportRenderMode = 0;
    exportStart = 0;
    exportEnd = fRoot->length;
    plan.start = exportStart;
    plan.end = exportEnd;

    bool anySolo = false;
    for (const Track* track : fTracks)
        anySolo = anySolo || (track != nullptr && track->solo != 0);
    plan.selection.MakeEmpty();
    plan.selectedCount = 0;
    for (const Track* track : fTracks) {
        bool selected =
            track != nullptr && IsExportedKind(track->kind) && track->id != kUnsoloedTrackId;
        if (selected && track->solo == 0)
            selected = !anySolo && track->mute == 0;
        plan.selection.Add(uint8(selected ? 1 : 0));
        plan.selectedCount += selected ? 1 : 0;
    }

    int16 signature = 0;
    fRoot->GetTimeSignature(&signature);
    if (!IsValidPackedSignature(signature))
        signature = kSignatureFourFour;
    plan.numerator = signature & 0xFF;
    plan.denominator = (signature >> 8) & 0xFF;

    // A tempo below 1 (the host's before its first block among them) would divide by
    // zero in the file's tempo event: 120 stands in. The tempo goes on as it is: the file
    // holds microseconds per quarter note, and a song at 120.5 written as 120 would drift
    // against the host by a beat every two minutes.
    float tempo = fRoot->tempo;
    if (!(tempo > 0.0f))
        tempo = HostTempo();
    plan.tempo = UsableTempo(tempo);
    Unlock();
    return true;
}

// ---- tempo map ----

void Song::RebuildTempoMap()
{
    if (!Lock())
        return;
    std::vector<TempoSegment> segments;
    auto segmentFor = [](const SongFragment& fragment) {
        TempoSegment segment;
        segment.start = fragment.start;
        segment.length = fragment.length;
        segment.tempo = fragment.GetTempo();
        segment.followsHost = fragment.FollowsHostTempo();
        fragment.GetTimeSignature(&segment.signature);
        segment.fragment = &fragment;
        return segment;
    };
    segments.push_back(segmentFor(*fRoot));
    TList<SongFragment*> fragments;
    fRoot->CollectByLevel(&fragments, kFragmentPart);
    for (SongFragment* fragment : fragments) {
        TempoSegment segment = segmentFor(*fragment);
        const TempoSegment& last = segments.back();
        if (segment.tempo == last.tempo && segment.signature == last.signature &&
            segment.followsHost == last.followsHost)
            continue;
        segments.push_back(segment);
    }
    for (size_t i = 0; i < segments.size();) {
        if (i + 1 < segments.size()) {
            if (segments[i].start == segments[i + 1].start) {
                segments.erase(segments.begin() + ptrdiff_t(i)); // the deeper fragment wins
                continue;
            }
            segments[i].length = segments[i + 1].start - segments[i].start;
        } else {
            segments[i].length = int32(int64(fRoot->start) + fRoot->length - segments[i].start);
        }
        i++;
    }
    ComputeSamplePositions(segments.data(), int32(segments.size()), OutputSampleRate());
    fTempoMaps.Publish(std::make_unique<TempoMap>(std::move(segments)));
    Unlock();
}

void Song::UpdateTempoMapSamples(int32 rate)
{
    const TempoMap* current = fTempoMaps.Current();
    if (current == nullptr || rate < 1)
        return;
    fTempoMaps.Publish(std::make_unique<TempoMap>(*current, rate));
}

int64 Song::TickToSample(int32 tick) const
{
    TempoMapPublisher::ReadScope scope(fTempoMaps);
    return scope.Map() != nullptr ? scope.Map()->TickToSample(tick) : 0;
}

int32 Song::SampleToTick(int64 sample)
{
    TempoMapPublisher::ReadScope scope(fTempoMaps);
    if (scope.Map() == nullptr)
        return 0;
    int32 cursor = fSampleToTickCursor.load(std::memory_order_relaxed);
    const int32 tick = scope.Map()->SampleToTick(sample, cursor);
    fSampleToTickCursor.store(cursor, std::memory_order_relaxed);
    return tick;
}

int64 Song::PpqPositionToSample(double quarters) const
{
    TempoMapPublisher::ReadScope scope(fTempoMaps);
    return scope.Map() != nullptr ? scope.Map()->PpqPositionToSample(quarters) : 0;
}

float Song::GetTempoAt(int32 tick) const
{
    TempoMapPublisher::ReadScope scope(fTempoMaps);
    return scope.Map() != nullptr ? scope.Map()->TempoAt(tick) : 0.0f;
}

int16* Song::GetSignatureAt(int16* out, int32 tick) const
{
    TempoMapPublisher::ReadScope scope(fTempoMaps);
    *out = scope.Map() != nullptr ? scope.Map()->SignatureAt(tick) : kSignatureFourFour;
    return out;
}

int32 Song::GetSignatureStart(int32 tick) const
{
    TempoMapPublisher::ReadScope scope(fTempoMaps);
    return scope.Map() != nullptr ? scope.Map()->SignatureStart(tick) : 0;
}
