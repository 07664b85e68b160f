#pragma once

#include "rest/server_class.h"
#include "web/http/http_listener.h"
#include "host/server_assembly.h"
#include "tests/common/scoped_config_file.h"

#include <gtest/gtest.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPResponse.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace molvanta::web::test {

struct Reply {
    int status = 0;
    std::string reason;
    std::string body;
    Poco::Net::HTTPResponse response;  // the headers

    std::string header(const std::string& name) const { return response.get(name, ""); }
    bool has(const std::string& name) const { return response.has(name); }
};

using Headers = std::map<std::string, std::string>;

// One request on an open (possibly kept-alive) session.
Reply send(Poco::Net::HTTPClientSession& session, const std::string& method, const std::string& target,
           const Headers& headers = {}, const std::string& body = {});

// Lets tests hold calls of TWebTest.Block inside the server.
class Gate {
public:
    void enter();  // called by Block: counts and waits for open()
    void waitForEntered(int count);
    void open();
    void reset();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int entered_ = 0;
    bool open_ = false;
};

Gate& blockGate();
Gate& teardownGate();  // where the instance of SlowTeardown waits when destroyed

// A test class registered next to the container's own classes:
// Echo(text), Twice(number), Nothing(), Fail(), Block(), SlowTeardown(), Session().
void registerTestClass(rest::ServerClassRegistry& registry);

// A container with the test class and a running listener on a free port.
class WebServerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    Reply get(const std::string& target, const Headers& headers = {});
    Reply request(const std::string& method, const std::string& target, const Headers& headers = {},
                  const std::string& body = {});
    std::unique_ptr<Poco::Net::HTTPClientSession> session();
    int port() const { return listener_.boundPort(); }

    std::unique_ptr<host::ServerAssembly> container_;
    HttpListener listener_;
    std::unique_ptr<molvanta::test::ScopedConfigFile> configFile_;
};

// A file that removes itself; the folder is created when missing and
// removed when the file made it.
class ScopedFile {
public:
    ScopedFile(std::filesystem::path path, const std::string& content);
    ~ScopedFile();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::filesystem::path createdFolder_;
};

// A name no other test process uses at the same time.
std::string uniqueName(const std::string& stem);

}  // namespace molvanta::web::test
