// UITimingEditor.h — the beat-timing control of the Timing tab: one bar of the time signature,
// a row per beat, and a diamond handle per beat that drags the beat earlier or later.
//
// The editor keeps its own copy of a BeatTiming and reports every edit through three function
// objects its owner installs; it never reads anything back from the owner. Offsets are shown
// in 1/1024 of a whole note and, when a tempo above 0 was given, in milliseconds. With a preset
// store a square in the bottom-right corner opens the store's menu ("Saved timing phrases"),
// whose presets hold the timing as one 'Tmng' chunk.
//
// Only numerators 1..16 are meters the editor can edit; any other signature shows a single
// beat without handles (nothing divides by the numerator, nothing reads past the 17
// positions). Everything runs on the window's looper thread; a handle's drag is a drag the
// window holds from the press (UIDrag.h), fed by its motion events until its end.
#pragma once

#include <functional>
#include <memory>

#include "framework/PString.h"
#include "framework/Types.h"
#include "music/Signature.h"
#include "phrase/BeatTiming.h"
#include "ui/core/UIElement.h"

class GenericPresetDB;
class PBuffer;
class UIWindowBase;

class UITimingEditor : public UIElement {
public:
    // Each receives the editor's timing as it is at the call.
    using TimingFunction = std::function<void(BeatTiming timing)>;

    static constexpr uint32 kElementFlags = 0x5A; // hover, clicks, pop-up help, draws itself
    static constexpr float kPreferredWidth = 800;
    static constexpr uint32 kPresetIcon = 'hear';
    static constexpr const char* kPresetMenuTitle = "Saved timing phrases";
    static constexpr const char* kPresetLoadError = "Saved timing preset could not be loaded.";

    // `presets` is borrowed and must outlive the editor; null: no presets corner. The tempo is
    // in beats per minute; 0 or less shows no milliseconds.
    UITimingEditor(const BeatTiming& timing, float tempo, GenericPresetDB* presets);

    // Element operations.
    ~UITimingEditor() override;
    void Draw(PBitmap* target) override;
    void MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* drag) override;
    void ComputePreferredSize() override; // numerator rows; preferred width 800
    void GetPopUpHelp(PPoint point) override;

    // The timing. SetSignature is the owner's answer to a new document signature: the
    // signature is taken over, the beats are spaced evenly and the editor is laid out again;
    // no callback runs. The editor's own signature changes nothing.
    const BeatTiming& Timing() const { return fTiming; }
    void SetSignature(const Signature& signature);
    float Tempo() const { return fTempo; }
    GenericPresetDB* Presets() const { return fPresets; }

    // Geometry of the current frame, in window coordinates.
    int32 BeatCount() const;                       // the numerator, or 1 when it lies outside 1..16
    float RowHeight() const { return fRowHeight; } // 0 until measured
    float PixelsPerQuarter() const;                // one bar fills the width
    float TickToX(int64 tick) const;               // x of a position within the bar
    PRect RowRect(int32 beat) const;               // the row of beat 1..BeatCount()-1
    PRect PresetCorner() const;                    // invalid without a preset store
    int32 HitTestBeat(PPoint point) const;         // the handle under the point, -1: none

    // Pointer state.
    int32 DraggedBeat() const { return fDraggedBeat; } // -1 when no drag runs
    bool IsBeatHovered(int32 beat) const;
    bool IsCornerHovered() const { return fCornerHovered; }
    bool IsPresetPanelOpen() const { return fPanelOpen; }

    // The text beside a moved handle ("+64/1024 (+125 ms)"); empty for a beat on the grid.
    PString OffsetLabel(int32 beat) const;

    // Presets. LoadPreset is the menu's load: a preset of that group and name that is not in
    // the store does nothing; otherwise its bytes go to ApplyPreset. It answers false, so the
    // menu stays open. ApplyPreset reads preset bytes from their start under the window lock:
    // TimingEditBegins, then either the new timing with TimingChanged and TimingCommitted
    // (kOK), or the timing untouched and the window's error message (kFailed).
    // SavePreset writes the timing as a preset.
    bool LoadPreset(const PString& group, const PString& name);
    int32 ApplyPreset(PBuffer& data);
    void SavePreset(PBuffer& data) const;

    // Installed by the owner; an empty one is not called. The editor may be deleted inside
    // any of them: it touches nothing of itself afterwards.
    TimingFunction TimingEditBegins; // before a drag, a reset or a preset load
    TimingFunction TimingChanged;    // the notes must follow the timing now
    TimingFunction TimingCommitted;  // the edit is finished

    // Colours, resolved at each Draw (theme ids or literal ARGB).
    uint32 backgroundColor = 0xF00218; // "Window background" darkened by 24/256
    uint32 gridColor = 0xF0013C;       // "Window background" lightened by 60/256
    uint32 accentColor = 0xF10000;     // "Global selection active"
    uint32 handleColor = 0xA00000;     // "SVG button color (restart)"
    uint32 hoverColor = 0xF10000;
    float cornerSize; // the presets square's side: the interface line height

private:
    class BeatDrag;
    // A handle's drag, handed to the window (which follows the pointer until its end).
    void DragBeat(UIWindowBase* window, int32 beat, PPoint press);
    void ResetBeat(int32 beat);
    void OpenPresetPanel(UIWindowBase* window);
    void MeasureRows();
    void SignatureChanged(); // rows measured again, layout requested, redrawn
    // Calls `function` with the timing; false when the editor was deleted during the call.
    bool Report(const TimingFunction& function);
    int64 Offset(int32 beat) const; // position - even position
    void DrawHandle(PBitmap* target, int32 beat, uint32 color) const;
    void DrawTexts(PBitmap* target) const;
    void DrawPresetIcon(PBitmap* target) const;

    BeatTiming fTiming;
    float fTempo;
    GenericPresetDB* fPresets; // borrowed
    bool fHovered[BeatTiming::kMaxBeats + 1] = {};
    bool fCornerHovered = false;
    bool fPanelOpen = false;
    int16 fDraggedBeat = -1;
    float fRowHeight = 0;
    // Null once the editor is gone: held by the preset menu's and layer's callbacks and by
    // every report, which may outlive it.
    std::shared_ptr<UITimingEditor*> fSelf;
};

// One timing preset: a whole 'Tmng' chunk (BeatTiming's layout, every position present) whose
// numerator lies in 1..16; bytes after it are ignored. kOK with `timing` replaced (positions
// past the numerator as a new BeatTiming has them), or kFailed with `timing` untouched and the
// read position back where it was.
int32 ReadTimingPreset(PBuffer& data, BeatTiming& timing);
