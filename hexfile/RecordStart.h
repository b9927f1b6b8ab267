// Where a line's record begins. A record's ':' is the first character of its
// line; a line that holds a record further in (a ':' followed by at least a
// whole record's hex digits) is a record out of place, which a
// board takes for a comment (or, after blanks, perhaps for the record), so it
// is a faulty record wherever the line is read: in a check and before a
// download. Pure functions (any thread).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The position of the ':' of a record out of place in the line (its text
// without the line end); npos when the line begins with ':' or holds no
// record further in (a comment may hold a ':' of its own).
std::size_t DisplacedRecordColon(std::string_view line);

// What is wrong with such a line, naming what precedes its ':' (escaped, the
// first 16 characters): the record starts after "xx": its ':' must be the
// first character of the line.
std::string DisplacedRecordText(std::string_view line, std::size_t nColon);
