// Pins the results of the heavier engines exactly as they were before their speed work, so
// that an optimisation that changes a single byte of what they produce fails here: the rhythm
// maker's searches, the constrained melody search and the melody generators over it, a run
// of "Generate melody" clicks through the document context, MapRhythmToNotes2, the timing
// transform, "MIDI Echo" and the echo insertion under it, "Add Chord Notes" and the merge of
// doubled notes, "Randomize progression", the Markov state's generation, and the track event
// lists that instances render into. Each case hashes what the engine wrote (the saved bytes
// of note lists, every field of light notes and track events, the parameters and random
// states it left) and looks the hash up in kPins by the case's name.
//
// The pins are the engines' outputs, not rules: a change that is meant to alter an output
// (a mended behaviour) refreshes them. To regenerate, run the cases with KESTROVA_PRINT_PINS
// set; each prints its table row instead of checking, ready to paste over kPins:
//     KESTROVA_PRINT_PINS=1 build/asan/tests/plugin/test_plugin --gtest_filter='EngineResultPins*'
// Everything random is fixed: the process-wide random state is reset, the clock is a manual
// one and every seed is written out, so each case gives the same bytes alone or in a run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "framework/PBuffer.h"
#include "framework/PTime.h"
#include "framework/Random.h"
#include "framework/Status.h"
#include "generators/GeneratorRegistry.h"
#include "generators/melody/MarkovState.h"
#include "generators/melody/MelodyGenerator.h"
#include "generators/melody/MelodySearch.h"
#include "generators/rhythm/RhythmMaker.h"
#include "music/BasicChord.h"
#include "music/ChordProgression.h"
#include "music/Scale.h"
#include "phrase/NoteEventSink.h"
#include "phrase/NoteList.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseDef.h"
#include "phrase/PhraseInstance.h"
#include "phrase/PhraseNoteList.h"
#include "phrase/SongContext.h"
#include "phrase/TimingTransform.h"
#include "plugin/DatabaseStartup.h"
#include "song/TrackEventList.h"
#include "tests/plugin/ContextTestNotes.h"
#include "variations/VariationDB.h"

