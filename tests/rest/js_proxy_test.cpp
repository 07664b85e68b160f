/*
 * Tests the JavaScript client generated from a ServerClassRegistry. A registry of three classes
 * built on Sample is fed to serverFunctionsMetadata, whose JSON lists classes, methods and typed
 * parameters but leaves out DSMetadata. The same registry is fed to generateJsProxy, whose text
 * embeds that metadata. A second test writes the proxy and a scripted page to a temporary folder
 * and runs them in node through popen. That checks the URLs, headers, session handling and promise
 * results the proxy produces, end to end.
 */
#include "rest/js_proxy.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

namespace molvanta::rest {
namespace {

class Sample : public ServerInstance {
public:
    // The bodies do nothing because only the signatures matter: parameter types are read from
    // them.
    MethodResult Pecuarista(std::string, std::string) { return std::nullopt; }
    MethodResult Abate(double, std::string) { return std::nullopt; }
};

ServerClassRegistry sampleRegistry() {
    ServerClassRegistry registry;
    registry.registerClass({"TRecursos",
                            factory<Sample>(),
                            {method("Pecuarista", &Sample::Pecuarista, {"PecuaristaID", "Operacao"})}});
    // Registered as DSMetadata, with a method, to show that this class is kept out of both the
    // metadata and the generated proxy.
    registry.registerClass({"DSMetadata", factory<Sample>(), {method("GetClasses", &Sample::Pecuarista, {"a", "b"})}});
    registry.registerClass({"TServicosIndustrial",
                            factory<Sample>(),
                            {method("Abate", &Sample::Abate, {"idTabelaPCP", "operacao"})}});
    return registry;
}

TEST(JsProxy, MetadataListsClassesMethodsAndParametersButNotDSMetadata) {
    const auto metadata = serverFunctionsMetadata(sampleRegistry());
    // Types follow the C++ signature: Abate's double parameter becomes "number" and string
    // parameters become "text".
    EXPECT_EQ(metadata, Json::parse(R"([
        {"className":"TRecursos","methods":[{"name":"Pecuarista","params":[
            {"name":"PecuaristaID","type":"text"},{"name":"Operacao","type":"text"}]}]},
        {"className":"TServicosIndustrial","methods":[{"name":"Abate","params":[
            {"name":"idTabelaPCP","type":"number"},{"name":"operacao","type":"text"}]}]}])"));

    const auto text = generateJsProxy(sampleRegistry());
    // The generated text carries a readable signature for each method, alongside the embedded
    // metadata JSON.
    EXPECT_NE(text.find("TServicosIndustrial.Abate(idTabelaPCP: number, operacao: text)"), std::string::npos);
    EXPECT_NE(text.find(R"("name":"Pecuarista")"), std::string::npos);
    // The closing quote makes the search look for DSMetadata as a JSON string value.
    EXPECT_EQ(text.find("DSMetadata\""), std::string::npos);
    EXPECT_EQ(text.find("GetClasses"), std::string::npos);
}

std::string run(const std::string& command) {
    std::array<char, 4096> buffer{};
    std::string output;
    // The command runs through the shell, and pclose is the deleter, so the pipe is closed however
    // the function exits. A failed popen leaves a null pipe and returns empty output.
    const std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    while (pipe && fgets(buffer.data(), buffer.size(), pipe.get())) output += buffer.data();
    return output;
}

// Runs the generated file in node against a scripted fetch: the URLs and
// headers it sends and what its promises give are what a page would see.
constexpr std::string_view browserScript = R"JS(
const assert = require("assert");
const calls = [];
const answers = [
  () => new Response('{"result":[{"nome":"Jos\\u00E9 \\/ filho"}]}',
                     {status: 200, headers: {Pragma: "dssession=abc123,dssessionexpires=1200000"}}),
  () => new Response('{"error":"Sem conex\\u00E3o"}', {status: 500, headers: {Pragma: "dssession=abc123,dssessionexpires=1199000"}}),
  () => new Response('{"SessionExpired":"expired"}', {status: 403}),
  () => new Response('{"result":[null]}', {status: 200, headers: {Pragma: "dssession=def456,dssessionexpires=1200000"}}),
];
globalThis.fetch = async (url, init) => { calls.push({url, headers: init.headers}); return answers[calls.length - 1](); };
require("vm").runInThisContext(require("fs").readFileSync(process.argv[2], "utf8"));

(async () => {
  assert.deepStrictEqual(ServerFunctions.map(c => c.className), ["TRecursos", "TServicosIndustrial"]);
  ServerFunctionsClient.setCredentials("jos\u00E9", "p:w");
  const first = await TRecursos.Pecuarista("12/a b", "null");
  assert.deepStrictEqual(first, {nome: "Jos\u00E9 / filho"});
  assert.strictEqual(calls[0].url, "/datasnap/rest/TRecursos/Pecuarista/12%2Fa%20b/%6Eull");
  assert.strictEqual(calls[0].headers.Authorization, "Basic am9zw6k6cDp3");
  assert.strictEqual(calls[0].headers.Pragma, undefined);
  assert.strictEqual(ServerFunctionsClient.sessionId, "abc123");

  await assert.rejects(TServicosIndustrial.Abate(4711, null),
                       e => e.message === "Sem conex\u00E3o" && e.status === 500);
  assert.strictEqual(calls[1].url, "/datasnap/rest/TServicosIndustrial/Abate/4711/null");
  assert.strictEqual(calls[1].headers.Pragma, "dssession=abc123");

  await assert.rejects(ServerFunctionsClient.call("TRecursos", "Pecuarista", []), e => e.status === 403);
  assert.strictEqual(ServerFunctionsClient.sessionId, null);

  assert.strictEqual(await TRecursos.Pecuarista(7, undefined), null);
  assert.strictEqual(calls[3].url, "/datasnap/rest/TRecursos/Pecuarista/7");
  assert.strictEqual(calls[3].headers.Pragma, undefined);
  assert.strictEqual(ServerFunctionsClient.sessionId, "def456");
  console.log("proxy ok");
})().catch(e => { console.log(e.stack); process.exit(1); });
)JS";

TEST(JsProxy, WorksAsABrowserClient) {
    // Without node on the PATH the test is skipped rather than failed.
    if (run("command -v node").empty()) GTEST_SKIP() << "node is not installed";
    // The process id in the folder name keeps concurrent test runs from sharing files.
    const auto folder = std::filesystem::temp_directory_path() / ("rest_js_proxy_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // The temporary stream is flushed and closed at the end of the statement, before node reads
    // the file.
    std::ofstream(folder / "serverfunctions.js") << generateJsProxy(sampleRegistry());
    std::ofstream(folder / "page.js") << browserScript;
    const auto output =
        run("node " + (folder / "page.js").string() + " " + (folder / "serverfunctions.js").string() + " 2>&1");
    // The folder is removed before the check, so a failed expectation leaves nothing behind.
    std::filesystem::remove_all(folder);
    EXPECT_EQ(output, "proxy ok\n");
}

}  // namespace
}  // namespace molvanta::rest
