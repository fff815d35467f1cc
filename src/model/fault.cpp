#include "model/fault.hpp"

#include <cerrno>
#include <string>
#include <sys/stat.h>

namespace orbilla {

void raise(int code, std::string message) {
    throw fault{code, std::move(message)};
}

namespace {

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
        if (parentmissing(name)) {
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
        why = err == EISDIR ? "e' una cartella, non un file" : "accesso negato";
        break;
    case ENOSPC:
        why = "disco pieno";
        break;
    case EPIPE:
        why = "uscita chiusa";
        break;
    case ENAMETOOLONG:
        why = "nome troppo lungo";
        break;
    default:
        break;
    }
    // A name typed as one huge line must not make the fault line as long.
    std::string shown = name.size() > 200 ? name.substr(0, 200) + "..." : name;
    std::string message = std::string(what) + " '" + shown + "': ";
    message += why ? why : "errore di sistema " + std::to_string(err);
    raise(code, std::move(message));
}

}  // namespace orbilla
