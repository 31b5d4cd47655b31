// A loaded MIDI import context turned into a song: a part, a line and one "Major" chord
// segment spanning the notes and the file's length, the file's tempo and meter on the root,
// then a track per record that takes part. Melodic records get an imported phrase (absolute
// pitches, flags 0xC000), their controller lanes and, with the General MIDI instruments
// chosen, the record's program, which the track sends as it starts; channel-10 records a
// percussion track ("No Patch Change": no program) whose phrase starts within its first
// quarter note.
//
// Song ticks are 256 per quarter note: a file time is placed where an export writes it at
// the export tick nearest to it (PlaceInSong, MidiRecordReader.h), within what a song holds,
// so one round moves no time by more than half an export tick and a song made of a written
// file writes the same file again. The loader never keeps a division below 1, and the
// conversions guard against it besides.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "database/GeneralMidi.h"
#include "database/InstrumentDB.h"
#include "framework/Status.h"
#include "music/BasicChord.h"
#include "music/Scale.h"
#include "phrase/ControllerLane.h"
#include "phrase/PhraseInstance.h"
#include "phrase/PhraseNoteEvent.h"
#include "phrase/PhraseNoteList.h"
#include "song/MidiImportContext.h"
#include "song/MidiRecordReader.h"
#include "song/Song.h"
#include "song/SongFragment.h"
#include "song/Track.h"

namespace {

constexpr int32 kMinimumMelodicLength = 16; // a note whose note-off never came
constexpr int32 kPercussionChannel = 9;
constexpr int32 kChordRelativeMode = 3;
constexpr float kLowestFileTempo = 10.0f;
constexpr float kHighestFileTempo = 600.0f;

std::atomic<MidiImportReencoder> sReencoder{nullptr};

bool IsMeterDenominator(int32 denominator)
{
    return denominator == 1 || denominator == 2 || denominator == 4 || denominator == 8 ||
           denominator == 16;
}

// The text after the path's last "/", else after its last "\". Without either: the whole
// path, or `bare` when given; a bare drive ("C:") names nothing.
PString FileNameOf(const char* path, const char* bare)
{
    if (path == nullptr)
        return PString(bare != nullptr ? bare : "");
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr)
        slash = std::strrchr(path, '\\');
    if (slash != nullptr)
        return PString(slash + 1);
    if (std::strlen(path) == 2 && path[1] == ':')
        return PString("");
    return PString(bare != nullptr ? bare : path);
}

InstrumentDef* HostInstrument(InstrumentDB* database)
{
    if (database == nullptr)
        return nullptr;
    if (InstrumentDef* host = database->GetInstrumentInGroup(kHostInstrumentGroup, 0))
        return host;
    return database->FindInstrument(nullptr, nullptr);
}

InstrumentDef* PercussionInstrument(InstrumentDB* database)
{
    if (database == nullptr)
        return nullptr;
    if (InstrumentDef* found = database->FindInstrument(kGeneralMidiGroup, "No Patch Change"))
        return found;
    if (InstrumentDef* first = database->FindInstrument(kGeneralMidiGroup, nullptr))
        return first;
    return database->FindInstrument(nullptr, nullptr);
}

// Makes the record's track and adds it to the song; null when the song refused it.
Track* AddRecordTrack(Song& song, InstrumentDef* instrument, const MIDITrackInfo& record)
{
    InstrumentDB* database = GetInstrumentDB();
    const bool fallback = instrument == nullptr;
    if (fallback)
        instrument = HostInstrument(database);
    auto track = std::make_unique<Track>(song.TakeTrackId(), instrument, &song, false);
    if (fallback)
        track->SetName(Track::kUnnamedName);
    if (!song.AddTrack(track.get()))
        return nullptr;
    Track* added = track.release(); // the song owns it
    added->SetName(record.name.IsEmpty() ? Track::kUnnamedName : record.name.String());
    added->SetChannel(record.channel);
    return added;
}

