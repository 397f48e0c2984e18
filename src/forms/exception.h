// Exception: the error that form code throws and the application object shows
// in its error box, with its message.
#pragma once

#include <stdexcept>

namespace forms {

class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace forms
