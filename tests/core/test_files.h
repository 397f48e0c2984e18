// Small helpers for tests that read what the code under test wrote.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zelk::testing {

// Everything written to a temporary stream, read back from its start.
inline std::string contents_of(std::FILE* stream)
{
    std::fflush(stream);
    std::rewind(stream);
    std::string text;
    for (int c; (c = std::fgetc(stream)) != EOF;)
        text += static_cast<char>(c);
    return text;
}

// A binary scratch file in the temporary folder, removed with the object.
class scratch_file {
public:
    scratch_file()
        : path_(std::filesystem::temp_directory_path()
                / ("zelk_test_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".tmp")),
          stream_(std::fopen(path_.string().c_str(), "w+b"))
    {
    }
    ~scratch_file()
    {
        if (stream_ != nullptr)
            std::fclose(stream_);
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    scratch_file(const scratch_file&) = delete;
    scratch_file& operator=(const scratch_file&) = delete;

    std::FILE* stream() const { return stream_; }
    std::string text() const { return contents_of(stream_); }

private:
    std::filesystem::path path_;
    std::FILE* stream_;
};

inline std::string contents_of(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace zelk::testing
