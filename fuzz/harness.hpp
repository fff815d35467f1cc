// Shared by the fuzz targets: a private working folder, files written from
// the input bytes, and checks whose failure is a finding (abort, so that the
// fuzzer keeps the input), not a fault of the program.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <unistd.h>

#include "driver/runstate.hpp"
#include "model/fault.hpp"
#include "model/real.hpp"

namespace fuzzing {

using orbilla::real;

[[noreturn]] inline void finding(const std::string& what) {
    std::fprintf(stderr, "FINDING: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

inline void require(bool ok, const std::string& what) {
    if (!ok) finding(what);
}

// The program reads and writes fixed names in the working folder, so every
// target runs inside a folder of its own, made once per process.
// It is removed when the process ends normally; after a finding it stays,
// with the files of the input that showed it.
inline std::string& folderpath() {
    static std::string path;
    return path;
}

inline void removefolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folderpath(), ignored);
}

inline void privatefolder() {
    if (!folderpath().empty()) return;
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                                      : base                        ? base
                                                                    : "/tmp") +
                          "/orbilla-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) finding("no private folder");
    folderpath() = pattern;
    std::atexit(removefolder);
}

inline void writefile(const std::string& name, const std::string& data) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    require(static_cast<bool>(out.flush()), "cannot write " + name);
}

inline std::string readfile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fault is a normal end for a fuzz input, but only with a code the
// situation allows: anything else is the program misreporting.
inline void expectcode(const orbilla::fault& f, std::initializer_list<int> allowed) {
    require(!f.message.empty(), "fault " + std::to_string(f.code) + " without a message");
    // The message is one line for a person to read, whatever the input.
    require(f.message.size() <= 1000, "fault line of " + std::to_string(f.message.size()) + " characters");
    for (int code : allowed)
        if (f.code == code) return;
    finding("unexpected fault " + std::to_string(f.code) + ": " + f.message);
}

// The tables filled with a byte pattern no reader writes, and every count
// and parameter with a value no reader sets, so that a write outside what a
// reader reports (the next row, a count past ncurve, a parameter past N) is
// seen afterwards; the sanitizers alone cannot see writes that stay inside
// the allocation or the state struct.
inline constexpr int nptmark = -7;
inline constexpr real parmark = -123456.75L;

inline bool untouched(real v) { return orbilla::samebits(v, parmark); }

// Every entry of both tables holds the mark, and then the tables are
// emptied: what a reader does not write keeps it. The tables are allocated
// once: a fresh allocation per input would cost more than the reading it
// tests.
inline void marktables(orbilla::runstate& st) {
    static bool allocated = false;
    if (!allocated) st.pts.allocate();
    allocated = true;
    st.pts.clear();
    for (int k = 1; k <= orbilla::maxcurve; ++k) {
        st.pts.addcurve();
        for (int j = 1; j <= orbilla::maxpt; ++j) st.pts.addpoint(parmark, parmark);
    }
    st.pts.clear();
    for (int i = 0; i <= orbilla::maxpar; ++i) st.par[i] = parmark;
    st.par.npar = nptmark;
}

// What a reader reported must be what it wrote, and nothing beyond.
inline void checktables(const orbilla::runstate& st) {
    using orbilla::maxcurve;
    using orbilla::maxpt;
    const orbilla::pointtables& pts = st.pts;
    require(pts.ncurve() >= 0 && pts.ncurve() <= maxcurve, "ncurve out of range: " + std::to_string(pts.ncurve()));
    require(st.par.npar == nptmark, "count written outside the curves");
    int total = 0;
    for (int k = 1; k <= maxcurve; ++k) {
        int n = pts.npt(k);
        if (k > pts.ncurve()) {
            require(n == maxpt, "npt written past ncurve at curve " + std::to_string(k));
            require(untouched(pts.x(k, 1)) && untouched(pts.y(k, 1)), "row written past ncurve: " + std::to_string(k));
            continue;
        }
        total += n;
        require(n >= 0 && n <= maxpt, "npt out of range at curve " + std::to_string(k) + ": " + std::to_string(n));
        for (int j = 1; j <= n; ++j)
            require(std::isfinite(pts.x(k, j)) && std::isfinite(pts.y(k, j)),
                    "point not finite: curve " + std::to_string(k) + " point " + std::to_string(j));
        if (n < maxpt)
            require(untouched(pts.x(k, n + 1)) && untouched(pts.y(k, n + 1)),
                    "point written past npt at curve " + std::to_string(k));
    }
    require(pts.ntot() == total, "ntot is not the sum of the counts");
}

// A reader's input: the bytes written to the file `name` in the private
// folder, and the one run state of the process, marked afresh and set up as
// the driver leaves it before a reader runs.
inline orbilla::runstate& readerinput(const std::string& name, const std::uint8_t* data, std::size_t size) {
    writefile(name, std::string(reinterpret_cast<const char*>(data), size));
    static orbilla::runstate st;
    marktables(st);
    st.infile = name;
    // Warnings are kept from the fuzzer's own output, afresh for each input.
    st.warnings = orbilla::textout::memory("errore standard");
    return st;
}

}  // namespace fuzzing
