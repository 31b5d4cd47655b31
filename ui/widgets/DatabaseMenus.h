// DatabaseMenus.h — a record database laid out as a pop-up menu: the records without a
// group first, then one submenu per group level (groups are paths with '\' between levels),
// each entry carrying a copy of a message that names its record. Also the voicing menu.
//
// The caller owns the top pop-up, shows it (UIPopUp::Go) and reads the chosen item's
// message. The entries point at records and payloads of the database, which must outlive
// the menu. Window looper thread, like every pop-up.
#pragma once

#include <vector>

#include "framework/PString.h"
#include "framework/Types.h"

class Database2;
class PMessage;
class UIPopUp;

// The entry message: CSTR "name" (the record's name), PNTR "object" (its payload), PNTR
// "record" (the DatabaseItem). What code 0 in the chord and progression menus, 'scal' in the
// scale menu.
constexpr uint32 kScaleMenuWhat = 'scal';

// The process-wide databases (GetChordDB, GetScaleDB, GetChordProgressionDB); nothing is
// added while none is registered.
void BuildChordMenu(UIPopUp* menu);
void BuildScaleMenu(UIPopUp* menu);
void BuildProgressionMenu(UIPopUp* menu);
// Any database: its records without a group (or with an empty group name), then the tree of
// its groups. `what` is the entries' what code.
void BuildRecordMenu(Database2* database, UIPopUp* menu, uint32 what);
// Adds to `menu` the submenus of the group levels directly below `group` (in the order the
// records first name them, compared exactly), then, when `group` is not empty, the records
// of `group` itself. `message` is the entry message to fill and copy; its what code stays.
void BuildDatabaseMenu(Database2* database, UIPopUp* menu, const char* group, PMessage& message);

// The voicing menu of the chord voicing editor: one item per voicing text (name, "@",
// variants separated by "$"), labelled with the text before its "@", carrying the whole text
// as a 'PSTR' data value, marked when its label equals `current`. With `noteCount` above 0,
// voicings without a variant of that many tones are left out. The system keeps no voicing
// database, so the first form adds nothing.
void BuildVoicingMenu(UIPopUp* menu, int32 noteCount, const PString& current);
void BuildVoicingMenu(UIPopUp* menu, int32 noteCount, const PString& current,
                      const std::vector<PString>& voicings);
