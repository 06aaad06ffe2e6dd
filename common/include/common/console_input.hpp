#pragma once
// Reading standard input without ever waiting past a stop. The player reads
// console input on the main thread (INPUT without a window) and on the
// interpreter thread (PAUSE without a screen); a blocking read there would
// keep a closed window, SIGTERM or Ctrl+C from ending the run. The wait for
// each character is cut into short polls, and the stop is asked between
// them. Characters come through stdio, so every reader shares its buffer.

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace common::console {

// What `read_char` answers when the stop came first.
inline constexpr int kStopped = -2;
inline constexpr int kPollMs = 20;

// True when stdio holds characters already read from the descriptor, which
// poll cannot see.
inline bool stdin_buffered() noexcept {
    return stdin->_IO_read_ptr < stdin->_IO_read_end;
}

// The next character of standard input, EOF at its end or on an error, or
// kStopped as soon as `stop()` answers true while nothing can be read.
template <typename Stop>
int read_char(Stop&& stop) {
    while (!stdin_buffered()) {
        if (stop()) return kStopped;
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&input, 1, kPollMs);
        if (ready > 0) break;
        if (ready < 0 && errno != EINTR) break;  // the read reports it
    }
    return std::getchar();
}

}  // namespace common::console
