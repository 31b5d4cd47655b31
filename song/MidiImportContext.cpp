// The MIDI import context: reading a file into per-channel records and classifying them.
//
// The reader is a handler of the file kit (platform/smf) that fills a local state; only a
// file read to its end without a report replaces the context's records, so a damaged file
// never leaves half its notes behind for a conversion to pick up. Everything taken from the
// file is bounded: the file's size, the number of records, names cut to 127 bytes, and song
// tick values clamped to a range in which the song model's arithmetic cannot overflow.
//
// A tempo event of 0 microseconds is skipped (it would be an infinite tempo), and the kit
// refuses a division of 0, so no division by either can happen here.
#include "song/MidiImportContext.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "framework/Status.h"
#include "phrase/ControllerLane.h"
#include "platform/os/Files.h"
#include "platform/os/KnownFolders.h"
#include "platform/smf/SmfReader.h"
#include "song/MidiFileExport.h"
#include "song/MidiRecordReader.h"

namespace {

// Note lengths in file ticks are clamped as song ticks are (MidiRecordReader.h).
constexpr int64 kMaxNoteLength = kMaxMidiSongTick;

} // namespace

// ---- records ----

MidiRecordNotes::MidiRecordNotes()
{
    std::fill(std::begin(fOpenHead), std::end(fOpenHead), 0);
}

void MidiRecordNotes::OpenNote(int64 time, uint8 note, uint8 velocity)
{
    MidiNoteRecord record;
    record.start = time;
    record.note = note & 0x7F;
    record.velocity = velocity;
    fOpen[record.note].push_back(int32(notes.size()));
    notes.push_back(record);
}

void MidiRecordNotes::CloseNote(int64 time, uint8 note, int32 minimumLength)
{
    note &= 0x7F;
    std::vector<int32>& open = fOpen[note];
    if (fOpenHead[note] >= int32(open.size()))
        return;
    MidiNoteRecord& record = notes[size_t(open[size_t(fOpenHead[note]++)])];
    if (fOpenHead[note] == int32(open.size())) {
        open.clear();
        fOpenHead[note] = 0;
    }
    const int64 length = std::clamp<int64>(time - record.start, 0, kMaxNoteLength);
    record.length = int32(length < minimumLength ? minimumLength : length);
}

int32 MidiRecordNotes::CountOpenNotes(uint8 note) const
{
    note &= 0x7F;
    return int32(fOpen[note].size()) - fOpenHead[note];
}

const MidiNoteRecord* MidiRecordNotes::OldestOpenNote(uint8 note) const
{
    note &= 0x7F;
    if (CountOpenNotes(note) == 0)
        return nullptr;
    return &notes[size_t(fOpen[note][size_t(fOpenHead[note])])];
}

void MidiRecordNotes::TakeNotesOf(MidiRecordNotes& other)
{
    const int32 offset = int32(notes.size());
    notes.insert(notes.end(), other.notes.begin(), other.notes.end());
    for (int32 note = 0; note < 128; note++) {
        std::vector<int32>& open = fOpen[note];
        open.erase(open.begin(), open.begin() + fOpenHead[note]);
        fOpenHead[note] = 0;
        const std::vector<int32>& taken = other.fOpen[note];
        for (size_t i = size_t(other.fOpenHead[note]); i < taken.size(); i++)
            open.push_back(taken[i] + offset);
        std::stable_sort(open.begin(), open.end(), [this](int32 a, int32 b) {
            return notes[size_t(a)].start < notes[size_t(b)].start;
        });
        other.fOpen[note].clear();
        other.fOpenHead[note] = 0;
    }
    other.notes.clear();
}

MIDITrackInfo::MIDITrackInfo()
{
    className.SetTo("");
    name.SetTo("Track");
}

// ---- the reader ----

MidiFileRead ReadMidiFile(const char* path, std::vector<uint8>& bytes)
{
    bytes.clear();
    if (path == nullptr)
        return MidiFileRead::kUnreadable;
    const int32 file =
        os::OpenFile(path, os::FileAccess::kRead, os::FileDisposition::kOpenExisting);
    if (file == os::kNoFile)
        return MidiFileRead::kUnreadable;
    const int64 size = os::FileSize(file);
    MidiFileRead result = MidiFileRead::kUnreadable;
    if (size > MidiImportContext::kMaxFileSize) {
        result = MidiFileRead::kTooLarge;
    } else if (size > 0) {
        bytes.resize(size_t(size));
        if (os::ReadFile(file, bytes.data(), int32(size)) == int32(size))
            result = MidiFileRead::kRead;
        else
            bytes.clear();
    }
    os::CloseFile(file);
    return result;
}

