// SPDX-License-Identifier: GPL-3.0-or-later
// A real terminal server for the network port's tests: ser2net in front of a
// device (the emulator's pseudo-terminal), with loopback-only accepters on free
// ports: telnet with RFC 2217 and raw TCP, each on 127.0.0.1 and on ::1. Started
// in the foreground of a child process and stopped (SIGTERM) by the destructor.
// Also a port where something listens but never says a word, and the free ports.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "loopback.h"

extern char** environ;

namespace led::test {

enum class Served { Rfc2217V4, Rfc2217V6, RawV4, RawV6 };

// True when something listens on the loopback port (as /proc/net/tcp or tcp6 tell).
inline bool Listening(int port, bool v6) {
    std::ifstream table(v6 ? "/proc/net/tcp6" : "/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the heading
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (state == "0A" && local.size() > 5 && local.substr(local.size() - 5) == wanted) {
            return true;
        }
    }
    return false;
}

class Ser2net {
  public:
    // telnetOptions go in the RFC 2217 accepters' telnet(...).
    explicit Ser2net(const std::string& device, const std::string& telnetOptions = "rfc2217") {
        for (std::size_t i = 0; i < ports_.size(); ++i) {
            ports_[i] = LoopbackSocket(IsV6(static_cast<Served>(i))).Port();
        }
        dir_ = std::filesystem::temp_directory_path() /
               ("ledprog-ser2net-" + std::to_string(::getpid()) + "-" + std::to_string(ports_[0]));
        std::filesystem::create_directories(dir_);
        const auto config = dir_ / "ser2net.yaml";
        {
            std::ofstream yaml(config);
            const char* accepters[] = {"telnet(%s),tcp,127.0.0.1,%d", "telnet(%s),tcp,::1,%d",
                                       "tcp,127.0.0.1,%d", "tcp,::1,%d"};
            for (std::size_t i = 0; i < ports_.size(); ++i) {
                char accepter[160];
                if (i < 2) {
                    std::snprintf(accepter, sizeof accepter, accepters[i], telnetOptions.c_str(),
                                  ports_[i]);
                } else {
                    std::snprintf(accepter, sizeof accepter, accepters[i], ports_[i]);
                }
                yaml << "connection: &c" << i << "\n"
                     << "  accepter: " << accepter << "\n"
                     << "  connector: serialdev," << device << ",19200n81,local\n"
                     << "  options:\n    kickolduser: true\n";
            }
        }
        // Spawned (not forked by hand): the test process has threads (the emulator's).
        // Its chatter (mdns it cannot start) goes to a log, not the test's output.
        const std::string log = (dir_ / "ser2net.log").string();
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                           0600);
        ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const std::string configPath = config.string();
        const char* argv[] = {"ser2net",          "-n",   "-d", "-l", "-l", "-u", "-c",
                              configPath.c_str(), nullptr};
        const int spawned = ::posix_spawnp(&pid_, "ser2net", &actions, nullptr,
                                           const_cast<char* const*>(argv), environ);
        ::posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            pid_ = -1;
            throw std::runtime_error("ser2net could not be started (is it installed?)");
        }
        // Started when all four accept; ser2net says nothing of it, /proc/net does.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            bool all = true;
            for (std::size_t i = 0; i < ports_.size(); ++i) {
                all = all && Listening(ports_[i], IsV6(static_cast<Served>(i)));
            }
            if (all) {
                return;
            }
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                throw std::runtime_error("ser2net ended at its start (status " +
                                         std::to_string(status) + ")");
            }
            if (std::chrono::steady_clock::now() > deadline) {
                throw std::runtime_error("ser2net did not listen within 20 s");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~Ser2net() { Stop(); }
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    void Stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        if (std::getenv("LEDPROG_SER2NET_LOG") != nullptr) {
            std::ifstream log(dir_ / "ser2net.log");
            std::cerr << log.rdbuf();
        }
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    static bool IsV6(Served s) { return s == Served::Rfc2217V6 || s == Served::RawV6; }
    int Port(Served s) const { return ports_[static_cast<std::size_t>(s)]; }
    std::string Url(Served s) const {
        const bool telnet = s == Served::Rfc2217V4 || s == Served::Rfc2217V6;
        return std::string(telnet ? "rfc2217://" : "socket://") +
               (IsV6(s) ? "[::1]" : "127.0.0.1") + ":" + std::to_string(Port(s));
    }

  private:
    std::array<int, 4> ports_{};
    std::filesystem::path dir_;
    pid_t pid_ = -1;
};

} // namespace led::test
