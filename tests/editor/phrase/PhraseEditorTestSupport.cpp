/*
 * Builds the surroundings a phrase editor test runs in and the objects it works on. The fixture
 * loads fonts, resets the preferences and acquires the colour manager before filling it with known
 * colours, then undoes the theme and preferences at the end. The free functions make surfaces,
 * instances, notes, scales, tracks and editors that a test puts together itself, passing ownership
 * by unique_ptr until a song or track takes over. The remaining helpers check results: one polls a
 * condition under a window's lock, the others count pixels and predict a blended colour.
 */
#include "PhraseEditorTestSupport.h"

#include <chrono>
#include <thread>

#include "editor/phrase/PhraseEditorPreferences.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UIWindowInterface.h"

// Into the manager there is now, every time: a test that counts itself in as a plug-in unit
// takes the process-wide manager away when it is the last out, and the next Get makes an
// empty one.
void LoadPhraseEditorFonts()
{
    PFontManager* manager = PFontManager::Get();
    manager->LoadEmbeddedFonts();
    manager->RegisterFontFiles("system", "Roboto");
}

void PhraseEditorTest::SetUp()
{
    LoadPhraseEditorFonts();
    ResetPhraseEditorPreferences();
    // Has to come before the colour loop, because SetThemeColor asserts that a manager exists.
    // TearDown gives back this one acquisition.
    UIColorManager::Acquire(nullptr);
    using namespace test_colors;
    const struct {
        uint32 id;
        uint32 value;
    } colors[] = {
        {kWorkspaceColor, kWorkspace},
        {kWorkspaceGridColor, kGrid},
        {kWorkspaceGridBeatColor, kGridBeat},
        {kWorkspaceShadedKeyColor, kShadedKey},
        {kSelectionOutlineColor, kSelectionOutline},
        {kChordNoteColor, kChordNote},
        {kChordRootNoteColor, kChordRoot},
        {kChordNoteTransposedColor, kChordNoteTransposed},
        {kChordRootTransposedColor, kChordRootTransposed},
        {kRubberBandColor, kRubberBand},
        {kScaleToneNoteColor, kScaleTone},
        {kOtherNoteColor, kOtherTone},
        {kNoteUnselectedLabelColor, kUnselectedLabel},
        {kNoteSelectedLabelColor, kSelectedLabel},
        {kSelectedNoteColor, kSelection},
        {kPlayheadColor, kPlayhead},
        {kHoverMarkerColor, kHover},
    };
    for (const auto& c : colors)
        SetThemeColor(c.id, c.value);
}

void PhraseEditorTest::TearDown()
{
    UIColorManager::Release();
    ResetPhraseEditorPreferences();
}

void PhraseEditorTest::SetThemeColor(uint32 id, uint32 value)
{
    UIColorManager* manager = UIColorManager::Get();
    // A fatal assertion leaves only this function, so SetUp's loop would carry on with the next
    // colour after a failure.
    ASSERT_NE(manager, nullptr);
    manager->SetEntry(id, value, "test colour");
    manager->SetEntryValue(id, value);
}

PBitmap MakeSurface(int32 width, int32 height, uint32 fill)
{
    PBitmap surface(PRect{0, 0, float(width), float(height)});
    surface.clip = surface.Frame();
    // With a fill of 0 nothing is drawn and the pixels stay as the bitmap's constructor left them.
    if (fill != 0)
        surface.FillRect(surface.Frame(), kDrawStore, fill);
    return surface;
}

std::unique_ptr<PhraseInstance> MakeInstance(int32 position, int32 length)
{
    auto instance = std::make_unique<PhraseInstance>();
    instance->position = position;
    instance->definition.length = length;
    // The cached and rendered lengths and all three note lists get the definition's length, so an
    // instance starts out with nothing that disagrees about how long it is.
    instance->cachedLength = length;
    instance->renderedLength = length;
    instance->workingNotes.Clear(length);
    instance->renderedNotes.Clear(length);
    instance->definition.notes.Clear(length);
    return instance;
}

int32 AddNote(PhraseNoteList& list, int32 position, int32 length, int16 pitch, uint32 flags,
              uint8 velocity)
{
    PhraseNoteEvent event;
    event.position = position;
    event.length = length;
    event.pitch = pitch;
    // The index repeats the pitch in 8 bits, which holds pitches 0 to 127 unchanged.
    event.noteIndex = int8(pitch);
    event.flags = flags;
    event.velocity = velocity;
    return list.AddEvent(event);
}

bool WaitUnderWindowLock(UIWindowInterface* window, const std::function<bool()>& done,
                         int32 seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The deadline runs on the steady clock, so a test's manual clock neither shortens nor
    // stretches it. With zero seconds the loop is not entered and the result is false without
    // asking the condition.
    while (std::chrono::steady_clock::now() < deadline) {
        // A failed lock counts as "not yet" and is tried again. The lock is released before the
        // sleep, so the window's own threads can get on with the work being waited for.
        if (window->LockWindow()) {
            const bool result = done();
            window->UnlockWindow();
            if (result)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

Scale MajorScale(int16 root)
{
    Scale scale;
    scale.SetToMajor();
    scale.root = root;
    // Comes last, once both the tones and the root are set.
    scale.UpdateDegreeTable();
    return scale;
}

Track* AddSongTrack(Song& song)
{
    auto track = std::make_unique<Track>(0, nullptr, &song, false);
    // The unique_ptr keeps the track until the song has accepted it, so a refused track is deleted
    // on return. The failure is not fatal, so callers still have to check for null.
    if (!song.AddTrack(track.get())) {
        ADD_FAILURE() << "the song refused the track";
        return nullptr;
    }
    return track.release(); // the song owns it now
}

PhraseInstance* PlaceOnTrack(Track* track, std::unique_ptr<PhraseInstance> instance)
{
    // Taken before release(), which leaves the unique_ptr empty.
    PhraseInstance* placed = instance.get();
    track->instances.AddItem(instance.release()); // the track owns it now
    return placed;
}

std::unique_ptr<PhraseEditorElement2> MakeMainEditor()
{
    auto editor =
        std::make_unique<PhraseEditorElement2>(nullptr, kMainEditorFlags, kEditingModeMain);
    editor->SetHorizontalZoom(128);
    editor->SetMaximumZoom(800);
    editor->SetMaximumRowHeight(32);
    editor->SetMinimumRowHeight(11);
    editor->SetMinimumRows(12);
    editor->SetKeyColumnWidth(72);
    editor->SetNoteColorMode(141);
    editor->SetPitchHeadroom(4);
    return editor;
}

std::unique_ptr<PhraseEditorElement2> MakePlainEditor(EditingFlags2 flags)
{
    return std::make_unique<PhraseEditorElement2>(nullptr, flags, kEditingModeMain);
}

int32 CountPixels(const PBitmap& surface, int32 left, int32 top, int32 right, int32 bottom,
                  uint32 color)
{
    int32 count = 0;
    for (int32 y = top; y < bottom; y++) {
        // Compares all 32 bits, alpha included. An empty or reversed rectangle counts 0.
        for (int32 x = left; x < right; x++)
            count += surface.PixelAt(x, y) == color ? 1 : 0;
    }
    return count;
}

uint32 Blended(uint32 base, uint32 color)
{
    uint32 pixel = base;
    BlendPixel(&pixel, color);
    return pixel;
}