namespace {

namespace fs = std::filesystem;

// One expected result. The name is the label a case hands to CheckPin and must match it character
// for character; the hash is the final value of that case's Hash. Names must be unique in the
// table, because CheckPin stops at the first match and a second row of the same name would not be
// compared.
struct Pin {
    const char* name;
    uint64 hash;
};

// Each row is what the plain engines (before their speed work) give, the melody generators
// reading their allowed-motion set whole. The faster melody search has the smaller work
// budget (40,000 picks a generation against 200,000); no row here differs for it. The
// "unreachable" search runs out of the 20,000 picks it is given, alike in both; every other
// search of these cases ends within a few hundred picks.
// clang-format off
constexpr Pin kPins[] = {
    {"rhythm/Toggle Divisions/4096/16/0", 0x02939db91b7b2e3aull},
    {"rhythm/Toggle Divisions/1024/3/0", 0x97331939dcb251beull},
    {"rhythm/Toggle Divisions/4096/7/0", 0xb4e150d22032c623ull},
    {"rhythm/Toggle Divisions/8192/40/0", 0xad0874329ac6afbeull},
    {"rhythm/Toggle Divisions/2048/1/0", 0xa39dd7d0ce78ce74ull},
    {"rhythm/Toggle Divisions/4096/10/1024", 0x31f698d7e25e2b8aull},
    {"rhythm/Toggle Divisions/16384/23/0", 0x4f43d5d599a1c193ull},
    {"rhythm/Toggle Divisions/300/5/0", 0x7798371348dcdc25ull},
    {"rhythm/Schillinger's Interference/4096/16/0", 0x110686b6dace38c9ull},
    {"rhythm/Schillinger's Interference/1024/3/0", 0xb00ceebac5bb9bf1ull},
    {"rhythm/Schillinger's Interference/4096/7/0", 0x04ff862540ee4b39ull},
    {"rhythm/Schillinger's Interference/8192/40/0", 0x0f7d31980a2cfc0cull},
    {"rhythm/Schillinger's Interference/2048/1/0", 0xe61748ad58c61f9aull},
    {"rhythm/Schillinger's Interference/4096/10/1024", 0x2be25acba3e4c365ull},
    {"rhythm/Schillinger's Interference/16384/23/0", 0x0a0af8d854e1fc77ull},
    {"rhythm/Schillinger's Interference/300/5/0", 0xad567696860b7253ull},
    {"rhythm/Polyrhythm/4096/16/0", 0xc8ddbf9a2df56d89ull},
    {"rhythm/Polyrhythm/1024/3/0", 0x060228d3c02895abull},
    {"rhythm/Polyrhythm/4096/7/0", 0xd86ccf3ea66652ffull},
    {"rhythm/Polyrhythm/8192/40/0", 0xacb77d1a46a1262full},
    {"rhythm/Polyrhythm/2048/1/0", 0xfee608d831836236ull},
    {"rhythm/Polyrhythm/4096/10/1024", 0xe6407ef8b85cc117ull},
    {"rhythm/Polyrhythm/16384/23/0", 0x1f38c124932f10e2ull},
    {"rhythm/Polyrhythm/300/5/0", 0x6f7660ccc26ddb15ull},
    {"rhythm/Euclidean Rhythm/4096/16/0", 0x83d1d248d8caffbfull},
    {"rhythm/Euclidean Rhythm/1024/3/0", 0x04db48dee4fe6c76ull},
    {"rhythm/Euclidean Rhythm/4096/7/0", 0x51fc95db9f17205cull},
    {"rhythm/Euclidean Rhythm/8192/40/0", 0xaa9c6e84d58c0eb8ull},
    {"rhythm/Euclidean Rhythm/2048/1/0", 0x64ea501e26195c58ull},
    {"rhythm/Euclidean Rhythm/4096/10/1024", 0x6b5902e3509b9912ull},
    {"rhythm/Euclidean Rhythm/16384/23/0", 0xb1920a66e0a2fed5ull},
    {"rhythm/Euclidean Rhythm/300/5/0", 0x7d864a94effc003cull},
    {"rhythm/Simple Divisions/4096/16/0", 0xbc65d03b7a0509f2ull},
    {"rhythm/Simple Divisions/1024/3/0", 0x34c3e3ac85b31793ull},
    {"rhythm/Simple Divisions/4096/7/0", 0xd87c5102f894d35aull},
    {"rhythm/Simple Divisions/8192/40/0", 0x8ae90273ed9313f6ull},
    {"rhythm/Simple Divisions/2048/1/0", 0xddc9ad308a4cc883ull},
    {"rhythm/Simple Divisions/4096/10/1024", 0x0de98ec13d7c5cc7ull},
    {"rhythm/Simple Divisions/16384/23/0", 0xcd9d251fe81b2512ull},
    {"rhythm/Simple Divisions/300/5/0", 0xb492820d0ef69365ull},
    {"rhythm/Smooth Rhythm/4096/16/0", 0xacafc3f437fb9646ull},
    {"rhythm/Smooth Rhythm/1024/3/0", 0x66d4593155377762ull},
    {"rhythm/Smooth Rhythm/4096/7/0", 0xf635bb7ebbf80a24ull},
    {"rhythm/Smooth Rhythm/8192/40/0", 0x7609d45c2d2462bcull},
    {"rhythm/Smooth Rhythm/2048/1/0", 0x90de1844072dabddull},
    {"rhythm/Smooth Rhythm/4096/10/1024", 0x239cc538ebd010feull},
    {"rhythm/Smooth Rhythm/16384/23/0", 0xcded602d120c9ef4ull},
    {"rhythm/Smooth Rhythm/300/5/0", 0x670ade1119315a97ull},
    {"search/plain", 0x3092975ef082e844ull},
    {"search/after-leap-0", 0x3cd666fe02faee2cull},
    {"search/after-leap-1", 0xd48aaf10c4a0ed93ull},
    {"search/after-leap-2", 0x1edd7f02a290e4c0ull},
    {"search/after-leap-3", 0xa690f9f10452ed10ull},
    {"search/target", 0x5314e04413ee3038ull},
    {"search/bound", 0x6255b67daef531beull},
    {"search/narrow", 0x0ede533561840193ull},
    {"search/long", 0xb1910bb1d63e1bf1ull},
    {"search/unreachable", 0x8a8060be21a46cfdull},
    {"search/small-budget", 0x057a0e61546ddcc7ull},
    {"melody/v2/4x128/1", 0xaca28e9aaa8b5bbdull},
    {"melody/v2/4x128/2", 0x652de0d1fa71ffc3ull},
    {"melody/v2/4x128/3", 0xa13baed1e6567553ull},
    {"melody/v2/4x128/4", 0xc5a32ffc059e2463ull},
    {"melody/v2/16x128/1", 0x3010c41e3bcdcfcfull},
    {"melody/v2/16x128/2", 0xd5d22a8761119cb1ull},
    {"melody/v2/16x128/3", 0xa135f9ccbfbb9742ull},
    {"melody/v2/16x128/4", 0xbee1d4e46e7d7400ull},
    {"melody/v2/8x64/1", 0xc883d245bca84374ull},
    {"melody/v2/8x64/2", 0xcd73a103090ae83cull},
    {"melody/v2/8x64/3", 0xb2ad5bdc2d3c34acull},
    {"melody/v2/8x64/4", 0xffb42a359af7da68ull},
    {"melody/v1/4x128/1", 0x069d9a9bdcd77038ull},
    {"melody/v1/4x128/2", 0x2973c2f9fab03496ull},
    {"melody/v1/4x128/3", 0xff975b5b93bfc708ull},
    {"melody/v1/4x128/4", 0xf7e60f7a566732f0ull},
    {"melody/v1/16x128/1", 0x9155794e26daa876ull},
    {"melody/v1/16x128/2", 0x8e07e7097f0017c1ull},
    {"melody/v1/16x128/3", 0xfff5861593144ad7ull},
    {"melody/v1/16x128/4", 0x2954bc1e1739069aull},
    {"melody/v1/8x256/1", 0x64f8bc0c540986e0ull},
    {"melody/v1/8x256/2", 0x7d359f1cafabea14ull},
    {"melody/v1/8x256/3", 0xfdef7a8280d78b93ull},
    {"melody/v1/8x256/4", 0x6c45ab9640a05b15ull},
    {"context/GenerateMelody/40", 0x33ac46d6bc4b99bcull}, // the line keeps the rhythm's velocities
    {"map/paired/0/0", 0x170add76ea78c188ull},
    {"map/short-rhythm/0/0", 0x73e22bdbae610cc0ull},
    {"map/chordal/0/0", 0x1c089e644a6b73f2ull},
    {"map/paired/0/8", 0x170add76ea78c188ull},
    {"map/short-rhythm/0/8", 0x73e22bdbae610cc0ull},
    {"map/chordal/0/8", 0x7d6aa94c054a66e9ull},
    {"map/paired/0/64", 0x170add76ea78c188ull},
    {"map/short-rhythm/0/64", 0x73e22bdbae610cc0ull},
    {"map/chordal/0/64", 0xc7a4a6582f9901d4ull},
    {"map/paired/1/0", 0x672b27257f3b8d69ull},
    {"map/short-rhythm/1/0", 0xccbaea5a01a4e9d6ull},
    {"map/chordal/1/0", 0xabb3376b10f40891ull},
    {"map/paired/1/8", 0x672b27257f3b8d69ull},
    {"map/short-rhythm/1/8", 0xccbaea5a01a4e9d6ull},
    {"map/chordal/1/8", 0x424dbe7b02ff3866ull},
    {"map/paired/1/64", 0x672b27257f3b8d69ull},
    {"map/short-rhythm/1/64", 0xccbaea5a01a4e9d6ull},
    {"map/chordal/1/64", 0xfd1c919acb3e9c1aull},
    {"map/paired/2/0", 0x50847803e75c1ff8ull},
    {"map/short-rhythm/2/0", 0x9ea95650e426a968ull},
    {"map/chordal/2/0", 0xac409c7aeab69cc2ull},
    {"map/paired/2/8", 0x50847803e75c1ff8ull},
    {"map/short-rhythm/2/8", 0x9ea95650e426a968ull},
    {"map/chordal/2/8", 0xfe0305149d62aec1ull},
    {"map/paired/2/64", 0x50847803e75c1ff8ull},
    {"map/short-rhythm/2/64", 0x9ea95650e426a968ull},
    {"map/chordal/2/64", 0x04ea088a067ba2ebull},
    {"map/paired/3/0", 0xaa86ec8b08c09b56ull},
    {"map/short-rhythm/3/0", 0x0545cfaf91b291d2ull},
    {"map/chordal/3/0", 0xe9fe74a796ac99f7ull},
    {"map/paired/3/8", 0xaa86ec8b08c09b56ull},
    {"map/short-rhythm/3/8", 0x0545cfaf91b291d2ull},
    {"map/chordal/3/8", 0x1c702284315da3feull},
    {"map/paired/3/64", 0xaa86ec8b08c09b56ull},
    {"map/short-rhythm/3/64", 0x0545cfaf91b291d2ull},
    {"map/chordal/3/64", 0xfd7389cf6db3e4e1ull},
    {"timing/swing-accents/sixteenths", 0x50245da3c8c18288ull},
    {"timing/swing-accents/irregular-1", 0xd58153b8e560a751ull},
    {"timing/swing-accents/irregular-2", 0xbac75f83a6a23f55ull},
    {"timing/every-step/sixteenths", 0x86d067e1ae9b25f5ull},
    {"timing/every-step/irregular-1", 0x6fca8146cbefe95bull},
    {"timing/every-step/irregular-2", 0x10da9677b8590872ull},
    {"timing/mode-1/sixteenths", 0xa51d6ceba1c0b7c8ull},
    {"timing/mode-1/irregular-1", 0x836f0cf96aaf494cull},
    {"timing/mode-1/irregular-2", 0x1af7fceb35ba5023ull},
    {"timing/mode-2-snap/sixteenths", 0x30d3e50e8cd1c3ddull},
    {"timing/mode-2-snap/irregular-1", 0xaf7e38cd3faaa906ull},
    {"timing/mode-2-snap/irregular-2", 0x61a447958a660f34ull},
    {"timing/first-note/sixteenths", 0x2728a7830b3e65c4ull},
    {"timing/first-note/irregular-1", 0xe321e77a7a604982ull},
    {"timing/first-note/irregular-2", 0x930276701dcd37bcull},
    {"timing/lengths-0/sixteenths", 0x53cb86825ac5f78eull},
    {"timing/lengths-0/irregular-1", 0xe1ff0e66dcd75082ull},
    {"timing/lengths-0/irregular-2", 0x1787795b424d1fc1ull},
    {"timing/lengths-1/sixteenths", 0xdf88adff0bdfc1ffull},
    {"timing/lengths-1/irregular-1", 0x0bfec67af672c02cull},
    {"timing/lengths-1/irregular-2", 0x336d7ed76888afa4ull},
    {"timing/lengths-2/sixteenths", 0xf1e7394638b487a8ull},
    {"timing/lengths-2/irregular-1", 0xcb930fd5a212efd6ull},
    {"timing/lengths-2/irregular-2", 0x005b6bf10cf54867ull},
    {"timing/rests-1/sixteenths", 0x0bd4f7f3e8c8f92aull},
    {"timing/rests-1/irregular-1", 0x2d4c4ad99801f23cull},
    {"timing/rests-1/irregular-2", 0x4d3fc8f694328fb7ull},
    {"timing/rests-2/sixteenths", 0x0f9d574f5e92499aull},
    {"timing/rests-2/irregular-1", 0xf078ccdc236f191eull},
    {"timing/rests-2/irregular-2", 0x6615ef03a71b7a18ull},
    {"timing/rests-set/sixteenths", 0x8a712b2e1c62e0f3ull},
    {"timing/rests-set/irregular-1", 0x3afb887c11f892b2ull},
    {"timing/rests-set/irregular-2", 0xebd7e295359ebfa3ull},
    {"timing/break-random/sixteenths", 0xfa6fd62b499df8ebull},
    {"timing/break-random/irregular-1", 0xba317b49ebf2ccd7ull},
    {"timing/break-random/irregular-2", 0xe4b93325287bfc38ull},
    {"timing/join-random/sixteenths", 0x8da289f3b0f6afa2ull},
    {"timing/join-random/irregular-1", 0x1e46f44397372de9ull},
    {"timing/join-random/irregular-2", 0xdcbf03e2d400f8a6ull},
    {"timing/offsets-masks/sixteenths", 0xc024302eeaa6cf3eull},
    {"timing/offsets-masks/irregular-1", 0x6ccbcd8914337f03ull},
    {"timing/offsets-masks/irregular-2", 0x14f17b2201592ab2ull},
    {"timing/humanize/sixteenths", 0x2a0b76350a810b8eull},
    {"timing/humanize/irregular-1", 0xc93f8aad3efdce84ull},
    {"timing/humanize/irregular-2", 0x0f7e6610b6f844b5ull},
    {"echo/quarter-4/chords", 0xd644f3c74cd4f9b3ull},
    {"echo/quarter-4/overlapping-1", 0x074aef5174337c96ull},
    {"echo/quarter-4/overlapping-2", 0xa1e749f5f775bee0ull},
    {"echo/eighth-16/chords", 0x8400dafa59a1292full},
    {"echo/eighth-16/overlapping-1", 0xcc8f2b57a07c5bf2ull},
    {"echo/eighth-16/overlapping-2", 0x26cdb5758e9b3a6bull},
    {"echo/sixteenth-3/chords", 0x74bda48b6c9bf057ull},
    {"echo/sixteenth-3/overlapping-1", 0xa63b00b948c03711ull},
    {"echo/sixteenth-3/overlapping-2", 0x97f8affe8ab924a8ull},
    {"echo/half-2/chords", 0xcc00076cbe697c53ull},
    {"echo/half-2/overlapping-1", 0x67a3d9da31a64db6ull},
    {"echo/half-2/overlapping-2", 0xa13e722ef36fcb91ull},
    {"echo/slider-5/chords", 0x360513d89c7fff85ull},
    {"echo/slider-5/overlapping-1", 0x82c5c6fa2772dfa8ull},
    {"echo/slider-5/overlapping-2", 0xaca196d65550e09bull},
    {"echo/64th-8/chords", 0x4d86e0838cd35391ull},
    {"echo/64th-8/overlapping-1", 0x49c62937cd934715ull},
    {"echo/64th-8/overlapping-2", 0xd3f024fa65325d48ull},
    {"echo/none/chords", 0xeba0466d08e900e1ull},
    {"echo/none/overlapping-1", 0x31d60074c3b4393bull},
    {"echo/none/overlapping-2", 0xf68c8a496f7f70ccull},
    {"same-pitch/1", 0x43f1847701ebc807ull},
    {"same-pitch/2", 0x349f80ac958f4ac7ull},
    {"same-pitch/3", 0x41d06041c7a0e3f4ull},
    {"same-pitch/4", 0x5096df2dd8099112ull},
    {"same-pitch/5", 0xdaceb623f1203109ull},
    {"same-pitch/6", 0xe4a4938d4c3eecaaull},
    {"chord-notes/0/2/0", 0xc7a3f55c36c1d993ull},
    {"chord-notes/0/2/1", 0x12e36c3807e4a1c8ull},
    {"chord-notes/0/4/0", 0x943670d857e57c63ull},
    {"chord-notes/0/4/1", 0xd9562a8ca122b4bbull},
    {"chord-notes/0/12/0", 0x18a5f0863d0472a7ull},
    {"chord-notes/0/12/1", 0x178e36cf4ea9b390ull},
    {"chord-notes/1/2/0", 0x86af7fc83cac2cb6ull},
    {"chord-notes/1/2/1", 0x8efb472c8bd90590ull},
    {"chord-notes/1/4/0", 0x32be49d3e20267e9ull},
    {"chord-notes/1/4/1", 0x17037470785d2cbbull},
    {"chord-notes/1/12/0", 0x805f8b25e8c81845ull},
    {"chord-notes/1/12/1", 0xc1cb9e6ec1fe1302ull},
    {"chord-notes/2/2/0", 0x418d018a50108a95ull},
    {"chord-notes/2/2/1", 0x59d7b39e62539c24ull},
    {"chord-notes/2/4/0", 0xc1242e95c292b127ull},
    {"chord-notes/2/4/1", 0xcf95fe3a06e40debull},
    {"chord-notes/2/12/0", 0x1a56df48785beef8ull},
    {"chord-notes/2/12/1", 0x0ea2e0c2df6a01a4ull},
    {"chord-notes/3/2/0", 0x146cb6fd2d4f2173ull},
    {"chord-notes/3/2/1", 0x9051d77827984347ull},
    {"chord-notes/3/4/0", 0x9e8449d07812ede6ull},
    {"chord-notes/3/4/1", 0x09896b1df10ebe96ull},
    {"chord-notes/3/12/0", 0x49e9d18af79cdceeull},
    {"chord-notes/3/12/1", 0xd4c4ee6d1cdd3ca3ull},
    {"chord-notes/4/2/0", 0xd783e75c403af706ull},
    {"chord-notes/4/2/1", 0x4b4a15e5732b0a2full},
    {"chord-notes/4/4/0", 0x67d7eec3f550ee9dull},
    {"chord-notes/4/4/1", 0x63db834184606465ull},
    {"chord-notes/4/12/0", 0x9c2fc5574c0dcfbfull},
    {"chord-notes/4/12/1", 0x56389d65e8e3ecdaull},
    {"chord-notes/5/2/0", 0xa8fc9a33e0b46f33ull},
    {"chord-notes/5/2/1", 0x8d97fbc637707363ull},
    {"chord-notes/5/4/0", 0x364db40b3a8f50e9ull},
    {"chord-notes/5/4/1", 0xbf00a5250cd3b2ebull},
    {"chord-notes/5/12/0", 0x0885dd35ba8ea939ull},
    {"chord-notes/5/12/1", 0x38cc4b4ea3c0128full},
    {"merge-duplicates/1", 0x8e287038718119fbull},
    {"merge-duplicates/2", 0x0c6e4242fe856631ull},
    {"merge-duplicates/3", 0xa7491a894759b4edull},
    {"merge-duplicates/4", 0xe72801387d5bab39ull},
    {"merge-duplicates/5", 0xc830e757606512f4ull},
    {"merge-duplicates/6", 0x1c3260c02df863faull},
    {"progression/0/major", 0x8856117c020de177ull},
    {"progression/0/minor", 0x8856117c020de177ull},
    {"progression/4/major", 0x307375f22452b276ull},
    {"progression/4/minor", 0x307375f22452b276ull},
    {"progression/5/major", 0x8856117c020de177ull},
    {"progression/5/minor", 0x8856117c020de177ull},
    {"progression/6/major", 0x8856117c020de177ull},
    {"progression/6/minor", 0x8856117c020de177ull},
    {"markov/bench", 0x28dfef1e2f83cc3full},
    {"markov/varied", 0x5a8ee03bf043dfa8ull},
    {"markov/chords", 0x35d09b4177d5e1b6ull},
    {"markov/chromatic", 0xb899b916a9f97ea2ull},
    {"markov/all-used", 0xf3e4fbdff501ce80ull},
    {"markov/structure", 0xe58940e1b22b0ee3ull},
    {"instance-events/1", 0x36dede07dc87e175ull},
    {"instance-events/2", 0x614f6c45f0371a08ull},
    {"instance-events/3", 0x17b4759168d26a6cull},
    {"instance-events/4", 0xbacea7a389f91d2eull},
    {"timing-range/rests-move/top", 0x7e4013d509bc21f9ull},
    {"timing-range/rests-move/bottom", 0xf18769e411b09da1ull},
    {"timing-range/set-rests-move/top", 0xb772a4505dba7a3dull},
    {"timing-range/set-rests-move/bottom", 0x816ded461bf1350eull},
    {"timing-range/offsets-move/top", 0x10ba5ef2b9b9f83dull},
    {"timing-range/offsets-move/bottom", 0xa7edf88c5eb7a441ull},
    {"timing-range/lengths-keep-rests/top", 0xf89fd99cb448aa55ull},
    {"timing-range/lengths-keep-rests/bottom", 0xa4ab7f0d407d55f3ull},
};
// clang-format on

bool PrintingPins()
{
    // Unset, empty and exactly "0" all mean that the pins are checked. Any other value turns
    // printing on, the text "false" included.
    const char* value = std::getenv("KESTROVA_PRINT_PINS");
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

// Ends nearly every case: in printing mode it writes the row and returns, so a printing run passes
// whatever the engines gave, and otherwise it compares with the table. The label is therefore part
// of the contract: a changed name or number format in a case's label needs the same change in
// kPins.
void CheckPin(const std::string& name, uint64 hash)
{
    if (PrintingPins()) {
        // The width of 16 with leading zeros gives a row the exact shape of those in kPins. The
        // name goes in unescaped, so a label holding a double quote or a backslash would not paste
        // back as valid code.
        std::printf("    {\"%s\", 0x%016" PRIx64 "ull},\n", name.c_str(), hash);
        return;
    }
    // A plain scan over the rows. EXPECT_EQ is used rather than ASSERT_EQ so that the loops in the
    // cases go on after a mismatch, and one run lists every label whose output moved.
    for (const Pin& pin : kPins) {
        if (name == pin.name) {
            EXPECT_EQ(hash, pin.hash) << name;
            return;
        }
    }
    // A label without a row fails instead of passing unnoticed, so a new case cannot be added
    // without its pin. Rows that no case asks for are not reported, so the rows of a removed case
    // have to be taken out by hand.
    ADD_FAILURE() << "no pin for " << name;
}

// FNV-1a over the bytes of each value in turn.
class Hash {
public:
    // Returns the object itself so that calls can be chained; the values go in from left to right
    // and their order counts, so swapping two calls changes the pin. A size of 0 leaves the value
    // as it was, which is why the list methods below hash a count as well as the contents.
    Hash& Bytes(const void* data, size_t size)
    {
        const auto* bytes = static_cast<const uint8*>(data);
        for (size_t i = 0; i < size; i++) {
            // The xor comes before the multiplication; the other way round is a different hash and
            // would change every pin. The product is meant to wrap modulo 2 to the 64th, which is
            // well defined for an unsigned type.
            fValue ^= bytes[i];
            fValue *= 0x100000001B3ull;
        }
        return *this;
    }
    // Every integer is widened to eight bytes before hashing, so a field that changes from int16
    // to int32 keeps its pin as long as its value is the same. A signed -1 becomes eight 0xFF
    // bytes whatever its first width. The bytes are taken in the machine's own order, so the pins
    // hold for one byte order.
    Hash& Int(int64 value) { return Bytes(&value, sizeof(value)); }
    Hash& Float(float value)
    {
        // The bit pattern is hashed, not a rounded value, so a difference in the last bit of a
        // result shows. 0.0f and -0.0f compare equal but hash differently. For example 1.0f goes
        // in as the integer 0x3F800000. memcpy is the permitted way to read the bits; a pointer
        // cast would break the aliasing rules.
        uint32 bits = 0;
        std::memcpy(&bits, &value, sizeof(bits));
        return Int(bits);
    }
    // Both words of the state go in, so an engine that reaches the same notes with one draw more
    // or less still fails its pin.
    Hash& Random(const rnd_context& state) { return Int(int64(state.s0)).Int(int64(state.s1)); }
    Hash& List(const PhraseNoteList& list)
    {
        // The saved form stands for the whole list, so whatever Save writes is pinned without
        // naming the fields here, and a change to the saved format moves these pins too. Only the
        // bytes up to Position are hashed, since the buffer may hold more room than was written.
        PBuffer buffer;
        list.Save(buffer);
        Int(list.events.Count());
        return Bytes(buffer.Data(), size_t(buffer.Position()));
    }
    Hash& Light(const NoteList& list)
    {
        // The fields are fed one by one instead of hashing the raw struct, whose padding bytes
        // have no fixed value. The price is that a field added to BasicNote is not pinned until it
        // is added to this chain, which in turn means printing the pins that use it again.
        Int(list.length).Int(list.notes.Count());
        for (const BasicNote& note : list.notes) {
            Int(note.position).Int(note.length).Int(note.pitch).Int(note.semitone_offset);
            Int(note.octave).Float(note.velocity).Int(note.source_index).Int(note.flags);
        }
        return *this;
    }
    Hash& Params(const PhraseController& controller)
    {
        // The parameter count comes first, so a lost or added parameter shows even before the
        // values are compared. Each parameter's random state is included along with its two
        // values, because an engine may leave the values alike and the state moved on.
        Int(controller.params.Count()).Int(controller.defaultLength);
        for (const PhraseControllerParam& param : controller.params)
            Float(param.value).Float(param.value2).Random(param.random);
        return *this;
    }
    Hash& Events(const TrackEventList& list)
    {
        // Works as Light does, on the events in the order they lie in the list: the same events in
        // another order give another hash, so the rendering order is pinned too.
        Int(list.Count());
        for (int32 i = 0; i < list.Count(); i++) {
            const TrackEvent& e = list.EventAt(i);
            Int(e.status).Int(e.data1).Int(e.data2).Int(e.tick).Int(e.length);
            Int(e.trackId).Int(e.tag);
        }
        return *this;
    }
    // The next outputs of the process-wide state: where a search left it.
    Hash& ProcessRandom()
    {
        // This draws twice, so the process-wide state has moved on by two steps afterwards, and
        // whatever runs next starts from there. In C++17 the first Int call, its argument
        // included, is finished before the argument of the second is evaluated, so the two outputs
        // go in in a fixed order.
        return Int(int64(RandomStep(nullptr))).Int(int64(RandomStep(nullptr)));
    }
    uint64 Value() const { return fValue; }

private:
    // The starting value of 64-bit FNV-1a. A Hash that was fed nothing returns it unchanged, so a
    // printed row with this number points to a case that hashed no data.
    uint64 fValue = 0xCBF29CE484222325ull;
};

// A private random stream for building inputs. Every draw is a statement of its own (or the
// condition of a ?:): the order in which a compiler evaluates a call's arguments, or the two
// sides of a +, is its own choice (clang goes left to right, g++ often right to left), and two
// draws in one argument list would build other notes in another build.
struct Dice {
    rnd_context state;
    // The multiplication wraps, which spreads neighbouring seeds far apart in the first word: seed
    // 1 gives 0x9E3779B97F4A7C16, and 0x5DEECE66C in the second. The + 1 and the xor keep both
    // words nonzero for seed 0, which gives 1 and 0x5DEECE66D.
    explicit Dice(uint64 seed) : state{seed * 0x9E3779B97F4A7C15ull + 1, seed ^ 0x5DEECE66Dull} {}
    // Gives 0 to n - 1, so Below(4) is one of 0, 1, 2 and 3. For n of 0 or less it returns 0
    // without drawing, and the stream does not move. The number of draws before a value decides
    // that value, so a Below call added in the middle of a builder changes all the input after it.
    int32 Below(int32 n) { return n <= 0 ? 0 : int32(RandomStep(state) % uint64(n)); }
};

// Builds a note whose flags are kNoteFixedPitch alone; callers that need other flags set them
// afterwards. The pitch is also stored in noteIndex, which is an int8, so pitches above 127 would
// not fit there.
PhraseNoteEvent FixedNote(int32 position, int32 length, int32 pitch, uint8 velocity = 100)
{
    PhraseNoteEvent event;
    event.position = position;
    event.length = length;
    event.pitch = int16(pitch);
    event.noteIndex = int8(pitch);
    event.velocity = velocity;
    event.flags = kNoteFixedPitch;
    return event;
}

// The databases start-up builds (generators, scales, chords), in a folder of the suite's own;
// the progression formulas are three of four chords and two of six.
class EngineResultPins : public testing::Test {
protected:
    // Runs once before the first case. The folder must stay on disk for the whole suite and not
    // just for this call: no start-up info is asked for, and then the chord progressions are read
    // only when something first asks for them. The process id in the name keeps test processes
    // that run side by side out of each other's files.
    static void SetUpTestSuite()
    {
        sFolder = fs::temp_directory_path() / ("kestrova-pins-" + std::to_string(::getpid()));
        fs::create_directories(sFolder / "DB" / "Chords");
        fs::create_directories(sFolder / "DB" / "Progressions");
        // The stream is a temporary, destroyed at the end of the statement, which flushes and
        // closes the file. It is therefore complete on disk before AcquireDatabases looks at the
        // folder. A named stream would still be open at that point.
        std::ofstream(sFolder / "DB" / "Chords" / "Chords.qvCHRD")
            << "# Chord Database\r\n"
               "name=\"Major\"; shortname=\",M\"; notes=0,4,7; group2=\"Triads\"; \r\n"
               "name=\"Minor\"; shortname=\"m,min\"; notes=0,3,7; group2=\"Triads\"; \r\n";
        // A, B and C belong to the major group, D and E to the minor one. The chord counts are 4,
        // 4 and 6 against 4 and 6. These records feed the progression pins, so editing a formula
        // or the order of the lines may change them.
        std::ofstream(sFolder / "DB" / "Progressions" / "Formulas.qvCHPR")
            << "# Chord Progression Database\r\n"
               "name=\"A\"; chords=\"C\",\"Am\",\"F\",\"G\"; group2=\"Major Scale Formulas\"; \r\n"
               "name=\"B\"; chords=\"C\",\"F\",\"Dm\",\"G\"; group2=\"Major Scale Formulas\"; \r\n"
               "name=\"C\"; chords=\"C\",\"Em\",\"Am\",\"F\",\"Dm\",\"G\"; "
               "group2=\"Major Scale Formulas\"; \r\n"
               "name=\"D\"; chords=\"Am\",\"Dm\",\"E\",\"Am\"; group2=\"Minor Scale Formulas\"; "
               "\r\n"
               "name=\"E\"; chords=\"Am\",\"F\",\"C\",\"G\",\"Dm\",\"E\"; "
               "group2=\"Minor Scale Formulas\"; \r\n";
        // With nullptr for the starter records the databases are built from the folder as written
        // above. The shipped records stay out of it, so adding or mending one of those does not
        // touch the pins.
        ASSERT_EQ(AcquireDatabases(sFolder.c_str(), nullptr), kOK);
    }
    static void TearDownTestSuite()
    {
        // The databases are let go before their folder is deleted, in the reverse order of the
        // set-up.
        ReleaseDatabases();
        fs::remove_all(sFolder);
    }
    // gtest calls this before each test but not for each turn of a loop inside one. Cases that
    // loop over labels and use the process-wide state therefore reset it again themselves, as
    // RhythmMakerFits and RandomizeProgression do.
    void SetUp() override { ResetProcessRandomContext(); }

    // The clock must be declared before the object that installs it: members are built in this
    // order and destroyed in reverse, so the clock is still alive while it is being taken out of
    // use. It stands still until a case advances it.
    PManualClock fClock;
    ScopedClockForTesting fUseClock{&fClock};
    static fs::path sFolder;
};

fs::path EngineResultPins::sFolder;

// ---- rhythm maker ----

std::unique_ptr<PhraseController> RhythmCopy(const char* name)
{
    // An unknown name gives a null pointer, which is passed on and stopped by the caller's
    // ASSERT_NE.
    std::unique_ptr<PhraseController> controller(CreateRhythmControllerByName(name));
    if (controller != nullptr) {
        // Every parameter gets the same written-out random state, replacing whatever the new
        // controller came with. Without this the results would depend on how the controller was
        // seeded when it was made.
        for (PhraseControllerParam& param : controller->params)
            param.random = {0x123456789ABCDEF1ull, 0x0FEDCBA987654321ull};
    }
    return controller;
}

// Runs the controller on a bare instance of the given length and returns the rhythm it left there,
// by value since the instance ends with the call. The length is set both in the definition and in
// cachedLength, so whichever of the two the controller reads, it finds the same number.
PhraseNoteList RenderRhythm(PhraseController& controller, int32 length)
{
    PhraseInstance instance;
    instance.definition.length = length;
    instance.cachedLength = length;
    SongContext context;
    context.Reset();
    controller.Apply(&instance, &context);
    return instance.definition.rhythmNotes;
}

// For every rhythm maker and every size, lets GenerateRhythmWithCount fit the controller to a note
// count and then renders it. The pin covers the fitted parameters, the random state left behind
// and the notes, so a search that finds the same rhythm by another route can still fail.
TEST_F(EngineResultPins, RhythmMakerFits)
{
    const char* names[] = {"Toggle Divisions", "Schillinger's Interference", "Polyrhythm",
                           "Euclidean Rhythm", "Simple Divisions",           "Smooth Rhythm"};
    // The sizes mix even and uneven divisions: 4096 over 16 is 256 and 300 over 5 is 60, while
    // 4096 over 7 and 16384 over 23 leave a remainder. Only the case of 10 notes has a repeat
    // length. The three numbers form the end of the label, so each row must differ from the
    // others.
    const struct {
        int32 length;
        int32 count;
        int32 repeat;
    } cases[] = {{4096, 16, 0}, {1024, 3, 0},     {4096, 7, 0},   {8192, 40, 0},
                 {2048, 1, 0},  {4096, 10, 1024}, {16384, 23, 0}, {300, 5, 0}};
    for (const char* name : names) {
        for (const auto& c : cases) {
            const std::string label = std::string("rhythm/") + name + "/" +
                                      std::to_string(c.length) + "/" + std::to_string(c.count) +
                                      "/" + std::to_string(c.repeat);
            SCOPED_TRACE(label);
            // Reset for every label, so that a result does not depend on which labels ran before
            // it. Rows can then be added, removed or reordered without moving the pins of the
            // rest.
            ResetProcessRandomContext();
            std::unique_ptr<PhraseController> controller = RhythmCopy(name);
            ASSERT_NE(controller, nullptr);
            GenerateRhythmWithCount(controller.get(), c.length, c.count, c.repeat);
            Hash hash;
            // The process-wide state is sampled right after the fit and before the rendering, so
            // it shows where the fit alone left it. The sampling takes two draws itself, and the
            // rendering below starts after them; exchanging these two lines would change the order
            // of the hash and could change the rendered notes.
            hash.Params(*controller).ProcessRandom();
            hash.List(RenderRhythm(*controller, c.length));
            CheckPin(label, hash.Value());
        }
    }
}

// ---- constrained melody search and the generators over it ----

struct SearchCase {
    // The cases below are lists of bare values in the order of these fields. Many neighbours have
    // types that convert into each other, so a field inserted in the middle could shift the values
    // without a compile error; change every row together with this struct.
    const char* name;
    // Used twice: it seeds the Dice that builds the positions and, through other arithmetic, the
    // random state handed to the search. The two streams are separate, so the search's draws do
    // not repeat those of the builder.
    uint64 seed;
    int32 positions;
    int32 afterLeap;
    float steps;
    // A set of bits that BuildMelodyIntervals turns into the intervals the search is given.
    uint32 motion;
    float repetition;
    // Besides being passed to the search as its range, low and high fix the first note, which is
    // their midpoint.
    int32 low;
    int32 high;
    float expectedness;
    int32 lastNote; // an absolute last position, or 0 for pitch classes
    int16 bound;
    bool chordToneRepeats;
    // The limit on the search's work, counted in picks. It makes a case end even when no path
    // fits, and where it runs out, the state at that moment is what gets pinned.
    int64 budget;
};

// Fills the list with one record for every 128 ticks: the chord tones sounding there and the notes
// the search may choose from. The first record, and the last when lastNote is set, hold one
// absolute note; the others hold pitch classes. The old contents are dropped first.
void BuildSearchPositions(const SearchCase& c, MelodyPositionList& list)
{
    Dice dice(c.seed);
    // Pitch classes count semitones from C. The triads are those of C, F and G folded into one
    // octave, so the fifth of F is written 0 and that of G is written 2.
    static constexpr int16 kMajor[] = {0, 2, 4, 5, 7, 9, 11};
    static constexpr int16 kTriads[3][3] = {{0, 4, 7}, {5, 9, 0}, {7, 11, 2}};
    list.MakeEmpty();
    for (int32 i = 0; i < c.positions; i++) {
        auto record = std::make_unique<allowed_notes_info>();
        record->position = i * 128;
        // The triad changes after every eight positions, which is 1024 ticks: positions 0 to 7
        // have C, 8 to 15 have F, 16 to 23 have G, and 24 starts again with C.
        const int16* triad = kTriads[(i / 8) % 3];
        for (int32 t = 0; t < 3; t++)
            record->AddChordTone(triad[t]);
        if (i == 0) {
            // The start is forced to a single note in the middle of the range. For "plain" with 43
            // to 65 that is 54; for "narrow" with 55 to 62 the division drops the half and gives
            // 58.
            record->absolute = 1;
            record->AddCandidate(int16((c.low + c.high) / 2));
        } else if (i == c.positions - 1 && c.lastNote != 0) {
            // The end is forced in the same way, but the note is not held to the range: "target"
            // asks for 77 inside 43 to 79, while "unreachable" asks for 100 although its range
            // ends at 65.
            record->absolute = 1;
            record->AddCandidate(int16(c.lastNote));
        } else if (dice.Below(4) == 0) {
            // On average one inner position in four allows only the tones of its triad, and the
            // rest allow the whole major scale. The draw is made only for positions that reach
            // this test, so the forced first note uses none.
            for (int32 t = 0; t < 3; t++)
                record->AddCandidate(triad[t]);
        } else {
            for (const int16 pc : kMajor)
                record->AddCandidate(pc);
        }
        // The unique_ptr gives the record up here, and from then on the list holds the only
        // pointer to it. The record is filled in before this point.
        list.AddItem(record.release());
    }
}

// Runs the search on each prepared list and pins its answer, the random state it left and what it
// recorded at every position, including on the runs that end without a path.
TEST_F(EngineResultPins, MelodySearch)
{
    const SearchCase cases[] = {
        {"plain", 1, 32, 4, 0.7f, 4187134, 0.0f, 43, 65, 0.0f, 0, 0, false, 200000},
        {"after-leap-0", 2, 48, 0, 0.3f, 4187134, 0.1f, 40, 76, 0.0f, 0, 0, false, 200000},
        {"after-leap-1", 3, 48, 1, 0.5f, 2089470, 0.2f, 40, 76, 0.5f, 0, 0, true, 200000},
        {"after-leap-2", 4, 64, 2, 0.6f, 4187134, 0.0f, 48, 72, 0.8f, 0, 0, false, 200000},
        {"after-leap-3", 5, 64, 3, 0.2f, 4187134, 0.3f, 36, 84, 1.0f, 0, 0, true, 200000},
        {"target", 6, 40, 4, 0.7f, 4187134, 0.1f, 43, 79, 0.6f, 77, 0, false, 200000},
        {"bound", 7, 40, 4, 0.5f, 4187134, 0.0f, 43, 79, 0.0f, 0, 70, false, 200000},
        {"narrow", 8, 128, 0, 0.9f, 1054, 0.0f, 55, 62, 0.4f, 0, 0, false, 200000},
        {"long", 9, 512, 4, 0.7f, 4187134, 0.2f, 36, 96, 0.7f, 0, 0, true, 200000},
        {"unreachable", 10, 64, 4, 0.7f, 4187134, 0.0f, 43, 65, 0.0f, 100, 0, false, 20000},
        {"small-budget", 11, 64, 0, 0.5f, 4187134, 0.0f, 50, 58, 0.3f, 57, 0, false, 3000},
    };
    Scale major;
    major.InitFromName("Major");
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.name);
        MelodyPositionList list;
        BuildSearchPositions(c, list);
        // Seeded from the case alone: seed 1 gives the words 7930 and 13. Each case has its own
        // state and does not touch the process-wide one, so no reset is needed in this loop.
        rnd_context random{c.seed * 7919 + 11, c.seed + 12};
        const bool found = SearchMelodyPath(
            list, c.bound, c.afterLeap, c.steps, BuildMelodyIntervals(c.motion), c.repetition,
            c.low, c.high, c.expectedness, &major, &random, c.chordToneRepeats, c.budget);
        Hash hash;
        // The return value is hashed with the random state, so a search that finds an equal path
        // with a different number of draws is caught as well.
        hash.Int(found).Random(random);
        for (const allowed_notes_info* record : list) {
            // The full count is hashed, but the loop over the picks also stops at kMaxPicks, the
            // size of the array, so a larger count is recorded without reading past the end. An
            // optimisation must leave these records as they were, not just the chosen notes.
            hash.Int(record->pickCount).Int(record->CurrentNote());
            for (int32 p = 0; p < record->pickCount && p < allowed_notes_info::kMaxPicks; p++)
                hash.Int(record->picks[p]);
        }
        CheckPin(std::string("search/") + c.name, hash.Value());
    }
}

