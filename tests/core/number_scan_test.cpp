#include "number_scan.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "case_tables.h"
#include "text_case.h"

namespace zelk {
namespace {

using scan_case = testing::text_case<scanned_number>;

class ScanNumber : public ::testing::TestWithParam<scan_case> {};

TEST_P(ScanNumber, AcceptsOnlyWholeDecimalOrHexWords)
{
    const scanned_number result = scan_number(GetParam().text);
    const scanned_number& expected = GetParam().expected;
    EXPECT_EQ(result.status, expected.status);
    if (expected.status == number_status::accepted) {
        EXPECT_EQ(result.value, expected.value);
    }
}

number_status status_named(const std::string& name)
{
    static const std::map<std::string, number_status> statuses{{"accepted", number_status::accepted},
                                                               {"malformed", number_status::malformed},
                                                               {"too_large", number_status::too_large},
                                                               {"too_small", number_status::too_small}};
    return statuses.at(name);
}

// One table serves these tests and the end-to-end tests of the settings file.
std::vector<scan_case> shared_cases()
{
    const nlohmann::json table = testing::number_cases();
    std::vector<scan_case> cases;
    for (const auto& c : table["cases"])
        cases.push_back({c["text"], {status_named(c["status"]), c.value("value", 0)}});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Shared, ScanNumber, ::testing::ValuesIn(shared_cases()));

}  // namespace
}  // namespace zelk
