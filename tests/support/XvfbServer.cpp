#include "support/XvfbServer.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vexa_test {

namespace {

// Asks the server to end and waits up to 5 s; a server that ignores the request (seen on a
// loaded machine) is killed, so a test program never hangs at its exit.
void stopServer(pid_t pid) {
    ::kill(pid, SIGTERM);
    for (int waited = 0; waited < 500; ++waited) {
        const pid_t ended = ::waitpid(pid, nullptr, WNOHANG);
        if (ended == pid || (ended < 0 && errno != EINTR))
            return;
        ::usleep(10000);
    }
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

XvfbServer& XvfbServer::shared() {
    static XvfbServer server;
    return server;
}

XvfbServer::XvfbServer() {
    const std::string failure = "Xvfb could not be started: run scripts/setup.sh";
    int fds[2];
    if (::pipe(fds) != 0) {
        error_ = failure + " (no pipe: " + std::strerror(errno) + ")";
        return;
    }
    const std::string fdText = std::to_string(fds[1]);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(fds[0]);
        // The server goes with the test process, even when that one crashes.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Xvfb writes the display number it chose to the descriptor once it accepts clients.
        const char* argv[] = {"Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                              "-noreset", nullptr};
        ::execvp("Xvfb", const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid_ < 0) {
        ::close(fds[0]);
        error_ = failure + " (fork failed)";
        return;
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // Up to 20 s: a loaded machine starts the server slowly.
    for (int waited = 0; waited < 200 && number.find('\n') == std::string::npos;) {
        const int ready = ::poll(&p, 1, 100);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            ++waited;
            continue;
        }
        char buffer[32];
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;  // the server ended before it named a display
        number.append(buffer, size_t(got));
    }
    ::close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r'))
        number.pop_back();
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        error_ = failure + " (no display number from Xvfb)";
        stopServer(pid_);
        pid_ = -1;
        return;
    }
    display_ = ":" + number;
    ::setenv("DISPLAY", display_.c_str(), 1);
}

XvfbServer::~XvfbServer() {
    if (pid_ > 0)
        stopServer(pid_);
}

}  // namespace vexa_test
