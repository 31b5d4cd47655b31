// The left hand of the "Piano Chord Pattern Generator": bass notes that follow the chord
// notes, follow every Nth rhythm note, or lay one of eighteen one-bar figures on every bar.
//
// The figures are written for a bar of 1024 ticks and are not scaled; in shorter bars a
// note's length is cut to the usable part of the bar, and a note left with no length at all
// (the walking figure's later steps in a short bar) is not written.

#include "generators/accompaniment/AccompanimentGenerators.h"

#include <algorithm>

#include "generators/accompaniment/AccompanimentPrivate.h"

using namespace accompaniment;

namespace {

enum PitchKind : uint8 { kBass, kRoot, kThird, kFifth, kBassFifth };

// A figure note: offset and length in ticks (a length below 0 is relative to the usable
// length U: kUsable is U itself, kUsableLess256 is U - 256, kUsableLess128 is U - 128), pitch
// kind, octave relative to O (0 or -1), and whether it plays at three quarters velocity.
constexpr int32 kUsable = -1;
constexpr int32 kUsableLess256 = -2;
constexpr int32 kUsableLess128 = -3;

struct FigureNote {
    int32 offset;
    int32 length;
    PitchKind kind;
    int8 octave;
    bool softer;
};

struct Figure {
    int32 count;
    FigureNote notes[9];
};

// clang-format off
const Figure kFigures[18] = { // -10 .. -27; -13 and -19 are computed
    {1, {{0, kUsable, kBass, 0, false}}},
    {2, {{0, kUsable, kBass, 0, false}, {0, kUsable, kBass, -1, false}}},
    {5, {{0, 640, kBass, 0, false}, {0, 640, kBass, -1, false}, {680, 204, kBass, 0, false},
         {680, 204, kBass, -1, false}, {936, 87, kBass, 0, false}}},
    {0, {}},
    {3, {{0, kUsableLess256, kBass, -1, false}, {128, kUsableLess256, kBassFifth, -1, false},
         {256, kUsableLess256, kBass, 0, false}}},
    {3, {{0, kUsable, kBass, -1, false}, {512, 512, kBass, 0, false},
         {768, 256, kBassFifth, -1, false}}},
    {5, {{0, kUsable, kBass, -1, false}, {128, 256, kBass, 0, false}, {384, 256, kBass, 0, false},
         {640, 256, kBass, 0, false}, {896, 128, kBass, 0, false}}},
    {4, {{0, kUsable, kBass, 0, false}, {128, kUsableLess128, kBassFifth, -1, false},
         {256, 256, kBass, -1, false}, {512, 512, kBass, -1, false}}},
    {4, {{0, kUsable, kBass, -1, false}, {128, 256, kBass, 0, false}, {384, 384, kBass, 0, false},
         {768, 256, kBassFifth, -1, false}}},
    {0, {}},
    {4, {{0, kUsable, kBass, -1, false}, {128, 256, kBass, 0, false}, {512, 256, kBass, 0, false},
         {768, 256, kBass, 0, false}}},
    {5, {{0, 128, kBass, -1, false}, {128, kUsableLess128, kBass, -1, false},
         {0, 64, kBass, 0, false}, {256, 128, kBass, 0, false}, {512, 512, kBass, 0, false}}},
    {3, {{0, kUsable, kBass, -1, false}, {128, 768, kBass, 0, false},
         {896, 128, kBass, 0, false}}},
    {5, {{0, 640, kRoot, -1, false}, {768, 256, kRoot, -1, false}, {256, 128, kFifth, -1, false},
         {512, 512, kFifth, -1, false}, {384, 640, kRoot, 0, false}}},
    {7, {{0, 128, kRoot, -1, false}, {128, 256, kRoot, -1, false}, {512, 256, kRoot, -1, false},
         {256, 256, kFifth, -1, false}, {640, 256, kFifth, -1, false}, {384, 256, kRoot, 0, false},
         {768, 256, kRoot, 0, false}}},
    {6, {{0, 384, kRoot, -1, false}, {512, 256, kRoot, -1, false}, {128, 384, kFifth, -1, false},
         {640, 256, kFifth, -1, false}, {256, 384, kRoot, 0, false}, {768, 256, kRoot, 0, false}}},
    {8, {{0, 384, kRoot, -1, false}, {512, 384, kRoot, -1, false}, {256, 256, kFifth, -1, false},
         {512, 384, kFifth, -1, false}, {0, 128, kRoot, 0, false}, {256, 128, kRoot, 0, true},
         {512, 128, kRoot, 0, false}, {768, 128, kRoot, 0, true}}},
    {9, {{0, 64, kRoot, -1, false}, {128, 192, kRoot, -1, false}, {512, 384, kRoot, -1, false},
         {0, 64, kFifth, -1, false}, {128, 192, kFifth, -1, false}, {512, 384, kFifth, -1, false},
         {0, 128, kRoot, 0, false}, {512, 64, kRoot, 0, false}, {640, 192, kRoot, 0, true}}},
};
// clang-format on

void SetKind(PhraseNoteEvent& note, PitchKind kind)
{
    note.scaleSteps = 0;
    note.semitones = 0;
    switch (kind) {
    case kBass:
        note.flags = 0x880;
        note.noteIndex = 0;
        break;
    case kBassFifth:
        note.flags = 0x880;
        note.noteIndex = 0;
        note.semitones = 7;
        break;
    default:
        note.flags = 0x801;
        note.noteIndex = int8(kind == kRoot ? 0 : (kind == kThird ? 1 : 2));
        break;
    }
}

// A fresh figure note; nothing when its length leaves it silent.
void AddFigureNote(PhraseNoteList& list, int64 at, int64 length, PitchKind kind, int32 octave,
                   uint8 velocity)
{
    if (length <= 0)
        return;
    PhraseNoteEvent note;
    note.position = ClampTick(at);
    note.length = ClampTick(length);
    SetKind(note, kind);
    note.octave = SaturateInt8(octave);
    note.velocity = velocity;
    list.events.Add(std::move(note));
}

} // namespace

