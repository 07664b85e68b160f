// The integration monitor page: signs in with a database login, then reads
// the integration log through /monitor/api/ with the session it got.
(function () {
  "use strict";

  var storageKey = "molvanta.monitor";
  var state = { session: null, user: "", database: "", oldestId: null };
  // True while a send again runs: every send button is disabled meanwhile.
  var sending = false;
  var stopRequested = false;
  var svgNs = "http://www.w3.org/2000/svg";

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
            if (!response.ok) {
              var failure = new Error(body.error || "HTTP " + response.status);
              failure.outcome = body.outcome;
              throw failure;
            }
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
    var actions = cell(row, null, null, "actions");
    actions.appendChild(button);
    if (exchange.pending && exchange.resend) {
      var again = element("button", "Send again", { type: "button", "class": "send-again", title: exchange.resend });
      again.disabled = sending;
      again.addEventListener("click", function () { sendOne(exchange, again); });
      actions.appendChild(again);
    }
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
      if (r.resendable) {
        var all = element("button", "Send again all (" + r.pending + ")",
                          { type: "button", "class": "send-all", "data-resource": String(r.id) });
        all.disabled = sending;
        all.addEventListener("click", function () { sendAll(r); });
        item.appendChild(all);
      }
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

  // The activity chart: one stacked bar per hour, counts in each bar's title.
  var outcomes = ["concluded", "pending", "failed"];

  function svg(tag, attributes, text) {
    var node = document.createElementNS(svgNs, tag);
    Object.keys(attributes || {}).forEach(function (name) { node.setAttribute(name, attributes[name]); });
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function hourTitle(h) {
    return h.hour + ":00 - " + outcomes.map(function (o) { return h[o] + " " + o; }).join(", ");
  }

  // Drawn in the box's own pixels, so its text keeps its size on a phone.
  var chartHours = null;

  function drawChart(hours) {
    chartHours = hours;
    var box = byId("chart");
    var width = Math.max(280, Math.round(box.clientWidth || 480)), height = 160;
    var top = 14, bottom = 20, left = 28, right = 4;
    var totals = hours.map(function (h) { return h.concluded + h.pending + h.failed; });
    var most = Math.max.apply(null, totals.concat([1]));
    var scale = (height - top - bottom) / most;
    var slot = (width - left - right) / hours.length;
    var total = totals.reduce(function (a, b) { return a + b; }, 0);
    var chart = svg("svg", { viewBox: "0 0 " + width + " " + height, role: "img", "class": "activity",
                             "aria-label": total + " exchanges in the last 24 hours" });
    var base = height - bottom;
    chart.appendChild(svg("line", { x1: left, y1: base, x2: width - right, y2: base, "class": "axis" }));
    chart.appendChild(svg("text", { x: left - 4, y: top + 4, "class": "scale" }, String(most)));
    chart.appendChild(svg("text", { x: left - 4, y: base, "class": "scale" }, "0"));
    hours.forEach(function (h, i) {
      var group = svg("g", { "class": "hour", "data-hour": h.hour });
      group.appendChild(svg("title", {}, hourTitle(h)));
      var x = left + i * slot + 1, y = base;
      outcomes.forEach(function (o) {
        if (!h[o]) return;
        var size = h[o] * scale;
        y -= size;
        group.appendChild(svg("rect", { x: x.toFixed(1), y: y.toFixed(1), width: (slot - 2).toFixed(1),
                                         height: size.toFixed(1), "class": o, "data-count": String(h[o]) }));
      });
      // The whole column answers the hover, also for an hour without exchanges.
      group.appendChild(svg("rect", { x: x.toFixed(1), y: top, width: (slot - 2).toFixed(1), height: base - top,
                                       "class": "hover" }));
      if (i % 6 === 0 || i === hours.length - 1) {
        group.appendChild(svg("text", { x: (x + slot / 2).toFixed(1), y: height - 5, "class": "label" },
                              h.hour.slice(11) + "h"));
      }
      chart.appendChild(group);
    });
    box.textContent = "";
    box.appendChild(chart);
  }

  function loadActivity() {
    return api("GET", "activity").then(function (answer) { drawChart(answer.hours); }).catch(failed);
  }

  // Accounts and addresses the sign-in guard holds; a release acts under this operator.
  function showHolds(holds) {
    var list = byId("holdList");
    list.textContent = "";
    byId("holds").hidden = holds.length === 0;
    holds.forEach(function (hold) {
      var row = element("tr");
      cell(row, hold.kind + " " + hold.name, "Held");
      cell(row, hold.since, "Since");
      cell(row, String(hold.refusals), "Refusals");
      cell(row, hold.lastAddress || "-", "Last address");
      var button = element("button", "Release", { type: "button" });
      button.addEventListener("click", function () {
        button.disabled = true;
        api("POST", "release?kind=" + encodeURIComponent(hold.kind) + "&name=" + encodeURIComponent(hold.name))
          .then(function () { byId("holdStatus").textContent = "Released " + hold.kind + " " + hold.name + "."; })
          .catch(function (error) { byId("holdStatus").textContent = error.message; })
          .then(loadHolds);
      });
      row.appendChild(element("td")).appendChild(button);
      list.appendChild(row);
    });
  }

  function loadHolds() { return api("GET", "holds").then(function (answer) { showHolds(answer.holds); }).catch(failed); }

  // Exchanges an outside service answered that the ERP has not recorded yet,
  // and uncertain ones (unknown outcome, or their instance gone).
  function minutes(seconds) { return seconds < 120 ? seconds + " s" : Math.round(seconds / 60) + " min"; }

  function exchangeAction(e, what, button) {
    var text = what === "delivered"
      ? "Mark " + e.resource + " " + e.key + " as delivered? The server will not record or send it again."
      : "Send " + e.resource + " " + e.key + " again? The service may receive it twice.";
    return confirmSend(text).then(function (yes) {
      if (!yes) return;
      button.disabled = true;
      return api("POST", "exchange/" + what + "?id=" + encodeURIComponent(e.id))
        .then(function (answer) {
          byId("exchangeStatus").textContent = e.resource + " " + e.key + ": " + answer.outcome +
            (answer.message ? " - " + answer.message : "");
        })
        .catch(function (error) { byId("exchangeStatus").textContent = error.message; })
        .then(loadExchanges);
    });
  }

  function showExchanges(exchanges) {
    var list = byId("exchangeList");
    list.textContent = "";
    byId("exchanges").hidden = exchanges.length === 0;
    exchanges.forEach(function (e) {
      var row = element("tr");
      cell(row, e.resource + " " + e.key + " (" + e.method + ")", "Document");
      cell(row, e.uncertain ? "uncertain (" + e.state + ")" : e.state, "State", e.uncertain ? "pending" : "");
      cell(row, minutes(e.ageSeconds), "Age");
      cell(row, e.instance, "Instance");
      cell(row, e.id, "Exchange");
      var actions = element("td");
      [["delivered", "Mark as delivered"], ["resend", "Send again"]].forEach(function (a) {
        var button = element("button", a[1], { type: "button" });
        button.addEventListener("click", function () { exchangeAction(e, a[0], button); });
        actions.appendChild(button);
      });
      row.appendChild(actions);
      list.appendChild(row);
    });
  }

  function loadExchanges() {
    return api("GET", "exchanges").then(function (answer) { showExchanges(answer.exchanges); }).catch(failed);
  }

  function refresh() {
    return Promise.all([loadResources(), loadLog(false), loadActivity(), loadHolds(), loadExchanges()]);
  }

  // Confirmation in the page itself (no window.confirm: it stops the page's script).
  function confirmSend(text) {
    return new Promise(function (resolve) {
      var dialog = byId("confirm");
      byId("confirmText").textContent = text;
      function close(answer) {
        byId("confirmSend").removeEventListener("click", yes);
        byId("confirmCancel").removeEventListener("click", no);
        dialog.removeEventListener("cancel", no);
        dialog.close();
        resolve(answer);
      }
      function yes() { close(true); }
      function no() { close(false); }
      byId("confirmSend").addEventListener("click", yes);
      byId("confirmCancel").addEventListener("click", no);
      dialog.addEventListener("cancel", no);
      dialog.showModal();
      byId("confirmCancel").focus();
    });
  }

  function setSending(on) {
    sending = on;
    document.querySelectorAll("button.send-again, button.send-all").forEach(function (b) { b.disabled = on; });
  }

  function sendResult(result) {
    var text = result.call + ": " + result.outcome;
    if (result.exchange) text += " (exchange " + result.exchange.id + ", " + result.exchange.situation + ")";
    if (result.message) text += ": " + result.message;
    return text;
  }

  function sendOne(exchange, button) {
    if (sending) return;
    confirmSend("Send " + exchange.resend + " again? Exchange " + exchange.id + " of " + exchange.resource +
                ", key " + exchange.key + ", runs again as the ERP would call it, under your login.")
      .then(function (yes) {
        if (!yes || sending) return;
        setSending(true);
        button.textContent = "Sending…";
        byId("sendSummary").textContent = "";
        return api("POST", "resend/" + exchange.id).then(function (result) {
          byId("sendSummary").textContent = sendResult(result);
        }).catch(function (error) {
          if (error instanceof SessionEnded) throw error;
          byId("sendSummary").textContent = "Could not send again: " + error.message;
        }).finally(function () {
          setSending(false);
          return refresh();
        });
      }).catch(failed);
  }

  function summary(done, total, counts, stopped) {
    var parts = [counts.concluded + " concluded", counts.pending + " still pending", counts.failed + " failed"];
    if (counts.resolved) parts.push(counts.resolved + " already resolved");
    return (stopped ? "Stopped after " + done + " of " + total : "Sent " + done + " of " + total) + ": " +
           parts.join(", ") + ".";
  }

  function sendAll(resource) {
    if (sending) return;
    api("GET", "sends?resource=" + resource.id).then(function (answer) {
      var sends = answer.sends;
      if (!sends.length) { byId("sendSummary").textContent = "Nothing of " + resource.resource + " to send again."; return; }
      return confirmSend("Send again the " + sends.length + (sends.length === 1 ? " pending key" : " pending keys") +
                         " of " + resource.resource + ", oldest first, one after another, under your login?")
        .then(function (yes) {
          if (!yes || sending) return;
          setSending(true);
          stopRequested = false;
          var counts = { concluded: 0, pending: 0, failed: 0, resolved: 0 };
          var done = 0;
          byId("sendSummary").textContent = "";
          byId("sending").hidden = false;
          byId("stopSending").disabled = false;
          function next() {
            if (done === sends.length || stopRequested) return Promise.resolve();
            var send = sends[done];
            byId("sendProgress").textContent = "Sending " + (done + 1) + " of " + sends.length + ": " + send.call;
            return api("POST", "resend/" + send.id).then(function (result) {
              counts[result.outcome === "concluded" || result.outcome === "pending" ? result.outcome : "failed"]++;
            }).catch(function (error) {
              if (error instanceof SessionEnded) throw error;
              if (error.outcome === "resolved") counts.resolved++;
              else counts.failed++;
            }).then(function () { done++; return next(); });
          }
          return next().then(function () {
            byId("sendSummary").textContent = resource.resource + ": " +
              summary(done, sends.length, counts, stopRequested && done < sends.length);
          }).finally(function () {
            byId("sending").hidden = true;
            setSending(false);
            return refresh();
          });
        });
    }).catch(failed);
  }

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
    var resizing = null;
    window.addEventListener("resize", function () {
      clearTimeout(resizing);
      resizing = setTimeout(function () { if (chartHours && !byId("monitor").hidden) drawChart(chartHours); }, 150);
    });
    byId("stopSending").addEventListener("click", function () {
      stopRequested = true;
      byId("stopSending").disabled = true;
      byId("sendProgress").textContent += " (stopping after this one)";
    });
    try { Object.assign(state, JSON.parse(sessionStorage.getItem(storageKey)) || {}); } catch (e) { /* none kept */ }
    if (state.session) { showMonitor(); refresh(); } else showSignIn("");
  });
})();