// An unbroken row of rhythm events without pitches, flagged as generated rhythm: 4 bars at a step
// of 128 give 32 events. With a step that does not divide the length, the last event would reach
// past the end of the list.
PhraseNoteList MelodyRhythm(int32 bars, int32 step)
{
    PhraseNoteList rhythm;
    rhythm.Clear(bars * 1024);
    for (int32 tick = 0; tick < bars * 1024; tick += step) {
        PhraseNoteEvent event;
        event.position = tick;
        event.length = step;
        event.flags = kNoteGeneratedRhythm;
        rhythm.AddEvent(event);
    }
    return rhythm;
}

// Renders both melody generators over plain rhythms, four seeds for each case. The setup function
// puts its parameters into a fresh controller, so nothing is carried from one seed to the next.
TEST_F(EngineResultPins, MelodyGenerators)
{
    const struct {
        const char* name;
        void (*setup)(PhraseController&);
        int32 bars;
        int32 step;
        // The value for the "scaleprob" parameter; a negative number leaves what the setup
        // function chose. 29 | 256 is 285, and the value is passed as a float because controller
        // parameters are floats.
        float scaleTones;
        float climax; // v1's climax setting, or -1 to leave it
    } cases[] = {
        {"v2/4x128", InitializeMelodyGeneratorV2, 4, 128, float(29 | 256), -1},
        {"v2/16x128", InitializeMelodyGeneratorV2, 16, 128, float(29 | 256), -1},
        {"v2/8x64", InitializeMelodyGeneratorV2, 8, 64, 29.0f, -1},
        {"v1/4x128", InitializeMelodyGenerator, 4, 128, -1, -1},
        {"v1/16x128", InitializeMelodyGenerator, 16, 128, -1, -1},
        {"v1/8x256", InitializeMelodyGenerator, 8, 256, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint64 seed = 1; seed <= 4; seed++) {
            PhraseController controller;
            c.setup(controller);
            // Has to follow the setup call, which is what creates the parameters; before it the
            // loop would find none. All parameters of one run share the same state, for seed 2 the
            // words 0x2468 and 0x567A.
            for (PhraseControllerParam& param : controller.params)
                param.random = rnd_context{0x1234 * seed, 0x5678 + seed};
            if (c.scaleTones >= 0)
                controller.SetParamValue("scaleprob", c.scaleTones);
            SongContext context;
            context.Reset();
            // The first chord of the reset context is stretched over the whole phrase, so a single
            // chord sounds under every note and the pins do not depend on its default length.
            context.chords.ItemAt(0)->fLength = 1024 * c.bars;
            PhraseInstance instance;
            // The rhythm goes in through rhythmNotes and the melody is read back from
            // definition.notes. Both lengths are set as well, so that the definition and the
            // cached length agree with the rhythm.
            instance.definition.rhythmNotes = MelodyRhythm(c.bars, c.step);
            instance.definition.length = c.bars * 1024;
            instance.cachedLength = c.bars * 1024;
            controller.Apply(&instance, &context);
            Hash hash;
            hash.List(instance.definition.notes);
            CheckPin(std::string("melody/") + c.name + "/" + std::to_string(seed), hash.Value());
        }
    }
}

