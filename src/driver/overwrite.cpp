/*
 * Looks up the input and each result name with stat, which follows links, and raises a fault at
 * the first pair that is one file, so a link or another spelling of the path is caught too.
 */
#include "driver/overwrite.hpp"

#include <sys/stat.h>

#include "model/fault.hpp"

namespace orbilla {

namespace {

// Inode numbers are unique only within one device, so both fields must agree.
bool samefile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

void refuseoverwrite(const std::string& name, std::initializer_list<const char*> outputs, const std::string& namedby) {
    // A name the system cannot look up (missing, a NUL in it, too long) is
    // left to the reader, which reports why.
    struct stat in {};
    // The NUL test comes first because c_str() would make stat look up only the part before it.
    if (name.find('\0') != std::string::npos || ::stat(name.c_str(), &in) != 0) return;
    for (const char* output : outputs) {
        struct stat out {};
        // A result that does not exist yet cannot be the input.
        if (::stat(output, &out) != 0 || !samefile(in, out)) continue;
        std::string which = namedby.empty() ? "il file d'ingresso '" + shownname(name) + "'"
                                            : "il file di punti '" + shownname(name) +
                                                  "' nominato dal file di coefficienti '" + shownname(namedby) + "'";
        // After renaming alone, the coefficient file's first line would still give the old name.
        std::string rename = namedby.empty() ? "rinominarlo"
                                             : "rinominarlo (e correggere la prima riga del file di "
                                               "coefficienti)";
        raise(code_overwrite, which + " e' lo stesso file di " + output +
                                  ", che questa esecuzione sostituisce con i risultati: " + rename +
                                  ", o eseguire il programma in un'altra cartella");
    }
}

}  // namespace orbilla
