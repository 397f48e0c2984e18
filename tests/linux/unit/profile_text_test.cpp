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
    EXPECT_EQ(read_profile_value(GetParam().text, "zelk control", "port address"), GetParam().value);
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
                      profile_case{"[zelk control]\nspeed=9\n[other]\nport address=1\n[zelk control]\n"
                                   "port address=0x3bc\n",
                                   value{"0x3bc"}},  // a repeated section continues the first
                      profile_case{"[zelk control]\nport address=0x3bc\n[zelk control]\nport address=0x100\n",
                                   value{"0x3bc"}},
                      profile_case{"[zelk control]\nport address\nport address=0x278\n", value{"0x278"}},
                      profile_case{"\xEF\xBB\xBF[zelk control]\nport address=0x378\n", value{"0x378"}},
                      profile_case{utf16(windows_file, false), value{"0x378"}},
                      profile_case{utf16(windows_file, true), value{"0x378"}},
                      profile_case{utf16("[ZELK Control]\nport address = ' 888'\n", false), value{" 888"}},
                      // Beyond ASCII: another character, which no number contains.
                      profile_case{utf16("[zelk control]\nport address=888\xB2\n", false), value{"888?"}},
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

}  // namespace
}  // namespace zelk