// C, F, G and C major triads, a bar each.
void InstallChords(KestrovaContext& context)
{
    // The chords are assigned afresh before the four are inserted, so that the progression does
    // not depend on what the fixture set up.
    context.Chords().Assign(nullptr);
    const int16 triad[] = {0, 4, 7};
    const int16 roots[] = {0, 5, 7, 0};
    for (int32 bar = 0; bar < 4; bar++) {
        BasicChord chord;
        chord.InitFromNotes("Test", 3, triad, false);
        // All four chords use the intervals 0, 4 and 7, and the root moves them: root 5 makes them
        // 5, 9 and 12, which is F, A and C. The bars are inserted in rising order and meet without
        // gaps, 4096 ticks in all, the length of the notes installed by the test.
        chord.fRoot = roots[bar];
        chord.fStart = bar * 1024;
        chord.fLength = 1024;
        context.Chords().InsertChord(chord, -1);
    }
}

// All 40 clicks work on one context, so each starts from the document and random state the last
// one left. An engine that goes wrong at one click therefore also affects the later ones. The
// single pin tells that something changed, not at which click.
TEST_F(EngineResultPins, GenerateMelodyClicks)
{
    contexttest::OperationFixture f;
    PhraseNoteList notes;
    notes.Clear(4096);
    // The pitches climb by 5 semitones and fold back within two octaves: 48, 53, 58, 63, 68, then
    // 49. Each note lasts 120 of its 128 ticks, so neighbours never touch.
    for (int32 i = 0; i < 32; i++)
        notes.AddEvent(FixedNote(i * 128, 120, 48 + (i * 5) % 24));
    f.Install(notes);
    InstallChords(*f.context);
    Hash hash;
    for (int32 click = 0; click < 40; click++) {
        // The manual clock is moved on before every click, so each click sees another time and
        // always the same one in every run. With a real clock, anything that depends on the time
        // between clicks would vary.
        fClock.Advance(997);
        f.context->GenerateMelody();
        hash.List(f.Working());
    }
    CheckPin("context/GenerateMelody/40", hash.Value());
}

