// One command's round trip page -> native -> page in the real window: the median of 1,000 get_status calls over
// the page's own channel; then 100 ping_profiles and get_library calls at once, during which get_status keeps
// being sent: it is answered on the GUI thread, so its slowest round trip is the longest stall of that thread.
import { cleanUp, launchApp, makeHome, writeProfiles } from "../tests/window/harness.mjs";

const home = makeHome({ settings: { autoUpdateSubscriptions: false } });
const profiles = [];
for (let i = 0; i < 50; i++) {
  profiles.push({
    id: `00000000-0000-4000-8000-${String(i).padStart(12, "0")}`,
    name: `Сервер ${i}`,
    address: "::ffff:127.0.0.1",
    port: 9,
    protocol: { kind: "trojan", password: "secret" },
    stream: { network: "tcp", security: "tls", alpn: [] },
  });
}
writeProfiles(home, profiles);

const app = await launchApp({ home });
try {
  const { evaluate } = await app.page();
  const result = await evaluate(`new Promise((resolve) => {
    new QWebChannel(qt.webChannelTransport, async (channel) => {
      const bridge = channel.objects.bridge;
      const pending = new Map();
      let next = 1;
      bridge.answered.connect((id, ok, payload) => { const done = pending.get(id); pending.delete(id); done?.(ok); });
      const call = (name, args) => new Promise((done) => { const id = next++; pending.set(id, done); bridge.call(name, JSON.stringify(args), id); });
      const median = (list) => { const sorted = [...list].sort((a, b) => a - b); return sorted[Math.floor(sorted.length / 2)]; };

      for (let i = 0; i < 50; i++) await call("get_status", {});
      const trips = [];
      for (let i = 0; i < 1000; i++) {
        const start = performance.now();
        await call("get_status", {});
        trips.push(performance.now() - start);
      }

      const flood = [];
      for (let i = 0; i < 100; i++) flood.push(call(i % 2 ? "get_library" : "ping_profiles", i % 2 ? {} : { ids: [] }));
      let flooding = true;
      const all = Promise.all(flood).then(() => { flooding = false; });
      const during = [];
      while (flooding) {
        const start = performance.now();
        await call("get_status", {});
        during.push(performance.now() - start);
      }
      await all;
      resolve({ median: median(trips), max: Math.max(...trips), stall: Math.max(...during), probes: during.length });
    });
  })`);
  console.log(`get_status round trip: median ${result.median.toFixed(3)} ms, max ${result.max.toFixed(3)} ms (1000 calls; target median < 2 ms)`);
  console.log(`100 ping_profiles/get_library at once: longest get_status round trip ${result.stall.toFixed(2)} ms over ${result.probes} calls (target < 50 ms)`);
  await app.quit();
} finally {
  await cleanUp();
}
