// The integration monitor page: signs in with a database login, then reads
// the integration log through /monitor/api/ with the session it got.
(function () {
  "use strict";

  var storageKey = "molvanta.monitor";
  var state = { session: null, user: "", database: "", oldestId: null };

  function byId(id) { return document.getElementById(id); }

  function element(tag, text, attributes) {
    var node = document.createElement(tag);
    if (text !== undefined && text !== null) node.textContent = text;
    Object.keys(attributes || {}).forEach(function (name) { node.setAttribute(name, attributes[name]); });
    return node;
  }

  // Base64 of the UTF-8 bytes, as HTTP Basic expects.
  function basic(user, password) {
    var bytes = new TextEncoder().encode(user + ":" + password);
    var binary = "";
    bytes.forEach(function (b) { binary += String.fromCharCode(b); });
    return "Basic " + btoa(binary);
  }

  // Indents JSON text without parsing its values again, so numbers and
  // escapes are shown exactly as they were sent.
  function prettyJson(text) {
    if (text === null || text === undefined || text === "") return "(empty)";
    try { JSON.parse(text); } catch (e) { return text; }
    var out = "", depth = 0, inString = false, escaped = false;
    function newline() { return "\n" + "  ".repeat(depth); }
    for (var i = 0; i < text.length; i++) {
      var c = text[i];
      if (inString) {
        out += c;
        if (escaped) escaped = false;
        else if (c === "\\") escaped = true;
        else if (c === "\"") inString = false;
        continue;
      }
      if (c === "\"") { inString = true; out += c; }
      else if (c === "{" || c === "[") {
        var j = i + 1;
        while (j < text.length && /\s/.test(text[j])) j++;
        if (text[j] === (c === "{" ? "}" : "]")) { out += c + text[j]; i = j; continue; }
        depth++;
        out += c + newline();
      } else if (c === "}" || c === "]") { depth--; out += newline() + c; }
      else if (c === ",") out += "," + newline();
      else if (c === ":") out += ": ";
      else if (!/\s/.test(c)) out += c;
    }
    return out;
  }

  function remember() {
    if (state.session) sessionStorage.setItem(storageKey, JSON.stringify(state));
    else sessionStorage.removeItem(storageKey);
  }

  function showSignIn(message) {
    state.session = null;
    remember();
    byId("monitor").hidden = true;
    byId("account").hidden = true;
    byId("signIn").hidden = false;
    byId("signInError").textContent = message || "";
    byId("user").focus();
  }

  function showMonitor() {
    byId("signIn").hidden = true;
    byId("monitor").hidden = false;
    byId("account").hidden = false;
    byId("who").textContent = state.user + (state.database ? " @ " + state.database : "");
  }

  function SessionEnded(message) { this.message = message; }

  // A call of the monitor API; its JSON answer, or an error with the server's message.
  function api(method, path, headers) {
    var all = headers || {};
    if (state.session) all.Pragma = "dssession=" + state.session;
    return fetch("/monitor/api/" + path, { method: method, headers: all, cache: "no-store", credentials: "omit" })
      .then(function (response) {
        return response.json().catch(function () { return { error: "HTTP " + response.status }; })
          .then(function (body) {
            if (response.status === 403 && state.session) throw new SessionEnded(body.error);
            if (!response.ok) throw new Error(body.error || "HTTP " + response.status);
            return body;
          });
      });
  }

  function failed(error) {
    if (error instanceof SessionEnded) showSignIn(error.message);
    else byId("status").textContent = "Could not read the integration log: " + error.message;
  }

  function filterQuery(before) {
    var parts = [];
    function add(name, value) { if (value) parts.push(name + "=" + encodeURIComponent(value)); }
    add("resource", byId("resource").value);
    add("situation", byId("situation").value.trim());
    add("key", byId("key").value.trim());
    add("pending", byId("pendingOnly").checked ? "1" : "");
    add("before", before);
    return parts.length ? "?" + parts.join("&") : "";
  }

  function cell(row, text, label, className) {
    var td = element("td", text, label ? { "data-label": label } : {});
    if (className) td.className = className;
    row.appendChild(td);
    return td;
  }

  function texts(exchange) {
    var box = element("div", null, { "class": "texts" });
    function part(title, text) {
      box.appendChild(element("h3", title));
      box.appendChild(element("pre", prettyJson(text), { "class": "json" }));
    }
    part("JSON sent", exchange.sent);
    part("JSON returned", exchange.returned);
    if (exchange.message !== exchange.returned) part("Message returned", exchange.message);
    if (exchange.resolvedBy) box.appendChild(element("p", "Resolved by exchange " + exchange.resolvedBy + "."));
    return box;
  }

  function toggleTexts(row, id, button) {
    var next = row.nextElementSibling;
    if (next && next.classList.contains("detail")) {
      next.remove();
      button.textContent = "JSON";
      return;
    }
    button.disabled = true;
    api("GET", "log/" + id).then(function (exchange) {
      var detail = element("tr", null, { "class": "detail", "data-id": String(id) });
      var td = element("td", null, { colspan: "7" });
      td.appendChild(texts(exchange));
      detail.appendChild(td);
      row.after(detail);
      button.textContent = "Hide";
    }).catch(failed).finally(function () { button.disabled = false; });
  }

  function addRow(exchange) {
    var row = element("tr", null, { "class": "exchange" + (exchange.pending ? " is-pending" : ""),
                                    "data-id": String(exchange.id) });
    cell(row, exchange.time, "Time");
    cell(row, exchange.resource || "(unknown resource)", "Resource");
    cell(row, exchange.identifier, "Identifier");
    cell(row, exchange.key, "Key", "key");
    cell(row, exchange.situation, "Situation", "situation");
    cell(row, exchange.pending ? "Yes" : "No", "Pending", "pending");
    var button = element("button", "JSON", { type: "button", "class": "show-json" });
    button.addEventListener("click", function () { toggleTexts(row, exchange.id, button); });
    cell(row).appendChild(button);
    byId("rows").appendChild(row);
  }

  function loadLog(older) {
    var before = older ? state.oldestId : null;
    byId("status").textContent = "Loading…";
    return api("GET", "log" + filterQuery(before)).then(function (page) {
      if (!older) byId("rows").textContent = "";
      page.rows.forEach(addRow);
      if (page.rows.length) state.oldestId = page.rows[page.rows.length - 1].id;
      byId("older").hidden = !page.more;
      var shown = byId("rows").querySelectorAll("tr.exchange").length;
      byId("status").textContent = shown ? shown + (shown === 1 ? " exchange" : " exchanges") + ", newest first."
                                          : "No exchanges match these filters.";
    }).catch(failed);
  }

  function showPending(resources) {
    var list = byId("pendingList");
    list.textContent = "";
    resources.filter(function (r) { return r.pending > 0; }).forEach(function (r) {
      var button = element("button", r.resource + " (" + (r.service || "?") + "): " + r.pending + " pending",
                           { type: "button", "data-resource": String(r.id) });
      button.addEventListener("click", function () {
        byId("resource").value = String(r.id);
        byId("pendingOnly").checked = true;
        loadLog(false);
      });
      var item = element("li");
      item.appendChild(button);
      list.appendChild(item);
    });
    if (!list.children.length) list.appendChild(element("li", "No pending exchanges.", { "class": "none" }));
  }

  function showResources(resources) {
    var select = byId("resource");
    var chosen = select.value;
    while (select.options.length > 1) select.remove(1);
    resources.forEach(function (r) {
      select.appendChild(element("option", r.resource + (r.service ? " (" + r.service + ")" : ""),
                                 { value: String(r.id) }));
    });
    select.value = chosen;
  }

  function loadResources() {
    return api("GET", "resources").then(function (answer) {
      showResources(answer.resources);
      showPending(answer.resources);
    }).catch(failed);
  }

  function refresh() { return Promise.all([loadResources(), loadLog(false)]); }

  function signIn(event) {
    event.preventDefault();
    var user = byId("user").value.trim();
    var password = byId("password").value;
    byId("signInError").textContent = "Signing in…";
    state.session = null;
    api("POST", "session", { Authorization: basic(user, password) }).then(function (answer) {
      byId("password").value = "";
      state.session = answer.session;
      state.user = answer.user;
      state.database = answer.database;
      remember();
      showMonitor();
      refresh();
    }).catch(function (error) { byId("signInError").textContent = error.message; });
  }

  function signOut() {
    var ending = state.session ? api("DELETE", "session") : Promise.resolve();
    ending.catch(function () {}).then(function () { showSignIn(""); });
  }

  document.addEventListener("DOMContentLoaded", function () {
    byId("signIn").addEventListener("submit", signIn);
    byId("signOut").addEventListener("click", signOut);
    byId("refresh").addEventListener("click", refresh);
    byId("filters").addEventListener("submit", function (event) { event.preventDefault(); loadLog(false); });
    byId("resource").addEventListener("change", function () { loadLog(false); });
    byId("pendingOnly").addEventListener("change", function () { loadLog(false); });
    byId("clear").addEventListener("click", function () { byId("filters").reset(); loadLog(false); });
    byId("older").addEventListener("click", function () { loadLog(true); });
    try { Object.assign(state, JSON.parse(sessionStorage.getItem(storageKey)) || {}); } catch (e) { /* none kept */ }
    if (state.session) { showMonitor(); refresh(); } else showSignIn("");
  });
})();
