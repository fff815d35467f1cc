#include "model/fault.hpp"

#include <cerrno>
#include <string>
#include <sys/stat.h>

namespace orbilla {

void raise(int code, std::string message) { throw fault{code, std::move(message)}; }

std::string shownname(const std::string& name) {
    constexpr std::string::size_type longest = 200;
    std::string shown;
    for (char ch : name) {
        std::string piece = ch == '\0' ? "\\0" : ch == '\r' ? "\\r" : ch == '\n' ? "\\n" : std::string(1, ch);
        // An escape is never cut in two.
        if (shown.size() + piece.size() > longest) return shown + "...";
        shown += piece;
    }
    return shown;
}

namespace {

// The working folder itself was removed while the run was in it: it has no
// link left, and no file can be created or found in it.
bool workfolderremoved() {
    struct stat st {};
    return stat(".", &st) == 0 && st.st_nlink == 0;
}

// ENOENT is a missing folder when the folder the name lives in is missing.
bool parentmissing(const std::string& name) {
    std::string::size_type slash = name.find_last_of('/');
    if (slash == std::string::npos) return false;
    std::string parent = slash == 0 ? "/" : name.substr(0, slash);
    struct stat st {};
    return stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

}  // namespace

void raisefile(int err, const std::string& name, const char* what) {
    int code = err;
    const char* why = nullptr;
    switch (err) {
    case ENOENT:
        if (name.find('/') == std::string::npos && workfolderremoved()) {
            // The status stays that of a missing file; the wording says why.
            code = code_nofile;
            why = "la cartella di lavoro non esiste piu': eseguire il programma in una cartella esistente";
        } else if (parentmissing(name)) {
            code = code_nofolder;
            why = "cartella inesistente";
        } else {
            code = code_nofile;
            why = "file inesistente";
        }
        break;
    case ENOTDIR:
        code = code_nofolder;
        why = "cartella inesistente";
        break;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        code = code_denied;
        why = err == EISDIR  ? "e' una cartella, non un file"
              : err == EROFS ? "il file system e' di sola lettura: eseguire il programma in un'altra cartella"
                             : "accesso negato";
        break;
    case ENOSPC: why = "disco pieno"; break;
    case EPIPE: why = "uscita chiusa"; break;
    case ENAMETOOLONG: why = "nome troppo lungo"; break;
    default: break;
    }
    std::string message = std::string(what) + " '" + shownname(name) + "': ";
    message += why ? why : "errore di sistema " + std::to_string(err);
    raise(code, std::move(message));
}

void raisenotfile(const std::string& name, mode_t mode, const char* what) {
    if (S_ISDIR(mode)) raisefile(EISDIR, name, what);
    const char* kind = S_ISCHR(mode) || S_ISBLK(mode) ? "e' un dispositivo, non un file"
                       : S_ISFIFO(mode)               ? "e' una FIFO (pipe con nome), non un file"
                       : S_ISSOCK(mode)               ? "e' un socket, non un file"
                                                      : "non e' un file regolare";
    raise(code_denied, std::string(what) + " '" + shownname(name) + "': " + kind);
}

}  // namespace orbilla
