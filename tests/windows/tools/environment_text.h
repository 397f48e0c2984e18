// The text of an environment variable that a test-only addition reads once,
// as its library is loaded: which fault to make, which window to refuse.
#pragma once

#include <windows.h>

#include <string>

namespace zelk::testing {

// Empty when the variable is not set.
inline std::string environment_text(const char* name)
{
    const DWORD size = GetEnvironmentVariableA(name, nullptr, 0);  // with the terminating zero
    if (size == 0)
        return {};
    std::string text(size, '\0');
    const DWORD length = GetEnvironmentVariableA(name, text.data(), size);
    text.resize(length < size ? length : 0);
    return text;
}

}  // namespace zelk::testing