// ---- rhythm mapping ----

NoteList PairedNotes(int32 count)
{
    // Two notes share each start and the starts are 128 ticks apart, so count * 64 is exactly the
    // span: 1000 notes fill 64000 ticks. The lengths run through 100, 110 and 120, and
    // source_index records the place of each note in this list, so the mapped notes show where
    // they came from.
    NoteList list;
    list.length = count * 64;
    for (int32 i = 0; i < count; i++) {
        BasicNote& note = AddNewNote(list.notes);
        note.position = (i / 2) * 128;
        note.length = 100 + (i % 3) * 10;
        note.pitch = 60 + i % 12;
        note.velocity = 0.8f;
        note.source_index = i;
    }
    return list;
}

// The length argument is only stored in the list; the starts are not clipped to it. Each turn
// draws twice, first for the note's length and then for the step to the next start, in separate
// statements so that their order is fixed.
NoteList RandomRhythm(int32 count, uint64 seed, int32 length)
{
    NoteList rhythm;
    rhythm.length = length;
    rnd_context stream = {0x243F6A8885A308D3ull ^ seed, 0x13198A2E03707344ull + seed};
    int32 position = 0;
    for (int32 i = 0; i < count; i++) {
        BasicNote& note = AddNewNote(rhythm.notes);
        note.position = position;
        note.length = 64 + int32(RandomFloat(&stream) * 64.0f);
        position += 96 + int32(RandomFloat(&stream) * 64.0f);
    }
    return rhythm;
}

