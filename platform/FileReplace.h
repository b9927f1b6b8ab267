// A file written whole in place of what was there: the content goes to
// PATH.tmp, which is then renamed over PATH, so a reader finds the old file
// or the new one, never a part of it. For outputs made at once (a report).
// Any thread; blocks only for the disk.
#pragma once

#include <string>

// False with strReason, the system's text for what failed ("Permission
// denied"); PATH.tmp is removed again then.
bool ReplaceFileWith(const std::string& strPath, const std::string& strContent, std::string& strReason);
