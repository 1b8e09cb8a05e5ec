// SPDX-License-Identifier: GPL-3.0-or-later
// ledprog-measure: runs a program and tells what it took: wall seconds, CPU seconds
// (user and system) and peak resident memory. A small launcher of its own, because a
// child forked from a large process (a Python script, say) counts that process's
// memory as its own peak.
//   ledprog-measure RESULT PROGRAM [ARGUMENT]...
// writes "wall S\ncpu S\npeak-kb N\nstatus N\n" to RESULT; the program keeps this
// process's standard input and output.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("Usage: ledprog-measure RESULT PROGRAM [ARGUMENT]...\n", stderr);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("ledprog-measure: fork");
        return 2;
    }
    if (child == 0) {
        ::execvp(argv[2], argv + 2);
        std::perror("ledprog-measure: exec");
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) < 0) {
        std::perror("ledprog-measure: wait");
        return 2;
    }
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::perror("ledprog-measure: result file");
        return 2;
    }
    const double cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                       (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::fprintf(out, "wall %.6f\ncpu %.6f\npeak-kb %ld\nstatus %d\n", wall.count(), cpu,
                 usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : 128);
    std::fclose(out);
    return 0;
}
