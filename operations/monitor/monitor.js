// The integration monitor page: signs in with a database login, then reads
// the integration log through /monitor/api/ with the session it got.
// Its words come from the message catalogue of the page's language
// (i18n/<language>.json): t(key) in the script, data-i18n in the page.
(function () {
  "use strict";

  var storageKey = "molvanta.monitor";
  var languageKey = "molvanta.monitor.language";
  var language = "pt-BR";
  var messages = {};
  var state = { session: null, user: "", database: "", mayAct: false, oldestId: null };
  // True while a send again runs: every send button is disabled meanwhile.
  var sending = false;
  var stopRequested = false;
  var svgNs = "http://www.w3.org/2000/svg";

  function byId(id) { return document.getElementById(id); }

  // The catalogue's text for `key`, its {name} replaced by params[name] as
  // given and its {#name} by the number in the language's digits ("1.234").
  function t(key, params) {
    var text = Object.prototype.hasOwnProperty.call(messages, key) ? messages[key] : key;
    return text.replace(/\{(#?)([\w-]+)\}/g, function (whole, number, name) {
      var value = params ? params[name] : undefined;
      if (value === undefined || value === null) return whole;
      return number ? count(value) : String(value);
    });
  }

  // key.one for exactly one, key.other for any other count (0 too: "0 pendentes").
  function tn(key, n, params) {
    return t(key + (n === 1 ? ".one" : ".other"), Object.assign({ count: n }, params));
  }

  function count(n) {
    return typeof n === "number" ? new Intl.NumberFormat(language).format(n) : String(n);
  }

  function twoDigits(n) { return (n < 10 ? "0" : "") + n; }

  function dateParts(year, month, day, hours, minutes, seconds) {
    return { yyyy: String(year), mm: twoDigits(month), dd: twoDigits(day),
             HH: twoDigits(hours), MM: twoDigits(minutes), SS: twoDigits(seconds) };
  }

  // "YYYY-MM-DD HH:MM:SS" as the database keeps it (the plant's local time),
  // or an instant ("...Z"), shown in the browser's local time.
  function dateTime(text) {
    if (!text) return "";
    var local = /^(\d{4})-(\d\d)-(\d\d)[ T](\d\d):(\d\d)(?::(\d\d))?$/.exec(text);
    if (local) return t("format.dateTime", dateParts(+local[1], +local[2], +local[3], +local[4], +local[5], +(local[6] || 0)));
    var instant = new Date(text);
    if (isNaN(instant.getTime())) return text;
    return t("format.dateTime", dateParts(instant.getFullYear(), instant.getMonth() + 1, instant.getDate(),
                                          instant.getHours(), instant.getMinutes(), instant.getSeconds()));
  }

  // "YYYY-MM-DD HH" of the activity chart.
  function hourParts(hour) {
    var m = /^(\d{4})-(\d\d)-(\d\d) (\d\d)/.exec(hour) || [hour, "", "", "", ""];
    return { yyyy: m[1], mm: m[2], dd: m[3], HH: m[4] };
  }

  // The page's own texts, from the data-i18n attributes.
  function translatePage() {
    document.documentElement.lang = language;
    document.querySelectorAll("[data-i18n]").forEach(function (node) { node.textContent = t(node.dataset.i18n); });
    [["data-i18n-placeholder", "placeholder"], ["data-i18n-title", "title"],
     ["data-i18n-aria-label", "aria-label"]].forEach(function (pair) {
      document.querySelectorAll("[" + pair[0] + "]").forEach(function (node) {
        node.setAttribute(pair[1], t(node.getAttribute(pair[0])));
      });
    });
    byId("language").value = language;
  }

  // The language kept from the switch, else the one the server chose from
  // the browser's Accept-Language.
  function chosenLanguage() {
    var offered = Array.prototype.map.call(byId("language").options, function (o) { return o.value; });
    var kept = null;
    try { kept = localStorage.getItem(languageKey); } catch (e) { /* storage off */ }
    if (offered.indexOf(kept) >= 0) return kept;
    return offered.indexOf(document.documentElement.lang) >= 0 ? document.documentElement.lang : offered[0];
  }

  function loadCatalogue(wanted) {
    return fetch("/monitor/i18n/" + encodeURIComponent(wanted) + ".json", { cache: "no-cache", credentials: "omit" })
      .then(function (response) {
        if (!response.ok) throw new Error("HTTP " + response.status);
        return response.json();
      }).then(function (catalogue) {
        messages = catalogue;
        language = wanted;
        translatePage();
      });
  }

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
    if (text === null || text === undefined || text === "") return t("log.empty");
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

  // The server's error in the page's language: by its code where the
  // catalogue has it, else its text as sent (database and system messages).
  function errorText(body, status) {
    if (body.code === "signInRefused" && /ORA-01017/.test(body.error || "")) return t("error.wrongPassword");
    if (body.code && Object.prototype.hasOwnProperty.call(messages, "error." + body.code)) return t("error." + body.code, body);
    return body.error || t("error.http", { status: String(status) });
  }

  // A call of the monitor API; its JSON answer, or an error with the server's message.
  function api(method, path, headers) {
    var all = headers || {};
    if (state.session) all.Pragma = "dssession=" + state.session;
    return fetch("/monitor/api/" + path, { method: method, headers: all, cache: "no-store", credentials: "omit" })
      .then(function (response) {
        return response.json().catch(function () { return {}; })
          .then(function (body) {
            // A 403 that names a role refuses an action; any other one ends the session.
            if (response.status === 403 && state.session && !("role" in body)) throw new SessionEnded(errorText(body, response.status));
            if (!response.ok) {
              var failure = new Error(errorText(body, response.status));
              failure.outcome = body.outcome;
              throw failure;
            }
            return body;
          });
      });
  }

  function failed(error) {
    if (error instanceof SessionEnded) showSignIn(error.message);
    else byId("status").textContent = t("log.readFailed", { message: error.message });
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
    part(t("log.sent"), exchange.sent);
    part(t("log.returned"), exchange.returned);
    if (exchange.message !== exchange.returned) part(t("log.message"), exchange.message);
    if (exchange.resolvedBy) box.appendChild(element("p", t("log.resolvedBy", { id: String(exchange.resolvedBy) })));
    return box;
  }

  function toggleTexts(row, id, button) {
    var next = row.nextElementSibling;
    if (next && next.classList.contains("detail")) {
      next.remove();
      button.textContent = t("log.showJson");
      return;
    }
    button.disabled = true;
    api("GET", "log/" + id).then(function (exchange) {
      var detail = element("tr", null, { "class": "detail", "data-id": String(id) });
      var td = element("td", null, { colspan: "7" });
      td.appendChild(texts(exchange));
      detail.appendChild(td);
      row.after(detail);
      button.textContent = t("log.hideJson");
    }).catch(failed).finally(function () { button.disabled = false; });
  }

  function addRow(exchange) {
    var row = element("tr", null, { "class": "exchange" + (exchange.pending ? " is-pending" : ""),
                                    "data-id": String(exchange.id) });
    cell(row, dateTime(exchange.time), t("log.time"), "time");
    cell(row, exchange.resource || t("log.unknownResource"), t("log.resource"));
    cell(row, exchange.identifier, t("log.identifier"));
    cell(row, exchange.key, t("log.key"), "key");
    cell(row, exchange.situation, t("log.situation"), "situation");
    cell(row, exchange.pending ? t("log.yes") : t("log.no"), t("log.pending"), "pending");
    var button = element("button", t("log.showJson"), { type: "button", "class": "show-json" });
    button.addEventListener("click", function () { toggleTexts(row, exchange.id, button); });
    var actions = cell(row, null, null, "actions");
    actions.appendChild(button);
    if (state.mayAct && exchange.pending && exchange.resend) {
      var again = element("button", t("send.again"), { type: "button", "class": "send-again", title: exchange.resend });
      again.disabled = sending;
      again.addEventListener("click", function () { sendOne(exchange, again); });
      actions.appendChild(again);
    }
    byId("rows").appendChild(row);
  }

  function loadLog(older) {
    var before = older ? state.oldestId : null;
    byId("status").textContent = t("log.loading");
    return api("GET", "log" + filterQuery(before)).then(function (page) {
      if (!older) byId("rows").textContent = "";
      page.rows.forEach(addRow);
      if (page.rows.length) state.oldestId = page.rows[page.rows.length - 1].id;
      byId("older").hidden = !page.more;
      var shown = byId("rows").querySelectorAll("tr.exchange").length;
      byId("status").textContent = shown ? tn("log.shown", shown) : t("log.noMatch");
    }).catch(failed);
  }

  function showPending(resources) {
    var list = byId("pendingList");
    list.textContent = "";
    resources.filter(function (r) { return r.pending > 0; }).forEach(function (r) {
      var button = element("button", tn("pending.resource", r.pending, { resource: r.resource, service: r.service || "?" }),
                           { type: "button", "data-resource": String(r.id) });
      button.addEventListener("click", function () {
        byId("resource").value = String(r.id);
        byId("pendingOnly").checked = true;
        loadLog(false);
      });
      var item = element("li");
      item.appendChild(button);
      if (state.mayAct && r.resendable) {
        var all = element("button", t("pending.sendAll", { count: r.pending }),
                          { type: "button", "class": "send-all", "data-resource": String(r.id) });
        all.disabled = sending;
        all.addEventListener("click", function () { sendAll(r); });
        item.appendChild(all);
      }
      list.appendChild(item);
    });
    if (!list.children.length) list.appendChild(element("li", t("pending.none"), { "class": "none" }));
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
    return t("chart.hourTitle", { hour: t("format.hour", hourParts(h.hour)), concluded: h.concluded,
                                  pending: h.pending, failed: h.failed });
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
                             "aria-label": t("chart.total", { count: total }) });
    var base = height - bottom;
    chart.appendChild(svg("line", { x1: left, y1: base, x2: width - right, y2: base, "class": "axis" }));
    chart.appendChild(svg("text", { x: left - 4, y: top + 4, "class": "scale" }, count(most)));
    chart.appendChild(svg("text", { x: left - 4, y: base, "class": "scale" }, count(0)));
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
                              t("chart.hourLabel", hourParts(h.hour))));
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
      var account = hold.kind === "account";
      cell(row, account ? t("holds.account", { name: hold.name }) : t("holds.address", { name: hold.name }),
           t("holds.held"));
      cell(row, dateTime(hold.since), t("holds.since"));
      cell(row, count(hold.refusals), t("holds.refusals"));
      cell(row, hold.lastAddress || "-", t("holds.lastAddress"));
      var button = element("button", t("holds.release"), { type: "button" });
      button.addEventListener("click", function () {
        button.disabled = true;
        api("POST", "release?kind=" + encodeURIComponent(hold.kind) + "&name=" + encodeURIComponent(hold.name))
          .then(function () {
            byId("holdStatus").textContent = account ? t("holds.releasedAccount", { name: hold.name })
                                                     : t("holds.releasedAddress", { name: hold.name });
          })
          .catch(function (error) { byId("holdStatus").textContent = error.message; })
          .then(loadHolds);
      });
      var actions = row.appendChild(element("td"));
      if (state.mayAct) actions.appendChild(button);
      list.appendChild(row);
    });
  }

  function loadHolds() { return api("GET", "holds").then(function (answer) { showHolds(answer.holds); }).catch(failed); }

  // Exchanges an outside service answered that the ERP has not recorded yet,
  // and uncertain ones (unknown outcome, or their instance gone).
  function age(seconds) {
    return seconds < 120 ? t("exchanges.seconds", { count: seconds }) : t("exchanges.minutes", { count: Math.round(seconds / 60) });
  }

  function exchangeOutcome(answer, doc) {
    if (answer.outcome === "delivered") return t("exchanges.delivered", doc);
    if (answer.outcome === "released") return t("exchanges.released", doc);
    var sent = t("exchanges.sent", { resource: doc.resource, key: doc.key, status: answer.status });
    return answer.message ? sent + " " + answer.message : sent;
  }

  function exchangeAction(e, what, button) {
    var doc = { resource: e.resource, key: e.key };
    var question = what === "delivered" ? t("exchanges.confirmDelivered", doc) : t("exchanges.confirmResend", doc);
    return confirmSend(question)
      .then(function (yes) {
        if (!yes) return;
        button.disabled = true;
        return api("POST", "exchange/" + what + "?id=" + encodeURIComponent(e.id))
          .then(function (answer) {
            byId("exchangeStatus").textContent = exchangeOutcome(answer, doc);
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
      cell(row, e.resource + " " + e.key + " (" + e.method + ")", t("exchanges.document"));
      cell(row, e.uncertain ? t("exchanges.uncertain", { state: e.state }) : e.state, t("exchanges.state"),
           e.uncertain ? "pending" : "");
      cell(row, age(e.ageSeconds), t("exchanges.age"));
      cell(row, e.instance, t("exchanges.instance"));
      cell(row, e.id, t("exchanges.id"));
      var actions = element("td");
      if (state.mayAct) {
        [["delivered", t("exchanges.markDelivered")], ["resend", t("exchanges.sendAgain")]].forEach(function (a) {
          var button = element("button", a[1], { type: "button" });
          button.addEventListener("click", function () { exchangeAction(e, a[0], button); });
          actions.appendChild(button);
        });
      }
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

  function outcomeText(outcome) {
    if (outcome === "concluded") return t("outcome.concluded");
    if (outcome === "pending") return t("outcome.pending");
    return t("outcome.failed");
  }

  // The exchange's situation and the called method's error are shown as the system wrote them.
  function sendResult(result) {
    var text = result.exchange
      ? t("send.resultExchange", { call: result.call, outcome: outcomeText(result.outcome),
                                   id: String(result.exchange.id), situation: result.exchange.situation })
      : t("send.result", { call: result.call, outcome: outcomeText(result.outcome) });
    var message = result.status === 200 && !result.exchange ? t("send.loggedNothing") : result.message;
    return message ? t("send.resultMessage", { result: text, message: message }) : text;
  }

  function sendOne(exchange, button) {
    if (sending) return;
    confirmSend(t("send.confirm", { call: exchange.resend, id: String(exchange.id), resource: exchange.resource,
                                    key: exchange.key }))
      .then(function (yes) {
        if (!yes || sending) return;
        setSending(true);
        button.textContent = t("send.busy");
        byId("sendSummary").textContent = "";
        return api("POST", "resend/" + exchange.id).then(function (result) {
          byId("sendSummary").textContent = sendResult(result);
        }).catch(function (error) {
          if (error instanceof SessionEnded) throw error;
          byId("sendSummary").textContent = t("send.failed", { message: error.message });
        }).finally(function () {
          setSending(false);
          return refresh();
        });
      }).catch(failed);
  }

  function summary(resource, done, total, counts, stopped) {
    var parts = counts.resolved ? t("sendAll.countsResolved", counts) : t("sendAll.counts", counts);
    var params = { resource: resource, done: done, total: total, counts: parts };
    return stopped ? t("sendAll.stopped", params) : t("sendAll.sent", params);
  }

  function sendAll(resource) {
    if (sending) return;
    api("GET", "sends?resource=" + resource.id).then(function (answer) {
      var sends = answer.sends;
      if (!sends.length) { byId("sendSummary").textContent = t("sendAll.nothing", { resource: resource.resource }); return; }
      return confirmSend(tn("sendAll.confirm", sends.length, { resource: resource.resource }))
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
            byId("sendProgress").textContent = t("sendAll.progress", { done: done + 1, total: sends.length, call: send.call });
            return api("POST", "resend/" + send.id).then(function (result) {
              counts[result.outcome === "concluded" || result.outcome === "pending" ? result.outcome : "failed"]++;
            }).catch(function (error) {
              if (error instanceof SessionEnded) throw error;
              if (error.outcome === "resolved") counts.resolved++;
              else counts.failed++;
            }).then(function () { done++; return next(); });
          }
          return next().then(function () {
            byId("sendSummary").textContent =
              summary(resource.resource, done, sends.length, counts, stopRequested && done < sends.length);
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
    byId("signInError").textContent = t("signIn.busy");
    state.session = null;
    api("POST", "session", { Authorization: basic(user, password) }).then(function (answer) {
      byId("password").value = "";
      state.session = answer.session;
      state.user = answer.user;
      state.database = answer.database;
      state.mayAct = answer.mayAct === true;
      remember();
      showMonitor();
      refresh();
    }).catch(function (error) { byId("signInError").textContent = error.message; });
  }

  function signOut() {
    var ending = state.session ? api("DELETE", "session") : Promise.resolve();
    ending.catch(function () {}).then(function () { showSignIn(""); });
  }

  // Another language: the page's texts now, the lists and chart as they reload.
  function switchLanguage() {
    var wanted = byId("language").value;
    try { localStorage.setItem(languageKey, wanted); } catch (e) { /* kept for this page only */ }
    loadCatalogue(wanted).then(function () {
      ["signInError", "sendSummary", "holdStatus"].forEach(function (id) { byId(id).textContent = ""; });
      if (state.session && !byId("monitor").hidden && !sending) refresh();
    }).catch(function () { byId("language").value = language; });
  }

  function start() {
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
      byId("sendProgress").textContent += t("sendAll.stopping");
    });
    byId("language").addEventListener("change", switchLanguage);
    try { Object.assign(state, JSON.parse(sessionStorage.getItem(storageKey)) || {}); } catch (e) { /* none kept */ }
    if (!state.session) { showSignIn(""); return; }
    // What this sign-in may do is the server's to say, not what the tab kept.
    api("GET", "session").then(function (answer) {
      state.mayAct = answer.mayAct === true;
      remember();
      showMonitor();
      refresh();
    }).catch(function (error) {
      if (error instanceof SessionEnded) showSignIn(error.message);
      else { showMonitor(); refresh(); }
    });
  }

  // The page shows itself once its words are there; without a catalogue it
  // still works, showing the keys.
  document.addEventListener("DOMContentLoaded", function () {
    var wanted = chosenLanguage();
    loadCatalogue(wanted)
      .catch(function () { return wanted === "pt-BR" ? undefined : loadCatalogue("pt-BR"); })
      .catch(function () { /* keys only */ })
      .then(start);
  });
})();
