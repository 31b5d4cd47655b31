// One phrase instance of the piano roll: its notes in the chosen shape with their colours
// and labels, the bar of a rest phrase, or the amplitude envelope of an audio phrase.
//
// Notes come in two passes. The first draws every note of lane 0 (the notes alone on their
// pitch and the top lane of each overlap group) with labels; the second draws the lower
// lanes over them, lane by lane, without labels, so an overlapped note always shows its
// band. The outlines are mixed towards the fill on short rows, where a full outline would
// leave no fill to see.
//
// The envelope walks the root's peak values in 16.16 fixed point, one pixel column at a
// time; an instance that starts before the shown range begins at the sample of the first
// shown tick, converted into the same fixed point.
#include "editor/phrase/PhraseEditorElement2.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "editor/phrase/NoteShapes.h"
#include "editor/phrase/PhraseEditorPreferences.h"
#include "editor/phrase/PhraseEditorPrivate.h"
#include "music/NoteNames.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseInstance.h"
#include "song/Song.h"
#include "song/SongFragment.h"
#include "song/SongHost.h"
#include "song/Track.h"
#include "ui/core/UIColor.h"

using namespace phrase_editor;

namespace {

constexpr int32 kMaxLinkDepth = 64;
constexpr uint32 kSelectedEnvelope = 0xFFA3D8FF;
constexpr uint32 kRestNoteFlags = 0x4010;
constexpr int32 kRestNotePitch = 60;
// Pixels a note may reach beyond its ticks (its right edge, rounding): notes farther than
// this outside the clip cannot show and are not drawn.
constexpr double kNoteSlackPixels = 4;

PhraseInstance* RootOf(PhraseInstance* instance)
{
    PhraseInstance* root = instance;
    for (int32 i = 0; i < kMaxLinkDepth && root->linked != nullptr && root->linked != instance; i++)
        root = root->linked;
    return root;
}

// The first pass's outline for a row height: mixed towards the fill on rows of 3 to 6
// pixels; a plain black outline becomes the darkened fill on rows of 2 or less and 7 or more.
uint32 FirstPassOutline(uint32 fill, uint32 outline, double h)
{
    if (outline == 0)
        return 0;
    const uint32 alpha = outline >> 24;
    if (h == 3)
        return MixChannels(fill, 96, outline, 160, alpha);
    if (h == 4 || h == 5 || h == 6) {
        const int32 a = h == 4 ? 64 : (h == 5 ? 32 : 16);
        return MixChannels(fill, a, outline, 256 - a, alpha);
    }
    if ((h <= 2 || h >= 7) && outline == 0xFF000000)
        return ScaleChannels(fill, 187, 0xFF);
    return outline;
}

uint32 SecondPassOutline(uint32 fill, uint32 outline, double h)
{
    if (outline == 0)
        outline = ScaleChannels(fill, 160, fill >> 24); // 5/8 of the fill
    const uint32 alpha = outline >> 24;
    if (h == 3)
        return MixChannels(fill, 229, outline, 27, alpha);
    if (h == 4)
        return MixChannels(fill, 204, outline, 52, alpha);
    if (h == 5)
        return MixChannels(fill, 153, outline, 103, alpha);
    if (h == 6)
        return MixChannels(fill, 102, outline, 154, alpha);
    return outline;
}

float PeakAt(const uint32* peaks, int32 index)
{
    float value;
    std::memcpy(&value, &peaks[index], sizeof value);
    return std::isfinite(value) ? std::fabs(value) : 0.0f;
}

} // namespace

bool PhraseEditorElement2::NoteTakesPart(const PhraseInstance& instance,
                                         const PhraseNoteEvent& note) const
{
    if (note.IsFree() || note.pitch < -12)
        return false;
    const int64 start = int64(instance.position) + note.position;
    return start < fEndTick && fStartTick < start + note.length;
}

void PhraseEditorElement2::DrawPhraseInstance(PBitmap* target, PhraseInstance* instance)
{
    if (target == nullptr || instance == nullptr)
        return;
    // 1. Its length.
    int32 length;
    if (instance->linked != nullptr) {
        length = instance->GetRootLength();
    } else {
        if (instance->cachedLength == 0)
            instance->cachedLength = instance->definition.length;
        length = instance->cachedLength;
    }
    if (length <= 0)
        return;
    // 2. An audio phrase's copies are audio phrases too.
    if (instance->linked != nullptr &&
        (RootOf(instance)->definition.flags & kDefAudioClip) != 0)
        instance->definition.flags |= kDefAudioClip;
    // 3.
    Track* track = dynamic_cast<Track*>(instance->track);
    if (track != nullptr) {
        const PRect block = GetPhraseRect(instance);
        const PRect& clip = target->clip;
        if (block.left > clip.right || block.right < clip.left ||
            block.top - float(fHandleSize) > clip.bottom || clip.top > block.bottom + 6)
            return;
    }
    // 4.
    if ((instance->definition.flags & kDefAudioClip) != 0) {
        DrawEnvelope(target, instance);
        return;
    }
    // 5 - 8.
    DrawNotes(target, instance);
}

