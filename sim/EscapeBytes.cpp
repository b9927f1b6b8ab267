#include "SimActions.h"

#include "Text.h"

std::string EscapeBytes(const std::string& strBytes)
{
    // The same escaping as the engine's messages and traces.
    return EscapeWireText(Widen(strBytes));
}