// Forty groups of one to four voices, 64 to 256 ticks from one group to the next. The notes are
// added in the order drawn and not sorted, so within a group a later note may start earlier. About
// one note in seven is locked, so the handling of locked notes is covered too.
NoteList ChordalNotes(uint64 seed)
{
    Dice dice(seed);
    NoteList list;
    list.length = 8192;
    int32 position = 0;
    for (int32 group = 0; group < 40; group++) {
        const int32 voices = 1 + dice.Below(4);
        for (int32 v = 0; v < voices; v++) {
            BasicNote& note = AddNewNote(list.notes);
            // Voices of a group start 0, 4 or 8 ticks after it, as in a loosely played chord. This
            // is what gives the tolerances 0, 8 and 64 something to tell apart: the chordal rows
            // differ for each of them, while the paired notes start either together or 128 ticks
            // apart and keep one hash for all three.
            note.position = position + dice.Below(3) * 4;
            note.length = 40 + dice.Below(300);
            note.pitch = 48 + dice.Below(30);
            note.velocity = 0.5f + float(dice.Below(50)) / 100.0f;
            note.source_index = list.notes.Count() - 1;
            note.flags = dice.Below(7) == 0 ? kBasicNoteLocked : 0;
        }
        position += 64 + dice.Below(4) * 64;
    }
    return list;
}

// Maps three kinds of note list under every option and tolerance. The paired notes meet a rhythm
// of half their number, then one of only 17 notes, so the case where the rhythm is much shorter
// than the notes is pinned as well.
TEST_F(EngineResultPins, MapRhythmToNotes2)
{
    const NoteList paired = PairedNotes(1000);
    const NoteList rhythm = RandomRhythm(500, 0, 64000);
    const NoteList shortRhythm = RandomRhythm(17, 1, 4096);
    for (int32 option = 0; option < 4; option++) {
        const auto map = NoteList::MapOption(option);
        for (const int32 tolerance : {0, 8, 64}) {
            const std::string suffix = std::to_string(option) + "/" + std::to_string(tolerance);
            Hash a;
            a.Light(paired.MapRhythmToNotes2(rhythm, map, tolerance));
            CheckPin("map/paired/" + suffix, a.Value());
            Hash b;
            b.Light(paired.MapRhythmToNotes2(shortRhythm, map, tolerance));
            CheckPin("map/short-rhythm/" + suffix, b.Value());
            Hash c;
            // Three lists go into one pin, each with a rhythm drawn from the same seed. When this
            // row fails, hash the seeds apart to see which of them moved.
            for (uint64 seed = 1; seed <= 3; seed++) {
                const NoteList chordal = ChordalNotes(seed);
                c.Light(chordal.MapRhythmToNotes2(RandomRhythm(30, seed, 8192), map, tolerance));
            }
            CheckPin("map/chordal/" + suffix, c.Value());
        }
    }
}

// ---- timing transform ----

PhraseNoteList Sixteenths(int32 bars)
{
    // A regular grid: 16 notes a bar, each 48 ticks long with 16 ticks of rest after it. Every
    // fourth note has full velocity; the others lie between 71 and 109, so accents and velocity
    // changes act on different levels.
    PhraseNoteList list;
    list.Clear(bars * 1024);
    for (int32 i = 0; i < bars * 16; i++) {
        PhraseNoteEvent event =
            FixedNote(i * 64, 48, 48 + i % 24, i % 4 == 0 ? kVelocityFull : uint8(70 + i % 40));
        list.AddEvent(event);
    }
    return list;
}

// Chords of one to three notes at uneven distances. The lengths go up to 429 ticks while the next
// group may follow after 32, so notes overlap freely, and about one in nine is locked.
PhraseNoteList Irregular(uint64 seed)
{
    Dice dice(seed);
    PhraseNoteList list;
    list.Clear(16 * 1024);
    int32 position = 0;
    while (position < 16 * 1024 - 64) {
        const int32 voices = 1 + dice.Below(3);
        for (int32 v = 0; v < voices; v++) {
            // The voices of a group are spread by 0, 5 or 10 ticks. That is less than the smallest
            // step of 32 between groups, so the groups stay apart even though their voices may be
            // out of order.
            const int32 start = position + dice.Below(3) * 5;
            const int32 length = 30 + dice.Below(400);
            const int32 pitch = 48 + dice.Below(24);
            PhraseNoteEvent event = FixedNote(start, length, pitch, uint8(60 + dice.Below(60)));
            if (dice.Below(9) == 0)
                event.flags |= kNoteLocked;
            list.AddEvent(event);
        }
        position += 32 + dice.Below(8) * 32;
    }
    // Needed because the spread is drawn per voice: a voice at +10 may be added before one at +0.
    list.SortEvents();
    return list;
}

TEST_F(EngineResultPins, TimingTransform)
{
    // Gives most steps of the transform an amount to work with, so that a setting is tested
    // together with the others. It is a base only: the setting's own function runs after it and
    // may overwrite any of these values.
    auto everyStep = [](TimingTransform& t) {
        t.offsetAmount = 0.5f;
        t.offsetDirection = 2;
        t.durationOffsetAmount = 0.5f;
        t.lengthAmount = 0.5f;
        t.lengthMode = 3;
        t.restAmount = 0.5f;
        t.setRestAmount = 0.5f;
        t.breakAmount = 0.2f;
        t.joinAmount = 0.2f;
    };
    const struct {
        const char* name;
        void (*set)(TimingTransform&);
    } settings[] = {
        {"swing-accents", [](TimingTransform&) {}},
        {"every-step", [](TimingTransform&) {}},
        {"mode-1",
         [](TimingTransform& t) {
             t.mode = 1;
             t.keepPreNoteRest = 1;
         }},
        {"mode-2-snap",
         [](TimingTransform& t) {
             t.mode = 2;
             t.offsetSnap = 32;
             t.offsetMax = 50;
         }},
        {"first-note",
         [](TimingTransform& t) {
             t.applyToFirstNote = 1;
             t.offsetDirection = 0;
         }},
        {"lengths-0",
         [](TimingTransform& t) {
             t.lengthMode = 0;
             t.lengthOffset = 90;
             t.keepRests = 1;
         }},
        {"lengths-1", [](TimingTransform& t) { t.lengthMode = 1; }},
        {"lengths-2",
         [](TimingTransform& t) {
             t.lengthMode = 2;
             t.lengthOffset = -20;
             t.lengthSnap = 16;
         }},
        {"rests-1",
         [](TimingTransform& t) {
             t.restMode = 1;
             t.restOffset = 40;
             t.adjustFollowingNotes = 1;
         }},
        {"rests-2",
         [](TimingTransform& t) {
             t.restMode = 2;
             t.restOffset = 70;
             t.restSnap = 32;
         }},
        {"rests-set",
         [](TimingTransform& t) {
             t.possibleRests = 0x15;
             t.adjustFollowingNotes = 1;
         }},
        {"break-random",
         [](TimingTransform& t) {
             t.breakMode = 1;
             t.breakDivision = 16;
             // Replaces the 0.2 that everyStep has put there just before. The join setting below
             // does the same with its own amount.
             t.breakAmount = 0.5f;
         }},
        {"join-random",
         [](TimingTransform& t) {
             t.joinMode = 1;
             t.joinAmount = 0.6f;
         }},
        {"offsets-masks",
         [](TimingTransform& t) {
             t.leftOffsets = 0x5;
             t.rightOffsets = 0x12;
         }},
        {"humanize",
         [](TimingTransform& t) {
             t.humanizeTiming = 0.3f;
             t.humanizeLength = 0.2f;
             t.humanizeVelocity = 0.4f;
         }},
    };
    const struct {
        const char* name;
        PhraseNoteList list;
    } phrases[] = {{"sixteenths", Sixteenths(64)},
                   {"irregular-1", Irregular(1)},
                   {"irregular-2", Irregular(2)}};
    for (size_t s = 0; s < sizeof(settings) / sizeof(settings[0]); s++) {
        for (const auto& phrase : phrases) {
            const std::string label = std::string("timing/") + settings[s].name + "/" + phrase.name;
            SCOPED_TRACE(label);
            TimingTransform timing;
            // Swing and the quarter accent are set for every label, before the two functions run.
            // For the first setting they are the only changes to a default TimingTransform.
            timing.swingAmount = 1.25f;
            timing.swingDivision = 128;
            timing.accentQuarter = 1.1f;
            // The first setting is told apart by its index and not by its name: it must stay first
            // in the table. Moving "swing-accents" would give it the amounts of everyStep and take
            // them from whichever setting took its place.
            if (s > 0)
                everyStep(timing);
            settings[s].set(timing);
            // Apply rewrites the list it is given, and the phrase is needed again for the next
            // setting, so each label works on a copy.
            PhraseNoteList list = phrase.list;
            Hash hash;
            // The return value is pinned along with the notes, so a faster version has to report
            // the same thing as well as produce it.
            hash.Int(timing.Apply(list));
            hash.List(list);
            CheckPin(label, hash.Value());
        }
    }
}

