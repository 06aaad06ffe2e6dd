#pragma once
// Reading standard input without ever waiting past a stop. The player reads
// console input on the main thread (INPUT without a window) and on the
// interpreter thread (PAUSE without a screen); a blocking read there would
// keep a closed window, SIGTERM or Ctrl+C from ending the run. The main
// thread takes only what can be read at once and waits between its passes;
// the interpreter thread cuts its wait for each character into short polls
// and asks for the stop between them. Characters come through stdio, so
// every reader shares its buffer.

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace common::console {

// What `read_char` answers when the stop came first.
inline constexpr int kStopped = -2;
// What `read_char_now` answers when nothing can be read without waiting.
inline constexpr int kNothingYet = -3;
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

// The next character of standard input, EOF at its end or on an error, or
// kNothingYet when reading would wait.
inline int read_char_now() {
    if (!stdin_buffered()) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&input, 1, 0);
        if (ready == 0 || (ready < 0 && errno == EINTR)) return kNothingYet;
    }
    return std::getchar();
}

// Returns once standard input has something to read (or has ended), or
// after `timeout_ms`, whichever comes first.
inline void wait_for_input(int timeout_ms) {
    if (stdin_buffered()) return;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    (void)::poll(&input, 1, timeout_ms);
}

}  // namespace common::console
