// The phrase editor's vertical view from the wheel, the trackpad and the key-column drag:
// scrolling the pitch rows by pixels, zooming the row height by steps, the glide after wheel
// turns; the preferred size it reports to the layout; and the scrub preview that sounds the
// notes starting in a tick range while the timeline is dragged.
//
// The glide runs as a task of the window, on the window's task thread. Its state is shared
// between the element and the task and is guarded by the window lock, which the task takes
// for each tick; the element's destructor leaves the state, so a tick that comes after the
// element has gone ends the task without touching it.
#include <algorithm>
#include <cmath>

#include "editor/phrase/PhraseEditorElement2.h"
#include "editor/phrase/PhraseEditorPreferences.h"
#include "editor/phrase/PhraseEditorPrivate.h"
#include "framework/PTime.h"
#include "phrase/PhraseInstance.h"
#include "plugin/playback/RTMidiOutput.h"
#include "song/Song.h"
#include "song/SongFragment.h"
#include "song/Track.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UIKeyboard.h"
#include "ui/core/UIScrollState.h"
#include "ui/core/UIWindowBase.h"

using namespace phrase_editor;

namespace {

constexpr int64 kKickInterval = 12000; // microseconds between wheel kicks that count
// Velocities are pixels per tick. One kick from rest glides 14 pixels in all, since each tick
// decays before it scrolls: 3.5 + 3 + 2.5 + 2 + 1.5 + 1 + 0.5.
constexpr float kKickVelocity = 4.0f;
constexpr float kMaximumVelocity = 50.0f;
constexpr float kVelocityDecay = 0.5f;
constexpr int16 kHighestFixedLowPitch = 96;
constexpr float kDefaultPreviewTempo = 120.0f;

} // namespace

// Held by shared_ptr from both the element and the task's closure, so it outlives whichever of the
// two goes first.
struct PhraseEditorElement2::ScrollAnimation {
    PhraseEditorElement2* element = nullptr; // null once the element has gone
    UIWindowBase* window = nullptr;
    int32 mode = 0; // decay; no other mode is used
    float velocity = 0;
    // Fraction of a pixel that rounding left over, from -0.5 up to but not including 0.5; the next
    // tick adds it back so that slow glides keep their distance.
    float remainder = 0;
    int64 lastKick = 0;
    // False until the first kick, which therefore counts whatever the clock says; lastKick means
    // nothing before that.
    bool kicked = false;
    bool running = false; // a task of `window` runs the ticks
};

void PhraseEditorElement2::LeaveScrollAnimation()
{
    // RunScrollTask reads this pointer under the window lock, so it has to be cleared under the
    // same lock. The task's next tick then finds null and ends.
    if (fScroll != nullptr)
        fScroll->element = nullptr;
}

bool PhraseEditorElement2::IsScrollAnimationRunning() const
{
    return fScroll != nullptr && fScroll->running;
}

float PhraseEditorElement2::ScrollVelocity() const
{
    return fScroll != nullptr ? fScroll->velocity : 0.0f;
}

// ---- wheel and trackpad ----

void PhraseEditorElement2::ForwardWheel(PPoint point, float delta, int32 modifiers)
{
    // Looks at this element and at most two ancestors for a scroll state with a bar. The
    // horizontal bar is preferred, and a state with neither bar is passed over.
    UIElement* owner = this;
    for (int32 level = 0; owner != nullptr && level < 3; level++, owner = owner->Parent()) {
        const UIScrollState* state = owner->ScrollState();
        if (state == nullptr)
            continue;
        UIElement* handler = state->horizontalBar != nullptr ? state->horizontalBar
                                                             : state->verticalBar;
        if (handler != nullptr) {
            handler->MouseWheel(point, delta, modifiers);
            return;
        }
    }
    // The qualified call goes to the base class; an unqualified one would come back to the
    // override below, which forwards here again.
    UIElement::MouseWheel(point, delta, modifiers);
}

