/*
 * Sets up and runs a debug adapter session for a game. initialize wires the writer, reader, client
 * and handler around one command channel, then serves requests until a launch has been loaded and
 * configuration is done. load changes into the game folder and picks the main file. It then
 * preprocesses, parses and builds that file, creates the debugger, and gives the handler a
 * statement table so waiting breakpoints get placed. spawn_reader_thread then moves the reader to
 * its own thread. StandardStreamCapture keeps the protocol on duplicated descriptors and pipes the
 * program's standard output back as output events.
 */
#include "vezezavor/debug/dap/session.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <system_error>

#include "common/run_stop.hpp"
#include "common/string_escape.hpp"
#include "vezezavor/builder/builder.hpp"
#include "vezezavor/interp/runtime_error.hpp"
#include "vezezavor/parser/parser.hpp"

namespace vezezavor::debug::dap {
namespace {

namespace fs = std::filesystem;

// File names as the game's author sees them, relative to the game folder,
// so positions, source lines and breakpoints agree.
void relativize_file_names(preprocess::SourceMap& map) {
    // Keyed by the original string's address, so entries that share one file-name string also
    // share one normalized copy. For example, "lib/../main.bas" becomes "main.bas" once for all
    // its entries.
    std::map<const std::string*, std::shared_ptr<const std::string>> renamed;
    for (preprocess::SourceMapEntry& entry : map) {
        if (!entry.file) continue;
        auto [it, fresh] = renamed.try_emplace(entry.file.get());
        if (fresh) {
            it->second = std::make_shared<const std::string>(
                fs::path(*entry.file).lexically_normal().generic_string());
        }
        entry.file = it->second;
    }
}

// Reports a load failure as stderr output, followed by a terminated event.
void send_failure(DapWriter& writer, const std::string& text) {
    writer.send_event("output", output_body("stderr", text));
    writer.send_event("terminated");
}

// Prints the message, then aborts the process.
[[noreturn]] void fatal(std::string_view text) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    std::abort();
}

}  // namespace

std::unique_ptr<DapSession> DapSession::initialize(std::unique_ptr<ByteSource> input,
                                                   std::unique_ptr<ByteSink> output) {
    auto session = std::make_unique<DapSession>();
    session->writer = std::make_shared<DapWriter>(std::move(output));
    session->reader = std::make_unique<DapReader>(std::move(input));
    auto commands = std::make_shared<CommandChannel>();
    session->client = std::make_shared<DapDebugClient>(commands, session->writer);
    session->handler =
        std::make_shared<DapRequestHandler>(commands, session->writer, session->client);

    // The program is loaded as soon as the launch names it, so breakpoints
    // the editor sets before its configuration is done are answered with
    // the lines they will stop on.
    bool loaded = false;
    // Loading and configurationDone may arrive in either order, and both must happen. End of input
    // or a failed load returns nullptr.
    while (!loaded || !session->handler->configuration_done()) {
        std::optional<DapRequest> request = session->reader->read_request();
        if (!request) return nullptr;
        session->handler->handle_request(std::move(*request));
        // Only the first launch is loaded; later launches stay parked in the handler.
        if (loaded) continue;
        if (std::optional<LaunchArguments> launch = session->handler->take_launch_args()) {
            if (!session->load(std::move(*launch))) return nullptr;
            loaded = true;
        }
    }
    return session;
}

bool DapSession::load(LaunchArguments launch) {
    launch_arguments = std::move(launch);
    const LaunchArguments& args = launch_arguments;
    // The folder is game_dir when given, else the program's folder, so "games/a/main.bas" gives
    // "games/a".
    fs::path folder;
    if (args.game_dir) {
        folder = *args.game_dir;
    } else {
        folder = fs::path(args.program).parent_path();
    }
    // A bare file name lives in the current folder.
    if (folder.empty()) folder = ".";
    // This changes the working directory of the whole process, so the main-file lookup and later
    // relative names resolve inside the game folder.
    if (::chdir(folder.c_str()) != 0) {
        send_failure(*writer,
                     fmt::format(fmt::runtime(kChdirFailed), common::debug_quoted(folder.string()),
                                 std::strerror(errno)));
        return false;
    }
    std::error_code error;
    game_root = fs::current_path(error);
    // If current_path fails, the root falls back to the folder made absolute.
    if (error) game_root = fs::absolute(folder, error);

    std::string main;
    const std::string program_name = fs::path(args.program).filename().string();
    // main.vodad wins over main.bas, and either wins over the launch program's own file name. An
    // error while checking counts as not found.
    if (fs::exists("main.vodad", error)) {
        main = "main.vodad";
    } else if (fs::exists("main.bas", error)) {
        main = "main.bas";
    } else if (!program_name.empty() && fs::exists(program_name, error)) {
        main = program_name;
    } else {
        send_failure(*writer,
                     fmt::format(fmt::runtime(kNoMainFile), common::debug_quoted(folder.string())));
        return false;
    }

    auto preprocessed = preprocess::preprocess_file(main);
    if (!preprocessed) {
        send_failure(*writer, interp::humanize_preprocess_error(preprocessed.error()) + "\n");
        return false;
    }
    // Names are made relative before parsing, so parse errors and every later position use them.
    relativize_file_names(preprocessed->source_map);
    auto tree = parser::parse(preprocessed->source);
    if (!tree) {
        send_failure(
            *writer,
            interp::humanize_parse_error(tree.error().text(), &preprocessed->source_map) + "\n");
        return false;
    }
    auto built = builder::build_ast_with_source_map(tree->root(), preprocessed->source_map);
    if (!built) {
        send_failure(*writer, fmt::format(fmt::runtime(kBuildFailed), built.error().message));
        return false;
    }
    program = std::move(*built);
    // Normalized the same way as the source-map file names.
    main_file = fs::path(main).lexically_normal().generic_string();
    source_map = std::make_shared<const preprocess::SourceMap>(std::move(preprocessed->source_map));
    debugger = Debugger::new_programmatic(client);
    debugger->set_source_map(source_map);
    debugger->set_stop_on_entry(args.stop_on_entry);
    io_bus = std::make_shared<DapIoBus>(writer, game_root);
    // Installing the statement table last places any breakpoints set before the launch was loaded.
    handler->set_statement_lines(std::make_shared<const StatementLines>(program, *debugger));
    return true;
}

