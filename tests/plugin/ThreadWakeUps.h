// ThreadWakeUps.h — how often the threads of this process woke: each wake-up is a voluntary
// context switch the kernel counts per thread (/proc/self/task/<id>/status). A thread that
// sleeps until someone has something for it makes none while nothing happens; one that polls
// makes dozens a second. The tests count the module's threads, leaving out the test
// program's own (OwnThreads, taken before the module starts any).
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>

#include "framework/Types.h"

namespace wakeups {

// Each thread's name and voluntary context switches, by thread id.
using Sample = std::map<int32, std::pair<std::string, long long>>;

std::set<int32> ThreadIds();
// The threads the test program runs now, the calling one included. ThreadSanitizer starts a
// background thread of its own with a program's first thread: one is started and joined here
// first so that it is among them.
std::set<int32> OwnThreads();
Sample Take(const std::set<int32>& ignored); // every thread but those
// The wake-ups between two samples of every thread (one made in between counts all of its
// own), each thread that woke printed with its count.
long long Between(const Sample& before, const Sample& after);
// The same of the threads named `name` only, printed nothing.
long long OfThreadsNamed(const Sample& before, const Sample& after, const char* name);
// The wake-ups over one second of the threads not in `ignored`.
long long OverASecond(const std::set<int32>& ignored);

} // namespace wakeups