// The record's notes as imported phrase events: absolute pitches, positions in song ticks,
// less `shift` (notes that come out before 0 are left out). `minimumLength` stands for a
// length of 0 when it is positive.
void AddRecordNotes(const MIDITrackInfo& record, int32 division, int32 shift, int32 minimumLength,
                    PhraseNoteList& notes)
{
    for (const MidiNoteRecord& note : record.notes) {
        if (shift > 0 && IsBeforeShift(note.start, division, shift))
            continue;
        const MidiNoteSpan span = SongSpanOfNote(note.start, note.length, division, shift);
        const int32 position = span.position;
        int32 length = span.length;
        if (note.length == 0 && minimumLength > 0)
            length = minimumLength;
        PhraseNoteEvent event;
        event.position = position;
        event.length = length;
        event.velocity = note.velocity;
        event.velocityFactor = 1.0f;
        event.flags = kNoteImported;
        event.timingOffset = 0;
        event.pitch = int16(note.note);
        event.enteredPitch = int16(note.note);
        event.noteIndex = int8(note.note);
        event.scaleSteps = 0;
        event.semitones = 0;
        event.octave = 0;
        notes.AddEvent(event);
    }
    notes.SortEvents();
}

// A new instance without a definition holding `notes` in its definition and rendered lists.
std::unique_ptr<PhraseInstance> MakeImportedInstance(const char* name, PhraseNoteList& notes)
{
    auto instance = std::make_unique<PhraseInstance>();
    instance->definition.name.SetTo(name);
    instance->definition.category.SetTo("");
    instance->definition.length = notes.length;
    instance->definition.notes = notes;
    instance->renderedNotes = notes;
    instance->ResolveAccentFactors(); // each note sounds as loud as the file had it
    instance->workingNotes = notes;
    instance->SetRootLength(notes.length);
    instance->renderedLength = notes.length;
    return instance;
}

void PlaceInstance(Track& track, std::unique_ptr<PhraseInstance> instance, int32 position)
{
    bool taken = false;
    track.PrepareInstance(instance.get(), position, &taken);
    if (taken)
        instance.release(); // the track owns it
}

} // namespace

void SetMidiImportReencoder(MidiImportReencoder reencoder)
{
    sReencoder.store(reencoder);
}

