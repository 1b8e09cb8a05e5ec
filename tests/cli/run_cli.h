// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the built ledprog-cli as a child process and collects what it prints and
// its exit status. The program's test switch drops the pause before each probe, so
// a test waits only for the exchanges themselves; real timing stays the default.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace led::test {

struct CliRun {
    int status = -1; // exit status; -1 when it did not exit normally
    std::string out;
    std::string err;
    int signal = 0; // the signal that ended it, when one did
};

struct CliEnv {
    // Variables to set in the child; an empty value removes the variable.
    std::map<std::string, std::string> set;
    // Standard error on a pseudo-terminal instead of a pipe.
    bool terminal = false;
    // A file (such as /dev/full) as standard output instead of a pipe.
    std::string output = {};
    // Standard output, or standard error, a pipe whose reader is already gone.
    bool outputClosed = false;
    bool errorClosed = false;
    // A process group of its own, as a shell gives a job: Ctrl-Z (SIGTSTP) stops
    // it only then, since the test's own group may have no shell to continue it.
    bool ownGroup = false;
};

// The program running: what it has printed so far can be awaited, and it can be
// sent a signal, before it is finished.
class CliProcess {
  public:
    explicit CliProcess(const std::vector<std::string>& args, const CliEnv& env = {},
                        const std::string& input = {}) {
        std::map<std::string, std::string> vars;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const auto eq = entry.find('=');
            vars[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
        }
        // Only what a test says reaches the program: never the machine's port list.
        vars.erase("LEDPROG_PORTS");
        vars["LEDPROG_TEST_NO_PROBE_PAUSE"] = "1";
        for (const auto& [name, value] : env.set) {
            if (value.empty()) {
                vars.erase(name);
            } else {
                vars[name] = value;
            }
        }
        std::vector<std::string> envStrings;
        for (const auto& [name, value] : vars) {
            envStrings.push_back(name + "=" + value);
        }
        std::vector<char*> envp;
        for (auto& s : envStrings) {
            envp.push_back(s.data());
        }
        envp.push_back(nullptr);

        std::vector<std::string> argStrings = {LEDPROG_CLI_PATH};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& s : argStrings) {
            argv.push_back(s.data());
        }
        argv.push_back(nullptr);

        int in[2];
        int out[2];
        int err[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe");
        }
        if (!env.output.empty()) {
            // The pipe's read end then only ever ends.
            ::close(out[1]);
            out[1] = ::open(env.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (out[1] < 0) {
                throw std::runtime_error("cannot open " + env.output);
            }
        }
        if (env.terminal) {
            // Raw, so that the line discipline adds no carriage returns of its own.
            termios raw{};
            ::cfmakeraw(&raw);
            if (::openpty(&err[0], &err[1], nullptr, &raw, nullptr) != 0) {
                throw std::runtime_error("openpty");
            }
            ::fcntl(err[0], F_SETFD, FD_CLOEXEC);
            ::fcntl(err[1], F_SETFD, FD_CLOEXEC);
        } else if (::pipe2(err, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe");
        }
        // A reader that is gone before the program starts: closed here, not after the
        // spawn, or a quick program would write into the pipe before it went.
        if (env.outputClosed) {
            ::close(std::exchange(out[0], -1));
        }
        if (env.errorClosed) {
            ::close(std::exchange(err[0], -1));
        }
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        if (env.ownGroup) {
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
            posix_spawnattr_setpgroup(&attributes, 0);
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        const int rc =
            ::posix_spawn(&pid_, LEDPROG_CLI_PATH, &actions, &attributes, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        if (rc != 0) {
            ::close(in[1]);
            if (out[0] >= 0) {
                ::close(out[0]);
            }
            if (err[0] >= 0) {
                ::close(err[0]);
            }
            throw std::runtime_error("cannot start ledprog-cli");
        }
        // The input is small; the program reads it before it prints much.
        if (!input.empty() && ::write(in[1], input.data(), input.size()) < 0) {
            throw std::runtime_error("cannot give ledprog-cli its input");
        }
        ::close(in[1]);
        fds_[0] = out[0];
        fds_[1] = err[0];
    }
    ~CliProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Finish();
        }
    }
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    // Reads until standard error holds text after the place the last wait found
    // its own; false when the program ended first.
    bool WaitForError(const std::string& text) {
        for (;;) {
            const auto at = run_.err.find(text, searched_);
            if (at != std::string::npos) {
                searched_ = at + text.size();
                return true;
            }
            if (!ReadSome()) {
                return false;
            }
        }
    }

    void Signal(int signal) { ::kill(pid_, signal); }

    // The reader of standard output, or of standard error, goes away (a `| head`
    // that has had enough, a `| tee` killed by the same Ctrl-C).
    void CloseOutput() { CloseReader(0); }
    void CloseError() { CloseReader(1); }

    // Waits until the program is stopped (true) or has ended (false).
    bool WaitStopped() {
        int wait = 0;
        if (pid_ <= 0 || ::waitpid(pid_, &wait, WUNTRACED) != pid_) {
            return false;
        }
        if (WIFSTOPPED(wait)) {
            return true;
        }
        Ended(wait);
        return false;
    }

    // Reads everything that is left and waits for the program's end.
    CliRun Finish() {
        while (ReadSome()) {
        }
        if (pid_ > 0) {
            int wait = 0;
            ::waitpid(pid_, &wait, 0);
            Ended(wait);
        }
        return run_;
    }

  private:
    void Ended(int wait) {
        pid_ = -1;
        run_.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
        run_.signal = WIFSIGNALED(wait) ? WTERMSIG(wait) : 0;
    }

    void CloseReader(int which) {
        if (fds_[which] >= 0) {
            ::close(fds_[which]);
            fds_[which] = -1;
        }
    }

    // One wait for output; false once both outputs have ended.
    bool ReadSome() {
        if (fds_[0] < 0 && fds_[1] < 0) {
            return false;
        }
        pollfd fds[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
        std::string* sinks[2] = {&run_.out, &run_.err};
        if (::poll(fds, 2, -1) <= 0) {
            return true;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds_[i] < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::read(fds_[i], buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                // End of a pipe, or EIO once the child closed the terminal.
                ::close(fds_[i]);
                fds_[i] = -1;
            }
        }
        return true;
    }

    pid_t pid_ = -1;
    int fds_[2] = {-1, -1};
    CliRun run_;
    std::size_t searched_ = 0;
};

inline CliRun RunCli(const std::vector<std::string>& args, const CliEnv& env = {},
                     const std::string& input = {}) {
    return CliProcess(args, env, input).Finish();
}

// A folder of its own for each test, removed afterwards.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ledcli-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp");
        }
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

} // namespace led::test
