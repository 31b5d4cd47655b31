// Scale and chord detection of an imported MIDI file. The chords come from the file's
// markers when every marker names a chord (a file exported with chord markers comes back
// with its own chords), otherwise from the notes of the harmonic records; the scale comes
// from the notes' duration-weighted pitch classes, preferring a scale whose own chord lies
// inside the first chord. The detectors themselves belong to the music model; this file
// prepares their input and orders their output.
//
// A marker counts as a chord when the note parser takes it (a note name with an octave that
// lies in 0..127, or a letter with symbols after it) or when it is a root and a quality of
// the chord vocabulary: chords such as "A9", "G11" and "C13", which the export writes as
// markers, read as octaves beyond 127 and would otherwise send the detection to the notes.
#include <algorithm>
#include <cstring>
#include <memory>

#include "framework/TArray.h"
#include "music/ChordDetection.h"
#include "music/MusicLookup.h"
#include "music/NoteNames.h"
#include "music/ScaleMatching.h"
#include "music/Signature.h"
#include "song/MidiImportContext.h"

namespace {

constexpr uint8 kImportScaleKinds = ScaleKindMajorMinor | ScaleKindHarmonic | ScaleKindMelodic;
// Chords are detected bar by bar up to here (16384 quarter notes, two hours at 120): silent
// bars cost the detection nothing, but a note held until a far-off time would otherwise make
// it walk millions of bars that each hold it.
constexpr int32 kMaxDetectionTick = 16384 * 256;

bool IsNoteLetter(char c)
{
    return (c >= 'A' && c <= 'H') || (c >= 'a' && c <= 'h');
}

// The length of a root at `text` (a letter and an optional '#' or 'b'), 0 when none.
size_t RootLength(const char* text)
{
    if (!IsNoteLetter(text[0]))
        return 0;
    return text[1] == '#' || text[1] == 'b' ? 2 : 1;
}

bool IsVocabularyQuality(const std::string& quality)
{
    const int32 count = CountDatabaseChords();
    for (int32 i = 0; i < count; i++) {
        const BasicChord* chord = DatabaseChordAt(i);
        if (chord == nullptr)
            break;
        if (chord->MatchesShortName(quality.c_str()))
            return true;
    }
    return false;
}

// Song ticks of a file time, rounded to the nearest sixteenth (halves upward).
int32 MarkerPosition(int64 time, int32 division)
{
    const double ticks = 32.0 + double(time) * 256.0 / double(division);
    const double clamped = std::clamp(ticks, 0.0, double(0x3FFFFFFF));
    const int32 position = int32(clamped);
    return position - position % 64;
}

Signature ImportSignature(int32 numerator, int32 denominator)
{
    if (numerator <= 0 || numerator > 127)
        numerator = 4;
    if (denominator != 1 && denominator != 2 && denominator != 8 && denominator != 16)
        denominator = 4;
    return Signature(int8(numerator), int8(denominator));
}

} // namespace

bool MidiImportContext::IsChordMarker(const char* text)
{
    if (text == nullptr)
        return false;
    if (ParseNoteName(text))
        return true;
    const size_t root = RootLength(text);
    if (root == 0)
        return false;
    // The quality runs to a slash bass, which must be a root of its own.
    const char* slash = std::strchr(text + root, '/');
    const std::string quality =
        slash != nullptr ? std::string(text + root, slash) : std::string(text + root);
    if (slash != nullptr) {
        const size_t bass = RootLength(slash + 1);
        if (bass == 0 || slash[1 + bass] != 0)
            return false;
    }
    return IsVocabularyQuality(quality);
}

int32 MidiImportContext::DetectionTotalLength() const
{
    if (fDivision < 1)
        return 256;
    const int64 quarters = (int64(fLastNoteEnd) + fDivision - 1) / fDivision;
    return int32(std::min<int64>(quarters * 256, 0x3FFFFFFF));
}

