// Tracks: construction with the instrument and channel, names with placeholders, the
// transposition the phrase editor subtracts, lane warping, dependencies, and the track's
// side of the phrase model's InstanceTrack.
//
// The placeholder table is process-wide and shared by every plug-in instance in the
// process, so setting "ch" and "preset" and expanding a name happen under one lock: two
// tracks expanding at once each see their own channel.
//
// SoundFont gains: a track writes its volume into the player's gain of its own channel only
// (channels 0-63); writing all 64 would let the last track set every other track's level.
#include "song/Track.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "song/DrumMapConversion.h"
#include "song/Song.h"
#include "song/SongFragment.h"
#include "song/SongHost.h"

// Builds a track with an instrument record, an output channel and a first controller, and keeps
// them in step as the instrument, channel or name changes. A record the track assigns for itself
// points at the track's own channel and linkedValue fields, and each assignment or channel change
// ends in the gain write. Chord, scale and instance lookups by tick go through
// FindFragmentClamped, which brings the song's structure up to date first and gives null when
// there is nothing to search. Edits only mark state (the dirty range, needsRebuild, an emptied
// statusText) and leave the rendering itself to a later pass.
int32 Track::sDefaultVoicingNameOnly = 0;

namespace {

constexpr uint8 kVelocityLaneController = 129; // "Note On Velocity"
constexpr int32 kWarpThinning = 128;

struct PlaceholderTable {
    std::mutex lock;
    std::vector<std::pair<std::string, std::string>> entries; // guarded by lock
};

PlaceholderTable& Placeholders()
{
    // Built on first use; the language makes that initialisation safe when two threads arrive
    // together.
    static PlaceholderTable table;
    return table;
}

// The caller holds table.lock. The mutex is not recursive, so code already under it must call this
// and ExpandLocked, not the public functions that lock for themselves.
void SetPlaceholderLocked(PlaceholderTable& table, const char* key, const char* value)
{
    for (auto& entry : table.entries) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    table.entries.emplace_back(key, value);
}

// One pass from left to right; inserted values are not scanned again, so a value containing braces
// cannot cause a loop. An unknown key stays as written, braces included, and an unclosed brace
// copies the rest unchanged: with "ch" set to 3, "A {ch} {x" gives "A 3 {x".
std::string ExpandLocked(const PlaceholderTable& table, const char* text)
{
    std::string out;
    const std::string in = text != nullptr ? text : "";
    size_t i = 0;
    while (i < in.size()) {
        const size_t open = in.find('{', i);
        if (open == std::string::npos) {
            out.append(in, i, std::string::npos);
            break;
        }
        out.append(in, i, open - i);
        const size_t close = in.find('}', open + 1);
        if (close == std::string::npos) {
            out.append(in, open, std::string::npos);
            break;
        }
        const std::string key = in.substr(open + 1, close - open - 1);
        const auto found = std::find_if(table.entries.begin(), table.entries.end(),
                                        [&](const auto& entry) { return entry.first == key; });
        if (found != table.entries.end())
            out += found->second;
        else
            out.append(in, open, close - open + 1);
        i = close + 1;
    }
    return out;
}

// The first entry in force at a tick in a position-ordered list: the last one starting at or
// before it, the first one for an earlier tick.
template <typename T, typename Start> T* FindInForce(const TList<T*>& list, int32 tick, Start start)
{
    T* found = list.ItemAt(0);
    for (T* item : list) {
        // Stopping here relies on ascending starts: with 0, 960 and 1920, tick 1000 stops at 1920
        // and keeps the item at 960.
        if (tick < start(*item))
            break;
        found = item;
    }
    return found;
}

} // namespace

void SetTrackPlaceholder(const char* key, const char* value)
{
    PlaceholderTable& table = Placeholders();
    std::lock_guard guard(table.lock);
    SetPlaceholderLocked(table, key != nullptr ? key : "", value != nullptr ? value : "");
}

PString ExpandTrackPlaceholders(const char* text)
{
    PlaceholderTable& table = Placeholders();
    std::lock_guard guard(table.lock);
    PString expanded;
    expanded = ExpandLocked(table, text).c_str(); // copies
    return expanded;
}

