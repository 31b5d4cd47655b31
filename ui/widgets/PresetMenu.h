// PresetMenu.h — the menu of a preset store (database/GenericPresetDB): a column with a
// heading, one row per preset (a remove button and the clickable name), a separator and a
// "Save as" row. The store lives in database/, below the widget set, so its menu is built
// here. Window looper thread, like the store.
#pragma once

#include "database/GenericPresetDB.h"
#include "framework/PString.h"

class UIElement;

// Presets listed directly in the column up to this many; more go into a scrolling list.
constexpr int32 kMaxPlainPresetRows = 10;

// Builds the menu's column for the presets of `group` (and of the empty group), sorted by
// name. The caller shows it as a modal layer of its window and owns it from then on. The
// title heads the menu; empty: group + " Presets", or "Presets" for the empty group.
//   a preset's name   `load` (group, name); true closes the window's top modal layer
//   "Remove preset"   deletes the preset and its file; the row leaves the menu at once
//   "Save as"         `save` fills a new buffer, stored under the text field's name; the
//                     layer closes when the file was written, and a failed write is told
//                     to the user with the file's path (the layer stays for another try)
// Null when either callback is missing. `store` must outlive the menu.
UIElement* BuildPresetMenu(GenericPresetDB* store, const PString& group, const char* title,
                           PresetLoadCallback load, PresetSaveCallback save);
