#include "host/check/check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace molvanta::host::check {

namespace {

// While echo is off: Ctrl-C or a stop signal gives the terminal its echo
// back before the process ends.
int ttyFd = -1;
termios ttySaved {};

void restoreAndRaise(int signalNumber) {
    if (ttyFd >= 0) ::tcsetattr(ttyFd, TCSAFLUSH, &ttySaved);
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

}  // namespace

std::string passwordFromFile(const std::filesystem::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0)
        throw PasswordRefused("Password file " + file.string() + ": " + std::strerror(errno));
    if (!S_ISREG(status.st_mode)) throw PasswordRefused("Password file " + file.string() + " is not a regular file");
    // The same rule as the server's own password files.
    if (status.st_mode & (S_IRWXG | S_IRWXO))
        throw PasswordRefused("Password file " + file.string() +
                              " may be read by group or others: chmod 600 it (not used)");
    std::ifstream in(file);
    std::string password;
    if (!in || !std::getline(in, password)) throw PasswordRefused("Password file " + file.string() + " cannot be read");
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty()) throw PasswordRefused("Password file " + file.string() + " holds no password on its first line");
    return password;
}

std::string passwordFromTerminal(const std::string& prompt) {
    const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw PasswordRefused("No terminal to ask the password on: give --password-file FILE (mode 600)");
    termios saved {};
    if (::tcgetattr(fd, &saved) != 0) {
        ::close(fd);
        throw PasswordRefused("No terminal to ask the password on: give --password-file FILE (mode 600)");
    }
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    ttyFd = fd;
    ttySaved = saved;
    const auto previousInt = ::signal(SIGINT, restoreAndRaise);
    const auto previousTerm = ::signal(SIGTERM, restoreAndRaise);
    // Echo goes off before the prompt shows, so nothing typed after the
    // prompt can be echoed or flushed away.
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
    if (::write(fd, prompt.data(), prompt.size()) < 0) {
        // No prompt shown: the read below still waits for the line.
    }
    std::string password;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n') password += c;
    ::tcsetattr(fd, TCSANOW, &saved);
    ::signal(SIGINT, previousInt);
    ::signal(SIGTERM, previousTerm);
    ttyFd = -1;
    ::close(fd);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return password;
}

}  // namespace molvanta::host::check