class MidiImportContext::Reader : public MidiRecordReader<MIDITrackInfo> {
public:
    Reader() : MidiRecordReader(96) {}

    std::vector<MidiTimeSignatureEntry> signatures;
    PString error;
    PString notes;

    void Controller(int64 time, int32 channel, int32 number, int32 value) override
    {
        // Bank selects, channel-mode messages, what the controller table marks as not taken
        // over (fine halves, parameter-number selectors, undefined numbers), and the Data
        // Entry and its steps, which set the parameter those selectors chose: without them
        // they would set whatever parameter the player last had.
        if (!IsMidiLaneController(number))
            return;
        AddController(time, channel, 0xB0, uint8(number), uint8(value));
    }
    void PitchBend(int64 time, int32 channel, int32 low, int32 high) override
    {
        AddController(time, channel, 0xE0, uint8(low), uint8(high));
    }
    void ProgramChange(int64 time, int32 channel, int32 program) override
    {
        if (MIDITrackInfo* record = RecordForChannel(channel); record != nullptr)
            TakeProgram(*record, program);
    }
    void TimeSignature(int64 time, int32 numerator, int32 power, int32, int32) override
    {
        MidiTimeSignatureEntry entry;
        entry.time = time;
        entry.position = ToSongTicks(time, division) + 32;
        entry.position -= entry.position % 64;
        entry.numerator = numerator;
        // Powers past 2^30 name no note value; 0 counts as an unusable meter downstream.
        entry.denominator = power <= 30 ? int32(1) << power : 0;
        signatures.push_back(entry);
    }
    void Error(const char* text) override
    {
        error += text;
        error += "\n";
    }

private:
    const char* UnnamedRecordName() const override { return ""; }
    bool NamesUnnamedRecords() const override { return true; }
    void MergeRecord(MIDITrackInfo& into, MIDITrackInfo& from) override
    {
        into.TakeNotesOf(from);
        into.controllerEvents.insert(into.controllerEvents.end(), from.controllerEvents.begin(),
                                     from.controllerEvents.end());
        if (from.program >= 0)
            TakeProgram(into, from.program);
    }

    void TakeProgram(MIDITrackInfo& record, int32 program)
    {
        if (record.program < 0) {
            record.program = program;
        } else if (record.program != program && record.programWarned == 0) {
            char text[64];
            std::snprintf(text, sizeof(text), "Multiple program changes in channel #%d!\n\n",
                          record.channel);
            notes += text;
            record.programWarned = 1;
        }
    }

    void AddController(int64 time, int32 channel, uint8 status, uint8 data1, uint8 data2)
    {
        MIDITrackInfo* record = RecordForChannel(channel);
        if (record == nullptr || time > MidiFileLimit(division))
            return; // past the song's end, where it cannot play
        if (record->controllerEvents.size() == record->controllerEvents.capacity())
            record->controllerEvents.reserve(record->controllerEvents.size() + 1024);
        MidiControllerRecord event;
        event.time = time;
        event.status = status;
        event.data1 = data1;
        event.data2 = data2;
        record->controllerEvents.push_back(event);
    }
};

// ---- the context ----

MidiImportContext::MidiImportContext(Context* parent, const char* name) : Context(parent, name)
{
    struct Setting {
        int32* variable;
        const char* name;
        int32 value;
    };
    const Setting settings[] = {
        {&fTrimSilence, "trim_silence", 0},     {&fAutoDetectPhrases, "auto_detect_phrases", 1},
        {&fLinesPerPart, "lines_per_part", 4},  {&fBarsPerLine, "bars_per_line", 4},
        {&fUseInstrument, "use_instrument", 3}, {&fChannel10Option, "channel_10_option", 0},
    };
    for (const Setting& setting : settings) {
        *setting.variable = setting.value;
        AddMemberVariable('LONG', setting.variable, 4, setting.name, &setting.value);
    }
    fLastFolder.SetTo("");
    AddMemberVariable('PSTR', &fLastFolder, 0, "midipath", "");
    LoadMembers(ActiveSettings());
    // A context in the application's tree starts its file dialogs in the user's documents
    // until a folder was chosen; a stand-alone one (the drop cache's) has no folder to offer.
    if (parent != nullptr && ActiveSettings()->FindString("midipath") == nullptr)
        fLastFolder.SetTo(os::DocumentsFolder().c_str());
    fPath.SetTo("");
}