void PhraseEditorElement2::DrawNotes(PBitmap* target, PhraseInstance* instance)
{
    const uint32 base = GetPhraseBlockColor(instance);
    const PRect& frame = Frame();
    const double h = fRowHeight;
    const int32 shape = GetNoteShape();
    const TArray<PhraseNoteEvent>& events = EditedNotes(*instance).events;

    // The ticks the clip shows, with some slack for the pixels a note reaches beyond them.
    const double x0 = NoteAreaOrigin();
    const double ticksPerPixel = 256.0 / double(fZoom);
    const int64 clipFirst = int64(fStartTick) +
                            int64(std::floor((target->clip.left - x0 - kNoteSlackPixels) * ticksPerPixel));
    const int64 clipLast = int64(fStartTick) +
                           int64(std::ceil((target->clip.right - x0 + kNoteSlackPixels) * ticksPerPixel));
    const auto visible = [&](const PhraseNoteEvent& note) {
        const int64 start = int64(instance->position) + note.position;
        return start <= clipLast && start + std::max(note.length, 0) >= clipFirst;
    };
    const auto placed = [&](const PhraseNoteEvent& note, PRect& rect) {
        rect = GetNoteRect(*instance, note);
        if (rect.bottom < frame.top || rect.top > frame.bottom || rect.right < frame.left ||
            rect.left >= frame.right)
            return false;
        const uint16 word = SubLaneWordOf(note);
        const int32 lanes = SubLaneCount(word);
        if (fSubLaneLayout == 1 && lanes >= 1 && SubLaneIndex(word) < lanes - 1)
            rect.bottom += 1;
        return true;
    };

    // First pass: lane 0.
    int32 highestLane = 0;
    for (const PhraseNoteEvent& note : events) {
        if (!NoteTakesPart(*instance, note))
            continue;
        const int32 lane = SubLaneIndex(SubLaneWordOf(note));
        if (lane != 0) {
            highestLane = std::max(highestLane, lane);
            continue;
        }
        PRect rect;
        if (!visible(note) || !placed(note, rect))
            continue;
        rect.right -= 2;
        if (rect.right <= rect.left)
            rect.right = rect.left + 1;
        uint32 outline = 0;
        const uint32 fill = GetNoteColor(base, *instance, note, &outline);
        outline = FirstPassOutline(fill, outline, h);
        const uint32 mix = outline != 0 ? MixChannels(fill, 128, outline, 128, fill >> 24) : fill;
        float labelRight = rect.right;
        if (h <= 1) {
            FillOpaque(target, rect.left, rect.top, rect.right, rect.top + 1, mix);
        } else if (h == 2) {
            FillOpaque(target, rect.left, rect.top, rect.right, rect.bottom, mix);
        } else {
            PaintNoteShape(shape, target, rect, fill, outline);
            const float height = rect.bottom - rect.top;
            if (shape == 1)
                labelRight -= std::floor(height * 0.4f);
            else if (shape == 2)
                labelRight -= std::floor(height * 0.2f);
            else if (shape == 3)
                labelRight -= std::floor(height * 0.1f);
        }
        if ((fShowNoteInformation > 0 || note.IsLocked()) && rect.bottom - rect.top > 10)
            DrawNoteLabel(target, note, rect, labelRight);
    }

    // The bar of a rest phrase.
    const PhraseController* generator = instance->definition.generator.get();
    if (generator != nullptr && (generator->flags & kControllerRest) != 0)
        DrawRestMarker(target, instance, base);

    // Second pass: the lower lanes, one lane at a time.
    if (fSubLaneLayout <= 0 || HasFlag(kEditorSingleRow) || highestLane == 0)
        return;
    for (int32 lane = 1; lane <= highestLane; lane++) {
        for (const PhraseNoteEvent& note : events) {
            if (!NoteTakesPart(*instance, note) || SubLaneIndex(SubLaneWordOf(note)) != lane)
                continue;
            PRect rect;
            if (!visible(note) || !placed(note, rect))
                continue;
            uint32 outline = 0;
            const uint32 fill = GetNoteColor(base, *instance, note, &outline);
            outline = SecondPassOutline(fill, outline, h);
            if (h <= 1)
                FillOpaque(target, rect.left, rect.top, rect.right - 1, rect.top + 1, fill);
            else if (h == 2)
                FillOpaque(target, rect.left, rect.top, rect.right - 1, rect.top + 2, fill);
            else
                PaintNoteShape(shape, target, rect, fill, outline);
        }
    }
}