void PhraseEditorElement2::MouseWheel(PPoint point, float delta, int32 modifiers)
{
    const WindowLockScope lock(Window());
    ClearHoverMarkerAndRepaint();
    // Tested before the inversion, so the bars receive the delta as it came in.
    if ((modifiers & kModifierShift) != 0) {
        ForwardWheel(point, delta, modifiers);
        return;
    }
    if (GetInvertScrolling() != 0)
        delta = -delta;
    // Only the sign of the delta matters here: each event is one zoom step or one kick, however
    // large the turn.
    if ((modifiers & (kModifierControl | kModifierAlt)) != 0)
        ZoomRows(delta >= 0 ? 1 : -1);
    else
        StartScrollingAnimation(delta >= 0 ? -kKickVelocity : kKickVelocity);
    FitPitchRangeToNotes();
    Invalidate();
}

void PhraseEditorElement2::Trackpad(PPoint point, float dx, float dy, int32 modifiers)
{
    const WindowLockScope lock(Window());
    if (GetInvertScrolling() != 0)
        dy = -dy;
    // Zooming goes one step per event, while scrolling follows the fingers by whole pixels at
    // once, with no glide.
    if ((modifiers & (kModifierControl | kModifierAlt)) != 0)
        ZoomRows(dy >= 0 ? 1 : -1);
    else
        ScrollPitchBy(FloorToInt32(double(dy) + 0.5));
    UIElement::Trackpad(point, dx, dy, modifiers); // the enclosing view's scroll bars
    FitPitchRangeToNotes();
    Invalidate();
}

// ---- rows ----

void PhraseEditorElement2::ScrollPitchBy(int32 pixels)
{
    const float h = fRowHeight;
    if (!(h > 0))
        return;
    // Positive pixels raise the lowest pitch. The move splits into whole rows and a rest of the
    // same sign, which goes into the offset. With height 10 and offset 3, 25 pixels give 2 rows
    // and rest 5; the offset becomes -2, is wrapped to 8, and the rows become 3: 30 - 8 is 25 more
    // than 0 - 3.
    int32 rows = TruncateToInt32(double(pixels) / h);
    // Below one pixel the whole height would be 0, and the wrapping underneath would divide by
    // zero or never end.
    if (h >= 1) {
        const int32 whole = int32(h);
        const int32 rest = TruncateToInt32(double(pixels) - double(whole) * rows);
        if (rest != 0) {
            fVerticalOffset = TruncateToInt32(double(fVerticalOffset) - rest);
            if (rest > 0) {
                while (fVerticalOffset < 0) {
                    fVerticalOffset += whole;
                    rows++;
                }
            } else {
                // A negative rest makes the offset grow, and each full row in it lowers the pitch
                // by one more. With height 10, offset 7 and -25 pixels, the offset reaches 12,
                // which leaves 2 and turns -2 rows into -3.
                rows -= fVerticalOffset / whole;
                fVerticalOffset %= whole;
            }
        }
    }
    const int32 fixed = fFixedLowPitch;
    // At either end of the range the view sits on a whole row, without a partial offset.
    if (fixed == 0 || int64(rows) + fixed > kHighestFixedLowPitch)
        fVerticalOffset = 0;
    // A negative fixed pitch means that none is set yet, so the move counts from the lowest pitch
    // now shown.
    const int32 low = int16(fixed < 0 ? rows + fShownLow : fixed + rows);
    fFixedRowHeight = h;
    if (low < 0) {
        fFixedLowPitch = 0;
        fVerticalOffset = 0;
        return;
    }
    fFixedLowPitch = int16(std::min<int32>(low, kHighestFixedLowPitch));
}

void PhraseEditorElement2::ZoomRows(int32 steps)
{
    // A negative fixed height means none is set; zooming then starts from the height in use.
    float a = fFixedRowHeight >= 0 ? fFixedRowHeight : fRowHeight;
    // Heights run 0.2, 0.25, 0.5, 1 and then in whole pixels. The sign of steps decides which of
    // the two loops runs, and 0 runs neither.
    for (int32 i = 0; i > steps; i--) {
        if (a <= 0.25f)
            a = 0.2f;
        else if (a <= 0.5f)
            a = 0.25f;
        else if (a <= 1.0f)
            a = 0.5f;
        else
            a -= 1;
    }
    for (int32 i = 0; i < steps; i++) {
        if (a <= 0.2f)
            a = 0.25f;
        else if (a <= 0.25f)
            a = 0.5f;
        else if (a <= 0.5f)
            a = 1.0f;
        else
            a += 1;
    }
    a = std::min(std::max(a, float(fMinimumRowHeight)), float(fMaximumRowHeight));
    if (!(a > 0))
        return; // limits that leave no height would divide by zero below
    const float before = fRowHeight;
    fFixedRowHeight = a;
    fRowHeight = a;
    if (!(before > 0))
        return;
    // Keeps the middle of the view in place by moving half the change in visible rows. At height
    // 400, going from 10 to 20 pixels shows 20 rows instead of 40, so the low pitch rises by 10
    // rows, or 200 pixels. ScrollPitchBy measures with fRowHeight, which must already hold the new
    // height.
    const double height = Frame().Height();
    ScrollPitchBy(-TruncateToInt32((height / a - height / before) * 0.5 * a));
}