MidiImportContext::~MidiImportContext()
{
    // The settings and the last folder go back into this context's settings, which the base
    // destructor then writes into the parent.
    StoreMembers(ActiveSettings());
}

int32 MidiImportContext::LoadFile(const char* path, PString& error, PString& notes)
{
    error.SetTo("");
    notes.SetTo("");
    std::vector<uint8> bytes;
    const MidiFileRead read = ReadMidiFile(path, bytes);
    if (read == MidiFileRead::kTooLarge) {
        error.SetTo("The requested MIDI file is too large.\n");
        return kFailed;
    }
    if (read != MidiFileRead::kRead) {
        error.SetTo("The requested MIDI file could not be opened.\n");
        return kFailed;
    }
    if (const int32 status = LoadFromMemory(bytes.data(), bytes.size(), error, notes);
        status != kOK)
        return status;
    fPath.SetTo(path);
    return kOK;
}

int32 MidiImportContext::LoadFromMemory(const void* bytes, size_t size, PString& error,
                                        PString& notes)
{
    Reader reader;
    ReadSmf(bytes, size, reader);
    if (reader.tooManyRecords)
        reader.error += "The MIDI file has too many tracks.\n";
    if (reader.pastSongEnd)
        reader.notes += kMidiPastSongEndNote;
    notes.SetTo(reader.notes.String());
    if (reader.error.IsEmpty() && reader.records.IsEmpty())
        reader.error.SetTo("Invalid or empty MIDI file.");
    error.SetTo(reader.error.String());
    if (!reader.error.IsEmpty())
        return kFailed;

    // Records without notes at the front go; those behind a record with notes stay.
    while (!reader.records.IsEmpty() && reader.records.ItemAt(0)->notes.empty())
        reader.records.RemoveItemAt(0); // deletes it

    fPath.SetTo("");
    fTempo = reader.tempo;
    fDivision = reader.division;
    fFileEnd = reader.lastTime;
    fTracks = std::move(reader.records);
    fMarkers = std::move(reader.markers);
    fSignatures = std::move(reader.signatures);
    fLastNoteEnd = 0;
    fFirstStart = 0;
    fLastEnd = 0;
    fDetectedChords.MakeEmpty();
    fDetectedScales.MakeEmpty();
    return kOK;
}

// ---- classification ----

void MidiImportContext::ClassifyTrack(MIDITrackInfo& record, int32 division)
{
    const int32 d = division >= 1 ? division : 96;
    record.classFlags = 0;
    record.pitches = 0;
    record.lowestNote = 0;
    record.highestNote = 0;
    record.onsetDensity = 0.0f;
    record.averageLength = 0.0f;
    record.start = 0;
    record.end = 0;
    const std::vector<MidiNoteRecord>& notes = record.notes;
    if (notes.empty()) {
        record.import = 0;
        record.harmonic = 0;
        record.className.SetTo("Empty");
        return;
    }

    // Polyphonic once a second note reaches more than three quarters of a quarter note into
    // the note after it.
    const int64 overhangLimit = (d >> 2) + (d >> 1);
    int32 overhangs = 0;
    for (size_t i = 0; i + 1 < notes.size(); i++) {
        if (notes[i].start + notes[i].length - notes[i + 1].start > overhangLimit)
            overhangs++;
    }
    record.classFlags = overhangs > 1 ? kMidiTrackPolyphonic : kMidiTrackMonophonic;

    bool used[128] = {};
    bool anyLength = false;
    int64 lengthSum = 0;
    record.lowestNote = 127;
    record.highestNote = 0;
    for (const MidiNoteRecord& note : notes) {
        anyLength = anyLength || note.length > 0;
        lengthSum += note.length;
        if (!used[note.note])
            record.pitches++;
        used[note.note] = true;
        record.lowestNote = std::min<int32>(record.lowestNote, note.note);
        record.highestNote = std::max<int32>(record.highestNote, note.note);
    }
    if (!anyLength)
        record.classFlags |= kMidiTrackNoLengths;
    record.averageLength = float(double(lengthSum) / (double(notes.size()) * d));

    int64 onsets = 1;
    int64 lastOnset = notes.front().start;
    for (size_t i = 1; i < notes.size(); i++) {
        if (notes[i].start >= lastOnset + (d >> 3)) {
            onsets++;
            lastOnset = notes[i].start;
        }
    }
    // Notes are recorded as they end, so the first start and the last end are looked for over
    // all of them: a long note begun early can end after a later short one.
    int64 firstStart = notes.front().start;
    int64 lastEnd = 0;
    for (const MidiNoteRecord& note : notes) {
        firstStart = std::min(firstStart, note.start);
        lastEnd = std::max(lastEnd, note.start + note.length);
    }
    // A file whose only notes stand at tick 0 with no length has no span to count over.
    record.onsetDensity = lastEnd > 0 ? float(onsets) * float(d) / float(lastEnd) : 0.0f;

    record.import = 1;
    record.harmonic = 1;
    const int32 start = ToSongTicks(firstStart, d);
    record.start = start - start % 256;
    const int32 end = ToSongTicks(lastEnd, d) + 255;
    record.end = end - end % 256;

    if ((record.classFlags & kMidiTrackNoLengths) != 0 || record.channel == 9) {
        record.className.SetTo(record.channel == 9 ? "Percussion" : "Probably percussion");
        record.harmonic = 0;
    } else {
        record.className.SetTo((record.classFlags & kMidiTrackMonophonic) != 0 ? "Monophonic"
                                                                               : "Polyphonic");
    }
}

