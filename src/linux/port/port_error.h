// Why the lines cannot be used (a parallel port, a USB chip); what() is the
// message for the user, without the name of the program that says it.
#pragma once

#include <stdexcept>
#include <string>

namespace zelk {

class port_error : public std::runtime_error {
public:
    enum class cause {
        no_port,  // none listed at the address (or the list cannot be read)
        refused,  // the port's device cannot be opened or claimed
        busy,     // another program held the port longer than the caller would wait
    };
    explicit port_error(const std::string& message, cause why = cause::refused)
        : std::runtime_error(message), why_(why)
    {
    }
    cause why() const { return why_; }

private:
    cause why_;
};

}  // namespace zelk