Song* MidiImportContext::ConvertToSong(int32 variant)
{
    ClassifyTracks();

    int32 numerator = 4;
    int32 denominator = 4;
    GetTimeSignature(numerator, denominator);
    if (fSignatures.size() <= 1 && numerator >= 1 && numerator <= 16 &&
        IsMeterDenominator(denominator) && fFirstStart > 0) {
        const int32 bar = numerator * 1024 / denominator;
        fFirstStart -= fFirstStart % bar;
    }
    if (variant == 1)
        RunScaleAndChordDetection();

    // The phrase length of every melodic record. The end of the longest record, not of the
    // first one: a phrase shorter than its notes would cut the notes past it off; and no
    // shorter than the file, so that what it sends after its last note (a pedal let go, a
    // bend) stays in the song, and a song written and read back is as long as it was.
    int32 phraseLength = std::max(fLastEnd, SongLengthOfFile(fFileEnd, fDivision));
    if (const MIDITrackInfo* first = fTracks.ItemAt(0);
        first != nullptr && first->end > phraseLength)
        phraseLength = first->end;
    if (phraseLength < 0)
        phraseLength = 0;

    auto song = std::make_unique<Song>();
    const PString fileName = FileNameOf(fPath.String(), nullptr);
    song->name = fileName;
    song->composer.SetTo("");
    SongFragment* root = song->Root();
    root->name = fileName;

    auto part = std::make_unique<SongFragment>();
    auto line = std::make_unique<SongFragment>();
    auto segment = std::make_unique<SongFragment>();
    segment->chord.ResetToMajor();
    segment->length = phraseLength;
    SongFragment* partPointer = part.get();
    SongFragment* linePointer = line.get();
    root->AddChild(part.release());           // takes ownership
    partPointer->AddChild(line.release());    // takes ownership
    linePointer->AddChild(segment.release()); // takes ownership

    root->tempo = fTempo >= kLowestFileTempo && fTempo <= kHighestFileTempo ? fTempo : 120.0f;
    if (numerator <= 0)
        numerator = 4;
    if (!IsMeterDenominator(denominator))
        denominator = 4;
    if (numerator > 16) {
        numerator = 4;
        denominator = 4;
    }
    root->signature = int16(numerator | (denominator << 8));
    if (const Scale* detected = fDetectedScales.ItemAt(0); detected != nullptr)
        root->scale = *detected;
    else
        root->scale.SetToMajor();
    root->scale.FindFittingChord(root->chord);

    song->StructureChanged();
    song->InvalidateAllTracks();
    song->UpdateStructure();

    if (variant == 1) {
        for (const BasicChord* chord : fDetectedChords) {
            if (chord == nullptr)
                continue;
            auto chordSegment = std::make_unique<SongFragment>();
            chordSegment->chord = *chord;
            chordSegment->length = chord->fLength;
            chordSegment->kind = kFragmentChordSegment;
            if (song->InsertFragment(chord->fStart, chordSegment.get()))
                chordSegment.release(); // the song took it
        }
    }

    InstrumentDB* database = GetInstrumentDB();
    const bool hostInstruments = fUseInstrument == 0 || fUseInstrument == 1;
    const int32 shift = fTrimSilence != 0 ? fFirstStart : 0;
    const PString instanceName = FileNameOf(fPath.String(), "midi");

    for (MIDITrackInfo* record : fTracks) {
        if (record != nullptr)
            record->songTrack = nullptr; // a track of an earlier conversion may be gone
    }
    for (MIDITrackInfo* record : fTracks) {
        if (record == nullptr || record->import == 0 || record->channel == kPercussionChannel)
            continue;
        InstrumentDef* instrument =
            hostInstruments ? HostInstrument(database) : FindGMInstrument(record->program);
        Track* track = AddRecordTrack(*song, instrument, *record);
        if (track == nullptr)
            continue;
        record->songTrack = track;
        // The instrument was chosen from the record's program: the track sends that program
        // as it starts, so the song plays, and writes, the instrument the file chose. With the
        // host's instruments chosen the program plays no part.
        if (!hostInstruments && record->program >= 0 && record->program < 128)
            track->program = record->program + 1;

        PhraseNoteList notes;
        notes.Clear(phraseLength);
        AddRecordNotes(*record, fDivision, shift, kMinimumMelodicLength, notes);
        std::unique_ptr<PhraseInstance> instance =
            MakeImportedInstance(instanceName.String(), notes);
        if (!record->controllerEvents.empty()) {
            instance->definition.lanes = std::make_unique<CCEnvelopeList>();
            BuildControllerLanes(*record, shift, *instance->definition.lanes);
        }
        PlaceInstance(*track, std::move(instance), 0);
    }

    for (MIDITrackInfo* record : fTracks) {
        if (record == nullptr || record->import == 0 || record->channel != kPercussionChannel)
            continue;
        InstrumentDef* instrument =
            hostInstruments ? HostInstrument(database) : PercussionInstrument(database);
        Track* track = AddRecordTrack(*song, instrument, *record);
        if (track == nullptr)
            continue;
        track->kind = kTrackPercussion;
        if (database != nullptr &&
            database->GetInstrumentInGroup(kGeneralMidiGroup, 0) != nullptr) {
            const drummap defaultMap;
            track->ApplyDrumMap(&defaultMap);
            track->drumMap.BuildIndex();
        }

        PhraseNoteList notes;
        notes.Clear(phraseLength);
        AddRecordNotes(*record, fDivision, shift, 0, notes);
        const int32 start = notes.AlignToBeat();
        PlaceInstance(*track, MakeImportedInstance("perc", notes), start);
    }

    if (variant == 1) {
        const MidiImportReencoder registered = sReencoder.load();
        for (MIDITrackInfo* record : fTracks) {
            Track* track = record != nullptr ? record->songTrack : nullptr;
            if (track == nullptr)
                continue;
            for (PhraseInstance* instance : track->instances) {
                if (instance == nullptr)
                    continue;
                if (registered != nullptr)
                    registered(*track, kChordRelativeMode, *instance);
                else
                    track->MakeNotesChordRelative(kChordRelativeMode, instance);
            }
        }
    }
    return song.release();
}
