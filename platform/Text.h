// Wide text as the engine uses it, and the conversions to and from 8-bit text.
//
// WString is UTF-16 with value semantics. 8-bit text (bytes from files and from
// the serial line) becomes wide text one byte to one character (U+0000..U+00FF)
// and back, so every byte round-trips exactly.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

using WString = std::u16string;

// Size of the buffers that hold a narrowed line or path, terminator included.
constexpr std::size_t NARROW_BUFFER_SIZE = 512;

// One byte becomes one character of the same value.
WString Widen(std::string_view bytes);
WString Widen(const char* text);

// Wire text, Latin-1 into the 512-byte buffer: keeps the low byte of each
// UTF-16 unit, stops at the end of the buffer (at most 511 characters) and
// always zero-terminates.
void ToNarrow(const WString& text, char (&buffer)[NARROW_BUFFER_SIZE]);

// File system paths: UTF-8 into the 512-byte buffer. A path that needs more
// than 511 bytes is refused: the buffer is left empty and the result is false,
// so it is never cut down to the name of another file.
bool ToUtf8PathBuffer(const WString& path, char (&buffer)[NARROW_BUFFER_SIZE]);

// UTF-8 (command lines, Qt, file names) to and from UTF-16.
WString FromUtf8(std::string_view utf8);
std::string ToUtf8(const WString& text);

// Latin-1 bytes of any length: the value of each character's low byte, as the
// wire sees it.
std::string ToLatin1Bytes(const WString& text);

// Wire text for a message: printable ASCII as it is, CR and LF as \r and \n,
// a backslash doubled, every other character's low byte as \xHH.
std::string EscapeWireText(const WString& text);

// printf-style "%d" of the two programming texts, for one integer.
WString FormatInt(const char* format, int value);
