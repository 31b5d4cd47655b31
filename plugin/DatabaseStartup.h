// DatabaseStartup.h — the process-wide databases: chords, scales, chord progressions,
// instruments, phrases with the generator registry, and variations, made from the data
// folder's "DB" folder at the first window open of the first instance.
//
// Every instance of the module shares one set. The first AcquireDatabases makes it (the
// later ones only count a reference: the set is never re-created under an instance that is
// reading it) and the last ReleaseDatabases unregisters and frees it.
//
// Threads: the host's UI thread; the set is read without a lock afterwards.
#pragma once

#include "framework/PString.h"
#include "framework/Types.h"

// The start-up progress sink: kind 0 opens a line, 1 marks it OK, 2 adds a warning, 3 an
// error; 0x100 added to 2 or 3 continues the current line. May be null.
using StartupLogFunction = void (*)(const char* text, int32 kind);

struct DatabaseStartupInfo {
    int32 progressionCount = 0; // records of the chord progression database (read for it)
    int32 installedFiles = 0;   // starter files put into an empty DB folder
    bool created = false;       // this call made the set
};

// Takes a reference on the process-wide databases, making them from `dataFolder` ("DB"
// inside it) when none exist. `starterFolder` (may be null or empty) is the shipped record
// tree copied into a DB folder that holds no file yet. Missing folders leave databases
// empty; the built-in scales, generators and variations are there either way. The chord
// progressions are read when GetChordProgressionDB first hands their database out, and the
// start-up line that counts them (ChordProgressionDB::kLoadedMessage) is logged then; an
// `info` asks for their count, so they are read before this returns. Returns kOK.
int32 AcquireDatabases(const char* dataFolder, const char* starterFolder,
                       StartupLogFunction log = nullptr, DatabaseStartupInfo* info = nullptr);
// Drops one reference; the last one unregisters every database and frees it.
void ReleaseDatabases();
int32 DatabaseReferenceCount();
// What reading a stored document needs of the set's registrations (the note lanes' hooks, the
// generators' chunk measures), without the databases: a state given before the first open is
// read as the document will read it. The set makes the same registrations; calls repeat them.
void RegisterStateReaders();
// The DB folder of a data folder: "<dataFolder>/DB".
PString DatabaseFolderOf(const char* dataFolder);