// ---- the glide ----

void PhraseEditorElement2::StartScrollingAnimation(float amount)
{
    if (fScroll == nullptr) {
        fScroll = std::make_shared<ScrollAnimation>();
        fScroll->element = this;
    }
    ScrollAnimation& state = *fScroll;
    const int64 now = PSystemTime();
    // A kick that comes too soon is dropped and does not move lastKick, so a steady stream of
    // events still gets one through every 12 milliseconds or so.
    if (state.kicked && now - state.lastKick < kKickInterval)
        return;
    state.kicked = true;
    state.lastKick = now;
    // Only the sign of amount is used, and it is opposite to the velocity's. A kick against the
    // glide slows it by 4 before it can turn it round.
    if (amount > 0)
        state.velocity = std::max(state.velocity - kKickVelocity, -kMaximumVelocity);
    else
        state.velocity = std::min(state.velocity + kKickVelocity, kMaximumVelocity);
    // The task already running picks up the new velocity at its next tick; a second task would
    // scroll and decay twice as fast.
    if (state.running)
        return;
    UIWindowBase* window = TrackingWindow();
    if (window == nullptr)
        return; // ticks come from whoever calls AnimationTick
    // Set before the task is added, because RunScrollTask reads the window before it holds any
    // lock.
    state.window = window;
    state.running = true;
    std::shared_ptr<ScrollAnimation> shared = fScroll;
    // If no task was made, the flag is taken back so that a later kick can try again.
    if (window->AddTask([shared](uint64) { return RunScrollTask(shared); }) == nullptr)
        state.running = false;
}

bool PhraseEditorElement2::RunScrollTask(const std::shared_ptr<ScrollAnimation>& state)
{
    UIWindowBase* window = state->window;
    if (window == nullptr || !window->LockWindow())
        return false; // refused: the window is being torn down
    bool goOn = false;
    // The element may be tested and used only between LockWindow and UnlockWindow, as it could
    // otherwise go away in the middle of a tick.
    if (state->element != nullptr)
        goOn = state->element->AnimationTick();
    else
        state->running = false;
    window->UnlockWindow();
    return goOn;
}

bool PhraseEditorElement2::AnimationTick()
{
    if (fScroll == nullptr)
        return false;
    ScrollAnimation& state = *fScroll;
    const auto stop = [&state] {
        state.velocity = 0;
        state.remainder = 0;
        state.running = false;
        return false;
    };
    const float velocity = state.velocity;
    if (velocity > 0)
        state.velocity = velocity - kVelocityDecay;
    else if (velocity < 0)
        state.velocity = velocity + kVelocityDecay;
    // Ends at rest, or when the decay reaches or crosses zero; that last tick scrolls nothing.
    if (velocity == 0 || state.velocity == 0 || (state.velocity > 0) != (velocity > 0))
        return stop();

    // From velocity 4 the first tick carries 3.5, scrolls 4 and keeps -0.5; the second carries 3 -
    // 0.5 = 2.5, scrolls 3 and keeps -0.5 again.
    const double carried = double(state.velocity) + state.remainder;
    const double step = std::floor(carried + 0.5);
    state.remainder = float(carried - step);
    const int16 lowBefore = fFixedLowPitch;
    const int32 offsetBefore = fVerticalOffset;
    ScrollPitchBy(TruncateToInt32(step));
    FitPitchRangeToNotes();
    Invalidate();
    // A step that rounds to 0 pixels also leaves both values alone and ends the glide here.
    if (fFixedLowPitch == lowBefore && fVerticalOffset == offsetBefore)
        return stop(); // the rows are at their limit
    return true;
}

// ---- preferred size ----

