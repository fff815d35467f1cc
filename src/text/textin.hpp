// The reader of every input: a file read whole, a string, or the console
// read as it comes. Lines end at CR LF, CR or LF; byte 26 (Ctrl-Z) ends the
// input. Numbers are tokens between separators (bytes 0 to 32 and 127).
#pragma once

#include <string>

#include "model/real.hpp"

namespace orbilla {

// The largest input file read. 30 curves of 2000 points are 60,000 vertices;
// the most verbose DXF writers spend about 400 bytes on one (handle, owner,
// subclass markers, layer, colour, widths, bulge and three coordinates, two
// lines each), 24 MB in all. Ten times that leaves room for the frames,
// blocks, dimensions and text of an ordinary drawing: 256 MiB, a quarter of
// 1 GiB. A plain list or a coefficient file needs far less.
inline constexpr long long maxinputbytes = 256LL * 1024 * 1024;

// The longest line of the console: no answer is longer than the longest
// path the system opens (4095 bytes, PATH_MAX counting its NUL), nor does a
// number need that many digits. A longer line (/dev/zero as the console) is
// refused at its 4097th byte, before the rest of it is read.
inline constexpr long maxanswerbytes = 4096;

class textin {
public:
    // The whole file, read at once; a fault if it cannot be opened or read,
    // if its name holds a NUL, if it is no regular file (a folder, a device,
    // a FIFO, a socket) or if it is larger than `limit` bytes.
    static textin openfile(const std::string& name, long long limit = maxinputbytes);
    // Standard input, read as the bytes arrive.
    static textin console();
    // A string standing in for a file of that name.
    static textin fromstring(std::string name, std::string data);

    // Every byte up to the line end; the line end is consumed.
    std::string readline();
    // Discards everything up to and including the next line end.
    void skipline();
    // Skips separators; true when a token follows before the end.
    bool hasnumber();
    // A real or a whole number: separators before it are skipped, the token
    // must be a number (else fault 106); at the end of the input it is 0.
    real readreal();
    int readint();
    // No byte left before the end of the input.
    bool atend();

    long line() const { return line_; }

private:
    textin(std::string name, int fd) : name_(std::move(name)), fd_(fd), console_(fd >= 0) {}
    int peek();
    int get();
    void countline(int ch);
    bool fill();
    std::string token();
    [[noreturn]] void badtoken(const std::string& token, long line);

    std::string name_;
    int fd_;  // -1: everything is in buf_
    bool console_;
    std::string buf_;
    std::string::size_type pos_ = 0;
    bool ended_ = false;
    long line_ = 1;
    long linebytes_ = 0;  // of the console line being read
};

}  // namespace orbilla
