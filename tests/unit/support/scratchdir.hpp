// A fresh temporary folder that is the working folder while it lives, so
// that files named without a folder (orbilla.txt, orbilla.coe, inputs)
// land in it. The previous working folder is restored and the folder
// removed at the end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace orbilla::testing {

class scratchdir {
public:
    scratchdir() : previous_(std::filesystem::current_path()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "orbilla-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        std::filesystem::current_path(path_);
    }
    ~scratchdir() {
        std::error_code ec;
        std::filesystem::current_path(previous_, ec);
        std::filesystem::remove_all(path_, ec);
    }
    scratchdir(const scratchdir&) = delete;
    scratchdir& operator=(const scratchdir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes the bytes exactly as given (no line-end translation).
    static void write(const std::string& name, const std::string& bytes) {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out << bytes;
        if (!out) throw std::runtime_error("cannot write " + name);
    }
    static std::string read(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        if (!in) throw std::runtime_error("cannot read " + name);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

}  // namespace orbilla::testing
