#pragma once
// Runs the player executable as a child process with given standard input and
// environment, and collects what it wrote.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace vezezavor::runtime::testing {

struct ProcessResult {
    int status = -1;
    std::string out;
    std::string err;
    // Ended by exit rather than by a signal.
    bool exited = false;
    // The child's largest resident set, and how long it ran.
    long peak_rss_kib = 0;
    double seconds = 0.0;
};

// A fresh folder removed with everything in it when released.
class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vz-player-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path write(const std::string& relative, const std::string& content) const {
        const auto file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

  private:
    std::filesystem::path path_;
};

inline std::string slurp(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// How the child's standard input is given: a file holding the input, or a
// pipe that stays open, as a terminal does, until the test closes it.
enum class Input { File, OpenPipe };

// A child process started with given arguments, standard input and
// environment, whose standard output and error go to files until it is
// collected. `env` adds to or replaces the test's own environment; `unset`
// removes variables from it.
class ChildProcess {
  public:
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::string& input = "", const std::map<std::string, std::string>& env = {},
                 const std::vector<std::string>& unset = {}, Input input_kind = Input::File) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int pipe_fds[2] = {-1, -1};
        if (input_kind == Input::OpenPipe && ::pipe2(pipe_fds, O_CLOEXEC) == 0) {
            posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
            input_ = pipe_fds[1];
        } else {
            const auto in_file = io_.write("stdin", input);
            posix_spawn_file_actions_addopen(&actions, 0, in_file.c_str(), O_RDONLY, 0);
        }
        posix_spawn_file_actions_addopen(&actions, 1, out_file().c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_file().c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);

        std::map<std::string, std::string> merged;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            const auto eq = entry.find('=');
            if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        for (const auto& [key, value] : env) merged[key] = value;
        for (const auto& key : unset) merged.erase(key);
        std::vector<std::string> env_text;
        for (const auto& [key, value] : merged) env_text.push_back(key + "=" + value);
        std::vector<char*> envp;
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);

        std::vector<std::string> argv_text{program};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);

        started_ = std::chrono::steady_clock::now();
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        if (pipe_fds[0] >= 0) ::close(pipe_fds[0]);
        if (input_ >= 0) write_input(input);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() {
        close_input();
        if (pid_ == 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

    bool started() const { return pid_ != 0; }
    void signal(int number) const {
        if (pid_ != 0) ::kill(pid_, number);
    }
    // What it has written to standard error and output so far.
    std::string err_so_far() const { return slurp(err_file()); }
    std::string out_so_far() const { return slurp(out_file()); }

    // More input on the open pipe; false once the child no longer reads it.
    bool write_input(const std::string& text) {
        // A child that has gone must fail the write, not end the test.
        ::signal(SIGPIPE, SIG_IGN);
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(input_, text.data() + done, text.size() - done);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    void close_input() {
        if (input_ >= 0) ::close(input_);
        input_ = -1;
    }

    // Waits for its end and collects what it wrote. A child still running
    // `limit` from now is killed.
    ProcessResult finish(std::chrono::milliseconds limit = std::chrono::hours(1)) {
        ProcessResult result;
        if (pid_ == 0) return result;
        int wstatus = 0;
        struct rusage usage {};
        const auto deadline = std::chrono::steady_clock::now() + limit;
        pid_t ended = 0;
        while ((ended = ::wait4(pid_, &wstatus, WNOHANG, &usage)) == 0 &&
               std::chrono::steady_clock::now() < deadline)
            ::usleep(1000);
        if (ended == 0) {
            ::kill(pid_, SIGKILL);
            ::wait4(pid_, &wstatus, 0, &usage);
        }
        pid_ = 0;
        result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        result.exited = WIFEXITED(wstatus);
        result.peak_rss_kib = usage.ru_maxrss;
        result.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        result.out = slurp(out_file());
        result.err = slurp(err_file());
        return result;
    }

  private:
    std::filesystem::path out_file() const { return io_.path() / "stdout"; }
    std::filesystem::path err_file() const { return io_.path() / "stderr"; }

    ScratchDir io_;
    pid_t pid_ = 0;
    int input_ = -1;
    std::chrono::steady_clock::time_point started_{};
};

inline ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& input = "",
                                 const std::map<std::string, std::string>& env = {},
                                 const std::vector<std::string>& unset = {}) {
    return ChildProcess(program, args, input, env, unset).finish();
}

}  // namespace vezezavor::runtime::testing
