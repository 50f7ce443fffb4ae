// What the application suite and the application benchmarks set up around the real app: the far end (real v2ray
// servers, far_end.cpp), a subscription panel on 127.0.0.1 that serves their share links, a temporary home whose
// Xray core is Debian's v2ray behind the v2ray_as_xray wrapper, proxy fetches through the app's inbounds, and the
// check that a run left no process and no temporary folder behind.
//
//   const far = await startFarEnd();
//   const panel = await startPanel();
//   panel.answer("/sub/e2e", { body: far.links.join("\n") });
//   const home = prepareHome(far);
//   const app = await launchApp({ home, env: far.appEnv });
//   ...
//   await far.stop(); await panel.close(); await cleanUp(); assertNothingLeft();

import { spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, readdirSync, readlinkSync, symlinkSync } from "node:fs";
import { connect as tcpConnect } from "node:net";
import { createServer, request as httpRequest } from "node:http";
import { join } from "node:path";
import { createInterface } from "node:readline";

import { launchApp, makeHome, startTrayHost as startHarnessTrayHost, waitFor, waitLimitMs } from "../../window/harness.mjs";

export { pickFromTrayMenu } from "../../window/harness.mjs";

const farEndProgram = process.env.ORVANE_FAR_END;
const v2rayAsXray = process.env.ORVANE_V2RAY_AS_XRAY;

// The internet check's address; only the far end's redirect leads a made-up name anywhere.
export const checkUrl = "http://check.test/generate_204";

// What a run must not leave behind: every home it made, every far-end folder, every app process tree.
const watchedFolders = new Set();
const watchedProcesses = new Set();

// The display names of the four servers: two locations with two variants each.
export const serverNames = {
  vmess_tcp: "🇩🇪 Германия • VMess",
  vless_ws_tls: "🇩🇪 Германия • VLESS",
  trojan_tls: "🇳🇱 Нидерланды • Trojan",
  shadowsocks_aes_128_gcm: "🇳🇱 Нидерланды • Shadowsocks",
};

const base64 = (text) => Buffer.from(text, "utf8").toString("base64");
const host = (address) => (address.includes(":") ? `[${address}]` : address);

// The share link a provider would publish for the far end's client profile.
export function shareLink(profile, name) {
  const at = `${host(profile.address)}:${profile.port}`;
  const p = profile.protocol;
  const s = profile.stream;
  const tag = encodeURIComponent(name);
  switch (p.kind) {
    case "vmess":
      return `vmess://${base64(
        JSON.stringify({
          v: "2", ps: name, add: profile.address, port: String(profile.port), id: p.id, aid: "0", scy: p.security,
          net: s.network, type: "none", tls: s.security === "tls" ? "tls" : "",
        }),
      )}`;
    case "vless": {
      const query = new URLSearchParams({ encryption: "none", type: s.network, security: s.security });
      if (s.path) query.set("path", s.path);
      if (s.host) query.set("host", s.host);
      if (s.sni) query.set("sni", s.sni);
      return `vless://${p.id}@${at}?${query}#${tag}`;
    }
    case "trojan": {
      const query = new URLSearchParams({ type: s.network, security: s.security });
      if (s.sni) query.set("sni", s.sni);
      return `trojan://${encodeURIComponent(p.password)}@${at}?${query}#${tag}`;
    }
    case "shadowsocks":
      return `ss://${Buffer.from(`${p.method}:${p.password}`).toString("base64url")}@${at}#${tag}`;
    default:
      throw new Error(`no share link for ${p.kind}`);
  }
}

