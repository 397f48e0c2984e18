#include "profile_text.h"

#include <algorithm>
#include <array>
#include <utility>

namespace zelk {
namespace {

// Windows reads the file into UTF-16 and hands the value back converted to
// the code page: the text is kept as UTF-16 code units here too. Text
// without a byte-order mark stays single-byte: each byte is its own unit,
// and converting back gives the same byte, as code page 1252 does.
struct profile_text {
    std::u16string units;
    bool single_byte = false;
};

profile_text from_utf16(std::string_view bytes, bool big_endian)
{
    profile_text text;
    text.units.reserve(bytes.size() / 2);
    for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {  // an odd last byte is dropped
        const auto first = static_cast<unsigned char>(bytes[at]);
        const auto second = static_cast<unsigned char>(bytes[at + 1]);
        text.units += static_cast<char16_t>(big_endian ? (first << 8 | second) : (second << 8 | first));
    }
    return text;
}

constexpr char16_t replacement = 0xFFFD;

bool is_continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// Where a sequence's second byte may lie: the ranges that rule out overlong
// forms, surrogates and code points past U+10FFFF.
bool second_byte_allowed(unsigned char lead, unsigned char next)
{
    switch (lead) {
    case 0xE0: return next >= 0xA0 && next <= 0xBF;
    case 0xED: return next >= 0x80 && next <= 0x9F;
    case 0xF0: return next >= 0x90 && next <= 0xBF;
    case 0xF4: return next >= 0x80 && next <= 0x8F;
    default: return is_continuation(next);
    }
}

// The bytes a sequence starting with `lead` has, 0 for a byte that starts none.
int sequence_length(unsigned char lead)
{
    return lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
        : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
}

// A malformed sequence becomes one U+FFFD for its longest valid start (or
// for a byte that starts nothing); a byte below 0x80 is never taken into
// one, so a broken character next to a digit leaves the digit.
profile_text from_utf8(std::string_view bytes)
{
    profile_text text;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        const int length = sequence_length(lead);
        char32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        std::size_t got = length == 0 ? 0 : 1;
        while (got > 0 && got < static_cast<std::size_t>(length) && at + got < bytes.size()) {
            const auto next = static_cast<unsigned char>(bytes[at + got]);
            if (!is_continuation(next) || (got == 1 && !second_byte_allowed(lead, next)))
                break;
            code = code << 6 | (next & 0x3F);
            ++got;
        }
        if (length == 0 || got != static_cast<std::size_t>(length)) {
            text.units += replacement;
            at += std::max<std::size_t>(got, 1);
            continue;
        }
        if (code >= 0x10000) {
            text.units += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            text.units += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            text.units += static_cast<char16_t>(code);
        }
        at += got;
    }
    return text;
}

// Editors on Windows like to start a file with a byte-order mark, and
// Notepad long saved "Unicode" as UTF-16.
profile_text decoded(std::string_view file)
{
    if (file.starts_with("\xFF\xFE"))
        return from_utf16(file.substr(2), false);
    if (file.starts_with("\xFE\xFF"))
        return from_utf16(file.substr(2), true);
    if (file.starts_with("\xEF\xBB\xBF"))
        return from_utf8(file.substr(3));
    profile_text text{.units = {}, .single_byte = true};
    text.units.reserve(file.size());
    for (const char c : file)
        text.units += static_cast<char16_t>(static_cast<unsigned char>(c));
    return text;
}

// Characters that Windows, converting Unicode to code page 1252, turns into
// an ASCII character a number can hold (digits, hexadecimal letters, x,
// signs, space), as measured under Wine. Other characters it turns into
// other ASCII letters or signs, but then the number is malformed either way,
// as it is with '?'.
constexpr std::array<std::pair<char16_t, char>, 129> number_look_alikes{{
    {0x0100, 'A'}, {0x0101, 'a'}, {0x0102, 'A'}, {0x0103, 'a'}, {0x0104, 'A'}, {0x0105, 'a'}, {0x0106, 'C'},
    {0x0107, 'c'}, {0x0108, 'C'}, {0x0109, 'c'}, {0x010A, 'C'}, {0x010B, 'c'}, {0x010C, 'C'}, {0x010D, 'c'},
    {0x010E, 'D'}, {0x010F, 'd'}, {0x0111, 'd'}, {0x0112, 'E'}, {0x0113, 'e'}, {0x0114, 'E'}, {0x0115, 'e'},
    {0x0116, 'E'}, {0x0117, 'e'}, {0x0118, 'E'}, {0x0119, 'e'}, {0x011A, 'E'}, {0x011B, 'e'}, {0x0180, 'b'},
    {0x01CD, 'A'}, {0x01CE, 'a'}, {0x01DE, 'A'}, {0x01DF, 'a'}, {0x03A6, 'F'}, {0x03B1, 'a'}, {0x03B4, 'd'},
    {0x03B5, 'e'}, {0x03C6, 'f'}, {0x2000, ' '}, {0x2001, ' '}, {0x2002, ' '}, {0x2003, ' '}, {0x2004, ' '},
    {0x2005, ' '}, {0x2006, ' '}, {0x2010, '-'}, {0x2011, '-'}, {0x2074, '4'}, {0x2075, '5'}, {0x2076, '6'},
    {0x2077, '7'}, {0x2078, '8'}, {0x2080, '0'}, {0x2081, '1'}, {0x2082, '2'}, {0x2083, '3'}, {0x2084, '4'},
    {0x2085, '5'}, {0x2086, '6'}, {0x2087, '7'}, {0x2088, '8'}, {0x2089, '9'}, {0x2102, 'C'}, {0x2107, 'E'},
    {0x212C, 'B'}, {0x212D, 'C'}, {0x212E, 'e'}, {0x212F, 'e'}, {0x2130, 'E'}, {0x2131, 'F'}, {0x2212, '-'},
    {0x221E, '8'}, {0x2500, '-'}, {0x250C, '+'}, {0x2510, '+'}, {0x2514, '+'}, {0x2518, '+'}, {0x251C, '+'},
    {0x252C, '-'}, {0x2534, '-'}, {0x253C, '+'}, {0x2550, '-'}, {0x2552, '+'}, {0x2553, '+'}, {0x2554, '+'},
    {0x2555, '+'}, {0x2556, '+'}, {0x2557, '+'}, {0x2558, '+'}, {0x2559, '+'}, {0x255A, '+'}, {0x255B, '+'},
    {0x255C, '+'}, {0x255D, '+'}, {0x2564, '-'}, {0x2565, '-'}, {0x2566, '-'}, {0x2567, '-'}, {0x2568, '-'},
    {0x2569, '-'}, {0x256A, '+'}, {0x256B, '+'}, {0x256C, '+'}, {0x3000, ' '}, {0xFF0B, '+'}, {0xFF0D, '-'},
    {0xFF10, '0'}, {0xFF11, '1'}, {0xFF12, '2'}, {0xFF13, '3'}, {0xFF14, '4'}, {0xFF15, '5'}, {0xFF16, '6'},
    {0xFF17, '7'}, {0xFF18, '8'}, {0xFF19, '9'}, {0xFF21, 'A'}, {0xFF22, 'B'}, {0xFF23, 'C'}, {0xFF24, 'D'},
    {0xFF25, 'E'}, {0xFF26, 'F'}, {0xFF38, 'X'}, {0xFF41, 'a'}, {0xFF42, 'b'}, {0xFF43, 'c'}, {0xFF44, 'd'},
    {0xFF45, 'e'}, {0xFF46, 'f'}, {0xFF58, 'x'},
}};

static_assert(std::ranges::is_sorted(number_look_alikes, {}, &std::pair<char16_t, char>::first));

// A unit of Unicode text as the byte Windows gives it in code page 1252.
// Of the characters outside ASCII only the look-alikes above change what
// the value means; Latin-1 keeps its byte for the messages' sake, the rest
// become '?' (1252's own signs, such as the euro, included: they make a
// number malformed just as well).
char to_code_page(char16_t unit)
{
    if (unit < 0x80)
        return static_cast<char>(unit);
    const auto found = std::ranges::lower_bound(number_look_alikes, unit, {}, &std::pair<char16_t, char>::first);
    if (found != number_look_alikes.end() && found->first == unit)
        return found->second;
    return unit >= 0xA0 && unit <= 0xFF ? static_cast<char>(unit) : '?';
}

using text_view = std::u16string_view;

// Windows also takes ^Z, the old end-of-file mark, for a blank.
bool is_blank(char16_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0x1A;
}

text_view trimmed(text_view text)
{
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Names and values are kept as C strings: a NUL ends them.
text_view up_to_nul(text_view text)
{
    return text.substr(0, text.find(u'\0'));
}

char16_t lower(char16_t c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char16_t>(c - 'A' + 'a') : c;
}

// Only ASCII letters match another case: no other character, such as the
// Kelvin sign, stands for a letter of these names.
bool same_name(text_view name, std::string_view wanted)
{
    return std::ranges::equal(up_to_nul(name), wanted, [](char16_t x, char y) {
        return lower(x) == lower(static_cast<char16_t>(static_cast<unsigned char>(y)));
    });
}

// The value as it lands in the caller's buffer: the quote rule as the
// Windows reading has it, off by one at a full buffer included.
text_view as_copied(text_view value, std::size_t buffer_size)
{
    const std::size_t room = buffer_size > 0 ? buffer_size - 1 : 0;
    const bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'')
        && value.back() == value.front();
    if (!quoted)
        return value.substr(0, room);
    const text_view rest = value.substr(1);  // the closing quote still at its end
    const text_view copied = rest.substr(0, room);
    return rest.size() <= buffer_size ? copied.substr(0, copied.size() - (copied.empty() ? 0 : 1)) : copied;
}

std::string to_bytes(text_view value, bool single_byte)
{
    std::string bytes;
    bytes.reserve(value.size());
    for (const char16_t unit : value)
        bytes += single_byte ? static_cast<char>(unit) : to_code_page(unit);
    return bytes;
}

bool is_line_end(char16_t c)
{
    return c == '\n' || c == '\r';
}

}  // namespace

std::optional<std::string> read_profile_value(std::string_view file, std::string_view section, std::string_view key,
                                              std::size_t buffer_size)
{
    const profile_text text = decoded(file);
    const text_view all = text.units;
    bool in_section = false;
    bool section_seen = false;
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = start;
        while (end < all.size() && !is_line_end(all[end]))
            ++end;
        const text_view content = trimmed(all.substr(start, end - start));
        start = end + 1;
        if (content.empty() || content.front() == ';')
            continue;
        if (content.front() == '[') {
            const auto close = content.rfind(']');
            if (close == text_view::npos)
                continue;  // no section line: ends nothing, starts nothing
            if (section_seen)
                return std::nullopt;  // the first section of the name has ended
            in_section = same_name(trimmed(content.substr(1, close - 1)), section);
            section_seen = in_section;
            continue;
        }
        if (!in_section)
            continue;
        const auto equals = content.find('=');
        if (!same_name(trimmed(content.substr(0, equals)), key))
            continue;
        if (equals == text_view::npos)
            return std::nullopt;  // the bare key: found, but without a value
        return to_bytes(as_copied(up_to_nul(trimmed(content.substr(equals + 1))), buffer_size), text.single_byte);
    }
    return std::nullopt;
}

}  // namespace zelk
