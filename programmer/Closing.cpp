// The flag that the main window raises once, when it is destroyed; from then on
// no programmer's tick steps its state machine.
#include "ProgTypes.h"

std::atomic<std::int32_t> g_bClosing{0};
