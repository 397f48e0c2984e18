// The INI reading of the Linux program: the rules Windows' private-profile
// reading follows, as a table of file texts and the value they give.
#include "profile_text.h"

#include <gtest/gtest.h>

namespace zelk {
namespace {

struct profile_case {
    std::string text;
    std::optional<std::string> value;  // nothing: section or key missing
};

std::ostream& operator<<(std::ostream& out, const profile_case& c)
{
    return out << ::testing::PrintToString(c.text);
}

class ReadProfileValue : public ::testing::TestWithParam<profile_case> {};

TEST_P(ReadProfileValue, FindsThePortAddress)
{
    EXPECT_EQ(read_profile_value(GetParam().text, "zelk control", "port address", 256), GetParam().value);
}

using value = std::optional<std::string>;

// `text` (ASCII, or bytes standing for the code units 0x80 to 0xFF) as a
// UTF-16 file with its byte-order mark.
std::string utf16(std::string_view text, bool big_endian)
{
    std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char c : text) {
        const char pair[2] = {big_endian ? '\0' : c, big_endian ? c : '\0'};
        bytes.append(pair, 2);
    }
    return bytes;
}

const std::string windows_file = "[zelk control]\r\nport address=0x378\r\n";

INSTANTIATE_TEST_SUITE_P(
    Found, ReadProfileValue,
    ::testing::Values(profile_case{"[zelk control]\nport address=0x378\n", value{"0x378"}},
                      profile_case{"[zelk control]\r\nport address=888\r\n", value{"888"}},
                      profile_case{"[zelk control]\nport address=888", value{"888"}},  // no final line end
                      profile_case{"[ZELK Control]\nPort Address=0x3bc\n", value{"0x3bc"}},
                      profile_case{"  [ zelk control ]  \n\t port address \t=\t 0x378 \t\n", value{"0x378"}},
                      profile_case{"[zelk control]\nport address=\"0x378\"\n", value{"0x378"}},
                      profile_case{"[zelk control]\nport address='888'\n", value{"888"}},
                      profile_case{"[zelk control]\nport address=\" 888 \"\n", value{" 888 "}},
                      profile_case{"[zelk control]\nport address=\"888'\n", value{"\"888'"}},  // quotes must match
                      profile_case{"[zelk control]\nport address=\"\n", value{"\""}},
                      profile_case{"[zelk control]\nport address=\n", value{""}},  // present but empty
                      profile_case{"[zelk control]\nport address=a=b\n", value{"a=b"}},
                      profile_case{"[zelk control]\nport address=888 ; not a comment\n",
                                   value{"888 ; not a comment"}},
                      profile_case{"; settings\n[zelk control]\n; port address=0x100\nport address=0x200\n",
                                   value{"0x200"}},
                      profile_case{"[zelk control]\n  ;port address=0x100\nport address=0x200\n", value{"0x200"}},
                      profile_case{"[zelk control]\nport address=0x200\nport address=0x300\n", value{"0x200"}},
                      profile_case{"[zelk control]\nport address=0x3bc\n[zelk control]\nport address=0x100\n",
                                   value{"0x3bc"}},
                      profile_case{"\xEF\xBB\xBF[zelk control]\nport address=0x378\n", value{"0x378"}},
                      profile_case{utf16(windows_file, false), value{"0x378"}},
                      profile_case{utf16(windows_file, true), value{"0x378"}},
                      profile_case{utf16("[ZELK Control]\nport address = ' 888'\n", false), value{" 888"}},
                      // Beyond ASCII: its code page 1252 byte, which no number contains.
                      profile_case{utf16("[zelk control]\nport address=888\xB2\n", false), value{"888\xB2"}},
                      profile_case{utf16("[zelk control]\nport address=0x378\n", true) + "\x01", value{"0x378"}},
                      profile_case{"[zelk control] trailing\nport address=0x378\n", value{"0x378"}}));

INSTANTIATE_TEST_SUITE_P(
    Missing, ReadProfileValue,
    ::testing::Values(profile_case{"", std::nullopt},
                      profile_case{"\xEF\xBB", std::nullopt},
                      profile_case{"\xFF\xFE", std::nullopt},
                      // The marks of the other order: its text read as the wrong one.
                      profile_case{"\xFE\xFF" + utf16(windows_file, false).substr(2), std::nullopt},
                      profile_case{"\xFF\xFE" + utf16(windows_file, true).substr(2), std::nullopt},
                      // Without a mark the bytes are single-byte text: no name matches.
                      profile_case{utf16(windows_file, false).substr(2), std::nullopt},
                      profile_case{"port address=0x378\n", std::nullopt},  // before any section
                      profile_case{"[zelk  control]\nport address=0x378\n", std::nullopt},
                      profile_case{"[zelk control\nport address=0x378\n", std::nullopt},
                      profile_case{"[other]\nport address=0x378\n", std::nullopt},
                      profile_case{"[zelk control]\nport=0x378\n", std::nullopt},
                      profile_case{"[zelk control]\nportaddress=0x378\n", std::nullopt},
                      profile_case{"[zelk control]\n;port address=0x378\n", std::nullopt},
                      profile_case{"[zelk control]\n[other]\nport address=0x378\n", std::nullopt}));

// The settings file with this key line (or lines) in its section.
std::string keyed(std::string_view lines)
{
    return "[zelk control]\n" + std::string(lines) + "\n";
}

// `text` (UTF-8 in the source) as a UTF-16 little-endian file with its mark.
std::string utf16_file(std::u16string_view text)
{
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

using namespace std::string_literals;  // "\0" inside a text

// Lines end at CR alone too, whatever the encoding.
INSTANTIATE_TEST_SUITE_P(
    LineEnds, ReadProfileValue,
    ::testing::Values(profile_case{"[zelk control]\rport address=0x378\r", value{"0x378"}},
                      profile_case{"[zelk control]\rspeed=9\rport address=0x378", value{"0x378"}},
                      profile_case{"\xEF\xBB\xBF[zelk control]\rport address=0x378\r", value{"0x378"}},
                      profile_case{utf16("[zelk control]\rport address=0x378\r", false), value{"0x378"}},
                      profile_case{utf16("[zelk control]\rport address=0x378\r", true), value{"0x378"}},
                      profile_case{"[zelk control]\n\r\r\rport address=0x378\n\r", value{"0x378"}},
                      profile_case{keyed("port address=0x3bc\rjunk"), value{"0x3bc"}},
                      // Only CR and LF end a line.
                      profile_case{"[zelk control]\vport address=0x3bc\n", std::nullopt},
                      profile_case{"[zelk control]\x1Aport address=0x3bc\n", std::nullopt},
                      profile_case{"[zelk control]\0port address=0x3bc\n"s, std::nullopt},
                      profile_case{utf16_file(u"[zelk control]\nport address=888\u2028junk\n"),
                                   value{"888?junk"}}));

// ^Z is a blank; no character beyond ASCII is.
INSTANTIATE_TEST_SUITE_P(
    Blanks, ReadProfileValue,
    ::testing::Values(profile_case{"\x1A[\x1Azelk control\x1A]\x1A\n\x1Aport address\x1A=\x1A" "0x3bc\x1A\n",
                                   value{"0x3bc"}},
                      profile_case{keyed("port address=\"0x3bc\"\x1A"), value{"0x3bc"}},
                      profile_case{keyed("port address=\"0x3bc\x1A\""), value{"0x3bc\x1A"}},
                      profile_case{keyed("port address=0x3bc\x1Ajunk"), value{"0x3bc\x1Ajunk"}},
                      profile_case{keyed("port address=\v\f0x3bc\v\f"), value{"0x3bc"}},
                      profile_case{keyed("port address=0x3bc\xA0"), value{"0x3bc\xA0"}},
                      profile_case{keyed("port address=0x3bc\x85"), value{"0x3bc\x85"}},
                      profile_case{keyed("port address=0x3bc\x1C\x1F"), value{"0x3bc\x1C\x1F"}},
                      profile_case{utf16_file(u"[zelk control]\nport address=0x3bc\u00A0\n"), value{"0x3bc\xA0"}},
                      profile_case{utf16_file(u"[zelk control]\nport address=\uFEFF888\n"), value{"?888"}}));

// A NUL ends a name or a value; the blanks before it stay.
INSTANTIATE_TEST_SUITE_P(
    Nul, ReadProfileValue,
    ::testing::Values(profile_case{keyed("port address=0x3bc\0"s), value{"0x3bc"}},
                      profile_case{keyed("port address=0x3bc\0junk"s), value{"0x3bc"}},
                      profile_case{keyed("port address=0x3bc \0 junk"s), value{"0x3bc "}},
                      profile_case{keyed("port address=\0" "0x3bc"s), value{""}},
                      profile_case{keyed("port address=\"0x3bc\0\""s), value{"\"0x3bc"}},
                      profile_case{keyed("port address\0junk=0x3bc"s), value{"0x3bc"}},
                      profile_case{keyed("port address \0junk=0x3bc"s), std::nullopt},
                      profile_case{keyed("port\0 address=0x3bc"s), std::nullopt},
                      profile_case{"[zelk control\0junk]\nport address=0x3bc\n"s, value{"0x3bc"}},
                      profile_case{"[zelk control \0junk]\nport address=0x3bc\n"s, std::nullopt},
                      profile_case{"\0\n[zelk control]\nspeed=\0x\nport address=0x3bc\n"s, value{"0x3bc"}},
                      profile_case{utf16_file(u"[zelk control]\nport address=0x3bc\0junk\n"s), value{"0x3bc"}}));

// A section line ends at its last ']'; only the first section of the name is read.
INSTANTIATE_TEST_SUITE_P(
    Sections, ReadProfileValue,
    ::testing::Values(profile_case{"[zelk control]]\nport address=0x3bc\n", std::nullopt},
                      profile_case{"[zelk control] x]\nport address=0x3bc\n", std::nullopt},
                      profile_case{"[zelk control ]  ]\nport address=0x3bc\n", std::nullopt},
                      profile_case{"[[zelk control]\nport address=0x3bc\n", std::nullopt},
                      profile_case{";[zelk control]\nport address=0x3bc\n", std::nullopt},
                      profile_case{"[zelk control]\nspeed=9\n[other]\nport address=1\n[zelk control]\n"
                                   "port address=0x3bc\n",
                                   std::nullopt},
                      profile_case{"[zelk control]\n[zelk control]\nport address=0x3bc\n", std::nullopt},
                      profile_case{"[zelk control]\rspeed=9\r[ZELK CONTROL]\rport address=0x3bc\r", std::nullopt},
                      profile_case{"[zelk control]\nspeed=1\n[ zelk control ]\nport address=0x3bc\n", std::nullopt},
                      profile_case{"[other]\nspeed=1\n[zelk control]\nport address=0x3bc\n", value{"0x3bc"}},
                      profile_case{"[zelk control]\n[]\nport address=0x3bc\n", std::nullopt},
                      // A '[' without ']' is no section line: it neither ends nor starts one.
                      profile_case{"[zelk control]\n[junk\nport address=0x3bc\n", value{"0x3bc"}},
                      profile_case{"[zelk control]\n]\nport address=0x3bc\n", value{"0x3bc"}},
                      profile_case{"[other]\n[zelk control\nport address=0x3bc\n", std::nullopt},
                      // Only ASCII letters match in another case.
                      profile_case{utf16_file(u"[zel\u212A control]\nport address=0x3bc\n"), std::nullopt},
                      profile_case{utf16_file(u"[zelk control]\nport addre\u017F\u017F=0x3bc\n"), std::nullopt}));

// The key without '=' is found first and has no value: the default, also
// when a line with a value follows.
INSTANTIATE_TEST_SUITE_P(
    BareKey, ReadProfileValue,
    ::testing::Values(profile_case{keyed("port address\nport address=0x3bc"), std::nullopt},
                      profile_case{keyed("port address\nport address=0x278"), std::nullopt},
                      profile_case{"[zelk control]\rport address\r\nport address=0x3bc\n", std::nullopt},
                      profile_case{keyed("  PORT ADDRESS \x1A\nport address=0x3bc"), std::nullopt},
                      profile_case{keyed("port address\0junk\nport address=0x3bc"s), std::nullopt},
                      profile_case{keyed("port address"), std::nullopt},
                      profile_case{keyed("\"port address\"\nport address=0x3bc"), value{"0x3bc"}},
                      profile_case{keyed("port\nport address=0x3bc"), value{"0x3bc"}},
                      profile_case{keyed("port address=0x3bc\nport address"), value{"0x3bc"}},
                      profile_case{"[other]\nport address\n[zelk control]\nport address=0x3bc\n", value{"0x3bc"}},
                      profile_case{keyed("port address=\nport address=0x3bc"), value{""}},
                      profile_case{keyed("port address==0x3bc"), value{"=0x3bc"}}));

// Unicode text comes back in code page 1252, with the look-alikes of what a
// number holds as their ASCII characters; other characters become '?'.
INSTANTIATE_TEST_SUITE_P(
    CodePage, ReadProfileValue,
    ::testing::Values(profile_case{utf16_file(u"[zelk control]\nport address=88\uFF18\n"), value{"888"}},
                      profile_case{utf16_file(u"[zelk control]\nport address=\uFF10\uFF58\uFF13\uFF42\uFF43\n"),
                                   value{"0x3bc"}},
                      profile_case{utf16_file(u"[zelk control]\nport address=\u3000888\u2003\n"), value{" 888 "}},
                      profile_case{utf16_file(u"[zelk control]\nport address=\u22121\uFF0B\u2010\n"), value{"-1+-"}},
                      profile_case{utf16_file(u"[zelk control]\nport address=\u221E\u2088\u2074\n"), value{"884"}},
                      profile_case{utf16_file(u"[zelk control]\nport address=0x3\u0180\u0107\u0100\u03C6\n"),
                                   value{"0x3bcAf"}},
                      profile_case{utf16_file(u"[zelk control]\nport address=\u20AC\u4E00\u00B2\n"),
                                   value{"??\xB2"}},
                      profile_case{utf16_file(u"[zelk control]\nport address=8\U0001F600\n"), value{"8??"}},
                      profile_case{"\xFF\xFE[\0z\0e\0l\0k\0 \0c\0o\0n\0t\0r\0o\0l\0]\0\n\0"
                                   "p\0o\0r\0t\0 \0a\0d\0d\0r\0e\0s\0s\0=\0" "8\0\x00\xD8\n\0"s,
                                   value{"8?"}},  // a lone surrogate
                      // UTF-8 after its mark: decoded, then the same.
                      profile_case{"\xEF\xBB\xBF[zelk control]\nport address=88\xEF\xBC\x98\n", value{"888"}},
                      profile_case{"\xEF\xBB\xBF[zelk control]\nport address=\xE3\x80\x80" "888\n", value{" 888"}},
                      profile_case{"\xEF\xBB\xBF[zelk control]\nport address=\xC2\xA0" "888\n", value{"\xA0" "888"}},
                      profile_case{"\xEF\xBB\xBF[zelk control]\nport address=888\xF0\x9F\x98\x80\n", value{"888??"}},
                      // Broken UTF-8: a '?' for each broken piece, never a digit taken in.
                      profile_case{"\xEF\xBB\xBF[zelk control]\nport address=0x3\xE0" "bc\n", value{"0x3?bc"}},
                      profile_case{"\xEF\xBB\xBF[zelk control]\nport address=8\xE0\xA0" "8\n", value{"8?8"}},
                      profile_case{"\xEF\xBB\xBF[zelk control]\nport address=88\xC0\xB8\n", value{"88??"}},
                      profile_case{"\xEF\xBB\xBF[zelk control]\nport address=888\xFF\x80\n", value{"888??"}},
                      profile_case{"\xEF\xBB\xBF[zelk control]\nport address=8\xED\xA0\x80\n", value{"8???"}},
                      profile_case{"\xEF\xBB\xBF[zelk control\xFF]\nport address=888\n", std::nullopt},
                      // Without a mark the bytes stay as they are.
                      profile_case{keyed("port address=88\xEF\xBC\x98"), value{"88\xEF\xBC\x98"}},
                      profile_case{keyed("port address=888\x81\x9D"), value{"888\x81\x9D"}},
                      profile_case{"\xEF\xBB\xBF\xEF\xBB\xBF[zelk control]\nport address=0x3bc\n", std::nullopt}));

// What a buffer of the size given receives: at most size - 1 characters;
// a quoted value loses its quotes, and one of exactly size - 1 characters
// its last character too.
struct copy_case {
    std::string value_text;
    std::size_t buffer_size;
    std::optional<std::string> value;
};

std::ostream& operator<<(std::ostream& out, const copy_case& c)
{
    return out << ::testing::PrintToString(c.value_text) << " into " << c.buffer_size;
}

class CopiedValue : public ::testing::TestWithParam<copy_case> {};

TEST_P(CopiedValue, FillsTheBufferAsWindowsDoes)
{
    EXPECT_EQ(read_profile_value(keyed("port address=" + GetParam().value_text), "zelk control", "port address",
                                 GetParam().buffer_size),
              GetParam().value);
}

const std::string zeros = std::string(252, '0');

std::string wrapped(char open, const std::string& inner, char close)
{
    std::string text(1, open);
    text += inner;
    text += close;
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Cut, CopiedValue,
    ::testing::Values(copy_case{"12345", 6, value{"12345"}}, copy_case{"123456", 6, value{"12345"}},
                      copy_case{"\"1234\"", 6, value{"1234"}}, copy_case{"\"12345\"", 6, value{"1234"}},
                      copy_case{"\"123456\"", 6, value{"12345"}}, copy_case{"'1234567'", 6, value{"12345"}},
                      copy_case{"\"12345", 6, value{"\"1234"}}, copy_case{"\"\"", 6, value{""}},
                      copy_case{"\"", 6, value{"\""}}, copy_case{"\" 12345 \"", 6, value{" 1234"}},
                      copy_case{wrapped('"', zeros + "888", '"'), 256, value{zeros + "88"}},
                      copy_case{wrapped('"', zeros.substr(1) + "888", '"'), 256, value{zeros.substr(1) + "888"}},
                      copy_case{wrapped('"', zeros + "0888", '"'), 256, value{zeros + "088"}},
                      copy_case{wrapped('\'', zeros + "888", '"'), 256, value{wrapped('\'', zeros + "8", '8')}},
                      copy_case{zeros + "888", 256, value{zeros + "888"}}));

}  // namespace
}  // namespace zelk