SongFragment* FindFragmentClamped(Song* song, int32 tick)
{
    if (song == nullptr)
        return nullptr;
    song->UpdateStructure();
    SongFragment* root = song->Root();
    if (root->length <= 0)
        return nullptr;
    // The length check above keeps the lower bound at or below the upper one, as std::clamp
    // requires, and 64 bits keep start + length from overflowing. For a root of start 0 and length
    // 1024, tick 2000 becomes 1023, the last tick inside.
    const int32 clamped =
        int32(std::clamp<int64>(tick, root->start, int64(root->start) + root->length - 1));
    return FindSongFragmentAt(clamped, root, -1);
}

// ---- life cycle ----

Track::Track(int32 trackId, InstrumentDef* assigned, Song* owner, bool shared)
    : id(trackId), song(owner), sharedInstrument(shared ? 1 : 0)
{
    tuning = guitar_tuning{};
    tuning.stringCount = 6;
    // Standard guitar tuning E A D G B E as MIDI note numbers, lowest string first.
    const int8 open[6] = {40, 45, 50, 55, 59, 64};
    for (int32 i = 0; i < 6; i++)
        tuning.openStrings[i] = open[i];
    tuning.capo = 0;

    if (!shared || assigned == nullptr) {
        // Must be set before the call: AssignInstrument picks a channel only while this flag is
        // up, and lowers it.
        autoChannel = 1;
        AssignInstrument(assigned);
    } else if (assigned->kind == kInstrumentSoundFont && assigned->SoundFontID() < 0) {
        // A SoundFont record with a negative id is not shared after all: the track assigns its own
        // copy. autoChannel is still 0 here, so no channel is searched for and the track stays on
        // channel 0.
        sharedInstrument = 0;
        AssignInstrument(assigned);
    } else {
        instrument = *assigned;
        channel = assigned->channel != nullptr ? *assigned->channel : 0;
        linkedValue = assigned->output != nullptr ? *assigned->output : -1;
    }
    rowHeight = ScaledFontSize(10.0f);
    // Neighbouring ids lie 50 degrees apart on the colour circle: id 1 gives 230, id 4 gives 380 -
    // 360 = 20. The hues repeat every 36 ids.
    hue = float(std::fmod(double(id - 1) * 50.0 + 230.0, 360.0));

    auto controller = std::make_unique<PhraseController>();
    const bool audio = assigned != nullptr && assigned->kind == kInstrumentMIDIVariant;
    InitTrackController(audio ? "Audio Gain" : "Expression", *controller);
    controllers.AddItem(controller.release()); // takes ownership

    phraseEnvelope.name = "Track Phrase Envelope";
    PhraseControllerParam* segments = phraseEnvelope.AddParam();
    segments->label = "Envelope Segments";
    segments->flags &= ~kParamConstant;

    collector.track = this;
    useTrackEnvelope = 0;
    ClearActiveNotes();
    // Read once, at construction; changing the default later does not touch existing tracks.
    voicingNameOnly = sDefaultVoicingNameOnly;
}

Track::~Track()
{
    // The instances go first: their destructors may still ask their track.
    instances.MakeEmpty();
    controllers.MakeEmpty();
}

// ---- instrument, channel, name ----

void Track::AssignInstrument(InstrumentDef* assigned)
{
    displayName = "";
    // A one-time request: the flag drops even when no instrument is given, and later assignments
    // keep the channel.
    if (autoChannel != 0) {
        autoChannel = 0;
        if (assigned != nullptr) {
            if (assigned->PlaysOnDrumChannel())
                channel = kDrumChannelIndex;
            else if (song != nullptr)
                channel = song->FindFreeChannel(assigned->kind, assigned->pluginID, this);
        }
    }
    instrument.channel = &channel;
    instrument.output = &linkedValue;
    instrument.AssignWithState(assigned, int64(song != nullptr ? song->identifier : 0));
    // The kind and both pointers are set again after the copy, so the record refers to this
    // track's fields whatever the assignment left in them. The gain write below depends on the
    // kind.
    if (assigned != nullptr && assigned != &instrument) {
        instrument.kind = assigned->kind;
        instrument.channel = &channel;
        instrument.output = &linkedValue;
    }
    if (name.IsEmpty())
        name = instrument.name;
    WriteChannelGains();
}

void Track::WriteChannelGains()
{
    // During construction kind and volume still have their defaults, so a SoundFont track first
    // writes a gain of 1.
    if (instrument.kind == kInstrumentSoundFont && kind != kTrackExcluded)
        SetSoundFontChannelGain(channel, volume);
}

