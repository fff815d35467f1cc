// The console dialogue on any bytes as standard input, from the file name
// to the echo of the approximations and the coefficient file, in a private
// folder that holds a few input files to name. The fit is left out: its
// run time depends on the parameters, not on how the input was read.
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "driver/coeffile.hpp"
#include "driver/runmain.hpp"
#include "harness.hpp"

using orbilla::real;

namespace {

const char* const outputs[] = {"orbilla.txt", "orbilla.coe", "orbilla.dxf"};

// Every line the program writes ends with CR LF, and no number in it is
// "nan" or "inf". The lines that carry the typed name are not numbers.
void checktext(const std::string& what, const std::string& text, bool firstisname) {
    std::size_t start = 0;
    for (std::size_t n = 1; start < text.size(); ++n) {
        std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
        start = end == std::string::npos ? text.size() : end + 1;
        if (end != std::string::npos)
            fuzzing::require(line.size() >= 2 && line[line.size() - 2] == '\r', what + ": LF without CR");
        if ((firstisname && n == 1) || line.rfind("File ingresso ", 0) == 0) continue;
        std::size_t cr = line.find('\r');
        fuzzing::require(cr == std::string::npos || cr + 2 == line.size(), what + ": CR inside a line");
        for (const char* bad : {"nan", "inf", "NAN", "INF"})
            fuzzing::require(line.find(bad) == std::string::npos, what + ": " + bad + " written");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::privatefolder();
    fuzzing::writefile("punti.dat", "5 punti\r\n10 0\r\n0 5\r\n-10 0\r\n0 -5\r\n7.0710678 3.5355339\r\n");
    fuzzing::writefile("vuoto.dat", "0\r\n");
    fuzzing::writefile("curve.dxf",
                       "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nPOLYLINE\r\n  0\r\nVERTEX\r\n 10\r\n1.5\r\n 20\r\n"
                       "2.5\r\n  0\r\nVERTEX\r\n 10\r\n3\r\n 20\r\n-4\r\n  0\r\nSEQEND\r\n  0\r\nPOLYLINE\r\n  0\r\n"
                       "SEQEND\r\n  0\r\nENDSEC\r\n  0\r\nEOF\r\n");
    fuzzing::writefile("ripresa.coe", "punti.dat\r\n5\r\n3\r\n0.5\r\n-0.5\r\n10\r\n11\r\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string keys(reinterpret_cast<const char*>(data), size);
    // Names with a folder could reach devices that never end (/dev/zero)
    // or files outside the private folder: those are not this test's.
    std::size_t nameend = keys.find_first_of("\r\n\x1a");
    if (keys.substr(0, nameend).find('/') != std::string::npos) return 0;
    for (const char* name : outputs) std::remove(name);

    orbilla::runstate st;
    st.keys = orbilla::textin::fromstring("ingresso standard", keys);
    st.con = orbilla::textout::memory("uscita standard");
    st.warnings = orbilla::textout::memory("errore standard");
    bool done = false;
    try {
        orbilla::runstart(st);
        done = true;
    } catch (const orbilla::fault& f) {
        // A missing file, a folder ("." or ".."), a name too long (ENAMETOOLONG).
        fuzzing::expectcode(f, {orbilla::code_nofile, orbilla::code_denied, ENAMETOOLONG, orbilla::code_badnumber,
                                orbilla::code_capacity, orbilla::code_invalid});
    }
    if (st.report.isopen()) st.report.close();
    checktext("console", st.con.text(), false);
    checktext("report", fuzzing::readfile("orbilla.txt"), false);
    if (!done) return 0;

    fuzzing::require(st.pts.ntot() > 0 && st.par.npar == st.pts.ncurve() + 4, "counts");
    for (int k = 1; k <= st.par.npar; ++k) fuzzing::require(std::isfinite(st.par[k]), "parameter not finite");
    std::string coe = fuzzing::readfile("orbilla.coe");
    checktext("coefficient file", coe, true);

    // The coefficient file just written reads back as the same name and the
    // same values to its 9 decimals (and 18 significant digits).
    orbilla::params back;
    orbilla::coefread got = orbilla::readcoef("orbilla.coe", back);
    fuzzing::require(got.held == st.par.npar, "the coefficient file does not hold every value it was written with");
    fuzzing::require(got.input == st.infile, "name changed on its way through the coefficient file");
    for (int k = 1; k <= st.par.npar; ++k) {
        real v = st.par[k];
        real magnitude = std::fabs(v);
        real allowed = magnitude >= 1e36L ? magnitude * 1e-9L : 0.5e-9L + magnitude * 1e-17L;
        fuzzing::require(std::fabs(back[k] - v) <= allowed * (1 + 1e-12L),
                         "parameter " + std::to_string(k) + " changed on its way through the coefficient file");
    }
    return 0;
}
