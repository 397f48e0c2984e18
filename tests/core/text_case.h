// A row of a table of texts read by the code under test, with what the
// reading should give. gtest names a failing row by its text, quoted, so
// blanks at either end of it show.
#pragma once

#include <ostream>
#include <string>

namespace zelk::testing {

template <typename Expected>
struct text_case {
    std::string text;
    Expected expected;

    friend std::ostream& operator<<(std::ostream& out, const text_case& row)
    {
        return out << '"' << row.text << '"';
    }
};

}  // namespace zelk::testing
