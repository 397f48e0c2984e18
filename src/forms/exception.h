// Exception: the error that form code throws and the application object shows
// in its error box. It carries one message, as its users read it.
#pragma once

#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message), Message(message) {}

    const std::string Message;
};
