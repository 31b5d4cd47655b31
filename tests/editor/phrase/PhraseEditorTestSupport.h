// PhraseEditorTestSupport.h — what the phrase editor's tests share: the fonts as start-up
// loads them, a theme whose drawing colours are known, surfaces, and phrase instances built
// note by note.
#pragma once

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "editor/phrase/PhraseEditorElement2.h"
#include "phrase/PhraseInstance.h"
#include "song/Song.h"
#include "song/Track.h"
#include "ui/core/PBitmap.h"

// The theme colours the tests register: opaque and distinct, so a pixel tells which layer
// wrote it.
namespace test_colors {
constexpr uint32 kWorkspace = 0xff102030;
constexpr uint32 kGrid = 0xff203040;
constexpr uint32 kGridBeat = 0xff304050;
constexpr uint32 kShadedKey = 0xff405060;
constexpr uint32 kChordNote = 0xff506070;
constexpr uint32 kChordRoot = 0xff607080;
constexpr uint32 kChordNoteTransposed = 0xff708090;
constexpr uint32 kChordRootTransposed = 0xff8090a0;
constexpr uint32 kRubberBand = 0x80ffffff;
constexpr uint32 kPlayhead = 0xffff8000;
constexpr uint32 kHover = 0xff2288ee;
constexpr uint32 kSelection = 0xffffff00;
constexpr uint32 kSelectionOutline = 0xffff00ff;
constexpr uint32 kScaleTone = 0xff44aa44;
constexpr uint32 kOtherTone = 0xffaa4444;
constexpr uint32 kUnselectedLabel = 0xff000000;
constexpr uint32 kSelectedLabel = 0xffffffff;
} // namespace test_colors

void LoadPhraseEditorFonts();

// Each test gets the process-wide theme with the colours above and the default
// preferences; both go again when the test ends.
class PhraseEditorTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Changes one registered colour for this test.
    static void SetThemeColor(uint32 id, uint32 value);
};

// A cleared surface whose clip is all of it; drawing coordinates are pixel coordinates.
PBitmap MakeSurface(int32 width, int32 height, uint32 fill = 0);

// An instance at `position` whose definition, working and rendered lists are `length`
// ticks long and empty.
std::unique_ptr<PhraseInstance> MakeInstance(int32 position = 0, int32 length = 4096);
// Appends a note to a list; returns its index.
int32 AddNote(PhraseNoteList& list, int32 position, int32 length, int16 pitch,
              uint32 flags = kNoteFixedPitch, uint8 velocity = 100);

// The editor object as the element sees it: its window, document and preview output, any of
// them null.
struct TestEditorObject : PhraseEditorOwner {
    UIWindowInterface* window = nullptr;
    KestrovaContext* document = nullptr;
    RTMidiOutput* output = nullptr;
    UIWindowInterface* EditorWindow() override { return window; }
    KestrovaContext* Document() override { return document; }
    RTMidiOutput* PreviewOutput() override { return output; }
};

// Polls `done` under the window's lock (real time, every few milliseconds) until it is true
// or `seconds` have passed; whether it became true.
bool WaitUnderWindowLock(UIWindowInterface* window, const std::function<bool()>& done,
                         int32 seconds);

// The major scale on a root pitch class.
Scale MajorScale(int16 root);

// A new track of `song`, which owns it; null (and a test failure) when the song refused it.
Track* AddSongTrack(Song& song);
// Hands the instance to the track, which owns it from then on; the instance.
PhraseInstance* PlaceOnTrack(Track* track, std::unique_ptr<PhraseInstance> instance);

// The main editor as the main screen sets it up, minus what needs a window: mode 2, its
// flags, zoom 128, minimum row height 11, maximum 32, key column width 6 x 12 pixels.
std::unique_ptr<PhraseEditorElement2> MakeMainEditor();
// A plain mode-2 editor: no flags but bit 22, no margin, no key column.
std::unique_ptr<PhraseEditorElement2> MakePlainEditor(EditingFlags2 flags = 0);

// Counts the pixels of a rectangle (buffer columns and rows, right and bottom exclusive)
// that hold `color`.
int32 CountPixels(const PBitmap& surface, int32 left, int32 top, int32 right, int32 bottom,
                  uint32 color);
// The colour a blend of `color` over `base` gives.
uint32 Blended(uint32 base, uint32 color);