std::thread DapSession::spawn_reader_thread() {
    // The reader can be moved out only once; a second call aborts.
    if (!reader) fatal(kReaderConsumed);
    try {
        // The thread owns the reader and shares the handler. It ends at end of input, or after it
        // has handled a disconnect.
        return std::thread([reader = std::move(reader), handler = handler] {
            ::pthread_setname_np(::pthread_self(), "dap-reader");
            try {
                for (;;) {
                    std::optional<DapRequest> request = reader->read_request();
                    if (!request) {
                        // Nobody is left to resume a stop or see the end.
                        handler->stop_program();
                        return;
                    }
                    const bool last = request->command == "disconnect";
                    handler->handle_request(std::move(*request));
                    if (last) return;
                }
            } catch (const std::bad_alloc&) {
                // The player reports it and ends the run.
                common::run_stop::request_out_of_memory();
                handler->stop_program();
            }
        });
    } catch (const std::system_error&) {
        // If the thread cannot be created, the process aborts.
        fatal(kReaderSpawnFailed);
    }
}

// terminated is sent first, then exited with the program's exit code.
void DapSession::send_terminated(std::int64_t exit_code) {
    writer->send_event("terminated");
    writer->send_event("exited", exited_body(exit_code));
}

// Keeps the protocol on copies of descriptors 0 and 1, numbered 3 or higher and closed on exec. It
// then points 0 at /dev/null and 1 at a pipe whose read end it keeps, so the program's standard
// output no longer mixes with protocol messages.
common::Result<std::unique_ptr<StandardStreamCapture>> StandardStreamCapture::claim() {
    std::unique_ptr<StandardStreamCapture> capture(new StandardStreamCapture());
    const auto fail = [](std::string_view what) {
        return common::unexpected(fmt::format("{}: {}", what, std::strerror(errno)));
    };
    // Flushing first sends bytes already buffered to the original stream, not to the pipe.
    std::fflush(stdout);
    capture->protocol_.input = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    capture->protocol_.output = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (capture->protocol_.input < 0 || capture->protocol_.output < 0)
        return fail("cannot duplicate the standard streams");
    const int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_in < 0 || ::dup2(null_in, 0) < 0) return fail("cannot detach standard input");
    ::close(null_in);
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return fail("cannot capture standard output");
    if (::dup2(pipe_fds[1], 1) < 0) return fail("cannot capture standard output");
    ::close(pipe_fds[1]);
    capture->capture_read_ = pipe_fds[0];
    return capture;
}

// Call only after claim. It reads the pipe on its own thread and sends chunks as output events
// until end of file or a read error.
void StandardStreamCapture::start_forwarding(std::shared_ptr<DapWriter> writer) {
    const int fd = capture_read_;
    forwarder_ = std::thread([fd, writer = std::move(writer)] {
        char buffer[4096];
        std::string pending;
        try {
            for (;;) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                pending.append(buffer, static_cast<std::size_t>(n));
                // Whole UTF-8 characters only, so no event splits one.
                std::size_t cut = pending.size();
                // Scans back up to three bytes for the last lead byte and holds back an incomplete
                // character. For example, a buffer ending 0xE2 0x82 has a three-byte lead two
                // bytes from the end, so the cut leaves both bytes for the next read.
                for (std::size_t back = 1; back <= 3 && back <= pending.size(); ++back) {
                    const auto c = static_cast<unsigned char>(pending[pending.size() - back]);
                    if ((c & 0xC0) == 0x80) continue;
                    const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
                    if (need > back) cut = pending.size() - back;
                    break;
                }
                // If the whole buffer is one partial character, nothing is sent yet.
                if (cut == 0) continue;
                writer->send_event("output",
                                   output_body(kProgramOutputCategory,
                                               replace_invalid_utf8(pending.substr(0, cut))));
                pending.erase(0, cut);
            }
            // At end of file the leftover bytes go out as they are, with invalid sequences
            // replaced.
            if (!pending.empty())
                writer->send_event(
                    "output", output_body(kProgramOutputCategory, replace_invalid_utf8(pending)));
        } catch (const std::bad_alloc&) {
            common::run_stop::request_out_of_memory();
        }
    });
}

void StandardStreamCapture::finish() {
    // Runs only once; the destructor calls it too.
    if (finished_) return;
    finished_ = true;
    std::fflush(stdout);
    // Pointing descriptor 1 elsewhere closes the capture's last writer, so
    // the forwarder sees the end once it has sent everything.
    const int null_out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_out >= 0) {
        ::dup2(null_out, 1);
        ::close(null_out);
    }
    // Joining waits until the forwarder has drained the pipe, so all captured output is sent
    // before the read end closes.
    if (forwarder_.joinable()) forwarder_.join();
    if (capture_read_ >= 0) ::close(capture_read_);
    capture_read_ = -1;
}

StandardStreamCapture::~StandardStreamCapture() {
    finish();
}

}  // namespace vezezavor::debug::dap
