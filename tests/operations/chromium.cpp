/*
 * Starts a headless browser as a child process and drives it through the DevTools protocol over
 * two pipes, which the child sees as descriptors 3 (commands in) and 4 (answers out). Each message
 * is JSON text ended by a NUL byte: send writes one, and receive splits buffer_ at each NUL, so
 * the start of the next message can stay buffered. command numbers each message from nextId_ and
 * skips everything until the answer with that id; openTab, evaluate and waitFor build on command
 * and pass a tab's session id. The destructor asks the browser to close, waits about two seconds,
 * then kills it and removes the profile folder.
 */
#include "chromium.h"

#include "common/temp_folder.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace molvanta::web::test {

namespace {

// A starting browser on a busy machine may take a while to answer first.
constexpr auto commandLimit = std::chrono::seconds(30);

// A pipe whose ends sit above the descriptors the browser expects (3 and 4).
std::pair<int, int> highPipe() {
    // Both ends are copied to descriptors of 10 or more with close-on-exec and the originals
    // closed, so neither can sit at 3 or 4, where the child's dup2 would overwrite it before
    // copying it; the dup2 copies lose close-on-exec and survive into the browser.
    int ends[2];
    if (pipe(ends) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    const int read = fcntl(ends[0], F_DUPFD_CLOEXEC, 10);
    const int write = fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
    close(ends[0]);
    close(ends[1]);
    return {read, write};
}

}  // namespace

std::optional<std::filesystem::path> Chromium::installed() {
    for (const char* candidate : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
        if (access(candidate, X_OK) == 0) return std::filesystem::path(candidate);
    }
    return std::nullopt;
}

Chromium::Chromium(const std::filesystem::path& executable) : profile_(newTempFolder("molvanta-chromium")) {
    const auto [commandsRead, commandsWrite] = highPipe();
    const auto [answersRead, answersWrite] = highPipe();
    toBrowser_ = commandsWrite;
    fromBrowser_ = answersRead;

    const std::string output = (profile_ / "output.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in order: stdin from /dev/null, stdout to output.log (created for the owner
    // only), then stderr as a copy of that stdout, so both streams land in the file output()
    // reads.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_adddup2(&actions, commandsRead, 3);
    posix_spawn_file_actions_adddup2(&actions, answersWrite, 4);

    std::vector<std::string> args{executable.string(),
                                  "--headless",
                                  "--no-sandbox",
                                  "--disable-gpu",
                                  "--disable-quic",
                                  "--disable-background-networking",
                                  "--disable-component-update",
                                  "--disable-sync",
                                  "--no-first-run",
                                  "--no-default-browser-check",
                                  "--disable-dev-shm-usage",
                                  "--user-data-dir=" + profile_.string(),
                                  "--remote-debugging-pipe",
                                  "about:blank"};
    std::vector<char*> argv;
    // argv points into the strings of args, which must outlive posix_spawn.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // posix_spawn reports failure through its return value, not errno, hence strerror(failed).
    const int failed = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends at once; otherwise a browser that exits would never show
    // as end of file on fromBrowser_.
    close(commandsRead);
    close(answersWrite);
    if (failed != 0) {
        pid_ = -1;
        throw std::runtime_error("Cannot start " + executable.string() + ": " + std::strerror(failed));
    }
}

Chromium::~Chromium() {
    if (pid_ > 0) {
        try {
            // Sent with a fresh id and never answered; a closed pipe makes send throw, which is
            // swallowed.
            send({{"id", nextId_++}, {"method", "Browser.close"}});
        } catch (const std::exception&) {
            // Already gone.
        }
        int status = 0;
        // Up to 100 checks 20 ms apart, about two seconds, for the browser to exit.
        for (int waited = 0; waited < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Still running: SIGKILL and a blocking wait reap it; a child already reaped makes waitpid
        // return -1, not 0, so no signal is sent.
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    if (toBrowser_ >= 0) close(toBrowser_);
    if (fromBrowser_ >= 0) close(fromBrowser_);
    std::error_code ignored;
    std::filesystem::remove_all(profile_, ignored);
}

std::string Chromium::output() const {
    std::ifstream file(profile_ / "output.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void Chromium::send(const Json& message) {
    std::string text = message.dump();
    text.push_back('\0');
    std::size_t written = 0;
    // Writes may be partial: the loop resumes after what went out and retries on EINTR, while 0 or
    // an error means the browser's end is gone.
    while (written < text.size()) {
        const auto n = write(toBrowser_, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("The browser closed its command pipe");
        written += static_cast<std::size_t>(n);
    }
}

// The next message (answer or event) from the browser.
Json Chromium::receive(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // A whole message already in buffer_ is returned before any read, so several messages from
        // one read come out one call at a time.
        if (const auto end = buffer_.find('\0'); end != std::string::npos) {
            auto message = Json::parse(buffer_.substr(0, end));
            buffer_.erase(0, end + 1);
            return message;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) throw std::runtime_error("The browser did not answer in time");
        pollfd ready{fromBrowser_, POLLIN, 0};
        const int polled = poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        // A poll that times out loops back to the deadline check, which then throws.
        if (polled <= 0) continue;
        char chunk[65536];
        const auto n = read(fromBrowser_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // End of file means the browser exited; its captured output goes into the message.
        if (n <= 0) throw std::runtime_error("The browser ended:\n" + output());
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

Json Chromium::command(const std::string& method, const Json& params, const std::string& session) {
    const int id = nextId_++;
    Json message{{"id", id}, {"method", method}, {"params", params}};
    if (!session.empty()) message["sessionId"] = session;
    send(message);
    const auto deadline = std::chrono::steady_clock::now() + commandLimit;
    for (;;) {
        auto answer = receive(deadline);
        // Events carry no id and answers to other ids are dropped, so only this command's answer
        // ends the loop; the 30-second deadline counts from its send.
        if (!answer.contains("id") || answer["id"] != id) continue;  // events and other answers
        if (answer.contains("error")) throw std::runtime_error(method + ": " + answer["error"].dump());
        return answer["result"];
    }
}

std::string Chromium::openTab(const std::string& url, const std::string& acceptLanguage) {
    // The tab starts blank so its session and language override are in place before the real page
    // loads.
    const auto target = command("Target.createTarget", {{"url", "about:blank"}});
    const auto session =
        command("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}})["sessionId"];
    command("Page.enable", Json::object(), session);
    if (!acceptLanguage.empty()) {
        // The browser's own user agent is reused so only the accepted languages change.
        const auto agent = command("Browser.getVersion")["userAgent"];
        command("Emulation.setUserAgentOverride", {{"userAgent", agent}, {"acceptLanguage", acceptLanguage}}, session);
    }
    // Returns once the browser answers the command; callers wait for the page themselves, as the
    // tests do with readyState.
    command("Page.navigate", {{"url", url}}, session);
    return session;
}

Json Chromium::evaluate(const std::string& session, const std::string& expression) {
    const auto result = command("Runtime.evaluate",
                                {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}}, session);
    if (result.contains("exceptionDetails")) {
        throw std::runtime_error("Script failed: " + expression + "\n" + result["exceptionDetails"].dump());
    }
    return result["result"].value("value", Json());
}

void Chromium::waitFor(const std::string& session, const std::string& condition, std::chrono::milliseconds limit) {
    // The condition is pasted into the script as raw text and tried every 20 ms, a throw counting
    // as false; with the default 15000 ms the promise resolves false once Date.now() passes its
    // start plus 15000.
    const auto script = "new Promise(function (resolve) {"
                        "  var end = Date.now() + " + std::to_string(limit.count()) + ";"
                        "  (function poll() {"
                        "    var ok = false;"
                        "    try { ok = !!(function () { return (" + condition + "); })(); } catch (e) {}"
                        "    if (ok) resolve(true); else if (Date.now() > end) resolve(false); else setTimeout(poll, 20);"
                        "  })();"
                        "})";
    // A limit beyond commandLimit's 30 seconds ends in receive's timeout instead, since the
    // command waits no longer than that for the promise.
    if (evaluate(session, script) != true) throw std::runtime_error("Not true in time: " + condition);
}

}  // namespace molvanta::web::test
