// The listener against nginx, the reference of a fast HTTP server: wrk
// drives the REST error path (/api/rest/TNope/X: a session, a class that
// is not registered, the error object) on this server, and a fixed body of
// the same bytes on Debian's nginx-light, the two in turns on loopback. It
// prints each one's throughput, the ratio, and the context switches per
// request of each server (from /proc).
//
//   listener_nginx_bench [--seconds S] [--rounds R] [--connections C] [--threads T]
//
// Needs wrk and nginx (apt-get install wrk nginx-light); MOLVANTA_NGINX
// names another nginx executable. Other load on the machine weighs on both
// alike, but weighs: repeat a run before reading much into a difference.
#include "bench/bench_options.h"
#include "common/settings.h"
#include "host/server_assembly.h"
#include "web/http/http_listener.h"
#include "web/web_module_handler.h"

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/StreamCopier.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Passed to posix_spawn so nginx gets this process's environment.
extern char** environ;

namespace {

using namespace molvanta;
namespace fs = std::filesystem;

// Both servers are asked for this same path; nginx answers every path with the fixed body.
const std::string target = "/api/rest/TNope/X";

// seconds is cut to a whole number for wrk's -d, so 2.7 runs 2 s, while the summary line still
// prints 2.7.
struct Options {
    double seconds = 5;
    int rounds = 3;
    int connections = 16;
    int threads = 2;
};

Options parse(int argc, char** argv) {
    Options options;
    bench::readOptions(argc, argv, [&](const std::string& name, const std::string& value) {
        if (name == "--seconds") options.seconds = std::stod(value);
        else if (name == "--rounds") options.rounds = std::stoi(value);
        else if (name == "--connections") options.connections = std::stoi(value);
        else if (name == "--threads") options.threads = std::stoi(value);
        else return false;
        return true;
    });
    // wrk needs at least one connection per thread, hence threads at most connections.
    if (options.seconds < 1 || options.rounds < 1 || options.connections < 1 || options.threads < 1 ||
        options.threads > options.connections)
        throw std::invalid_argument("seconds at least 1, rounds and connections at least 1, threads 1..connections");
    return options;
}

// An executable on PATH, or in the sbin folders PATH may leave out.
std::string findExecutable(const std::string& name) {
    // With PATH unset only the two sbin folders are searched.
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/sbin";
    std::stringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const auto candidate = fs::path(folder) / name;
        // Empty PATH entries are skipped rather than read as the current folder; the first
        // executable match wins.
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    // An empty result means not found; main checks for it.
    return {};
}

// Context switches, voluntary and not, of every thread of a process.
long long contextSwitches(pid_t pid) {
    long long total = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
                total += std::stoll(line.substr(line.find(':') + 1));
        }
    }
    return total;
}

// A process and its children (nginx's master and workers).
std::vector<pid_t> family(pid_t pid) {
    std::vector<pid_t> all{pid};
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const auto name = entry.path().filename().string();
        // Only numeric entries in /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The command name in parentheses may itself hold spaces or ')', so the last ')' is used;
        // after ") " come the state and the parent pid.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state;
        pid_t parent = 0;
        rest >> state >> parent;
        // Only direct children are collected, which covers nginx's master and its workers.
        if (parent == pid) all.push_back(std::stoi(name));
    }
    return all;
}

long long contextSwitches(const std::vector<pid_t>& pids) {
    long long total = 0;
    for (const pid_t pid : pids) total += contextSwitches(pid);
    return total;
}

// One wrk run: requests answered and the seconds they took.
struct Run {
    // A double because it is parsed with stod and divided without a cast.
    double requests = 0;
    double seconds = 0;
    long long switches = 0;
};

