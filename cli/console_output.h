// Standard output of the command line, handed to the console in large pieces.
#pragma once

#include <cstddef>
#include <string>

#include "platform/console.h"

class ConsoleOutput {
  public:
    ~ConsoleOutput() { flush(); }
    ConsoleOutput& operator<<(const std::string& text) { return append(text.data(), text.size()); }
    ConsoleOutput& operator<<(const char* text) {
        return append(text, std::char_traits<char>::length(text));
    }
    void flush() {
        if (buffer_.empty()) return;
        writeConsole(ConsoleStream::output, buffer_);
        buffer_.clear();
    }

  private:
    static constexpr std::size_t kFlushSize = 1 << 20;
    ConsoleOutput& append(const char* text, std::size_t length) {
        buffer_.append(text, length);
        if (buffer_.size() >= kFlushSize) flush();
        return *this;
    }
    std::string buffer_;
};
