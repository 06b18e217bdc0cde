// The dashboard: readings, indicators, diagram and log from the monitor's event stream, the
// history chart, and the operator's commands behind a login. No framework: the page is small
// and a wall display runs it for weeks.
(function () {
  "use strict";
  const CAPTIONS = window.KESTRIN_CAPTIONS;
  const ASSETS = JSON.parse(document.getElementById("assets").textContent);
  const $ = (id) => document.getElementById(id);
  // A reading older than this, while the stream is open, is no longer current.
  const STALE_MS = 10000;
  const LOG_KEEP = 2000;

  const state = {
    lang: "zh", ups: null, reading: null, lastReadingAt: 0, logIds: new Set(), lastLogId: 0,
    source: null, serverUp: false, session: null, range: "-1d", chart: null, history: null,
  };

  // ---- language ----
  function chooseLanguage() {
    const saved = localStorage.getItem("kestrin.lang");
    if (saved === "zh" || saved === "en") return saved;
    for (const l of navigator.languages || [navigator.language || ""]) {
      if (/^zh\b/i.test(l)) return "zh";
      if (/^en\b/i.test(l)) return "en";
    }
    return "zh";
  }
  function t(key) { return CAPTIONS[state.lang][key] ?? CAPTIONS.zh[key] ?? key; }
  function applyLanguage() {
    document.documentElement.lang = state.lang === "zh" ? "zh-CN" : "en";
    for (const el of document.querySelectorAll("[data-t]")) el.textContent = t(el.dataset.t);
    $("lang").textContent = state.lang === "zh" ? "English" : "中文";
    $("lang").setAttribute("aria-label", state.lang === "zh" ? "Switch to English" : "切换到中文");
    render();
    renderSession();
    if (state.history) drawChart(state.history);
  }

  // ---- fetch helpers ----
  async function getJson(url) {
    const r = await fetch(url, { credentials: "same-origin", cache: "no-store" });
    if (!r.ok) throw Object.assign(new Error(url + ": " + r.status), { status: r.status });
    return r.json();
  }
  function upsPath(tail) { return "/api/v1/ups/" + encodeURIComponent(state.ups) + (tail || ""); }

  // ---- readings, indicators, diagram ----
  function words(r) { return r && r.status ? r.status.split(/\s+/) : []; }
  function current() {
    const r = state.reading;
    return !!(r && r.communicating && state.serverUp && Date.now() - state.lastReadingAt < STALE_MS);
  }
  function indicatorRows(r, live) {
    const w = words(r);
    const alarm = (r && r.alarm) || "";
    const rows = [{ id: "comm", ok: live, text: live ? t("commOk") : t("commBad") }];
    const judged = [
      ["input", w.includes("OL"), "inputOk", "inputBad"],
      ["batt", !w.includes("LB"), "battOk", "battBad"],
      ["load", !w.includes("OVER"), "loadOk", "loadBad"],
      ["mode", !w.includes("BYPASS") && !w.includes("OFF"), "invert", "bypass"],
      ["temp", !/temperature/i.test(alarm), "tempOk", "tempBad"],
    ];
    for (const [id, ok, good, bad] of judged) {
      // Without a current reading nothing is known: say so rather than show the last verdict.
      if (!live) rows.push({ id, ok: null, text: t("name_" + id) + t("unknownShort") });
      else rows.push({ id, ok, text: ok ? t(good) : t(bad) });
    }
    return rows;
  }
  function renderIndicators(r, live) {
    const list = $("indicators");
    const rows = indicatorRows(r, live);
    // Rebuilt only on a change, so a screen reader is not told the same state every refresh.
    const key = JSON.stringify(rows);
    if (list.dataset.key === key) return;
    list.dataset.key = key;
    list.replaceChildren(...rows.map((row) => {
      const li = document.createElement("li");
      li.dataset.indicator = row.id;
      li.className = row.ok === null ? "unknown" : row.ok ? "ok" : "bad";
      const lamp = document.createElement("span");
      lamp.className = "lamp";
      lamp.setAttribute("aria-hidden", "true");
      li.append(lamp, document.createTextNode(row.text));
      return li;
    }));
  }
  function diagramPicture(r) {
    const w = words(r);
    const mode = w.includes("BYPASS") || w.includes("OFF") ? "Bypass" : w.includes("OL") ? "Normal" : "Invert";
    return mode + (w.includes("LB") ? "BatShort.GIF" : "BatFull.GIF");
  }
  function renderReadings(r, live) {
    // While the UPS is silent the server sends only figures that never change; a server gone
    // silent leaves nothing to trust.
    const v = (r && (live || (state.serverUp && !r.communicating)) && r.variables) || {};
    for (const el of document.querySelectorAll("[data-v]")) {
      let value = v[el.dataset.v];
      if (el.dataset.v === "ups.kva" && v["ups.power.nominal"] !== undefined) value = v["ups.power.nominal"] / 1000;
      el.textContent = value === undefined || value === null || value === "" ? "—" : String(value);
    }
    $("readings").classList.toggle("stale", !live);
    $("read-time").textContent = live && r.time ? t("readAt") + " " + new Date(r.time).toLocaleString(state.lang === "zh" ? "zh-CN" : "en") : "";
  }
  function render() {
    if (state.overview) return renderOverview();
    const r = state.reading;
    const live = current();
    renderIndicators(r, live);
    renderReadings(r, live);
    const img = $("diagram");
    if (r && r.communicating && r.status) {
      const pic = diagramPicture(r);
      const src = ASSETS[pic];
      if (src && img.getAttribute("src") !== src) img.src = src;
      img.dataset.picture = pic;
    }
    img.alt = t("diagram") + ": " + (img.dataset.picture || "");
    $("diagram-box").classList.toggle("stale", !live);
    $("diag-comm").textContent = live ? t("diagCommOk") : t("diagCommBad");
    $("comm-banner").hidden = live || !state.serverUp || !r;
    $("comm-banner").textContent = t("stale");
    const id = r && r.identity ? r.identity : {};
    $("ups-name").textContent = state.ups || "UPS";
    $("identity").textContent = [id.mfr, id.model, id.serial, id.location].filter(Boolean).join(" · ");
    const pill = $("state-pill");
    let title;
    if (!live) { title = t("title_lost"); pill.className = "pill bad"; }
    else {
      const w = words(r);
      title = w.includes("LB") ? t("title_LB") : w.includes("OB") ? t("title_OB") : t("title_OL");
      pill.className = "pill " + (w.includes("OL") && !w.includes("LB") && !r.alarm ? "ok" : "bad");
      title += " (" + r.status + ")";
    }
    pill.textContent = title;
    document.title = (state.ups || "UPS") + " · " + title + " — Kestrin";
    const policy = r && r.policy;
    $("policy").hidden = !policy;
    $("policy").textContent = policy || "";
  }

  // ---- event log ----
  function addLog(entries, newestFirstHint) {
    const list = $("log");
    const items = entries.filter((e) => !state.logIds.has(e.id)).sort((a, b) => a.id - b.id);
    for (const e of items) {
      state.logIds.add(e.id);
      state.lastLogId = Math.max(state.lastLogId, e.id);
      const li = document.createElement("li");
      li.dataset.id = e.id;
      // The log line carries the monitor's own time stamp, as the window's log box shows it.
      li.title = e.time;
      li.textContent = e.line.trim();
      list.prepend(li);
    }
    while (list.children.length > LOG_KEEP) {
      state.logIds.delete(Number(list.lastElementChild.dataset.id));
      list.lastElementChild.remove();
    }
    filterLog();
  }
  function filterLog() {
    const q = $("log-search").value.trim().toLowerCase();
    for (const li of $("log").children) li.hidden = q !== "" && !li.textContent.toLowerCase().includes(q);
  }
  async function catchUpLog() {
    // Pages of lines until the journal says there are no more.
    for (let i = 0; i < 20; i++) {
      const page = await getJson(upsPath("/events?since=" + state.lastLogId + "&limit=500"));
      addLog(page.events || []);
      if (page.complete !== false || !(page.events || []).length) break;
    }
  }

  // ---- the stream ----
  function serverLost() {
    if (!state.serverUp) return;
    state.serverUp = false;
    $("server-banner").hidden = false;
    $("server-banner").textContent = t("serverLost");
    render();
  }
  function serverBack() {
    if (state.serverUp) return;
    state.serverUp = true;
    $("server-banner").hidden = true;
  }
  function openStream() {
    if (state.source) state.source.close();
    const es = new EventSource(upsPath("/stream"));
    state.source = es;
    es.addEventListener("open", serverBack);
    es.addEventListener("reading", (ev) => {
      serverBack();
      state.reading = JSON.parse(ev.data);
      state.lastReadingAt = Date.now();
      render();
    });
    es.addEventListener("log", (ev) => addLog([JSON.parse(ev.data)]));
    es.addEventListener("policy", (ev) => {
      if (state.reading) { state.reading.policy = JSON.parse(ev.data).text; render(); }
    });
    es.addEventListener("error", () => {
      serverLost();
      // The browser retries by itself while the stream is only interrupted; a refused
      // reconnection closes it for good, so start anew and fetch what the log gained meanwhile.
      if (es.readyState === EventSource.CLOSED) setTimeout(restart, 2000);
    });
  }
  async function restart() {
    try {
      await catchUpLog();
      openStream();
    } catch (e) {
      setTimeout(restart, 3000);
    }
  }

  // ---- session and commands ----
  const COMMANDS = ["beeper.mute", "load.on", "load.off", "shutdown.stayoff"];
  async function loadSession() {
    try { state.session = await getJson("/api/v1/session"); } catch (e) { state.session = null; }
    renderSession();
  }
  function renderSession() {
    const s = state.session;
    const user = s && s.user;
    $("login").hidden = !!user || !s || !s.loginOffered || !s.passwordAllowed;
    $("logout").hidden = !user;
    $("who").textContent = user ? t("loggedIn") + user : "";
    $("login-note").textContent = !s ? "" : user ? "" : !s.loginOffered ? t("noLogin") : !s.passwordAllowed ? t("loginTls")
      : s.loginRequired ? t("loginToView") : t("loginNeeded");
    const allowed = (user && s.commands) || [];
    $("schedule").hidden = !maySchedule();
    const box = $("commands");
    box.replaceChildren(...COMMANDS.filter((c) => allowed.includes(c) || allowed.includes("all")).map((c) => {
      const b = document.createElement("button");
      b.type = "button";
      b.dataset.command = c;
      b.textContent = t("cmd_" + c.replace(/\./g, "_"));
      if (c === "load.off" || c === "shutdown.stayoff") b.classList.add("danger");
      b.addEventListener("click", () => runCommand(c));
      return b;
    }));
  }
  function maySchedule() {
    const s = state.session;
    const allowed = (s && s.user && s.commands) || [];
    return !!(s && s.schedule && (allowed.includes("load.off") || allowed.includes("all")));
  }
  async function sendSchedule(method, body) {
    const r = await fetch(upsPath("/shutdown"), {
      method, credentials: "same-origin",
      headers: { "Content-Type": "application/json", "X-CSRF-Token": (state.session && state.session.csrf) || "" },
      body: body ? JSON.stringify(body) : undefined,
    });
    let text = "";
    try { text = (await r.json()).text || ""; } catch (e) { /* no body */ }
    $("command-result").textContent = (r.status === 202 ? "" : t("refused") + r.status + " ") + text;
  }
  async function schedule(ev) {
    ev.preventDefault();
    const f = $("schedule");
    const kind = f.kind.value;
    const entry = f.entry.value.trim();
    if (!(await confirmDialog(t(kind === "at" ? "confirmAt" : "confirmAfter").replace("{t}", entry)))) return;
    await sendSchedule("POST", { [kind]: entry });
  }
  // Every confirmation names the UPS it is about: in a room, the one drilled into.
  function confirmDialog(text) {
    return new Promise((resolve) => {
      const d = $("confirm");
      $("confirm-text").textContent = text.replace("{u}", state.ups);
      d.addEventListener("close", () => resolve(d.returnValue === "yes"), { once: true });
      d.returnValue = "";
      d.showModal();
    });
  }
  async function runCommand(command) {
    if (command === "load.off" && !(await confirmDialog(t("confirmOff")))) return;
    if (command === "shutdown.stayoff" && !(await confirmDialog(t("confirmStayoff")))) return;
    const r = await fetch(upsPath("/commands/" + command), {
      method: "POST", credentials: "same-origin",
      headers: { "X-CSRF-Token": (state.session && state.session.csrf) || "" },
    });
    const label = t("cmd_" + command.replace(/\./g, "_"));
    $("command-result").textContent = (r.status === 202 ? t("sent") : t("refused") + r.status + " ") + label;
    if (r.status === 401) loadSession();
  }
  async function login(ev) {
    ev.preventDefault();
    const f = $("login");
    const r = await fetch("/api/v1/session", {
      method: "POST", credentials: "same-origin", headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ user: f.user.value, password: f.password.value }),
    });
    f.password.value = "";
    if (r.ok) { $("login-note").textContent = ""; await loadSession(); if (!state.ups) start(); return; }
    $("login-note").textContent = r.status === 429 ? t("slowLogin") : r.status === 401 ? t("badLogin") : String(r.status);
  }
  async function logout() {
    await fetch("/api/v1/session", {
      method: "DELETE", credentials: "same-origin",
      headers: { "X-CSRF-Token": (state.session && state.session.csrf) || "" },
    });
    await loadSession();
    // Where viewing needs a login, nothing read under the session may stay on screen after it.
    if (state.session && state.session.loginRequired) location.reload();
  }

  // ---- history chart ----
  const SERIES = [
    ["input.L1-N.voltage", "s_in1", "#1f5fbf", "v"], ["input.L2-N.voltage", "s_in2", "#4b84d6", "v"],
    ["input.L3-N.voltage", "s_in3", "#7ea6e0", "v"], ["output.L1-N.voltage", "s_out1", "#16803c", "v"],
    ["output.L2-N.voltage", "s_out2", "#3aa35c", "v"], ["output.L3-N.voltage", "s_out3", "#6cbf86", "v"],
    ["battery.voltage", "s_batt", "#8a4b00", "v"], ["output.L1.power.percent", "s_load1", "#a3218e", "pct"],
    ["output.L2.power.percent", "s_load2", "#c04ea9", "pct"], ["output.L3.power.percent", "s_load3", "#d57cc2", "pct"],
  ];
  // Bands for the first phase of each side, the battery and the first load: more bands hide
  // the lines they surround.
  const BANDED = new Set(["input.L1-N.voltage", "output.L1-N.voltage", "battery.voltage", "output.L1.power.percent"]);

  // More rows than the chart has pixels: fold them into buckets of a fraction of a pixel, the
  // mean of the means, the lowest minimum and the highest maximum, so a year of minutes draws
  // as fast as a day and no peak is lost from the bands.
  // The history's times are all "YYYY-MM-DDTHH:MM:SS[.sss]Z": the day is parsed once per day and
  // the time of day by hand, since Date.parse on half a million rows costs more than the draw.
  let dayText = "", dayStart = 0;
  function seconds(text) {
    if (text.length < 20 || text.charCodeAt(10) !== 84) return Date.parse(text) / 1000;
    const day = text.slice(0, 10);
    if (day !== dayText) { dayText = day; dayStart = Date.parse(day + "T00:00:00Z") / 1000; }
    const d = (i) => text.charCodeAt(i) - 48;
    return dayStart + (d(11) * 10 + d(12)) * 3600 + (d(14) * 10 + d(15)) * 60 + d(17) * 10 + d(18);
  }
  const NAMES = () => SERIES.map((s) => s[0]);
  function columns(rows, width) {
    const names = NAMES();
    const buckets = Math.max(1, Math.floor(width * 2));
    const n = rows.length;
    const t0 = n ? seconds(rows[0].time) : 0;
    const t1 = n ? seconds(rows[n - 1].time) : 0;
    const fold = n > buckets * 2 && t1 > t0;
    const slot = fold ? (t1 - t0) / buckets : 0;
    const x = [];
    const cols = SERIES.map(() => []);
    const lows = SERIES.map(() => []);
    const highs = SERIES.map(() => []);
    const sums = new Float64Array(SERIES.length);
    const counts = new Uint32Array(SERIES.length);
    const spans = [];
    let open = null;
    let bucket = -1;
    let j = -1;
    const close = () => {
      for (let s = 0; s < SERIES.length; s++) {
        cols[s][j] = counts[s] ? sums[s] / counts[s] : null;
        if (!counts[s]) lows[s][j] = highs[s][j] = null;
      }
    };
    for (let i = 0; i < n; i++) {
      const row = rows[i];
      const time = seconds(row.time);
      const status = row["ups.status"];
      const kind = row.link !== "ok" ? "lost" : status && (status === "OB" || /\bOB\b/.test(status)) ? "mains" : null;
      if (!open || open.kind !== kind) {
        if (open && open.kind) spans.push(open);
        open = { kind, from: time, to: time };
      } else open.to = time;
      const b = fold ? Math.min(buckets - 1, Math.floor((time - t0) / slot)) : i;
      if (b !== bucket) {
        if (j >= 0) close();
        bucket = b;
        j++;
        x[j] = time;
        sums.fill(0);
        counts.fill(0);
        for (let s = 0; s < SERIES.length; s++) { lows[s][j] = Infinity; highs[s][j] = -Infinity; }
      }
      for (let s = 0; s < SERIES.length; s++) {
        const v = row[names[s]];
        if (v === undefined || v === null) continue;
        const mean = typeof v === "object" ? v.mean : v;
        sums[s] += mean;
        counts[s]++;
        const lo = typeof v === "object" ? v.min : v, hi = typeof v === "object" ? v.max : v;
        if (lo < lows[s][j]) lows[s][j] = lo;
        if (hi > highs[s][j]) highs[s][j] = hi;
      }
    }
    if (j >= 0) close();
    if (open && open.kind) spans.push(open);
    const data = [x, ...cols];
    const series = [{}, ...SERIES.map(([, label, stroke, scale]) => ({ label: t(label), stroke, scale, width: 1.25, spanGaps: false }))];
    const bands = [];
    SERIES.forEach(([name, , stroke, scale], s) => {
      if (!BANDED.has(name)) return;
      data.push(highs[s], lows[s]);
      const hi = data.length - 2;
      series.push({ label: t(SERIES[s][1]) + " max", stroke: "transparent", scale, points: { show: false } },
                  { label: t(SERIES[s][1]) + " min", stroke: "transparent", scale, points: { show: false } });
      bands.push({ series: [hi, hi + 1], fill: stroke + "33" });
    });
    return { data, series, bands, spans };
  }
  function drawChart(rows) {
    const box = $("chart");
    if (state.chart) { state.chart.destroy(); state.chart = null; }
    $("chart-note").textContent = rows.length ? t("chartNote") : t("noHistory");
    if (!rows.length) return;
    const started = performance.now();
    const width = Math.max(280, box.clientWidth);
    const { data, series, bands, spans } = columns(rows, width);
    const folded = performance.now();
    state.chart = new uPlot({
      width, height: Math.round(Math.min(420, Math.max(220, width * 0.45))),
      series, bands,
      scales: { x: { time: true }, v: {}, pct: { range: [0, 120] } },
      axes: [{}, { scale: "v", label: "V" }, { scale: "pct", side: 1, label: "%", grid: { show: false } }],
      cursor: { focus: { prox: 16 } },
      legend: { live: true },
      hooks: {
        drawClear: [(u) => {
          const ctx = u.ctx;
          ctx.save();
          for (const s of spans) {
            const a = u.valToPos(s.from, "x", true), b = u.valToPos(s.to, "x", true);
            ctx.fillStyle = s.kind === "lost" ? "rgba(110,110,110,0.25)" : "rgba(230,140,0,0.22)";
            ctx.fillRect(a, u.bbox.top, Math.max(1, b - a), u.bbox.height);
          }
          ctx.restore();
        }],
        draw: [() => {
          const now = performance.now();
          window.kestrinChartDrawMs = now - started;
          window.kestrinChartFoldMs = folded - started;
        }],
      },
    }, data, box);
    // The band edges are series to the chart but not to the reader: keep them out of the legend.
    const legend = state.chart.root.querySelectorAll(".u-legend .u-series");
    for (let i = SERIES.length + 1; i < legend.length; i++) legend[i].style.display = "none";
  }
  async function loadHistory() {
    const q = "?from=" + encodeURIComponent(state.range) + "&to=now";
    $("csv").href = upsPath("/history" + q + "&format=csv");
    $("csv").download = "history-" + state.ups + ".csv";
    try {
      const h = await getJson(upsPath("/history" + q));
      state.history = h.rows || [];
      drawChart(state.history);
    } catch (e) {
      $("chart-note").textContent = String(e.message || e);
    }
  }
  window.kestrinDrawChart = drawChart;  // the benchmark times the draw over rows it makes

  // ---- start ----
  // ---- overview of a room of UPSes ----
  function overviewRow(u) {
    const tr = document.createElement("tr");
    const bad = !u.communicating || !!u.alarm || !/\bOL\b/.test(u.status || "") || /\bLB\b/.test(u.status || "");
    tr.className = bad ? "bad" : "ok";
    tr.dataset.ups = u.name;
    const name = document.createElement("td");
    const mark = document.createElement("span");
    mark.className = "mark";
    mark.setAttribute("aria-hidden", "true");
    const link = document.createElement("a");
    link.href = "?ups=" + encodeURIComponent(u.name);
    link.textContent = u.name;
    name.append(mark, link);
    const cells = [name];
    const stateText = !u.communicating ? t("ov_lost") : u.status + (u.alarm ? " · " + t("ov_alarm") + ": " + u.alarm : "");
    for (const [text, num] of [[stateText, false], [u.load == null ? "" : u.load + " %", true],
                               [u["battery.charge"] == null ? "" : u["battery.charge"] + " %", true]]) {
      const td = document.createElement("td");
      td.textContent = text;
      if (num) td.className = "num";
      cells.push(td);
    }
    tr.append(...cells);
    return tr;
  }
  function renderOverview() {
    const ups = state.overviewList || [];
    $("ups-name").textContent = t("overview");
    $("overview").replaceChildren(...ups.map(overviewRow));
    const bad = $("overview").querySelectorAll("tr.bad").length;
    document.title = (bad ? "⚠ " + bad + " · " : "") + t("overview") + " (" + ups.length + ") — Kestrin";
  }
  function showOverview(list) {
    state.overview = true;
    state.overviewList = list.ups || [];
    for (const sec of document.querySelectorAll("main > section")) sec.hidden = sec.id !== "overview-box";
    $("state-pill").hidden = true;
    renderOverview();
    setInterval(async () => {
      try {
        state.overviewList = (await getJson("/api/v1/ups")).ups || [];
        $("server-banner").hidden = true;
      } catch (e) {
        $("server-banner").hidden = false;
        $("server-banner").textContent = t("serverLost");
        // Nothing the page can no longer confirm stays green.
        state.overviewList = state.overviewList.map((u) => Object.assign({}, u, { communicating: false }));
      }
      renderOverview();
    }, 2000);
  }

  function mustLogIn() { const s = state.session; return !!(s && s.loginRequired && !s.user); }
  async function start() {
    if (mustLogIn()) return;  // the login form is showing; a login starts the page
    try {
      const list = await getJson("/api/v1/ups");
      const wanted = new URLSearchParams(location.search).get("ups");
      const several = (list.ups || []).length > 1;
      // A room of UPSes opens on its overview; a UPS is one click further.
      if (several && !wanted) return showOverview(list);
      $("to-overview").hidden = !several;
      const ups = (list.ups || []).find((u) => u.name === wanted) || (list.ups || [])[0];
      if (!ups) return;
      state.ups = ups.name;
      state.serverUp = true;
      try {
        const first = await getJson(upsPath(""));
        state.reading = first;
        state.lastReadingAt = Date.now();
      } catch (e) { /* the stream's first event brings it */ }
      render();
      const back = await getJson(upsPath("/events?limit=500"));
      addLog(back.events || []);
      openStream();
      loadHistory();
    } catch (e) {
      if (e.status === 401) { await loadSession(); if (mustLogIn()) return; }  // the session ended
      serverLost();
      setTimeout(start, 3000);
    }
  }

  state.lang = chooseLanguage();
  $("lang").addEventListener("click", () => {
    state.lang = state.lang === "zh" ? "en" : "zh";
    localStorage.setItem("kestrin.lang", state.lang);
    applyLanguage();
  });
  $("log-search").addEventListener("input", filterLog);
  $("login").addEventListener("submit", login);
  $("logout").addEventListener("click", logout);
  $("schedule").addEventListener("submit", schedule);
  $("schedule-cancel").addEventListener("click", () => sendSchedule("DELETE"));
  for (const b of document.querySelectorAll("[data-range]")) {
    b.addEventListener("click", () => {
      state.range = b.dataset.range;
      for (const o of document.querySelectorAll("[data-range]")) o.setAttribute("aria-pressed", String(o === b));
      loadHistory();
    });
  }
  let resizeTimer = 0;
  window.addEventListener("resize", () => {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(() => state.history && drawChart(state.history), 200);
  });
  // Staleness shows even when the stream falls silent without an error.
  setInterval(render, 2000);
  applyLanguage();
  loadSession().then(start);
})();
