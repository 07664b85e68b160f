#include "rest/js_proxy.h"

#include "rest/json_writer.h"

namespace molvanta::rest {

namespace {

constexpr std::string_view excludedClass = "DSMetadata";

constexpr std::string_view header = R"JS(/*
 * serverfunctions.js - JavaScript client of the Molvanta REST server,
 * generated from the server's registered classes. Do not edit: the server
 * writes it again whenever it is older than the server executable.
 *
 * ServerFunctions
 *     Metadata of every callable method:
 *     [{className, methods: [{name, params: [{name, type}]}]}], where type
 *     is "text" or "number".
 *
 * <ClassName>.<MethodName>(arg1, arg2, ...) -> Promise
 *     One object per class (also ServerFunctionsClient.classes[className]),
 *     one function per method, arguments in the method's parameter order.
 *     Resolves with the method's result (an object, or null); rejects with
 *     an Error whose message is the server's error text and whose `status`
 *     is the HTTP status.
 *
 * ServerFunctionsClient
 *     .call(className, methodName, argsArray) -> Promise, as above.
 *     .setCredentials(user, password)  HTTP Basic credentials, sent with
 *         every call; the server reads them when it opens a session.
 *     .sessionId   the session from the last answer's Pragma header, sent
 *         back with every call; null before the first call. A session the
 *         server no longer knows (HTTP 403) is forgotten, so the next call
 *         opens a new one.
 *     .baseUrl     prefix of every URL; "" calls the server of the page.
 *     .context     "/datasnap/rest/".
 *
 * Arguments become path segments: strings and numbers percent-encoded,
 * null as the null literal; trailing undefined arguments are left out.
 */
(function (global) {
  "use strict";

)JS";

constexpr std::string_view body = R"JS(
  function pragmaEntry(pragma, name) {
    var entries = (pragma || "").split(",");
    for (var i = 0; i < entries.length; i++) {
      var equals = entries[i].indexOf("=");
      if (equals > 0 && entries[i].slice(0, equals).trim().toLowerCase() === name) {
        return entries[i].slice(equals + 1).trim();
      }
    }
    return null;
  }

  function base64Utf8(text) {
    var bytes = new TextEncoder().encode(text);
    var binary = "";
    for (var i = 0; i < bytes.length; i++) binary += String.fromCharCode(bytes[i]);
    return btoa(binary);
  }

  function segment(value) {
    if (value === null || value === undefined) return "null";
    var text = String(value);
    // The bare word null is the null literal; a text "null" goes encoded.
    return text === "null" ? "%6Eull" : encodeURIComponent(text);
  }

  function failure(response, text, body) {
    var message = (body && (body.error || body.SessionExpired)) || text || ("HTTP " + response.status);
    var error = new Error(message);
    error.status = response.status;
    error.body = body;
    return error;
  }

  var client = {
    baseUrl: "",
    context: "/datasnap/rest/",
    sessionId: null,
    credentials: null,
    classes: {},

    setCredentials: function (user, password) {
      this.credentials = { user: String(user), password: String(password) };
    },

    url: function (className, methodName, args) {
      var count = args.length;
      while (count > 0 && args[count - 1] === undefined) count--;
      var parts = [encodeURIComponent(className), encodeURIComponent(methodName)];
      for (var i = 0; i < count; i++) parts.push(segment(args[i]));
      return this.baseUrl + this.context + parts.join("/");
    },

    call: function (className, methodName, args) {
      var self = this;
      var headers = {};
      if (self.sessionId) headers["Pragma"] = "dssession=" + self.sessionId;
      if (self.credentials) {
        headers["Authorization"] = "Basic " + base64Utf8(self.credentials.user + ":" + self.credentials.password);
      }
      return fetch(self.url(className, methodName, args || []), { method: "GET", headers: headers, cache: "no-store" })
        .then(function (response) {
          var id = pragmaEntry(response.headers.get("Pragma"), "dssession");
          if (id) self.sessionId = id;
          if (response.status === 403) self.sessionId = null;
          return response.text().then(function (text) {
            var body = null;
            try { body = text ? JSON.parse(text) : null; } catch (e) { body = null; }
            if (response.ok && body && Array.isArray(body.result)) return body.result[0];
            throw failure(response, text, body);
          });
        });
    }
  };

  ServerFunctions.forEach(function (meta) {
    var proxy = {};
    meta.methods.forEach(function (method) {
      proxy[method.name] = function () {
        return client.call(meta.className, method.name, Array.prototype.slice.call(arguments));
      };
    });
    client.classes[meta.className] = proxy;
    if (/^[A-Za-z_$][\w$]*$/.test(meta.className)) global[meta.className] = proxy;
  });

  global.ServerFunctions = ServerFunctions;
  global.ServerFunctionsClient = client;
})(typeof globalThis !== "undefined" ? globalThis : this);
)JS";

std::string typeName(ParamType type) { return type == ParamType::Number ? "number" : "text"; }

Json methodMetadata(const MethodInfo& method) {
    auto params = Json::array();
    for (const auto& param : method.params) params.push_back(Json{{"name", param.name}, {"type", typeName(param.type)}});
    return Json{{"name", method.name}, {"params", std::move(params)}};
}

// One comment line per method, so the file reads as the API it offers.
std::string signatureComment(const ClassInfo& info) {
    std::string text;
    for (const auto& method : info.methods) {
        text += "  // " + info.name + "." + method.name + "(";
        for (std::size_t i = 0; i < method.params.size(); ++i) {
            text += (i ? ", " : "") + method.params[i].name + ": " + typeName(method.params[i].type);
        }
        text += ")\n";
    }
    return text;
}

}  // namespace

Json serverFunctionsMetadata(const ServerClassRegistry& registry) {
    auto classes = Json::array();
    for (const auto& info : registry.classes()) {
        if (info.name == excludedClass) continue;
        auto methods = Json::array();
        for (const auto& method : info.methods) methods.push_back(methodMetadata(method));
        classes.push_back(Json{{"className", info.name}, {"methods", std::move(methods)}});
    }
    return classes;
}

std::string generateJsProxy(const ServerClassRegistry& registry) {
    std::string text(header);
    for (const auto& info : registry.classes()) {
        if (info.name != excludedClass) text += signatureComment(info);
    }
    // The metadata is written with the answer rules: plain ASCII, "/"
    // escaped, so no name can close a script element or break the file.
    text += "  var ServerFunctions = " + writeJson(serverFunctionsMetadata(registry)) + ";\n";
    text += body;
    return text;
}

}  // namespace molvanta::rest
