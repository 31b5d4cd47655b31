// Feeds arbitrary bytes to the MIDI import context. A refused file must leave the records of
// the file loaded before it exactly as they were; an accepted one is classified, its meter
// chosen, its scale and chords detected (against a small chord vocabulary) and its controller
// lanes built, and every record must come out consistent: notes within 0..127, classes from
// the five names. The song made of it is exported, imported and exported again, and the two
// saves must agree (MidiFuzzSupport.h).

#include <cstdlib>
#include <cstring>

#include "framework/Status.h"
#include "fuzz/MidiFuzzSupport.h"
#include "phrase/ControllerLane.h"
#include "song/MidiImportContext.h"
#include "song/Song.h"
#include "tests/music/FakeChordVocabulary.h"

namespace {

// A small good file: one track, a named note.
const uint8 kGoodFile[] = {'M', 'T', 'h',  'd', 0,   0,    0,    6,  0,  0, 0,    1,    0,
                           96,  'M', 'T',  'r', 'k', 0,    0,    0,  17, 0, 0xFF, 0x03, 1,
                           'K', 0,   0x90, 60,  100, 0x60, 0x80, 60, 0,  0, 0xFF, 0x2F, 0};

bool IsClassName(const PString& name)
{
    for (const char* known :
         {"Empty", "Percussion", "Probably percussion", "Monophonic", "Polyphonic"}) {
        if (name == known)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Chords to detect: without a vocabulary no section is ever found, and the detection's
    // joining of sections would never run.
    static const musictest::FakeChordVocabulary vocabulary({
        {"Major", ",M,Maj", {0, 4, 7}},
        {"Minor", "m,min", {0, 3, 7}},
        {"5th", "5", {0, 7}},
        {"Diminished", "dim", {0, 3, 6}},
        {"Augmented", "aug", {0, 4, 8}},
        {"Sus 4", "sus4", {0, 5, 7}},
        {"Dominant 7th", "7", {0, 4, 7, 10}},
        {"Minor 7th", "m7", {0, 3, 7, 10}},
        {"Major 7th", "maj7", {0, 4, 7, 11}},
        {"Dominant 9th", "9", {0, 4, 7, 10, 14}},
    });
    if (size > 1 << 16)
        return 0;
    MidiImportContext context;
    PString error;
    PString notes;
    if (context.LoadFromMemory(kGoodFile, sizeof(kGoodFile), error, notes) != kOK)
        std::abort();

    if (context.LoadFromMemory(data, size, error, notes) != kOK) {
        if (error.IsEmpty() || context.CountTracks() != 1 || !(context.TrackAt(0)->name == "K") ||
            context.TrackAt(0)->notes.size() != 1 || context.TrackAt(0)->notes[0].length != 96 ||
            context.Division() != 96)
            std::abort();
        return 0;
    }
    if (!error.IsEmpty() || context.Division() < 1) // records without notes may leave none
        std::abort();

    context.ClassifyTracks();
    int32 numerator = 0;
    int32 denominator = 0;
    context.GetTimeSignature(numerator, denominator);
    context.RunScaleAndChordDetection();
    context.SetTrimSilence(1);
    context.RunScaleAndChordDetection();
    for (int32 i = 0; i < context.CountTracks(); i++) {
        const MIDITrackInfo* record = context.TrackAt(i);
        if (!IsClassName(record->className) || record->channel < 0 || record->channel > 15 ||
            record->name.Length() > MIDITrackInfo::kMaxNameLength || record->end < record->start)
            std::abort();
        for (const MidiNoteRecord& note : record->notes) {
            if (note.note > 127 || note.length < 0)
                std::abort();
        }
        CCEnvelopeList lanes;
        context.BuildControllerLanes(*record, context.FirstStart(), lanes);
        for (int32 lane = 0; lane < lanes.CountLanes(); lane++) {
            if ((lanes.LaneAt(lane)->flags & kLaneConstant) != 0)
                std::abort();
        }
    }

    context.SetTrimSilence(0);
    std::unique_ptr<Song> song(context.ConvertToSong(0));
    if (song == nullptr)
        std::abort();
    midifuzz::CheckExportRoundTrip(*song, [](const std::vector<uint8>& file) -> Song* {
        MidiImportContext again;
        PString error;
        PString notes;
        if (again.LoadFromMemory(file.data(), file.size(), error, notes) != kOK)
            return nullptr;
        return again.ConvertToSong(0);
    });
    return 0;
}
