// The one fault path: every unrecoverable condition becomes a `fault` that
// unwinds to main, where the fatal-error exit reports it and ends the run
// with its code as exit status.
#pragma once

#include <string>
#include <sys/types.h>

namespace orbilla {

struct fault {
    int code;             // exit status of the run
    std::string message;  // one Italian line for the fault report
};

// Every exit status a fault may carry but a system error number, which a
// failed file or console operation without a code of its own keeps.
inline constexpr int code_nofile = 2;
inline constexpr int code_nofolder = 3;
inline constexpr int code_denied = 5;
inline constexpr int code_badnumber = 106;
inline constexpr int code_capacity = 201;
inline constexpr int code_memory = 203;
inline constexpr int code_divzero = 200;
inline constexpr int code_overflow = 205;
inline constexpr int code_invalid = 207;
// The input is one of the files the run replaces with its results.
inline constexpr int code_overwrite = 208;
// Another run holds the lock of the working folder.
inline constexpr int code_busyfolder = 209;
// An exception of the standard library that the program does not foresee.
inline constexpr int code_internal = 210;

[[noreturn]] void raise(int code, std::string message);

// A file name as every message shows it: NUL, CR and LF made visible as
// \0, \r and \n, so that the fault line stays one line, and cut after 200
// characters, so that it stays short whatever was typed.
std::string shownname(const std::string& name);

// A failed file or console operation: maps errno to the exit status
// (a missing file, a missing folder, denied access, else errno itself).
// `what` says what was attempted, e.g. "impossibile aprire".
[[noreturn]] void raisefile(int err, const std::string& name, const char* what);

// A name that is there but is no regular file (a folder, a device, a FIFO,
// a socket), from its `mode` as stat gives it: status 5, the kind named.
[[noreturn]] void raisenotfile(const std::string& name, mode_t mode, const char* what);

}  // namespace orbilla