// Starts far_end and waits for its servers. `command(line)` sends one command and gives its parsed answer.
export async function startFarEnd() {
  if (!farEndProgram) throw new Error("ORVANE_FAR_END must name the far_end program");
  const child = spawn(farEndProgram, [], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  const queued = [];
  lines.on("line", (line) => {
    const parsed = JSON.parse(line);
    const next = waiting.shift();
    if (next) next(parsed);
    else queued.push(parsed);
  });
  const exited = new Promise((resolve) => child.on("exit", resolve));
  const nextLine = () =>
    new Promise((resolve, reject) => {
      if (queued.length > 0) return resolve(queued.shift());
      waiting.push(resolve);
      exited.then((code) => reject(new Error(`far_end ended (${code})`)));
    });

  const ready = await nextLine();
  watchedProcesses.add(child.pid);
  for (const dir of ready.dirs) watchedFolders.add(dir);
  const servers = ready.servers.map((server) => ({ ...server, name: serverNames[server.kind] }));
  const [socksPort, httpPort] = ready.ports;
  return {
    ...ready,
    servers,
    socksPort,
    httpPort,
    links: servers.map((server) => shareLink(server.profile, server.name)),
    // What the app needs to trust the servers' certificates and to run its internet check through the tunnel.
    // The shell's debug records name the tray's tooltip.
    appEnv: { SSL_CERT_FILE: ready.ca, ORVANE_CONNECTIVITY_CHECK_URL: checkUrl, ORVANE_LOG: "orvane_lib=debug" },
    command(line) {
      child.stdin.write(`${line}\n`);
      return nextLine();
    },
    async accessLog(kind) {
      return (await this.command(`access ${kind}`)).log;
    },
    async waitForAccess(kind, hostAndPort) {
      return waitFor(`${kind} to carry ${hostAndPort}`, async () =>
        (await this.accessLog(kind)).includes(`accepted tcp:${hostAndPort}`), waitLimitMs, 100);
    },
    async stop() {
      child.stdin.end();
      await exited;
    },
  };
}

// A provider's panel on 127.0.0.1: each path answers what the test set last (status, headers, body); any other
// path 404. `requests` lists the paths asked for, in order.
export async function startPanel() {
  const answers = new Map();
  const requests = [];
  const web = createServer((request, response) => {
    const path = new URL(request.url, "http://panel").pathname;
    requests.push({ path, headers: request.headers });
    const answer = answers.get(path) ?? { status: 404, body: "not found" };
    response.writeHead(answer.status ?? 200, { "content-type": "text/plain; charset=utf-8", ...answer.headers });
    response.end(answer.body ?? "");
  });
  await new Promise((resolve) => web.listen(0, "127.0.0.1", resolve));
  const { port } = web.address();
  return {
    requests,
    url: (path) => `http://127.0.0.1:${port}${path}`,
    answer: (path, answer) => answers.set(path, answer),
    close: () => new Promise((resolve) => web.close(resolve)),
  };
}

// A fresh home for the app: settings that put its inbounds on the far end's reserved ports, and v2ray (dressed as
// Xray) as its core.
export function prepareHome(far, settings = {}) {
  const home = makeHome({ settings: { socksPort: far.socksPort, httpPort: far.httpPort, ...settings } });
  watchedFolders.add(home.dir);
  if (!v2rayAsXray) throw new Error("ORVANE_V2RAY_AS_XRAY must name the v2ray_as_xray wrapper");
  mkdirSync(join(home.dataDir, "bin"), { recursive: true });
  symlinkSync(v2rayAsXray, join(home.dataDir, "bin", "xray"));
  return home;
}

// A tray host for the app's icon (the harness's startTrayHost), watched for the final check. `stop()` ends it.
export async function startTrayHost() {
  const host = await startHarnessTrayHost();
  watchedProcesses.add(host.pid);
  return host;
}

// Starts the app and keeps an eye on its process tree for the final check.
export async function startApp(options) {
  const app = await launchApp(options);
  watchedProcesses.add(app.child.pid);
  return app;
}

// Adds the app's present process tree (web engine processes, cores) to what must be gone at the end.
export function watchProcessTree(app) {
  for (const pid of descendantsOf(app.child.pid)) watchedProcesses.add(pid);
}

// The processes whose command line, executable or working folder names `folder`.
export function processesMentioning(folder) {
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      const cmdline = readFileSync(`/proc/${entry}/cmdline`, "utf8").replaceAll("\0", " ");
      const exe = readlinkSync(`/proc/${entry}/exe`);
      const cwd = readlinkSync(`/proc/${entry}/cwd`);
      if ([cmdline, exe, cwd].some((text) => text.includes(folder))) found.push(Number(entry));
    } catch {
      // gone, or not ours to look at
    }
  }
  return found;
}

// The descendants of `pid`, read from /proc.
export function descendantsOf(pid) {
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // gone
    }
  }
  const found = [];
  const visit = (p) => {
    for (const child of children.get(p) ?? []) {
      found.push(child);
      visit(child);
    }
  };
  visit(pid);
  return found;
}

