// Shared by the chunk fuzz targets: whether two saves wrote the same bytes.
#pragma once

#include <cstring>

#include "framework/PBuffer.h"

inline bool SameWrittenBytes(const PBuffer& first, const PBuffer& second)
{
    return first.Position() == second.Position() &&
           std::memcmp(first.Data(), second.Data(), size_t(first.Position())) == 0;
}
