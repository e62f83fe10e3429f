#pragma once

// Support for runs of the program under faults: a private MariaDB server of the
// test's own (frozen and thawed), the program started in the background with
// its standard error captured and its peak memory measured, a task log that
// is a named pipe, and a relay between the program and a server that freezes
// the server when the program sends a given statement.

#include "tests/excel_to_mysql/e2e_support.h"

#include "common/task_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace runs {

// A private MariaDB server of the test's own, started by scripts/test-mariadb.sh
// (which returns once the server is ready, however long that takes) with the
// server options given (a default character set, a sql_mode); stopped (and
// thawed first) at the end.
class own_server {
public:
    explicit own_server(const std::vector<std::string>& options = {}) {
        std::vector<std::string> args{script(), "start", folder_.file("db")};
        args.insert(args.end(), options.begin(), options.end());
        started_ = e2e::run_program("/bin/bash", args, {}, {}) == 0;
        if (!started_)
            return;
        const std::string env = e2e::read_file(folder_.file("db/env"));
        const auto value = [&](const std::string& name) {
            const std::string key = "export " + name + "=";
            const std::size_t at = env.find(key);
            if (at == std::string::npos)
                return std::string();
            const std::size_t begin = at + key.size();
            return env.substr(begin, env.find('\n', begin) - begin);
        };
        login = {value("TABULON_TEST_MYSQL_HOST"), value("TABULON_TEST_MYSQL_USER"),
                 value("TABULON_TEST_MYSQL_PASSWORD"),
                 static_cast<std::int32_t>(std::stoi(value("TABULON_TEST_MYSQL_PORT")))};
        pid_ = std::stoi(e2e::read_file(folder_.file("db/mysqld.pid")));
    }
    ~own_server() {
        if (!started_)
            return;
        thaw();
        e2e::run_program("/bin/bash", {script(), "stop", folder_.file("db")}, {}, {});
    }
    own_server(const own_server&) = delete;
    own_server& operator=(const own_server&) = delete;

    bool started() const { return started_; }
    pid_t pid() const { return pid_; }
    void freeze() const { ::kill(pid_, SIGSTOP); }
    void thaw() const { ::kill(pid_, SIGCONT); }

    TestServer login;

private:
    static std::string script() { return TABULON_SOURCE_DIR "/scripts/test-mariadb.sh"; }

    TempDir folder_;
    bool started_ = false;
    pid_t pid_ = 0;
};

// What a finished program left: its exit status (-1 when it did not exit),
// its standard error and, when measured, its peak resident memory in KiB.
struct finished_run {
    int status = -1;
    std::string err;
    long peak_kib = 0;
};

// Starts a program, waits for it and writes its peak memory (KiB) to the file
// named first; exits with its status. A process started from this one would
// count the memory this test process holds as its own (the peak survives the
// exec), so a small Python process starts it instead.
inline const char* peak_launcher = R"(
import resource, subprocess, sys
status = subprocess.run(sys.argv[2:]).returncode
open(sys.argv[1], "w").write(str(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))
sys.exit(status if status >= 0 else 128 - status)
)";