Run runWrk(const std::string& wrk, const Options& options, int port, const std::vector<pid_t>& server) {
    const std::string command = wrk + " -t" + std::to_string(options.threads) + " -c" +
                                std::to_string(options.connections) + " -d" +
                                std::to_string(static_cast<int>(options.seconds)) + "s http://127.0.0.1:" +
                                std::to_string(port) + target + " 2>&1";
    // Read just before and after the run, so the difference covers the whole wrk run.
    const long long before = contextSwitches(server);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + wrk);
    std::string output;
    char buffer[4096];
    while (const auto n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    const int status = ::pclose(pipe);
    Run run;
    run.switches = contextSwitches(server) - before;
    std::smatch found;
    // Matches wrk's summary line, e.g. "123456 requests in 5.00s", whose time unit is ms, s or m.
    if (status != 0 || !std::regex_search(output, found, std::regex(R"((\d+) requests in ([0-9.]+)(ms|s|m))")))
        throw std::runtime_error("wrk failed:\n" + output);
    run.requests = std::stod(found[1]);
    // For example "900.00ms" gives 0.9 s and "2.50m" gives 150 s.
    run.seconds = std::stod(found[2]) * (found[3] == "ms" ? 0.001 : found[3] == "m" ? 60 : 1);
    // A non-2xx note alone does not fail the run; only together with a count of 0 does it.
    if (output.find("Non-2xx or 3xx responses") != std::string::npos && found[1] == "0")
        throw std::runtime_error("no answer:\n" + output);
    return run;
}

// The body and content type this server answers on the REST error path.
std::pair<std::string, std::string> referenceAnswer(int port) {
    // A fresh connection for one request; it throws while nothing listens, which
    // waitUntilListening relies on.
    Poco::Net::HTTPClientSession client("127.0.0.1", static_cast<Poco::UInt16>(port));
    Poco::Net::HTTPRequest request("GET", target, Poco::Net::HTTPMessage::HTTP_1_1);
    client.sendRequest(request);
    Poco::Net::HTTPResponse response;
    std::string body;
    Poco::StreamCopier::copyToString(client.receiveResponse(response), body);
    // nginx is later configured with exactly this body and content type.
    return {body, response.getContentType()};
}

int freePort() {
    // Port 0 lets the system choose; the probe socket closes when the function returns, leaving
    // the port for nginx to bind.
    Poco::Net::ServerSocket probe(Poco::Net::SocketAddress("127.0.0.1", 0));
    return probe.address().port();
}