// Starts near the end of the tick range, where moving later groups clamps them.
TEST_F(EngineResultPins, TimingTransformAtTheEndOfTheRange)
{
    const struct {
        const char* name;
        void (*set)(TimingTransform&);
    } settings[] = {
        {"rests-move",
         [](TimingTransform& t) {
             t.restAmount = 1.0f;
             t.restOffset = 300000;
             t.adjustFollowingNotes = 1;
         }},
        {"set-rests-move",
         [](TimingTransform& t) {
             t.setRestAmount = 0.8f;
             t.possibleRests = int32(0x7FFFFFFF);
             t.adjustFollowingNotes = 1;
         }},
        {"offsets-move",
         [](TimingTransform& t) {
             t.offsetAmount = 1.0f;
             t.offsetMax = 2000000;
             t.mode = 1;
             t.applyToFirstNote = 1;
         }},
        {"lengths-keep-rests",
         [](TimingTransform& t) {
             t.lengthAmount = 1.0f;
             t.lengthMode = 2;
             t.lengthOffset = 900000;
             t.keepRests = 1;
         }},
    };
    for (const auto& setting : settings) {
        // Each setting runs once with the notes just below the largest tick and once with them
        // starting at 0. The labels end in "top" and "bottom" after the place of the notes.
        for (const int32 direction : {1, -1}) {
            const std::string label =
                std::string("timing-range/") + setting.name + (direction > 0 ? "/top" : "/bottom");
            SCOPED_TRACE(label);
            PhraseNoteList list;
            // The list is as long as the tick type allows, so its own length is not what stops a
            // note from moving; the limits of the type are.
            list.Clear(INT32_MAX);
            for (int32 i = 0; i < 60; i++) {
                // The sum is formed in 64 bits and cast back once it is known to fit. At the top
                // the first start is 2144483647 and the last, for i = 59, is 2147433647; with a
                // length of 30000 that note ends at 2147463647, which leaves 20000 ticks of room.
                const int64 position =
                    direction > 0 ? int64(INT32_MAX) - 3000000 + i * 50000 : int64(i) * 50000;
                list.AddEvent(FixedNote(int32(position), 30000, 60 + i % 5));
            }
            TimingTransform timing;
            setting.set(timing);
            // Only the rest offset is turned round, so "rests-move" pushes the notes toward 0 in
            // the bottom run. The other settings do not set it; their two runs differ in where the
            // notes lie.
            if (direction < 0)
                timing.restOffset = -timing.restOffset;
            Hash hash;
            hash.Int(timing.Apply(list));
            hash.List(list);
            CheckPin(label, hash.Value());
        }
    }
}

// ---- variations: MIDI Echo, Add Chord Notes ----

PhraseNoteList ChordPart(int32 bars)
{
    // Eight chords a bar, each of four voices marked as chord notes, with the voice number in
    // noteIndex and a velocity rising from 80 to 110. Unlike the fixed notes elsewhere in these
    // tests, these carry a chord position as well as a pitch.
    PhraseNoteList list;
    list.length = 1024 * bars;
    list.events.MakeEmpty();
    for (int32 i = 0; i < bars * 8; ++i) {
        for (int32 voice = 0; voice < 4; ++voice) {
            PhraseNoteEvent note;
            // Every third chord comes 7 ticks late: chord 1 starts at 135 instead of 128. Together
            // with the lengths this gives small overlaps. Chord 4 starts at 519, lasts 128 ticks
            // and ends at 647, past the start of chord 5 at 640.
            note.position = i * 128 + (i % 3 == 1 ? 7 : 0);
            note.length = (i % 2 == 0) ? 128 : 96;
            note.pitch = int16(48 + voice * 4 + i % 5);
            note.noteIndex = int8(voice);
            note.flags = kNoteChordMode;
            note.velocity = uint8(80 + voice * 10);
            list.AddEvent(note);
        }
    }
    return list;
}

// Fixed pitches, some long and overlapping, a few repeated starts.
PhraseNoteList OverlappingPart(uint64 seed)
{
    // 120 notes share only six pitches, 60 to 65, over eight bars, and last up to 719 ticks, so
    // notes of one pitch often run into each other. The starts are multiples of 16, which makes
    // equal starts likely without planning them.
    Dice dice(seed);
    PhraseNoteList list;
    list.Clear(8 * 1024);
    for (int32 i = 0; i < 120; i++) {
        const int32 position = dice.Below(8 * 1024 / 16) * 16;
        const int32 length = 20 + dice.Below(700);
        const int32 pitch = 60 + dice.Below(6);
        list.AddEvent(FixedNote(position, length, pitch, uint8(40 + dice.Below(80))));
    }
    list.SortEvents();
    return list;
}

// Sets up a variation by name, applies it to the notes and hands the result back through the same
// argument. It returns nothing because ASSERT_TRUE needs a void function; on an unknown name it
// leaves the notes untouched, and the caller carries on to its own check.
void ApplyVariation(const char* name, std::initializer_list<std::pair<const char*, float>> values,
                    PhraseNoteList& notes, SongContext& context)
{
    PhraseController controller;
    ASSERT_TRUE(InitVariationByName(name, controller));
    // Fixes the random state of the first parameter. This comes after the variation is set up,
    // since that is what creates the parameters, and is skipped for one that has none.
    if (controller.params.Count() > 0)
        controller.params[0].random = {0x9E3779B97F4A7C15ull, 0x1234567ull};
    for (const auto& [key, value] : values)
        controller.SetParamValue(key, value);
    PhraseInstance instance;
    instance.cachedLength = notes.length;
    // A variation reads and rewrites renderedNotes in place, so the same field serves as input
    // here and as result below.
    instance.renderedNotes = notes;
    controller.Apply(&instance, &context);
    notes = instance.renderedNotes;
}

// Runs the echo over chords and over crowded lists of single pitches. The names give the delay and
// the number of repeats; "slider-5" is the only case with another slider value than 0.5, and
// "none" asks for 0 repeats, which pins what the variation leaves of the notes when no echo is
// wanted.
TEST_F(EngineResultPins, MidiEcho)
{
    const struct {
        const char* name;
        float delay;
        float slider;
        float repeats;
        float decay;
        float swing;
    } cases[] = {
        {"quarter-4", 2, 0.5f, 4, 90, 0},     {"eighth-16", 5, 0.5f, 16, 80, 0},
        {"sixteenth-3", 7, 0.5f, 3, 100, 40}, {"half-2", 0, 0.5f, 2, 50, 0},
        {"slider-5", 12, 0.37f, 5, 95, 20},   {"64th-8", 11, 0.5f, 8, 70, 100},
        {"none", 2, 0.5f, 0, 90, 0},
    };
    for (const auto& c : cases) {
        const struct {
            const char* name;
            PhraseNoteList list;
        } parts[] = {{"chords", ChordPart(16)},
                     {"overlapping-1", OverlappingPart(1)},
                     {"overlapping-2", OverlappingPart(2)}};
        for (const auto& part : parts) {
            const std::string label = std::string("echo/") + c.name + "/" + part.name;
            SCOPED_TRACE(label);
            SongContext context;
            context.Reset();
            // The part is copied because ApplyVariation overwrites the list it gets.
            PhraseNoteList notes = part.list;
            ApplyVariation("MIDI Echo",
                           {{"delay", c.delay},
                            {"sdelay", c.slider},
                            {"numreps", c.repeats},
                            {"decay", c.decay},
                            {"swing", c.swing}},
                           notes, context);
            Hash hash;
            hash.List(notes);
            CheckPin(label, hash.Value());
        }
    }
}

// The echo insertion itself over lists of every shape: unsorted, with free slots, and events
// of every pitch form, so that no shortcut for the usual sorted list can hide a difference.
TEST_F(EngineResultPins, SamePitchInsertion)
{
    const uint32 forms[] = {kNoteChordMode,
                            kNoteScaleDegreeMode,
                            kNoteBassMode,
                            kNoteFixedPitch,
                            kNoteChordMode | kNoteScaleDegreeMode,
                            0};
    for (uint64 seed = 1; seed <= 6; seed++) {
        Dice dice(seed);
        PhraseNoteList list;
        list.Clear(4096);
        // Draws one event. Most starts fall on multiples of 32, and about one in five is moved off
        // that grid by up to 30 ticks. About one in eight has the length -1, and the others 0 to
        // 599, so empty and negative lengths reach the insertion too. Few indexes, steps and
        // pitches are used, so that events often name the same note.
        auto randomEvent = [&]() {
            PhraseNoteEvent event;
            event.position = dice.Below(64) * 32;
            event.position += dice.Below(5) == 0 ? dice.Below(31) : 0;
            event.length = dice.Below(8) == 0 ? -1 : dice.Below(600);
            event.flags = forms[dice.Below(6)];
            event.noteIndex = int8(dice.Below(3));
            event.scaleSteps = int8(dice.Below(2));
            event.pitch = int16(60 + dice.Below(3));
            event.velocity = uint8(1 + dice.Below(127));
            return event;
        };
        for (int32 i = 0; i < 60; i++)
            list.AddEvent(randomEvent());
        // Even seeds insert into a sorted list and odd seeds into one in the order drawn.
        if (seed % 2 == 0)
            list.SortEvents();
        // Done after the sort, so that the free slots are exactly those at 0, 7, 14 and so on up
        // to 56, whatever order the sort gave.
        for (int32 i = 0; i < list.events.Count(); i += 7)
            list.events[i].flags = kNoteFreeSlot;
        Hash hash;
        for (int32 i = 0; i < 200; i++) {
            PhraseNoteEvent event = randomEvent();
            // All 200 insertions go into the same list, so each one meets the results of those
            // before it. The event's length is read after the insertion has returned, so a change
            // made to the caller's event is pinned next to the returned value.
            hash.Int(list.InsertWithoutSamePitchOverlap(event)).Int(event.length);
        }
        hash.List(list);
        CheckPin("same-pitch/" + std::to_string(seed), hash.Value());
    }
}

// Covers each choice of "numchnotes" with three "poly" values and with the original notes kept or
// muted. The label turns the float settings into integers, so a value such as 2.5 would share its
// label with 2.
TEST_F(EngineResultPins, AddChordNotes)
{
    for (int32 choice = 0; choice < 6; choice++) {
        for (const float poly : {2.0f, 4.0f, 12.0f}) {
            for (const float mute : {0.0f, 1.0f}) {
                const std::string label = "chord-notes/" + std::to_string(choice) + "/" +
                                          std::to_string(int32(poly)) + "/" +
                                          std::to_string(int32(mute));
                SCOPED_TRACE(label);
                Hash hash;
                // Chord notes and fixed pitches go into one pin, each with a context of its own so
                // that the second part does not see what the first left there. The label alone
                // does not tell which part moved.
                for (int32 part = 0; part < 2; part++) {
                    SongContext context;
                    context.Reset();
                    context.AddTimedValue('Xnot', 72);
                    PhraseNoteList notes = part == 0 ? ChordPart(16) : OverlappingPart(3);
                    ApplyVariation(
                        "Add Chord Notes",
                        {{"numchnotes", float(choice)}, {"poly", poly}, {"muteorig", mute}}, notes,
                        context);
                    hash.List(notes);
                }
                CheckPin(label, hash.Value());
            }
        }
    }
}