// The program started in the background on a task, as cron starts it: no
// display, its own program folder, standard error to a pipe.
class running_program {
public:
    // set: environment entries (name=value) added, in place of the variables
    // of those names this process has; started_in: the folder it
    // starts in (empty: this process's); peak_file: when given, the program
    // starts through peak_launcher, which writes its peak memory there.
    running_program(const TempDir& home, const std::string& task,
                    const std::vector<std::string>& set = {}, const std::string& started_in = {},
                    const std::string& peak_file = {})
        : peak_file_(peak_file) {
        int pipe_ends[2];
        if (::pipe2(pipe_ends, O_CLOEXEC) != 0)
            return;
        err_ = pipe_ends[0];
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            const bool replaced = std::any_of(set.begin(), set.end(), [&](const std::string& s) {
                return s.substr(0, s.find('=')) == name;
            });
            if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "QT_QPA_PLATFORM" &&
                name != "TABULON_HOME" && !replaced)
                env.push_back(entry);
        }
        env.push_back("TABULON_HOME=" + home.path());
        env.insert(env.end(), set.begin(), set.end());
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> args{TABULON_EXE, task};
        if (!peak_file.empty())
            args.insert(args.begin(), {"/usr/bin/python3", "-c", peak_launcher, peak_file});
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 2);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        if (!started_in.empty())
            posix_spawn_file_actions_addchdir_np(&actions, started_in.c_str());
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe_ends[1]);
    }
    ~running_program() {
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (err_ >= 0)
            ::close(err_);
    }
    running_program(const running_program&) = delete;
    running_program& operator=(const running_program&) = delete;

    // The standard error pipe, for poll.
    int err_fd() const { return err_; }

    // Reads standard error until it holds a whole line; returns what it holds.
    std::string first_err_line() {
        while (err_text_.find('\n') == std::string::npos && read_err() > 0) {
        }
        return err_text_;
    }

    // Waits for the program's end: its status, all of its standard error and
    // its peak memory.
    finished_run wait() {
        while (read_err() > 0) {
        }
        finished_run run;
        int status = 0;
        if (::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status))
            run.status = WEXITSTATUS(status);
        waited_ = true;
        run.err = err_text_;
        if (!peak_file_.empty())
            run.peak_kib = std::atol(e2e::read_file(peak_file_).c_str());
        return run;
    }

private:
    ssize_t read_err() {
        char buffer[4096];
        ssize_t n = 0;
        do
            n = ::read(err_, buffer, sizeof buffer);
        while (n < 0 && errno == EINTR);
        if (n > 0)
            err_text_.append(buffer, static_cast<std::size_t>(n));
        return n;
    }

    std::string peak_file_;
    pid_t pid_ = -1;
    int err_ = -1;
    bool waited_ = false;
    std::string err_text_;
};

// Runs program (a copy in a folder others reach, tests/support/SharedFolder.h)
// on a task as cron would for an ordinary user: no display, home as its
// program folder, started in started_in. When this process runs as root, who
// may read and write anything, the program runs as the unprivileged user
// nobody. Returns its exit status and standard error.
inline finished_run run_unprivileged(const std::string& program, const std::string& home,
                                     const std::string& task, const std::string& started_in) {
    std::vector<std::string> env{"TABULON_HOME=" + home};
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
            entry.rfind("QT_QPA_PLATFORM=", 0) != 0 && entry.rfind("TABULON_HOME=", 0) != 0)
            env.push_back(entry);
    }
    finished_run run;
    int err_pipe[2];
    if (::pipe(err_pipe) != 0)
        return run;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(err_pipe[1], 2);
        if (::chdir(started_in.c_str()) != 0)
            _exit(97);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            _exit(99);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string path = program;
        std::string name = task;
        char* argv[] = {path.data(), name.data(), nullptr};
        ::execve(argv[0], argv, envp.data());
        _exit(98);
    }
    ::close(err_pipe[1]);
    char buffer[4096];
    for (ssize_t n; (n = ::read(err_pipe[0], buffer, sizeof buffer)) > 0;)
        run.err.append(buffer, static_cast<std::size_t>(n));
    ::close(err_pipe[0]);
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    return run;
}

// Runs the program on a task to its end, measuring its peak memory.
inline finished_run run_to_end(const TempDir& home, const std::string& task,
                               const std::vector<std::string>& set = {}) {
    running_program program(home, task, set, {}, home.file("peak memory.txt"));
    return program.wait();
}

// A task log that is a named pipe: nothing the program writes to it gets
// through until reading begins, so a run stands still at its first record.
// Reading collects every record from then on, until stop().
class pipe_log {
public:
    explicit pipe_log(std::string path) : path_(std::move(path)) {
        created_ = ::mkfifo(path_.c_str(), 0600) == 0;
    }
    ~pipe_log() { stop(); }
    pipe_log(const pipe_log&) = delete;
    pipe_log& operator=(const pipe_log&) = delete;

    bool created() const { return created_; }