void Track::SetChannel(int32 newChannel)
{
    channel = newChannel;
    WriteChannelGains();
    displayName = "";
}

void Track::SetName(const char* text)
{
    name = text != nullptr ? text : "";
    displayName = "";
}

PString Track::GetInstrumentName()
{
    PString shown = name;
    if (std::strchr(name.String(), '{') != nullptr) {
        // Channels count from 0 but show from 1: channel 3 reads "Channel 4", channel 17 reads "Ch
        // 18 (Bus 2 Ch 2)".
        const PString ch = PString::Format("%d", channel + 1);
        const PString preset = channel >= 0 && channel <= 15
                                   ? PString::Format("Channel %d", channel + 1)
                                   : PString::Format("Ch %d (Bus %d Ch %d)", channel + 1,
                                                     channel / 16 + 1, channel % 16 + 1);
        PlaceholderTable& table = Placeholders();
        std::lock_guard guard(table.lock);
        SetPlaceholderLocked(table, "ch", ch.String());
        SetPlaceholderLocked(table, "preset", preset.String());
        shown = ExpandLocked(table, name.String()).c_str();
        displayName = shown;
    }
    // Added after displayName is stored, so the stored text never carries the ghost prefix.
    if (source != nullptr)
        return PString::Format("['ghst'] %s", shown.String());
    return shown;
}

void Track::ClearActiveNotes()
{
    std::lock_guard guard(activeNoteLock);
    std::fill(std::begin(activeNotes), std::end(activeNotes), uint8(0));
}

// Reads the values at tick 0 only and rounds down, so -0.5 counts as -1. Semitones 2 with octave
// -1 give 2 - 12 = -10. The search ends at the first controller that is not skipped; later ones
// are not added.
int32 Track::GetTransposition() const
{
    for (const PhraseController* controller : controllers) {
        if (controller->name != "Transpose" || (controller->flags & kControllerSkipped) != 0)
            continue;
        int32 semitones = 0;
        int32 octaves = 0;
        if (controller->params.Count() > 0 && controller->params[0].label == "Transpose")
            semitones = int32(std::floor(controller->params[0].GetValueAt(0)));
        if (controller->params.Count() > 1 && controller->params[1].label == "Octave Transpose")
            octaves = int32(std::floor(controller->params[1].GetValueAt(0)));
        return semitones + 12 * octaves;
    }
    return 0;
}

void Track::ApplyDrumMap(const drummap* newMap)
{
    if (!IsDrumMapConversionEnabled() || drumMap.entries.IsEmpty())
        return;
    for (PhraseInstance* instance : instances) {
        // The text must be taken while drumMap is still the old map; the field is replaced only
        // after every instance has been converted.
        PString text = UpdateDrumMapText(*instance, &drumMap);
        ConvertForNewDrumMap(*instance, text, newMap);
    }
    drumMap = newMap != nullptr ? *newMap : drummap();
}

void Track::WarpLanes(const TickPair* pairs, int32 count)
{
    if (lanes == nullptr || !lanes->HasPoints() || pairs == nullptr || count <= 0)
        return;
    std::vector<TickPair> kept{pairs[0]};
    for (int32 i = 1; i < count; i++) {
        const TickPair& last = kept.back();
        // Both sides must advance by more than 128 ticks, so the kept pairs rise strictly in from
        // and to. Of (0,0), (100,100) and (200,150) the middle one is dropped, and the last is
        // measured against (0,0).
        if (pairs[i].from > last.from + kWarpThinning && pairs[i].to > last.to + kWarpThinning)
            kept.push_back(pairs[i]);
    }
    for (int32 i = 0; i < lanes->CountLanes(); i++) {
        CCEnvelope* lane = lanes->LaneAt(i);
        if (lane != nullptr && lane->controller != kVelocityLaneController)
            lane->WarpTimes(kept.data(), int32(kept.size()));
    }
}

void Track::CollectDependencies(TList<Track*>& out) const
{
    out.FreeStorage();
    if (song == nullptr)
        return;
    for (const TrackNoteRule& rule : rules) {
        // Folding rules stay within the track and create no dependency. Two other rules with one
        // target list that track twice.
        if (rule.kind == 1 || rule.kind == 2)
            continue;
        if (Track* target = song->FindTrack(rule.targetId))
            out.AddItem(target);
    }
}

