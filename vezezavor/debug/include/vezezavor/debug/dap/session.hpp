#pragma once
// The debug adapter's start-up and its handle for the host: converses with
// the editor until the program is launched and configured, loads and builds
// the program in the game folder, and creates the programmatic debugger.
// The host then runs the program with that debugger while the reader thread
// keeps answering requests, and sends the closing events at the end.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "vezezavor/ast/stmt.hpp"
#include "vezezavor/debug/dap/client.hpp"
#include "vezezavor/debug/dap/handler.hpp"
#include "vezezavor/debug/dap/transport.hpp"
#include "vezezavor/debug/debugger.hpp"
#include "vezezavor/preprocess/preprocess.hpp"

namespace vezezavor::debug::dap {

inline constexpr std::string_view kChdirFailed = "Failed to change to game directory {}: {}\n";
inline constexpr std::string_view kNoMainFile = "No main.vodad or main.bas found in {}\n";
inline constexpr std::string_view kBuildFailed = "Error: {}\n";
inline constexpr std::string_view kReaderConsumed = "DAP reader already consumed";
inline constexpr std::string_view kReaderSpawnFailed = "Failed to spawn DAP reader thread";

class DapSession {
  public:
    // Serves requests until the editor has launched and configured the
    // program, loading it once the launch names it. None when input ended
    // first (nothing sent) or the program could not be loaded (the failure
    // already reported to the editor as an output event and a terminated
    // event).
    static std::unique_ptr<DapSession> initialize(std::unique_ptr<ByteSource> input,
                                                  std::unique_ptr<ByteSink> output);

    std::thread spawn_reader_thread();
    void send_terminated(std::int64_t exit_code);

    std::shared_ptr<Debugger> debugger;
    ast::Program program;
    std::shared_ptr<const preprocess::SourceMap> source_map;
    std::shared_ptr<DapWriter> writer;
    std::shared_ptr<DapDebugClient> client;
    std::shared_ptr<DapRequestHandler> handler;
    std::shared_ptr<DapIoBus> io_bus;
    LaunchArguments launch_arguments;
    std::unique_ptr<DapReader> reader;
    // The game folder, absolute; also the working directory.
    std::filesystem::path game_root;
    // The program's own file, as its statements name it (relative to
    // game_root).
    std::string main_file;

  private:
    // Changes to the game folder and builds the program with its debugger;
    // false once a failure has been reported to the editor.
    bool load(LaunchArguments launch);
};

// In this mode standard output belongs to the protocol and standard input
// to the editor. The capture moves both out of the program's way: the
// protocol gets descriptors of its own, descriptor 0 then reads nothing,
// and whatever anything writes to descriptor 1 reaches the editor as
// output events.
class StandardStreamCapture {
  public:
    struct Protocol {
        int input = -1;
        int output = -1;
    };
    static common::Result<std::unique_ptr<StandardStreamCapture>> claim();
    ~StandardStreamCapture();

    Protocol protocol() const { return protocol_; }
    // Starts sending the captured output through `writer`.
    void start_forwarding(std::shared_ptr<DapWriter> writer);
    // Flushes standard output, closes the capture and waits until all of
    // it was sent. Safe to call more than once.
    void finish();

  private:
    StandardStreamCapture() = default;
    Protocol protocol_;
    int capture_read_ = -1;
    std::thread forwarder_;
    bool finished_ = false;
};

inline constexpr std::string_view kProgramOutputCategory = "stdout";

}  // namespace vezezavor::debug::dap
