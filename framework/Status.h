// Status.h — the framework's return codes, named once.
//
// 0 is success and -1 a failed platform call or nothing opened; the rest are the 0x8000xxxx
// codes the framework's callers test for by value, so they never change.
#pragma once

#include "framework/Types.h"

constexpr int32 kOK = 0;
constexpr int32 kFailed = -1;
constexpr int32 kMissingArgument = int32(0x80000006);
constexpr int32 kResumeNeverCreated = int32(0x80000011);   // resume of a thread never created
constexpr int32 kNoThreadID = int32(0x80001101);           // stands for a thread id not made
constexpr int32 kThreadCreateRefused = int32(0x80001102);
constexpr int32 kResumeNotSuspended = int32(0x80001103);
constexpr int32 kFileNotOpen = int32(0x80006002);          // cannot be opened, or is not open
constexpr int32 kFileIsFolder = int32(0x80006004);         // a file operation on a folder
