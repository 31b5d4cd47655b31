// The guitar conversion of a track: the rendered notes become a time-ordered list of note
// starts and ends, notes of one pitch stop overlapping, no more notes sound at once than the
// tuning has strings, and the position search gives every note a string and fret.
//
// The search's settings are this conversion's own record, filled from the track each run;
// only the tuning is also left with the song (Song::guitarTuning) for the chord shapes that
// read open strings, so two conversions never share mutable state unless they share a song,
// whose lock the render pass holds.
#include <algorithm>

#include "song/GuitarFingeringSearch.h"
#include "song/GuitarPositionSearch.h"
#include "song/Song.h"
#include "song/Track.h"

namespace {

constexpr int32 kHighestGuitarPitch = 120;
constexpr const char* kShortenedMessage =
    "Some notes were shortened because the\npolyphony was bigger than the number of strings";

bool NodeGoesBefore(const guitar_decision_tree_node& a, const guitar_decision_tree_node& b)
{
    if (a.tick != b.tick)
        return a.tick < b.tick;
    if (a.is_note_off != b.is_note_off)
        return a.is_note_off; // an end before a start of the same tick
    return a.pitch < b.pitch;
}

void SortNodes(TArray<guitar_decision_tree_node>& nodes)
{
    std::stable_sort(nodes.begin(), nodes.end(), NodeGoesBefore);
}

void CollectNodes(Track& track, TArray<guitar_decision_tree_node>& nodes)
{
    for (PhraseInstance* instance : track.instances) {
        for (PhraseNoteEvent& event : instance->renderedNotes.events) {
            if (event.IsFree() || uint16(event.pitch) > kHighestGuitarPitch ||
                (event.flags & kNoteNotTransposed) != 0)
                continue;
            guitar_decision_tree_node start;
            start.event = &event;
            start.pitch = event.pitch;
            start.tick = ClampTick(int64(instance->position) + event.position);
            guitar_decision_tree_node end = start;
            end.is_note_off = true;
            end.tick = ClampTick(int64(start.tick) + event.length);
            nodes.Add(std::move(start));
            nodes.Add(std::move(end));
        }
    }
}

// Drops the starts of pitches already sounding and the ends of silent ones.
void MergeSamePitchOverlaps(TArray<guitar_decision_tree_node>& nodes)
{
    bool sounding[128] = {};
    TArray<guitar_decision_tree_node> kept;
    kept.Reserve(nodes.Count());
    for (guitar_decision_tree_node& node : nodes) {
        bool& pitch = sounding[std::clamp<int32>(node.pitch, 0, 127)];
        if (node.is_note_off == pitch) {
            pitch = !node.is_note_off;
            kept.Add(std::move(node));
        }
    }
    nodes = std::move(kept);
}

// Shortens notes so that no more sound at once than `strings`; whether any was shortened.
bool LimitPolyphony(TArray<guitar_decision_tree_node>& nodes, int32 strings)
{
    bool shortened = false;
    int32 sounding = 0;
    for (int32 i = 0; i < nodes.Count(); i++) {
        if (nodes[i].is_note_off) {
            sounding--;
            continue;
        }
        if (++sounding <= strings)
            continue;
        for (int32 k = i + 1; k < nodes.Count(); k++) {
            guitar_decision_tree_node& end = nodes[k];
            if (!end.is_note_off)
                continue;
            if (end.event != nullptr)
                end.event->length = std::max(0, end.event->length - (end.tick - nodes[i].tick));
            end.tick = nodes[i].tick;
            shortened = true;
            break;
        }
    }
    return shortened;
}

} // namespace

PString Track::ConvertPhrasesToGuitar()
{
    if (dirty != 0)
        RenderIfNeeded();

    TArray<guitar_decision_tree_node> nodes;
    CollectNodes(*this, nodes);
    SortNodes(nodes);
    MergeSamePitchOverlaps(nodes);
    const int32 strings = std::clamp<int32>(tuning.stringCount, 0, guitar_fingering::kMaxStrings);
    const bool shortened = LimitPolyphony(nodes, strings);
    if (shortened)
        SortNodes(nodes);
    // A note of no length sounds nothing, and its end would sort before its own start and
    // leave its string taken for the rest of the track: it takes no string at all.
    TArray<guitar_decision_tree_node> sounding;
    sounding.Reserve(nodes.Count());
    for (guitar_decision_tree_node& node : nodes) {
        if (node.event == nullptr || node.event->length > 0)
            sounding.Add(std::move(node));
    }
    nodes = std::move(sounding);
    for (guitar_decision_tree_node& node : nodes)
        node.chosen = guitar_position{};

    guitar_conversion_settings settings = DefaultGuitarConversionSettings();
    settings.tuning = tuning;
    settings.fromFret = int8(fretLimits[0]);
    settings.toFret = int8(fretLimits[1]);
    settings.maxSpread = int8(fretLimits[2]);
    settings.maxFingers = int8(fretLimits[3]);
    settings.max_jump = 24;
    settings.lookahead = 8;
    settings.lookback = 2;
    settings.open_tail = 2;
    settings.reserved = 4;
    ResetGuitarHand(settings);
    if (song != nullptr)
        song->guitarTuning = tuning;

    const guitar_error_t status = AssignGuitarPositions(nodes, settings);
    PString message = GetGuitarErrorText(status);
    if (status == 0 && shortened)
        message = kShortenedMessage;
    for (const guitar_decision_tree_node& node : nodes) {
        if (node.is_note_off || node.event == nullptr)
            continue;
        node.event->guitarPosition[0] = node.chosen.string;
        node.event->guitarPosition[1] = node.chosen.fret;
        node.event->guitarPosition[2] = node.chosen.finger;
        node.event->guitarPosition[3] = node.chosen.note;
    }
    return message;
}
