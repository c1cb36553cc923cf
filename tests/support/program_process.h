// A child process for end-to-end tests: the real binary with its own
// arguments and environment, its stdout and stderr read as they come.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// One change to the child's environment: a value sets the variable, no
// value removes it.
using EnvChange = std::pair<std::string, std::optional<std::string>>;

// How a child ended, as waitpid reported it.
struct ExitStatus {
    bool exited = false;  // ended through exit; otherwise killed by a signal
    int code = -1;        // the exit status when exited
    int signal = 0;       // the signal otherwise
    bool operator==(const ExitStatus& other) const
    {
        return exited == other.exited && code == other.code && signal == other.signal;
    }
};
std::string describe(const ExitStatus& status);
ExitStatus exitedWith(int code);

class Program {
public:
    using Clock = std::chrono::steady_clock;

    // Starts `path` (searched on PATH when it has no slash) with `args`
    // after argv[0], in this process's environment changed by `env`. stdin
    // is /dev/null.
    Program(const std::string& path, const std::vector<std::string>& args, const std::vector<EnvChange>& env = {});
    // Kills the child if it still runs.
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }

    // The next complete stdout line not yet handed out, without its
    // newline; nothing if none arrives within `timeout` or stdout closed.
    std::optional<std::string> nextLine(std::chrono::milliseconds timeout);
    // Hands out stdout lines until one satisfies `wanted`; returns it, or
    // nothing on time-out.
    template <class Pred>
    std::optional<std::string> lineWhere(Pred wanted, std::chrono::milliseconds timeout)
    {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            std::optional<std::string> line = nextLine(left);
            if (!line)
                return std::nullopt;
            if (wanted(*line))
                return line;
        }
    }

    // Everything read from stdout and stderr so far, after taking in what
    // is waiting in the pipes.
    const std::string& out();
    const std::string& err();

    // Waits for the child to end, reading its output meanwhile. Nothing if
    // it still runs after `timeout`.
    std::optional<ExitStatus> waitForExit(std::chrono::milliseconds timeout);
    // True while the child has not ended.
    bool running();
    // Stops and continues the child (SIGSTOP, SIGCONT): what the window
    // system sends meanwhile waits for it in one batch.
    void pause();
    void resume();
    // Runs `send` with the child held still, so that it takes in all that
    // was sent in one batch, between two ticks.
    template <class Send>
    void whilePaused(Send send)
    {
        pause();
        try {
            send();
        } catch (...) {
            resume();
            throw;
        }
        resume();
    }

private:
    // Reads what the pipes hold, waiting up to `timeout` for something to
    // arrive; returns the bytes read. A pipe at its end is closed.
    std::size_t pump(std::chrono::milliseconds timeout);
    bool reap(bool block);

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;
    std::string err_;
    std::size_t lineStart_ = 0;  // first byte of out_ not yet handed out as a line
    std::optional<ExitStatus> status_;
};

// Runs a short helper (xdotool and the like) to its end; throws if it does
// not end within `timeout` or ends with a non-zero status.
std::string runTool(const std::string& path, const std::vector<std::string>& args,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20));
