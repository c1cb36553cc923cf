/*
 * Starts a child with both its output streams piped back and gathers what it writes until it ends.
 * The constructor forks and execs; pump moves waiting bytes from the pipes into out_ and err_, and
 * the reading and waiting methods are built on it. reap records the end once in status_, and from
 * then on the pid is neither waited for nor killed. A pipe has limited room, so a child that
 * writes a lot can get stuck while no pumping call is made; running and pause do not read.
 */
#include "support/program_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

std::string describe(const ExitStatus& status)
{
    if (status.exited)
        return "exit status " + std::to_string(status.code);
    return std::string("killed by signal ") + std::to_string(status.signal) + " (" + strsignal(status.signal) + ")";
}

// signal keeps its default of 0, which is also what reap stores for a normal end, so the two
// compare equal.
ExitStatus exitedWith(int code)
{
    ExitStatus status;
    status.exited = true;
    status.code = code;
    return status;
}

namespace {

std::vector<std::string> changedEnvironment(const std::vector<EnvChange>& changes)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        env.emplace_back(*e);
    for (const EnvChange& change : changes) {
        // The "=" belongs to the prefix: a change to HOME must not remove HOMEDIR=/x. Old entries
        // go before the new one is added, so a name occurs once and the last change to it wins.
        const std::string prefix = change.first + "=";
        env.erase(std::remove_if(env.begin(), env.end(),
                                 [&](const std::string& entry) { return entry.rfind(prefix, 0) == 0; }),
                  env.end());
        if (change.second)
            env.push_back(prefix + *change.second);
    }
    return env;
}

// The pointers lead into the strings' own storage, so the vector must outlive them and stay
// unchanged. exec finds the end of each list by the closing null.
std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (std::string& s : strings)
        result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

}  // namespace

Program::Program(const std::string& path, const std::vector<std::string>& args, const std::vector<EnvChange>& env)
{
    std::vector<std::string> argv{path};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envp = changedEnvironment(env);
    // Built before the fork: the child only calls what is safe there.
    std::vector<char*> argvPtrs = pointers(argv);
    std::vector<char*> envpPtrs = pointers(envp);
    const bool searchPath = path.find('/') == std::string::npos;

    int outPipe[2];
    int errPipe[2];
    // Close-on-exec keeps these descriptors out of every program started later, where a stray
    // write end would hold back end of file. The copies that dup2 makes on 1 and 2 do not carry
    // the flag and survive the exec.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        const int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, STDIN_FILENO);
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        if (searchPath)
            execvpe(path.c_str(), argvPtrs.data(), envpPtrs.data());
        else
            execve(path.c_str(), argvPtrs.data(), envpPtrs.data());
        const char message[] = "exec failed\n";
        (void)!write(STDERR_FILENO, message, sizeof message - 1);
        // Reached only when exec failed. _exit skips the exit handlers and stdio buffers copied
        // from the parent, which exit would run and flush a second time.
        _exit(127);
    }
    // While the parent held a write end itself, read would never report end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
    // pump reads until a pipe is drained; a blocking read would hang there after the last byte.
    fcntl(outFd_, F_SETFL, O_NONBLOCK);
    fcntl(errFd_, F_SETFL, O_NONBLOCK);
}

Program::~Program()
{
    // A reaped pid may already belong to another process, so the signal is sent only while status_
    // is empty. The blocking reap then leaves no zombie.
    if (!status_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        reap(true);
    }
    if (outFd_ >= 0)
        close(outFd_);
    if (errFd_ >= 0)
        close(errFd_);
}

