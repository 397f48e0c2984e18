#include "profile_text.h"

#include <algorithm>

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

// Editors on Windows like to start a UTF-8 file with a byte-order mark.
void skip_byte_order_mark(std::istream& text)
{
    constexpr std::string_view mark = "\xEF\xBB\xBF";
    char head[3] = {};
    text.read(head, 3);
    if (text.gcount() == 3 && std::string_view(head, 3) == mark)
        return;
    text.clear();
    text.seekg(0);
}

}  // namespace

std::optional<std::string> read_profile_value(std::istream& text, std::string_view section, std::string_view key)
{
    skip_byte_order_mark(text);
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
