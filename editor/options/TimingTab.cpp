// The "Timing" tab: the beat-timing editor over the document's beat positions; the notes
// follow the beats while the user drags them.
//
// One edit is three reports of the editor:
//   report            what the tab does
//   edit begins       the editor's timing becomes the one notes are mapped from, and the
//                     notes are kept as the edit's start (operation 40)
//   timing changed    the notes are mapped again from that start onto the new timing
//   edit committed    the timing becomes the document's, the notes are sorted, the edit is
//                     finished and recorded as one undo step
// Every change starts from the notes as they were when the edit began, so a drag in many
// steps ends where one step would have, and an edit that ends where it began leaves the
// notes as they were (and still records its step).
//
// The editor may delete itself inside a report (a preset load can rebuild the panels); the
// handlers therefore capture only the document.
#include "editor/harmony/UITimingEditor.h"
#include "editor/options/OptionTabsPrivate.h"
#include "phrase/PhraseInstance.h"
#include "plugin/KestrovaContext.h"

UIElement* OptionTabs::CreateKestrovaTimingOptions()
{
    KestrovaContext& c = fContext;
    Panel* panel = NewPanel("timing options");
    panel->SetSpacing(0);

    auto* editor = new UITimingEditor(c.GetBeatTiming(), c.Tempo(), c.TimingPresets());
    editor->SetSizeLimits(-1, -1, -1, -1, 0);
    panel->SetTimingEditor(editor); // before the reports are installed
    KestrovaContext* document = &c;
    editor->TimingEditBegins = [document](BeatTiming timing) {
        document->timing_edit_start = timing;
        document->TakeSnapshot(KestrovaContext::kTimingEditOperation, 1, 1);
    };
    editor->TimingChanged = [document](BeatTiming timing) { document->ApplyTiming(timing); };
    editor->TimingCommitted = [document](BeatTiming timing) {
        document->GetBeatTiming() = timing;
        if (PhraseInstance* phrase = document->Phrase())
            phrase->workingNotes.SortEvents();
        document->FinishOperation();
        document->CommitToHistory();
    };
    panel->AddChild(editor);
    return panel;
}
