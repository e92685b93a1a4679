// Kapsel - the settings file's text encoding, through glibc's iconv.
#include "platform/textcodec.h"

#include <cerrno>
#include <iconv.h>
#include <memory>

namespace platform {

namespace {

struct IconvCloser {
    void operator()(void* cd) const { ::iconv_close(static_cast<iconv_t>(cd)); }
};

bool Convert(const char* to, const char* from, const std::string& in, std::string& out)
{
    iconv_t raw = ::iconv_open(to, from);
    if (raw == reinterpret_cast<iconv_t>(-1))
        return false;
    std::unique_ptr<void, IconvCloser> cd(raw);
    out.clear();
    std::string buffer(in.size() * 4 + 16, '\0');
    char* inp = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    char* outp = buffer.data();
    std::size_t outLeft = buffer.size();
    if (::iconv(raw, &inp, &inLeft, &outp, &outLeft) == static_cast<std::size_t>(-1))
        return false;
    if (::iconv(raw, nullptr, nullptr, &outp, &outLeft) == static_cast<std::size_t>(-1))
        return false;
    out.assign(buffer.data(), buffer.size() - outLeft);
    return true;
}

bool HasNonAscii(const std::string& s)
{
    for (unsigned char c : s)
        if (c >= 0x80)
            return true;
    return false;
}

} // namespace

bool Cp932ToUtf8(const std::string& in, std::string& out)
{
    return Convert("UTF-8", "CP932", in, out);
}
bool Utf8ToCp932(const std::string& in, std::string& out)
{
    return Convert("CP932", "UTF-8", in, out);
}

bool IsValidUtf8(const std::string& s)
{
    std::string ignored;
    return Convert("UTF-16LE", "UTF-8", s, ignored);
}

std::string EncodeSettingsLine(const std::string& utf8)
{
    std::string out;
    if (Utf8ToCp932(utf8, out))
        return out;
    return utf8;
}

bool IsDecodableSettingsLine(const std::string& bytes)
{
    std::string ignored;
    return !HasNonAscii(bytes) || IsValidUtf8(bytes) || Cp932ToUtf8(bytes, ignored);
}

std::string DecodeSettingsLine(const std::string& bytes)
{
    if (!HasNonAscii(bytes))
        return bytes;
    std::string out;
    // Valid UTF-8 with non-ASCII characters is UTF-8: the writer's fallback
    // for texts CP932 cannot hold, or a file edited with a Linux editor.
    // Japanese in CP932 is practically never valid UTF-8 (its lead bytes
    // are followed by bytes UTF-8 does not allow there).
    if (IsValidUtf8(bytes))
        return bytes;
    if (Cp932ToUtf8(bytes, out))
        return out;
    // Neither: keep what converts and mark each byte that does not.
    out.clear();
    std::string piece;
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        const std::size_t len = ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) ? 2 : 1;
        if (i + len <= bytes.size() && Cp932ToUtf8(bytes.substr(i, len), piece)) {
            out += piece;
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

} // namespace platform