// 300 events fall on 24 starts and 4 pitches, 96 pairs in all, so about three events meet on each
// pair and there is plenty to merge. Even seeds are sorted first and odd ones are not.
TEST_F(EngineResultPins, MergeDuplicateNotes)
{
    for (uint64 seed = 1; seed <= 6; seed++) {
        Dice dice(seed);
        PhraseNoteList list;
        list.Clear(4096);
        for (int32 i = 0; i < 300; i++) {
            const int32 position = dice.Below(24) * 16;
            // About a quarter of the events get a length of 0 or -1, and the others 0 to 299, so
            // doubled notes also meet partners without a real length.
            const int32 length = dice.Below(4) == 0 ? -dice.Below(2) : dice.Below(300);
            PhraseNoteEvent event = FixedNote(position, length, 60 + dice.Below(4));
            // The velocity follows the index, so two doubled notes nearly always differ in it. The
            // hash then shows which of them was kept or how they were combined, even where start,
            // pitch and length are the same.
            event.velocity = uint8(1 + i % 127);
            event.flags = dice.Below(11) == 0 ? kNoteFreeSlot : kNoteFixedPitch;
            list.AddEvent(event);
        }
        if (seed % 2 == 0)
            list.SortEvents();
        list.MergeDuplicateNotes();
        Hash hash;
        hash.List(list);
        CheckPin("merge-duplicates/" + std::to_string(seed), hash.Value());
    }
}

// ---- Randomize progression ----

TEST_F(EngineResultPins, RandomizeProgression)
{
    for (const int32 setting : {0, 4, 5, 6}) {
        for (const bool minor : {false, true}) {
            const std::string label =
                "progression/" + std::to_string(setting) + (minor ? "/minor" : "/major");
            SCOPED_TRACE(label);
            // Reset before the fixture is built, so that any draw made while the document is set
            // up starts from the same state for every label.
            ResetProcessRandomContext();
            contexttest::OperationFixture f;
            if (minor) {
                // The selector and the context's current scale are changed together, so that the
                // view and the document name the same scale when the command runs.
                f.views.selector.InitFromName("Minor");
                f.context->CurrentScale().InitFromName("Minor");
            }
            PhraseNoteList notes;
            notes.Clear(4096);
            // Sixteen triads, one every 256 ticks, moved by 0, 5 or 10 ticks. Each lasts 240, so
            // even a moved one ends before the next begins: the one at 3594 ends at 3834, and the
            // next starts at 3840.
            for (int32 i = 0; i < 16; i++) {
                for (const int32 interval : {0, 4, 7})
                    notes.AddEvent(FixedNote(i * 256 + (i % 3) * 5, 240, 60 + interval));
            }
            f.Install(notes);
            f.context->Options().progression_chord_count = int16(setting);
            Hash hash;
            // Six clicks in a row on one document, each starting from the progression and notes
            // the last one left. Chords and notes are both hashed after every click, as the
            // command may rewrite the notes along with the chords.
            for (int32 click = 0; click < 6; click++) {
                f.context->RandomizeProgression();
                const ChordProgression& chords = f.context->Chords();
                hash.Int(chords.CountChords());
                for (int32 i = 0; i < chords.CountChords(); i++) {
                    const BasicChord* chord = chords.ChordAt(i);
                    hash.Int(chord->fRoot).Int(chord->fStart).Int(chord->fLength);
                    hash.Int(chord->fNoteCount);
                }
                hash.List(f.Working());
            }
            CheckPin(label, hash.Value());
        }
    }
}

// ---- Markov generation ----

PhraseDef MarkovMelody(int32 bars, bool chords, uint64 seed)
{
    // The shape repeats every 16 notes, which is two bars. With seed 0 no draw is made at all, so
    // the melody is strictly regular.
    static constexpr int32 kShape[16] = {60, 62, 64, 65, 67, 65, 64, 62,
                                         64, 67, 69, 67, 65, 64, 62, 60};
    Dice dice(seed);
    PhraseDef phrase;
    phrase.name = "Pins";
    phrase.length = bars * 1024;
    phrase.notes.Clear(phrase.length);
    for (int32 i = 0; i < bars * 8; i++) {
        // Every second block of 64 notes, eight bars, lies two semitones higher, so notes 64 to
        // 127 repeat the shape from 62 up. A nonzero seed adds 0 to 2 semitones to each note.
        const int32 pitch = kShape[i % 16] + ((i / 64) % 2) * 2 + (seed > 0 ? dice.Below(3) : 0);
        const int32 length = i % 3 == 0 ? 128 : 100 - (seed > 0 ? dice.Below(20) : 0);
        phrase.notes.AddEvent(FixedNote(i * 128, length, pitch));
        // With chords on, every fourth note gets a second one four semitones below it and 3 ticks
        // later. It is added before the next melody note, 128 ticks on, so the list stays in order
        // of start without a sort.
        if (chords && i % 4 == 0)
            phrase.notes.AddEvent(FixedNote(i * 128 + 3, length, pitch - 4));
    }
    return phrase;
}

// Learns from a melody once per case and generates from it three times. The cases take in scale
// modes 0 to 3, different limits on repetition, chords in the source and one run with a structure
// text.
TEST_F(EngineResultPins, MarkovGeneration)
{
    const struct {
        const char* name;
        int32 bars;
        bool chords;
        uint64 melodySeed;
        uint8 scaleMode;
        float expectedness;
        const char* structure;
        int16 repetitions;
    } cases[] = {
        {"bench", 64, false, 0, 1, 0.8f, "", 0},
        {"varied", 64, false, 3, 1, 0.8f, "", 0},
        {"chords", 32, true, 4, 2, 0.5f, "", 3},
        {"chromatic", 16, false, 5, 0, 1.0f, "", 15},
        {"all-used", 32, true, 6, 3, 0.0f, "", 1},
        {"structure", 32, false, 7, 1, 0.8f, "A:2/4 B:2/4 A:2/4 C:1/1", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PhraseDef phrase = MarkovMelody(c.bars, c.chords, c.melodySeed);
        MarkovState markov;
        // The settings are made before the learning step, so that anything LearnFromPhrase reads
        // of them already has the case's value.
        markov.scaleMode = c.scaleMode;
        markov.expectedness = c.expectedness;
        markov.allowedRepetitions = c.repetitions;
        markov.structure = c.structure;
        markov.LearnFromPhrase(phrase);
        Hash hash;
        for (uint64 seed = 1; seed <= 3; seed++) {
            // Gives each run its own start instead of continuing from where the last one stopped.
            // What was learned is kept between the runs, and so is any other state the generator
            // holds in the object, so the order of the seeds is part of the pin.
            markov.random = rnd_context{0x1234 * seed, 0x5678 ^ seed};
            MarkovState::NoteArray generated;
            // The order matters: the start note is picked into the empty array first, and
            // GenerateUntil then continues in the same array up to 16 bars.
            markov.PickStartNote(generated);
            markov.GenerateUntil(16 * 1024, generated);
            PhraseDef out;
            markov.RenderToPhrase(generated, out, 16 * 1024, 0, 0);
            // Besides the rendered notes, the random state and the number of generated notes are
            // hashed. A note that was drawn but did not show in the phrase would otherwise go
            // unnoticed.
            hash.List(out.notes).Random(markov.random).Int(generated.Count());
        }
        CheckPin(std::string("markov/") + c.name, hash.Value());
    }
}

// ---- track event lists ----

TEST_F(EngineResultPins, InstanceEventRendering)
{
    for (uint64 seed = 1; seed <= 4; seed++) {
        Dice dice(seed);
        PhraseInstance instance;
        // The instance starts at 512 to 2048 ticks depending on the seed, never at 0, so that a
        // mix-up between the instance's own ticks and those of the song changes the result.
        instance.position = 512 * int32(seed);
        PhraseNoteList& notes = instance.renderedNotes;
        notes.Clear(16 * 1024);
        for (int32 i = 0; i < 400; i++) {
            const int32 position = dice.Below(1024) * 16;
            const int32 length = 1 + dice.Below(1500);
            const int32 pitch = 30 + dice.Below(70);
            PhraseNoteEvent event = FixedNote(position, length, pitch, uint8(1 + dice.Below(127)));
            event.velocityFactor = float(dice.Below(120)) / 100.0f;
            if (dice.Below(20) == 0) {
                const uint32 number = uint32(dice.Below(128));
                // The shifts bind tighter than the bitwise or, so the word is built from four
                // bytes, lowest first: the drawn number, 7, 90 and a value from 20 to 29. With
                // number 5 and a last draw of 3 it is 0x175A0705. The number is drawn in a
                // statement of its own to fix the order of the two draws.
                event.SetStartMessage1Word(number | 7u << 8 | 90u << 16 |
                                           uint32(20 + dice.Below(10)) << 24);
            }
            // About one event in thirty has no pitch. The test is independent of the one above, so
            // some events may carry a message and no pitch, and others may lack both.
            if (dice.Below(30) == 0)
                event.pitch = kNoPitch;
            notes.AddEvent(event);
        }
        notes.SortEvents();
        Hash hash;
        // The first window takes in everything: the last possible note ends at 2048 + 16368 +
        // 1500, which is 19916. The second cuts through notes at both ends, and the last two have
        // bounds only one tick apart, where an error of one tick at a boundary shows most clearly.
        const int32 windows[][2] = {{0, 40000}, {3000, 9000}, {8192, 8193}, {0, 1}};
        for (const auto& window : windows) {
            // Each window gets an empty list, so events do not pile up from one to the next. The
            // list is declared before the sink that writes into it and so outlives it. The four
            // results go into one hash in the order of the windows.
            TrackEventList list;
            TrackEventListNoteSink<TrackEventList> sink(list);
            instance.RenderEvents(window[0], window[1], sink);
            hash.Events(list);
        }
        CheckPin("instance-events/" + std::to_string(seed), hash.Value());
    }
}

} // namespace