    // Lets the writers through: every record is collected from now on. The
    // pipe's own writing end, held until stop, keeps the reading from ending
    // between one writer and the next.
    void start_reading() {
        read_fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (read_fd_ < 0)
            return;
        hold_fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        ::fcntl(read_fd_, F_SETFL, 0);
        reader_ = std::thread([this] {
            char buffer[4096];
            for (ssize_t n; (n = ::read(read_fd_, buffer, sizeof buffer)) > 0;)
                text_.append(buffer, static_cast<std::size_t>(n));
        });
    }

    // Ends the reading once every writer has finished; returns what was read.
    const std::string& stop() {
        if (reader_.joinable()) {
            ::close(hold_fd_);
            reader_.join();
            ::close(read_fd_);
        }
        return text_;
    }

private:
    std::string path_;
    bool created_ = false;
    int read_fd_ = -1;
    int hold_fd_ = -1;
    std::thread reader_;
    std::string text_;
};

// A relay on a port of its own between the program and a server: it carries
// every connection's bytes both ways until a client sends a text holding
// `trigger`. Then it freezes the server and passes nothing on from that
// client: the statement meets a server that no longer answers, and runs
// nowhere even after the server is thawed.
class freezing_relay {
public:
    freezing_relay(const own_server& server, std::string trigger)
        : server_(server), trigger_(std::move(trigger)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port_ = ntohs(address.sin_port);
        int wake[2];
        if (::pipe2(wake, O_CLOEXEC) != 0)
            return;
        wake_read_ = wake[0];
        wake_write_ = wake[1];
        thread_ = std::thread([this] { serve(); });
    }
    ~freezing_relay() {
        if (thread_.joinable()) {
            const char stop = 's';
            (void)!::write(wake_write_, &stop, 1);
            thread_.join();
        }
        for (const int fd : {listener_, wake_read_, wake_write_})
            if (fd >= 0)
                ::close(fd);
    }
    freezing_relay(const freezing_relay&) = delete;
    freezing_relay& operator=(const freezing_relay&) = delete;

    int port() const { return port_; }
    bool froze() const { return froze_; }

private:
    struct link {
        int client = -1;
        int server = -1;
    };

    void serve() {
        std::vector<link> links;
        for (;;) {
            std::vector<pollfd> fds{{wake_read_, POLLIN, 0}, {listener_, POLLIN, 0}};
            for (const link& l : links) {
                fds.push_back({l.client, POLLIN, 0});
                fds.push_back({l.server, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
                break;
            if (fds[0].revents != 0)
                break;
            std::vector<link> open;
            if (fds[1].revents & POLLIN)
                open.push_back(accept_link());
            for (std::size_t i = 0; i < links.size(); ++i) {
                const bool alive = pass(fds[2 + 2 * i], links[i].server, true) &&
                                   pass(fds[3 + 2 * i], links[i].client, false);
                if (alive) {
                    open.push_back(links[i]);
                } else {
                    ::close(links[i].client);
                    ::close(links[i].server);
                }
            }
            links = std::move(open);
        }
        for (const link& l : links) {
            ::close(l.client);
            ::close(l.server);
        }
    }

    link accept_link() {
        link l;
        l.client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        l.server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(server_.login.port));
        ::connect(l.server, reinterpret_cast<sockaddr*>(&address), sizeof address);
        return l;
    }

    // Passes what arrived on from to `to`; false once either side is gone.
    bool pass(const pollfd& from, int to, bool from_client) {
        if (from.revents == 0)
            return true;
        char buffer[65536];
        const ssize_t n = ::read(from.fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        if (from_client && !froze_ &&
            std::string_view(buffer, static_cast<std::size_t>(n)).find(trigger_) !=
                std::string_view::npos) {
            server_.freeze();
            froze_ = true;
        }
        if (from_client && froze_)
            return true;
        for (ssize_t sent = 0; sent < n;) {
            const ssize_t k = ::write(to, buffer + sent, static_cast<std::size_t>(n - sent));
            if (k <= 0)
                return false;
            sent += k;
        }
        return true;
    }

    const own_server& server_;
    std::string trigger_;
    int listener_ = -1;
    int port_ = 0;
    int wake_read_ = -1;
    int wake_write_ = -1;
    std::atomic<bool> froze_{false};
    std::thread thread_;
};

} // namespace runs
