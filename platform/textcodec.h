// Kapsel - the settings file's text encoding.
#pragma once

#include <string>

namespace platform {

// UTF-8 to CP932. A text with a character CP932 cannot hold is kept whole
// in UTF-8 rather than losing the character.
std::string EncodeSettingsLine(const std::string& utf8);
// A line of the file as text: valid UTF-8 is taken as UTF-8 (the writer's
// fallback, or a file edited in a UTF-8 editor), anything else as CP932;
// bytes neither can read become U+FFFD.
std::string DecodeSettingsLine(const std::string& bytes);
// False when the line's bytes are neither UTF-8 nor CP932.
bool IsDecodableSettingsLine(const std::string& bytes);

// Plain conversions; false when a byte or character does not convert.
bool Cp932ToUtf8(const std::string& in, std::string& out);
bool Utf8ToCp932(const std::string& in, std::string& out);
bool IsValidUtf8(const std::string& s);

} // namespace platform