// The processes a core of `home` runs as (v2ray behind the wrapper names the data folder in its arguments).
export const coresOf = (home) => processesMentioning(home.dataDir);

// Fails when anything this run started still runs or any temporary folder it made still exists. Call it after
// the harness's cleanUp and the far end's stop.
export async function assertNothingLeft() {
  const alive = (pid) => existsSync(`/proc/${pid}`) && !readFileSync(`/proc/${pid}/stat`, "utf8").includes(") Z ");
  // A process that was just killed may take a moment to go; anything still there after that is left behind.
  const left = () => {
    const processes = [...watchedProcesses].filter(alive);
    for (const folder of watchedFolders) processes.push(...processesMentioning(folder));
    const folders = [...watchedFolders].filter((folder) => existsSync(folder));
    return { processes, folders };
  };
  try {
    await waitFor("nothing left behind", () => {
      const { processes, folders } = left();
      return processes.length === 0 && folders.length === 0;
    }, waitLimitMs, 100);
  } catch {
    const { processes, folders } = left();
    const described = processes.map((pid) => {
      try {
        return `${pid}: ${readFileSync(`/proc/${pid}/cmdline`, "utf8").replaceAll("\0", " ")}`;
      } catch {
        return `${pid}`;
      }
    });
    throw new Error(`left behind: processes [${described.join("; ")}], folders [${folders.join(", ")}]`);
  }
}

// Fetches `url` through the app's SOCKS5 inbound, the name resolved by the proxy (socks5h): {status, body}.
export function fetchThroughSocks(socksPort, url) {
  const target = new URL(url);
  const port = Number(target.port || 80);
  return new Promise((resolve, reject) => {
    const socket = tcpConnect(socksPort, "127.0.0.1");
    socket.setTimeout(waitLimitMs, () => socket.destroy(new Error("SOCKS fetch timed out")));
    let stage = "greeting";
    let buffered = Buffer.alloc(0);
    socket.on("error", reject);
    socket.on("connect", () => socket.write(Buffer.from([5, 1, 0])));
    socket.on("data", (chunk) => {
      buffered = Buffer.concat([buffered, chunk]);
      if (stage === "greeting" && buffered.length >= 2) {
        if (buffered[0] !== 5 || buffered[1] !== 0) return socket.destroy(new Error("SOCKS greeting refused"));
        buffered = buffered.subarray(2);
        const name = Buffer.from(target.hostname);
        socket.write(Buffer.concat([Buffer.from([5, 1, 0, 3, name.length]), name, Buffer.from([port >> 8, port & 255])]));
        stage = "connect";
      }
      if (stage === "connect" && buffered.length >= 10) {
        if (buffered[1] !== 0) return socket.destroy(new Error(`SOCKS connect refused (${buffered[1]})`));
        buffered = buffered.subarray(10);
        socket.write(`GET ${target.pathname} HTTP/1.1\r\nHost: ${target.host}\r\nConnection: close\r\n\r\n`);
        stage = "response";
      }
    });
    socket.on("end", () => {
      const text = buffered.toString("utf8");
      const status = Number(/^HTTP\/1\.\d (\d+)/.exec(text)?.[1] ?? 0);
      resolve({ status, body: text.slice(text.indexOf("\r\n\r\n") + 4) });
    });
  });
}

// Fetches `url` through the app's HTTP proxy inbound: {status, body}.
export function fetchThroughHttpProxy(httpPort, url) {
  return new Promise((resolve, reject) => {
    const request = httpRequest(
      { host: "127.0.0.1", port: httpPort, path: url, headers: { Host: new URL(url).host }, timeout: waitLimitMs },
      (response) => {
        let body = "";
        response.setEncoding("utf8");
        response.on("data", (chunk) => (body += chunk));
        response.on("end", () => resolve({ status: response.statusCode, body }));
      },
    );
    request.on("timeout", () => request.destroy(new Error("HTTP proxy fetch timed out")));
    request.on("error", reject);
    request.end();
  });
}

// The app's files, parsed (a file that is not JSON fails the test here).
export function readDataFile(home, name) {
  return JSON.parse(readFileSync(join(home.dataDir, "data", name), "utf8"));
}