// nginx in the foreground in a folder of its own, answering the same bytes
// on every path; stopped with the object.
class Nginx {
public:
    Nginx(const std::string& executable, const fs::path& folder, const std::string& body,
          const std::string& contentType)
        : port_(freePort()) {
        // nginx's temp folders go into this private folder, so it writes nothing to its default
        // paths.
        for (const char* sub : {"body", "proxy", "fastcgi", "uwsgi", "scgi"}) fs::create_directories(folder / sub);
        std::string quoted;
        // The body is written inside a single-quoted nginx string, so quotes and backslashes get a
        // backslash.
        for (const char c : body) {
            if (c == '\'' || c == '\\') quoted += '\\';
            quoted += c;
        }
        std::ofstream conf(folder / "nginx.conf");
        // The access log is off here as on this server.
        conf << "worker_processes auto;\nerror_log " << (folder / "error.log").string() << ";\npid "
             << (folder / "nginx.pid").string() << ";\nevents { worker_connections 1024; }\nhttp {\n"
             << "  access_log off;\n  client_body_temp_path " << (folder / "body").string() << ";\n"
             << "  proxy_temp_path " << (folder / "proxy").string() << ";\n  fastcgi_temp_path "
             << (folder / "fastcgi").string() << ";\n  uwsgi_temp_path " << (folder / "uwsgi").string()
             << ";\n  scgi_temp_path " << (folder / "scgi").string() << ";\n"
             << "  server {\n    listen 127.0.0.1:" << port_ << ";\n    default_type '" << contentType
             << "';\n    location / { return 200 '" << quoted << "'; }\n  }\n}\n";
        // Closed, and so flushed, before nginx is started to read it.
        conf.close();
        const std::string confPath = (folder / "nginx.conf").string();
        // -p sets the prefix folder; "daemon off;" keeps nginx in the foreground, so pid_ is the
        // master and can be waited for.
        const std::string prefix = folder.string() + "/";
        std::vector<std::string> args{executable, "-p", prefix, "-c", confPath, "-g", "daemon off;"};
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        // posix_spawn does not search PATH, so the executable must be a path: findExecutable
        // returns one, MOLVANTA_NGINX is used as given.
        if (::posix_spawn(&pid_, executable.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start " + executable);
        // The constructor returns only once nginx answers.
        waitUntilListening();
    }
    ~Nginx() {
        ::kill(pid_, SIGQUIT);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }

private:
    void waitUntilListening() {
        // Up to 100 tries 50 ms apart, about 5 s.
        for (int attempt = 0; attempt < 100; ++attempt) {
            try {
                referenceAnswer(port_);
                return;
            } catch (const std::exception&) {
                int status = 0;
                // If nginx has already exited, e.g. on a config it rejects, this fails at once
                // instead of waiting out all tries.
                if (::waitpid(pid_, &status, WNOHANG) == pid_) throw std::runtime_error("nginx ended at its start");
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        throw std::runtime_error("nginx does not answer");
    }

    // Set in the initializer list, before the constructor body writes it into the config.
    int port_;
    pid_t pid_ = 0;
};

void print(const char* name, const Run& run) {
    // Switches per request divide the process's switch count by wrk's request count.
    std::printf("%-34s %10.0f requests %10.0f req/s  %6.2f context switches per request\n", name, run.requests,
                run.requests / run.seconds, static_cast<double>(run.switches) / run.requests);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        options = parse(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << error.what()
                  << "\nusage: listener_nginx_bench [--seconds S] [--rounds R] [--connections C] [--threads T]\n";
        return 2;
    }
    const std::string wrk = findExecutable("wrk");
    // MOLVANTA_NGINX takes precedence over the PATH search.
    const std::string nginx = std::getenv("MOLVANTA_NGINX") ? std::getenv("MOLVANTA_NGINX") : findExecutable("nginx");
    if (wrk.empty() || nginx.empty()) {
        std::cerr << "listener_nginx_bench needs wrk and nginx: apt-get install wrk nginx-light"
                     " (or MOLVANTA_NGINX=/path/to/nginx)\n";
        return 2;
    }

    // The process id in the name keeps concurrent runs in separate folders.
    const auto folder = fs::temp_directory_path() / ("listener_nginx_bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // Deletes the folder, nginx's config and logs included, when main returns by any path.
    struct Remove {
        fs::path folder;
        ~Remove() {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    } remove{folder};
    // Figures, not a line per request: the access log off.
    writeIniValue(folder / "config.ini", "Operations", "AccessLog", "0");
    // The config is written and set before the container and the listener are built.
    setConfigFile(folder / "config.ini");

    host::ServerAssembly container;
    web::HttpListener listener(std::make_shared<web::WebModuleHandler>());
    // Port 0 lets the system choose; the actual port is read with boundPort().
    listener.setDefaultPort(0);
    listener.start();
    try {
        // Our answer is fetched first, so nginx can be configured with the same bytes.
        const auto [body, contentType] = referenceAnswer(listener.boundPort());
        Nginx reference(nginx, folder / "nginx", body, contentType);
        std::printf("wrk -t%d -c%d, %d rounds of %.0f s per server in turns, loopback; GET %s\n"
                    "this server: the REST error path (%zu bytes); nginx: the same bytes, fixed\n",
                    options.threads, options.connections, options.rounds, options.seconds, target.c_str(),
                    body.size());
        Run ours, theirs;
        for (int round = 0; round < options.rounds; ++round) {
            // In every round nginx runs first, then this server.
            for (const bool ourTurn : {false, true}) {
                // This server runs in this process, so its switches are counted over all threads
                // of this process; nginx's over its master and workers.
                const Run run = ourTurn ? runWrk(wrk, options, listener.boundPort(), {::getpid()})
                                        : runWrk(wrk, options, reference.port(), family(reference.pid()));
                auto& sum = ourTurn ? ours : theirs;
                sum.requests += run.requests;
                sum.seconds += run.seconds;
                sum.switches += run.switches;
            }
        }
        print("nginx (fixed body)", theirs);
        print("molvanta listener (REST error)", ours);
        // Summed requests over summed seconds per server: e.g. 40,000/15 against 150,000/15 prints
        // 0.27.
        std::printf("ratio molvanta/nginx: %.2f\n",
                    (ours.requests / ours.seconds) / (theirs.requests / theirs.seconds));
    } catch (const std::exception& error) {
        std::cerr << "benchmark failed: " << error.what() << "\n";
        // By the time the catch runs the Nginx object, scoped to the try, has already stopped
        // nginx; the listener is stopped here before the error status.
        listener.stop();
        return 1;
    }
    listener.stop();
    return 0;
}