void MidiImportContext::CollectDetectionNotes(TArray<noteinfo>& notes, int64 weights[12]) const
{
    const int32 division = fDivision >= 1 ? fDivision : 96;
    for (const MIDITrackInfo* record : fTracks) {
        if (record->import == 0 || record->harmonic == 0)
            continue;
        for (const MidiNoteRecord& note : record->notes) {
            int64 start = note.start * 256 / division;
            int64 end = (note.start + note.length) * 256 / division;
            if (fTrimSilence != 0) {
                start -= fFirstStart;
                end -= fFirstStart;
                if (start < 0)
                    continue;
            }
            // A note played a little early belongs to the quarter note it leads into.
            if (start % 256 > 232)
                start = start - start % 256 + 256;
            noteinfo info;
            info.start = int32(std::min<int64>(start, 0x3FFFFFFF));
            info.last = int32(std::clamp<int64>(end - 1, -1, 0x3FFFFFFF));
            info.pitch = note.note;
            notes.Add(info);
            // A note moved past its own end sounds for no time, never for less.
            weights[note.note % 12] += std::max<int64>(int64(info.last) - info.start, 0);
        }
    }
}

void MidiImportContext::RunScaleAndChordDetection()
{
    fDetectedChords.MakeEmpty();
    const int32 totalLength = DetectionTotalLength();
    const int32 division = fDivision >= 1 ? fDivision : 96;

    ComputeRecordSpan();

    TArray<noteinfo> notes;
    int64 weights[12] = {};
    CollectDetectionNotes(notes, weights);

    // Chords from the markers, when every one of them names a chord.
    bool fromMarkers = false;
    if (!fMarkers.empty()) {
        fromMarkers = true;
        for (size_t i = 0; i < fMarkers.size(); i++) {
            if (!IsChordMarker(fMarkers[i].text.String())) {
                fromMarkers = false;
                break;
            }
            auto chord = std::make_unique<BasicChord>();
            chord->InitFromName(fMarkers[i].text.String());
            chord->fStart = MarkerPosition(fMarkers[i].value, division);
            const int32 next = i + 1 < fMarkers.size()
                                   ? MarkerPosition(fMarkers[i + 1].value, division)
                                   : totalLength;
            chord->fLength = next - chord->fStart;
            fDetectedChords.AddItem(chord.release()); // takes ownership
        }
    }

    if (!fromMarkers) {
        fDetectedChords.MakeEmpty();
        if (fSignatures.size() <= 1) {
            int32 numerator = 4;
            int32 denominator = 4;
            GetTimeSignature(numerator, denominator);
            const int32 to = totalLength > kMaxDetectionTick ? kMaxDetectionTick : -1;
            BasicChord::DetectChords(notes, 0, to, fDetectedChords,
                                     ImportSignature(numerator, denominator), kDetectImportOptions,
                                     weights);
        } else {
            for (size_t i = 0; i < fSignatures.size(); i++) {
                const int32 from = fSignatures[i].position;
                int32 to = i + 1 < fSignatures.size() ? fSignatures[i + 1].position : totalLength;
                if (from >= kMaxDetectionTick)
                    break;
                to = std::min(to, kMaxDetectionTick);
                BasicChord::DetectChords(
                    notes, from, to, fDetectedChords,
                    ImportSignature(fSignatures[i].numerator, fSignatures[i].denominator),
                    kDetectImportOptions, weights);
            }
        }
    }

    int32 rootCounts[12] = {};
    for (const BasicChord* chord : fDetectedChords) {
        if (!chord->fName.IsEmpty())
            rootCounts[((chord->fRoot % 12) + 12) % 12]++;
    }
    FindScalesForNotes(weights, fDetectedScales, kImportScaleKinds, rootCounts);

    // Prefer the first scale whose own chord lies inside the piece's first chord.
    if (fDetectedChords.IsEmpty() || fDetectedScales.Count() < 2)
        return;
    const BasicChord* firstChord = fDetectedChords.ItemAt(0);
    for (int32 k = 1; k < fDetectedScales.Count(); k++) {
        Scale* scale = fDetectedScales.ItemAt(k);
        BasicChord fitting;
        scale->FindFittingChord(fitting);
        if (firstChord->Includes(&fitting, scale)) {
            fDetectedScales.DetachItemAt(k);
            fDetectedScales.AddItemFirst(scale);
            break;
        }
    }
}
