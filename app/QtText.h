// The engine's wide text and Qt's text are both UTF-16: the conversion copies
// the code units unchanged.
#pragma once

#include <QString>

#include "Text.h"

inline WString ToWString(const QString& text)
{
    return WString(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

inline QString ToQString(const WString& text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