void PhraseEditorElement2::ComputePreferredSize()
{
    float width = fFitWidth;
    if (!(width > 0)) {
        // fZoom is the width of 256 ticks, and a shorter range is still given that much. 1024
        // ticks at zoom 40 make 160 pixels.
        const double ticks = std::max<double>(double(fEndTick) - fStartTick, 256.0);
        width = float(std::floor(ticks * fZoom / 256.0 + 0.5));
    }
    if (HasFlag(kEditorNoteAreaGap))
        width += 6;
    float height;
    if (HasFlag(kEditorSingleRow))
        height = PFontManager::GetScaledFontSize(1.3f);
    else if (fViewHeight > 0)
        height = fViewHeight;
    else
        height = float(std::floor(double(fShownHigh - fShownLow + 1) * fRowHeight));
    SetPreferredSize(width, height);
    ClampSizes();
}

// ---- scrub preview ----

void PhraseEditorElement2::PreviewNotesBetween(int32 a, int32 b)
{
    const int32 low = std::min(a, b);
    const int32 high = std::max(a, b);
    const auto previewInstances = [&](const auto& instances, const BasicChord* chord,
                                      const Scale* scale) {
        for (PhraseInstance* instance : instances) {
            if (instance == nullptr)
                continue;
            // Relies on the instances being ordered by position; one out of order would hide those
            // after it.
            if (instance->position > high)
                break;
            if (int64(instance->position) + instance->GetRootLength() >= low)
                PreviewInstanceNotes(instance, low, high, chord, scale);
        }
    };
    if (fTracks.IsEmpty()) {
        previewInstances(fInstances, &fChord, &fScale);
        return;
    }
    const BasicChord* chord = &fChord;
    const Scale* scale = &fScale;
    bool lineFound = false;
    for (Track* track : fTracks) {
        if (track == nullptr)
            continue;
        // The first track that yields a chord segment settles chord and scale for itself and the
        // tracks after it; until then the editor's own apply.
        if (!lineFound && track->song != nullptr) {
            Song* song = track->song;
            song->UpdateStructure();
            SongFragment* root = song->Root();
            if (root != nullptr && root->length > 0) {
                // Keeps the lookup inside the root, whose last tick is start + length - 1: with
                // start 0 and length 1920, tick 2000 looks at 1919.
                const int32 at = std::clamp<int64>(high, root->start,
                                                   int64(root->start) + root->length - 1);
                if (SongFragment* line = FindSongFragmentAt(at, root, kFragmentChordSegment)) {
                    chord = line->GetChord();
                    scale = line->GetScale();
                    lineFound = true;
                }
            }
        }
        previewInstances(track->instances, chord, scale);
    }
}

void PhraseEditorElement2::PreviewInstanceNotes(PhraseInstance* instance, int32 low, int32 high,
                                                const BasicChord* chord, const Scale* scale)
{
    RTMidiOutput* output = fOwnerEditor != nullptr ? fOwnerEditor->PreviewOutput() : nullptr;
    if (instance == nullptr || !HasEditorObject() || output == nullptr)
        return;
    // ComputePitch is handed this copy, so the caller's chord stays untouched.
    BasicChord pitchChord;
    if (chord != nullptr)
        pitchChord = *chord;
    for (const PhraseNoteEvent& note : EditedNotes(*instance).events) {
        if (note.IsFree())
            continue;
        const int64 start = int64(instance->position) + note.position;
        // The range includes low but not high, so dragging 0 to 240 and then 240 to 480 sounds a
        // note at 240 once. Equal ends sound nothing. The break below needs the notes ordered by
        // position.
        if (start < low)
            continue;
        if (start >= high)
            break;
        PhraseNoteEvent probe(note); // computing refreshes the probe's annotations only
        const int16 computed =
            probe.ComputePitch(chord != nullptr ? &pitchChord : nullptr, scale, false, true, 0, 0,
                               true);
        if (computed < 0)
            continue;
        InstrumentDef* instrument = nullptr;
        int32 channel = 0;
        float tempo = kDefaultPreviewTempo;
        CallPreviewInstrument(&instrument, &channel, &tempo);
        // A stored pitch within the MIDI range is played as it is; the computed one stands in only
        // when the stored one is outside it.
        const int32 pitch = IsMidiPitch(note.pitch) ? note.pitch : computed;
        output->PreviewNoteWithLength(tempo, instrument, channel, note.length, pitch,
                                      note.MidiVelocity());
    }
}