void GeneratePianoPatternBass(PhraseNoteList& generated, const PhraseNoteList& rhythm, int32 length,
                              int32 signature, int32 bass, int32 octave, uint8 velocity)
{
    if (bass >= -4 && bass <= -1) {
        const int32 count = generated.events.Count();
        for (int32 i = 0; i < count; i++) {
            const PhraseNoteEvent& source = generated.events[i];
            if ((source.flags & 1) == 0 || source.noteIndex != -1 - bass)
                continue;
            PhraseNoteEvent note(source);
            note.flags = 0x880;
            note.noteIndex = 0;
            note.octave = SaturateInt8(octave);
            note.velocity = velocity;
            generated.events.Add(std::move(note));
        }
        return;
    }
    if (bass > 0) {
        for (int32 i = 0; i < rhythm.events.Count(); i++) {
            if (i % bass != 0)
                continue;
            PhraseNoteEvent note(rhythm.events[i]);
            note.flags = 0x880;
            note.noteIndex = 0;
            note.scaleSteps = 0;
            note.semitones = 0;
            note.octave = SaturateInt8(octave);
            note.velocity = velocity;
            generated.events.Add(std::move(note));
        }
        return;
    }
    if (bass < -27 || bass > -10)
        return;
    const int64 bar = BarTicks(signature);
    const uint8 softer = uint8((3 * int32(velocity)) / 4);
    for (int64 p = 0; p < length; p += bar) {
        const int64 usable = std::min(bar, int64(length) - p);
        if (bass == -13) {
            for (int64 q = 0, k = 0; usable - q >= 256; q += 256, k++)
                AddFigureNote(generated, p + q, 256, kBass, octave - int32(k % 2), velocity);
            continue;
        }
        if (bass == -19) {
            for (int64 r = usable, q = p; r >= 256; r -= 1024, q += 1024) {
                AddFigureNote(generated, q, std::min<int64>(256, r), kRoot, octave - 1, velocity);
                AddFigureNote(generated, q + 256, std::min<int64>(256, r - 256), kFifth, octave - 1,
                              velocity);
                AddFigureNote(generated, q + 512, std::min<int64>(256, r - 512), kThird, octave - 1,
                              velocity);
                AddFigureNote(generated, q + 768, std::min<int64>(256, r - 768), kFifth, octave - 1,
                              velocity);
            }
            continue;
        }
        const Figure& figure = kFigures[-10 - bass];
        for (int32 i = 0; i < figure.count; i++) {
            const FigureNote& f = figure.notes[i];
            int64 nominal = f.length;
            if (f.length == kUsable)
                nominal = usable;
            else if (f.length == kUsableLess256)
                nominal = usable - 256;
            else if (f.length == kUsableLess128)
                nominal = usable - 128;
            AddFigureNote(generated, p + f.offset, std::min(nominal, usable), f.kind,
                          octave + f.octave, f.softer ? softer : velocity);
        }
    }
}
