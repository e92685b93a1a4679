// Kapsel - the settings file's text encoding.
#pragma once

#include <string>

namespace platform {

// UTF-8 to CP932. A text with a character CP932 cannot hold is kept whole
// in UTF-8 rather than losing the character.
std::string EncodeSettingsLine(const std::string& utf8);
// CP932 to UTF-8; a line that is valid UTF-8 holding a character CP932
// cannot hold is taken as UTF-8 (see EncodeSettingsLine).
std::string DecodeSettingsLine(const std::string& bytes);

// Plain conversions; false when a byte or character does not convert.
bool Cp932ToUtf8(const std::string& in, std::string& out);
bool Utf8ToCp932(const std::string& in, std::string& out);
bool IsValidUtf8(const std::string& s);

} // namespace platform