void PhraseEditorElement2::DrawNoteLabel(PBitmap* target, const PhraseNoteEvent& note,
                                         const PRect& rect, float labelRight)
{
    PString text;
    if (note.IsLocked())
        text = "['lock'] ";
    if (fShowNoteInformation != 3) {
        text += GetNoteNameWithOctave(note.pitch, &fScale, true);
    } else {
        if ((note.flags & (kNoteFixedPitch | kNoteAbsoluteMode)) != 0) {
            PString name;
            text += GetNoteNameInScale(name, int16(uint8(note.noteIndex)), true, nullptr, true);
        } else if ((note.flags & kNoteScaleDegreeMode) != 0) {
            text += FormatScaleDegree(note.degree > 0 ? note.degree - 1 : 0, int8(note.accidental));
        } else {
            text += GetChordSymbolText(note.degree, int8(note.accidental));
        }
        if ((note.flags & kNoteFixedPitch) == 0) {
            text += " \u25B8";
            text += GetNoteNameWithOctave(note.pitch, &fScale, true);
        }
    }
    if (text != fLabel.Text())
        fLabel.SetTextString(text);
    const bool selected = (fMode == kEditingModeMain || fMode == 4) && note.IsSelected();
    fLabel.SetColor(selected ? kNoteSelectedLabelColor : kNoteUnselectedLabelColor);

    ClipKeeper keeper(target);
    target->clip = keeper.Saved().Intersect(PRect{rect.left, rect.top, labelRight, rect.bottom});
    if (!target->clip.IsValid())
        return;
    int32 width = 0, height = 0;
    fLabel.GetSize(&width, &height);
    const PPoint at{rect.left + 2, rect.top + std::floor((fRowHeight - float(height)) / 2)};
    fLabel.Draw(target, &at);
}

void PhraseEditorElement2::DrawRestMarker(PBitmap* target, PhraseInstance* instance, uint32 base)
{
    PhraseNoteEvent rest;
    rest.position = 0;
    rest.length = instance->cachedLength;
    rest.pitch = kRestNotePitch;
    rest.velocity = 127;
    rest.flags = kRestNoteFlags;
    const uint32 color = GetNoteColor(base, *instance, rest, nullptr);
    const PRect rect = GetNoteRect(*instance, rest);
    const float middle = std::floor((rect.top + rect.bottom + 1) / 2);
    const float d = std::floor((rect.bottom - rect.top) * 0.2f);
    FillOpaque(target, rect.left + 1, middle - d, rect.right - 1, middle + d + 1, color);
    FillOpaque(target, rect.left + 1, middle - 2 * d, rect.left + 1 + d, middle + 2 * d + 1, color);
    FillOpaque(target, rect.right - 1 - d, middle - 2 * d, rect.right - 1, middle + 2 * d + 1,
               color);
}

void PhraseEditorElement2::DrawEnvelope(PBitmap* target, PhraseInstance* instance)
{
    Track* track = dynamic_cast<Track*>(instance->track);
    if (track == nullptr)
        return;
    const PhraseDef& definition = RootOf(instance)->definition;
    const uint32* peaks = definition.peaks.get();
    const int32 count = definition.peakCount;
    if (peaks == nullptr || count <= 0)
        return;

    uint32 color = kSelectedEnvelope;
    if (!instance->marker) {
        const uint32 own =
            ui_hcl_color{track->hue, track->saturation, track->value, track->alpha}.ToARGB();
        color = ScaleChannels(own, 192, own >> 24);
    }
    // A tempo of 1 or less (a host that has not reported one) would stretch the samples
    // without end: 120 stands in.
    float tempo = 0;
    if (track->song != nullptr && track->song->Root() != nullptr && track->song->Root()->tempo > 0)
        tempo = track->song->Root()->tempo;
    else
        tempo = HostTempo();
    if (!(tempo > 1))
        tempo = 120;

    // Samples per pixel in 16.16 fixed point.
    const int64 pixels = int64(TruncateToInt32(double(definition.length) * fZoom));
    int64 step = pixels > 0 ? (int64(count) << 24) / pixels : 1;
    if (step <= 0)
        step = 1;
    const PRect block = GetPhraseRect(instance);
    const PRect& frame = Frame();
    double x = block.left;
    int64 position = 0;
    if (instance->position < fStartTick) {
        x = frame.left + fMargin + KeyColumnInset();
        // 128 samples a second, in the same 16.16 units as the step.
        const double samples = double(int64(fStartTick) - instance->position) * 30.0 / tempo;
        position = int64(samples) << 16;
    }
    const PRect& clip = target->clip;
    if (x < clip.left) {
        const int64 columns = int64(std::ceil(clip.left - x));
        position += step * columns;
        x += double(columns);
    }
    const double end = std::min(clip.right, block.right);
    const double span = double(frame.Height()) - 2 * fMargin;
    const float centre = float(std::floor(double(frame.bottom) - fMargin - span / 2));
    int64 previous = -1;
    for (; x < end; x += 1, position += step) {
        const int64 index = position >> 16;
        if (index >= count)
            break;
        double average;
        if (previous < 0 || index <= previous) {
            average = PeakAt(peaks, int32(index));
        } else {
            double sum = 0;
            for (int64 i = previous + 1; i <= index; i++)
                sum += PeakAt(peaks, int32(i));
            average = sum / double(index - previous);
        }
        previous = index;
        int32 half = TruncateToInt32(RoundHalfUp(average * span / 2));
        if (half == 0)
            half = 1;
        FillOpaque(target, float(x), centre - float(half), float(x + 1), centre + float(half) - 1,
                   color);
    }
}
