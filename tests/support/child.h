// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a piece of a test in a child process and brings back the text it made: for
// what may not happen in the test process itself (dropping root to an ordinary
// user, mounting a small filesystem of its own).
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace led::test {

// The ordinary user permission cases run as when the tests run as root (who passes
// every permission check).
inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNoGroup = 65534;

struct ChildRun {
    int status = -1; // the exit status; 3 when dropping root failed, 4 when the text did not arrive
    std::string text;
};

// body runs in a child, as nobody when asOrdinaryUser and the tests run as root; it
// may end the child with _exit of its own status (77 to ask for a skip, say).
inline ChildRun RunInChild(const std::function<std::string()>& body, bool asOrdinaryUser) {
    ChildRun run;
    int pipe[2];
    if (::pipe(pipe) != 0) {
        return run;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe[0]);
        if (asOrdinaryUser && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0)) {
            ::_exit(3);
        }
        const std::string text = body();
        const bool sent =
            ::write(pipe[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(sent ? 0 : 4);
    }
    ::close(pipe[1]);
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) {
        run.text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace led::test