std::size_t Program::pump(std::chrono::milliseconds timeout)
{
    std::size_t got = 0;
    pollfd fds[2];
    int count = 0;
    if (outFd_ >= 0)
        fds[count++] = pollfd{outFd_, POLLIN, 0};
    if (errFd_ >= 0)
        fds[count++] = pollfd{errFd_, POLLIN, 0};
    // Returns at once, without using up the timeout, so a loop round pump has to sleep by itself
    // once both pipes are closed.
    if (count == 0)
        return 0;
    const int ready = poll(fds, count, static_cast<int>(std::max<long>(0, timeout.count())));
    if (ready <= 0)
        return 0;
    for (int i = 0; i < count; ++i) {
        // poll reports a hang-up even though only POLLIN was asked for, so a closed pipe also gets
        // to the read below.
        if (fds[i].revents == 0)
            continue;
        // A reference, so that the -1 below lands in the member and later calls leave this pipe
        // out.
        int& fd = fds[i].fd == outFd_ ? outFd_ : errFd_;
        std::string& sink = &fd == &outFd_ ? out_ : err_;
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) {
                sink.append(buffer, static_cast<std::size_t>(n));
                got += static_cast<std::size_t>(n);
                continue;
            }
            // Zero is end of file. EAGAIN means drained for now, and after EINTR the rest waits
            // for the next call; both keep the pipe open.
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                close(fd);
                fd = -1;
            }
            break;
        }
    }
    return got;
}

std::optional<std::string> Program::nextLine(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // The search comes before the time check, so lines already read are handed out even with a
        // timeout of 0 or a closed pipe. With "a\nbc" in out_, the first call returns "a" and sets
        // lineStart_ to 2; "bc" is held back until its newline comes.
        const std::size_t end = out_.find('\n', lineStart_);
        if (end != std::string::npos) {
            std::string line = out_.substr(lineStart_, end - lineStart_);
            lineStart_ = end + 1;
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || outFd_ < 0)
            return std::nullopt;
        pump(left);
    }
}

const std::string& Program::out()
{
    pump(std::chrono::milliseconds(0));
    return out_;
}

const std::string& Program::err()
{
    pump(std::chrono::milliseconds(0));
    return err_;
}

bool Program::reap(bool block)
{
    if (status_)
        return true;
    int raw = 0;
    pid_t r;
    do {
        r = waitpid(pid_, &raw, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    // 0 means still running under WNOHANG, -1 an error; neither sets status_.
    if (r != pid_)
        return false;
    ExitStatus status;
    status.exited = WIFEXITED(raw);
    status.code = status.exited ? WEXITSTATUS(raw) : -1;
    status.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    status_ = status;
    return true;
}

bool Program::running()
{
    return !reap(false);
}

void Program::pause()
{
    if (kill(pid_, SIGSTOP) != 0)
        throw std::runtime_error("cannot stop the program");
    // Stopped once waitpid says so, not merely signalled.
    int raw = 0;
    if (waitpid(pid_, &raw, WUNTRACED) != pid_ || !WIFSTOPPED(raw))
        throw std::runtime_error("the program did not stop");
}

void Program::resume()
{
    kill(pid_, SIGCONT);
}

std::optional<ExitStatus> Program::waitForExit(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (!reap(false)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        // The pipes close when the child ends; until then poll in short
        // steps so the end is noticed promptly.
        if (outFd_ < 0 && errFd_ < 0)
            usleep(5000);
        else
            pump(std::min(left, std::chrono::milliseconds(10)));
    }
    // Whatever the child wrote before it ended. A pipe stays open after
    // the end only when a grandchild holds it; that is not waited for.
    while ((outFd_ >= 0 || errFd_ >= 0) && pump(std::chrono::milliseconds(0)) > 0) {
    }
    return status_;
}

// On either throw the destructor of tool runs, and it kills a helper that is still going.
std::string runTool(const std::string& path, const std::vector<std::string>& args, std::chrono::milliseconds timeout)
{
    Program tool(path, args);
    const std::optional<ExitStatus> status = tool.waitForExit(timeout);
    std::string command = path;
    for (const std::string& a : args)
        command += " " + a;
    if (!status)
        throw std::runtime_error(command + ": still running after " + std::to_string(timeout.count()) + " ms");
    if (!(*status == exitedWith(0)))
        throw std::runtime_error(command + ": " + describe(*status) + ", stderr: " + tool.err());
    return tool.out();
}