void Track::RemoveInstance(PhraseInstance* instance)
{
    const int32 index = instances.IndexOf(instance);
    if (index >= 0)
        instances.DetachItemAt(index);
}

// The distance to an instance's end decides first, the distance to its start only breaks ties. At
// tick 960 an instance spanning 0 to 960 beats one starting at 960 and ending at 1920. On a full
// tie the earlier in the list stays; an empty list gives null.
PhraseInstance* Track::FindNearestInstance(int32 tick) const
{
    PhraseInstance* best = nullptr;
    int64 bestEnd = 0;
    int64 bestStart = 0;
    for (PhraseInstance* instance : instances) {
        const int64 end = int64(instance->position) + instance->GetRootLength();
        const int64 endDistance = std::llabs(end - tick);
        const int64 startDistance = std::llabs(int64(instance->position) - tick);
        if (best == nullptr || endDistance < bestEnd ||
            (endDistance == bestEnd && startDistance < bestStart)) {
            best = instance;
            bestEnd = endDistance;
            bestStart = startDistance;
        }
    }
    return best;
}

// ---- rendering state ----

void Track::InvalidateRendering()
{
    if (song != nullptr)
        song->TrackEdited(); // the event-window worker renders the playing window again
    // An existing range is only widened. While dirty is 0 the old bounds mean nothing and are
    // overwritten.
    if (dirty != 0) {
        if (dirtyFrom <= 0 && dirtyTo >= kWholeSongEnd)
            return;
        dirtyFrom = std::min(dirtyFrom, 0);
        dirtyTo = std::max(dirtyTo, kWholeSongEnd);
    } else {
        dirty = 1;
        dirtyFrom = 0;
        dirtyTo = kWholeSongEnd;
    }
    statusText = "";
}

void Track::SetNeedsRender(bool resetLinks)
{
    needsRebuild = 1;
    // Normalising can delete instances, so a caller must not rely on instance pointers it held
    // before.
    if (resetLinks)
        NormaliseInstances();
    statusText = "";
}

// ---- InstanceTrack ----

SongContext* Track::RenderInstance(PhraseInstance& instance, int32 tick)
{
    SongFragment* fragment = FindFragmentClamped(song, tick);
    // Null must not be passed on: the other overload takes a null fragment to mean the root.
    return fragment != nullptr ? RenderInstance(fragment, &instance) : nullptr;
}

void Track::AddWaitingInstance(PhraseInstance* instance)
{
    if (instance != nullptr && !waiting.HasItem(instance))
        waiting.AddItem(instance);
}

BasicChord* Track::ChordAt(int32 tick)
{
    // The lookup serves as a guard: it proves the song exists and has a length before its chords
    // are read. The search itself uses the unclamped tick.
    if (FindFragmentClamped(song, tick) == nullptr)
        return nullptr;
    return FindInForce(song->Chords(), tick, [](const BasicChord& c) { return c.fStart; });
}

Scale* Track::ScaleAt(int32 tick)
{
    if (FindFragmentClamped(song, tick) == nullptr)
        return nullptr;
    return FindInForce(song->Scales(), tick, [](const Scale& s) { return s.start; });
}

PhraseController* Track::TrackControllerAt(int32 index) const
{
    return controllers.ItemAt(index);
}

const PhraseController* Track::PhraseEnvelope() const
{
    if (useTrackEnvelope != 0)
        return &phraseEnvelope;
    return song != nullptr ? &song->globalEnvelope : nullptr;
}

int32 Track::FindTrackToFollow() const
{
    if (song == nullptr)
        return -1;
    // Two passes, so a collector wins wherever it stands in the list; only without one does the
    // first other track that is neither audio nor excluded count.
    for (int32 i = 0; i < song->CountTracks(); i++) {
        const Track* track = song->TrackAt(i);
        if (track != nullptr && track != this && track->kind == kTrackCollector)
            return track->id;
    }
    for (int32 i = 0; i < song->CountTracks(); i++) {
        const Track* track = song->TrackAt(i);
        if (track != nullptr && track != this && track->kind != kTrackAudio &&
            track->kind != kTrackExcluded)
            return track->id;
    }
    return -1;
}