void MidiImportContext::ClassifyTracks()
{
    int64 lastNoteEnd = 0;
    for (MIDITrackInfo* record : fTracks) {
        ClassifyTrack(*record, fDivision);
        for (const MidiNoteRecord& note : record->notes)
            lastNoteEnd = std::max(lastNoteEnd, note.start + note.length);
    }
    fLastNoteEnd = int32(std::min<int64>(lastNoteEnd, kMaxMidiSongTick));
    ComputeRecordSpan();
}

void MidiImportContext::ComputeRecordSpan()
{
    // Over the records that take part: an empty record has no start of its own.
    bool first = true;
    fFirstStart = 0;
    fLastEnd = 0;
    for (const MIDITrackInfo* record : fTracks) {
        if (record->import == 0)
            continue;
        fFirstStart = first ? record->start : std::min(fFirstStart, record->start);
        fLastEnd = std::max(fLastEnd, record->end);
        first = false;
    }
    if (fLastEnd == 0)
        fFirstStart = 0;
}

void MidiImportContext::GetTimeSignature(int32& numerator, int32& denominator) const
{
    numerator = 4;
    denominator = 4;
    int64 longest = -1;
    for (size_t i = 0; i < fSignatures.size(); i++) {
        const int64 until = i + 1 < fSignatures.size() ? fSignatures[i + 1].time : fLastNoteEnd;
        const int64 span = until - fSignatures[i].time;
        if (i == 0 || span > longest) {
            longest = span;
            numerator = fSignatures[i].numerator;
            denominator = fSignatures[i].denominator;
        }
    }
}

// ---- controller lanes ----
//
// A file's controller messages become the points of one lane per controller (and one for
// pitch bend), and a song renders its lanes one after the other: of the messages at one song
// tick, those of an earlier lane come first. The file's order at one tick would be lost, and
// with it the bytes an export writes: a volume and a bend that the export puts on one of its
// ticks come back at one song tick, in the lanes' order. So the messages that the export
// writes at one tick are laid as runs: a run is a stretch of them, in the file's order, whose
// lanes come in the lanes' order; each run takes a song tick of its own among those the export
// writes at that tick (PlaceInSong), and the song renders them in the file's order. An export
// tick holds two or three song ticks; runs past them go on at the next export tick, in their
// order. Read back, the written file gives the same runs at the same ticks, so a second export
// writes the same bytes.

