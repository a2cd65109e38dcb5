#pragma once

#include "CPD.h"

#include <memory>

// Builds the display emulation for a command set: 0 native, 1 Epson,
// 2 UTC1100 standard, 3 UTC1100 enhanced. Any other number gives the native set.
std::unique_ptr<CPD> CreateEmulation(int commandSet);

// The command set CreateEmulation builds for a number: 0 to 3 as they are,
// any other number (a stored -1 too) the native set 0.
int EffectiveCommandSet(int commandSet);
