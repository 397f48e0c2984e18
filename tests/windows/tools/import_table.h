// Test-only changes made from inside a program: pointing one of the
// program's imports at a function of the test's own, so a test reaches a
// failure of the system (a timer that cannot start, a loader without an
// update) with no trigger in the product.
#pragma once

namespace zelk::testing {

// Points the program's (the .exe's) import of `function` from `library` at
// `replacement`; returns what it pointed at before, or nullptr when the
// program does not import it by name (and nothing was changed).
void* replace_import(const char* library, const char* function, void* replacement);

template <typename Function>
Function replace_import(const char* library, const char* function, Function replacement)
{
    return reinterpret_cast<Function>(replace_import(library, function, reinterpret_cast<void*>(replacement)));
}

}  // namespace zelk::testing
