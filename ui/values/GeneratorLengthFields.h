// GeneratorLengthFields.h — the "Generators" folder row of a database list view carries the
// default length of an inserted phrase generator, in bars and in beats, as two counted
// fields at the right of its text ("1 Bar", "0 Beats"); each change is stored at once into
// the process-wide defaults (DefaultGeneratorBars, DefaultGeneratorBeats).
//
// The list view lives in the widget set, below these fields, so the fields come in through
// its folder-row callback. Window looper thread, window lock held.
#pragma once

class DatabaseFolderRow;
class DatabaseUI;
class PFont;

// Adds the two fields to `row` when it is a folder named "Generators"; nothing otherwise.
// `font` is the row font (null: the default one).
void AddGeneratorLengthFields(DatabaseFolderRow* row, PFont* font);
// Makes every regeneration of `view` add them (after whatever folder-row callback it had).
void ShowGeneratorLengths(DatabaseUI& view);