namespace {

struct LanePoint {
    CCEnvelope* lane = nullptr;
    int32 rank = 0; // the lane's place in the list
    float value = 0.0f;
    MidiSongPlace place;
};

// The value of a message as a point of its lane. A bend's value lies half a step above its
// 14-bit number, so that the renderer's truncation gives that number back exactly.
float LaneValueOf(const MidiControllerRecord& event)
{
    if (event.status == 0xE0)
        return (float(event.data2 * 128 + event.data1) + 0.5f) / 16384.0f;
    return float(event.data2) / 127.0f;
}

// Lays `points` (the file's order, their export ticks rising) out as the runs above.
void LayRuns(std::vector<LanePoint>& points)
{
    std::vector<LanePoint> laid;
    laid.reserve(points.size());
    std::vector<LanePoint> group;
    std::vector<LanePoint> carried; // runs an export tick had no room for
    for (size_t next = 0; next < points.size() || !carried.empty();) {
        const int64 exported =
            carried.empty() ? points[next].place.exported : carried.front().place.exported;
        group.swap(carried);
        carried.clear();
        for (; next < points.size() && points[next].place.exported == exported; next++)
            group.push_back(points[next]);
        int32 runs = 1;
        for (size_t i = 1; i < group.size(); i++)
            runs += group[i].rank < group[i - 1].rank ? 1 : 0;
        if (runs > 1) {
            const MidiSongPlace& first = group.front().place;
            const int32 room = first.last - first.first + 1;
            const int32 base =
                std::clamp(first.tick, first.first, first.last - std::min(runs, room) + 1);
            int32 run = 0;
            for (size_t i = 0; i < group.size(); i++) {
                if (i > 0 && group[i].rank < group[i - 1].rank)
                    run++;
                if (run < room) {
                    group[i].place.tick = base + run;
                    continue;
                }
                LanePoint moved = group[i];
                moved.place = PlaceAtExportTick(exported + 1, 0);
                carried.push_back(moved);
            }
            group.resize(group.size() - carried.size());
        }
        laid.insert(laid.end(), group.begin(), group.end());
        group.clear();
    }
    points.swap(laid);
}

} // namespace

void MidiImportContext::BuildControllerLanes(const MIDITrackInfo& record, int32 shift,
                                             CCEnvelopeList& lanes) const
{
    // The messages in the file's order; those of chunks merged into one record by time.
    std::vector<const MidiControllerRecord*> events;
    events.reserve(record.controllerEvents.size());
    for (const MidiControllerRecord& event : record.controllerEvents)
        events.push_back(&event);
    std::stable_sort(events.begin(), events.end(),
                     [](const MidiControllerRecord* a, const MidiControllerRecord* b) {
                         return a->time < b->time;
                     });

    // Their lanes, in the order of the controllers' first messages, and the points they make:
    // a controller value equal to its lane's last is no change and makes none.
    std::vector<CCEnvelope*> laneList;
    std::vector<float> lastValues;
    int32 rankOf[256];
    std::fill(std::begin(rankOf), std::end(rankOf), -1);
    for (int32 i = 0; i < lanes.CountLanes(); i++) {
        CCEnvelope* lane = lanes.LaneAt(i);
        if (rankOf[lane->controller] < 0)
            rankOf[lane->controller] = i; // the first lane of a controller, as FindLane
        laneList.push_back(lane);
        lastValues.push_back(lane->CountPoints() > 0 ? lane->points[lane->CountPoints() - 1].value
                                                     : -1.0f);
    }
    std::vector<LanePoint> points;
    points.reserve(events.size());
    for (const MidiControllerRecord* event : events) {
        // With trim_silence, what lies before the first start is left out, but for what the
        // file sends at its very start.
        const int32 eventShift = IsBeforeShift(event->time, fDivision, 1) ? 0 : shift;
        if (eventShift > 0 && IsBeforeShift(event->time, fDivision, eventShift))
            continue;
        const bool bend = event->status == 0xE0;
        const uint8 controller = bend ? kLanePitchBend : uint8(event->data1 & 0x7F);
        if (rankOf[controller] < 0) {
            CCEnvelope* lane = lanes.AddLane(controller);
            // The points as the file gave them, played: an imported lane is never one that
            // holds a constant value.
            lane->kind = kLaneSwitch;
            lane->flags = 0;
            lane->creationByte = kLaneFromFile;
            rankOf[controller] = int32(laneList.size());
            laneList.push_back(lane);
            lastValues.push_back(-1.0f);
        }
        const int32 rank = rankOf[controller];
        const float value = LaneValueOf(*event);
        if (!bend && lastValues[size_t(rank)] == value)
            continue;
        lastValues[size_t(rank)] = value;
        points.push_back(
            {laneList[size_t(rank)], rank, value, PlaceInSong(event->time, fDivision, eventShift)});
    }

    LayRuns(points);
    for (const LanePoint& point : points) {
        const int32 index = point.lane->SetPoint(point.place.tick, point.value);
        // A controller holds its value until its next message.
        point.lane->points[index].curveKind = kCurveHold;
    }
    for (CCEnvelope* lane : laneList)
        lane->InvalidateCache();
}
