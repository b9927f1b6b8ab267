// Why a serial port could not be opened, in words, for the one error line:
// from the engine's record of the failed open (its errno and the step that
// failed), without touching the device again. Main thread.
#pragma once

#include <string>

#include "ProgFailure.h"

std::string DescribePortFailure(const SProgFailure& failure);
