#include "profile_text.h"

#include <algorithm>
#include <sstream>

namespace zelk {
namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_name(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view without_quotes(std::string_view value)
{
    const bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'')
        && value.back() == value.front();
    return quoted ? value.substr(1, value.size() - 2) : value;
}

// UTF-16 text as single-byte text, as a Windows program's A-calls get it.
// Characters beyond ASCII become '?' (Windows gives those of its code page
// their own byte): no section, key or number read here contains one, so
// the outcome is the same.
std::string from_utf16(std::string_view bytes, bool big_endian)
{
    std::string text;
    text.reserve(bytes.size() / 2);
    for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
        const auto first = static_cast<unsigned char>(bytes[at]);
        const auto second = static_cast<unsigned char>(bytes[at + 1]);
        const unsigned unit = big_endian ? (first << 8 | second) : (second << 8 | first);
        text += unit < 0x80 ? static_cast<char>(unit) : '?';
    }
    return text;
}

// Editors on Windows like to start a file with a byte-order mark, and
// Notepad long saved "Unicode" as UTF-16.
std::string decoded(std::string_view file)
{
    if (file.starts_with("\xFF\xFE"))
        return from_utf16(file.substr(2), false);
    if (file.starts_with("\xFE\xFF"))
        return from_utf16(file.substr(2), true);
    if (file.starts_with("\xEF\xBB\xBF"))
        file.remove_prefix(3);
    return std::string(file);
}

}  // namespace

std::optional<std::string> read_profile_value(std::string_view file, std::string_view section, std::string_view key)
{
    std::istringstream text(decoded(file));
    bool in_section = false;
    std::string line;
    while (std::getline(text, line)) {
        const std::string_view content = trimmed(line);
        if (content.empty() || content.front() == ';')
            continue;
        if (content.front() == '[') {
            const auto close = content.find(']');
            if (close != std::string_view::npos)
                in_section = same_name(trimmed(content.substr(1, close - 1)), section);
            continue;
        }
        const auto equals = content.find('=');
        if (!in_section || equals == std::string_view::npos)
            continue;
        if (same_name(trimmed(content.substr(0, equals)), key))
            return std::string(without_quotes(trimmed(content.substr(equals + 1))));
    }
    return std::nullopt;
}

}  // namespace zelk
