// StarterRecords.h — putting the record files we ship (chords, scales, progressions) into a
// database folder that has none yet.
#pragma once

#include "framework/Types.h"

// Copies every file below `sourceFolder` (the shipped DB tree) to the same place below
// `targetFolder`, making the folders it needs, when `targetFolder` holds no file at all (a
// missing folder counts as empty). A folder the user has worked in is never touched: records
// they deleted stay deleted (their files are kept under a leading '.', which counts as a
// file). Files and folders whose names begin with '.' in the source are not shipped. Each
// file is written beside its final name and renamed into place once complete.
// kOK (also when nothing needed installing), kMissingArgument for a null or empty folder,
// kFailed when the source cannot be read or a file could not be written; `installed` (may be
// null) receives the number of files put in place.
int32 InstallStarterRecords(const char* sourceFolder, const char* targetFolder,
                            int32* installed = nullptr);
