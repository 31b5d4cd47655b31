// The parts of TArray that do not depend on the element type: the growth rule, plain
// storage blocks and the random subset of a byte mask.
//
// The subset draw is the delicate part. Without a context each draw keeps 15 bits, so at
// most 32768 distinct positions can ever be drawn; on a longer mask the plain redraw-until-
// hit loop could need a position no draw reaches and never end. There a drawn position that
// is already marked passes on to the next unmarked one instead.
#include "framework/TArray.h"

int32 TArrayGrownCapacity(int32 capacity, int32 count, int32 growth)
{
    if (capacity <= 0)
        return growth > 1 ? growth : 1;
    const int64 half = int64(capacity) / 2;
    int64 increase = int64(capacity) + half;
    if (increase < growth)
        increase = growth;
    int64 grown = int64(capacity) + increase;
    if (grown < int64(count) + 1)
        grown = int64(count) + 1;
    DEBUG_CHECK(grown <= 0x7fffffff || count < 0x7fffffff, "array too long for int32");
    return grown > 0x7fffffff ? 0x7fffffff : int32(grown);
}

void* TArrayAllocatePlain(int64 bytes, void** raw, bool zeroed)
{
    const size_t total = size_t(bytes) + 31;
    void* block = zeroed ? std::calloc(total, 1) : std::malloc(total);
    if (block == nullptr)
        std::abort();                          // no exceptions: out of memory is fatal
    *raw = block;
    return reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(block) + 31) & ~uintptr_t(31));
}

namespace {

// Draws positions and turns those still holding `from` into `to` until `changes` are done.
void ChangeRandomPositions(uint8* mask, int32 count, int32 changes, uint8 from, uint8 to,
                           rnd_context* state)
{
    const bool everyPositionReachable = state != nullptr || count <= 32768;
    int32 done = 0;
    while (done < changes) {
        int32 index = RandomIndexFromDraw(count, RandomDraw(state));
        if (mask[index] != from) {
            if (everyPositionReachable)
                continue;
            while (mask[index] != from)
                index = index + 1 < count ? index + 1 : 0;
        }
        mask[index] = to;
        done++;
    }
}

}  // namespace

void TArraySelectRandomSubset(uint8* mask, int32 count, int32 n, rnd_context* state)
{
    if (count <= 0)
        return;
    if (n <= 0) {
        std::memset(mask, 0, size_t(count));
    } else if (n >= count) {
        std::memset(mask, 1, size_t(count));
    } else if (n < count / 2) {
        std::memset(mask, 0, size_t(count));
        ChangeRandomPositions(mask, count, n, 0, 1, state);
    } else {
        std::memset(mask, 1, size_t(count));
        ChangeRandomPositions(mask, count, count - n, 1, 0, state);
    }
}
