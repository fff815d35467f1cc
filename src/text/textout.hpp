// The writer of every output: the console, standard error for warnings, a
// created file, or a string (for tests). Text is collected up to its line
// end, which is always CR LF, and each finished line is passed to the
// system at once, so that a failed write (a full disk, a closed console)
// ends the run at that line.
#pragma once

#include <string>

namespace orbilla {

class textout {
public:
    static textout console();
    // Standard error, for warnings: a failed write there is ignored, since a
    // lost warning must not change how the run ends.
    static textout errors();
    // Creates or replaces the file; a fault if that fails.
    static textout create(const std::string& name);
    static textout memory(std::string name);
    // Not open yet: a file the run creates later.
    static textout closed(std::string name);

    textout(textout&& other) noexcept;
    textout& operator=(textout&& other) noexcept;
    textout(const textout&) = delete;
    textout& operator=(const textout&) = delete;
    // A file still open (the run ended on a fault) is written as far as it
    // got and closed, without reporting.
    ~textout();

    textout& put(const std::string& text);
    // Ends the line with CR LF and writes it.
    textout& endline();
    textout& line(const std::string& text) { return put(text).endline(); }
    // Writes a line begun but not ended (a prompt before a read).
    void flush();
    // Closes a file, checked; later writes are faults of the program.
    void close();

    bool isopen() const { return fd_ >= 0 || memory_; }
    // What a memory writer has received.
    const std::string& text() const { return written_; }

private:
    textout(std::string name, int fd, bool memory, bool lossy = false)
        : name_(std::move(name)), fd_(fd), memory_(memory), lossy_(lossy) {}
    void release();

    std::string name_;
    int fd_;
    bool memory_;
    bool lossy_;
    std::string pending_;
    std::string written_;
};

}  // namespace orbilla
