// The comparison for bench/share_link_bench.cpp: Node's built-in WHATWG URL parser on the same 10,000 links, doing
// only what a link parser needs from a URL library: the parse, one pass over the query pairs and the decoding of
// the fragment.
//
// Usage: node bench/share_link_node.mjs <links file> [<orvane_bench executable> [sessions]]
//
// With the executable, the two are measured side by side: each session runs BM_ParseShareLinks10k in a child
// process (which also writes the links file) and then as many repetitions of the Node loop, so that both see the
// same machine conditions; the best and the median of all repetitions are compared and the ratio is printed.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';

const [file, benchProgram, sessionArgument] = process.argv.slice(2);
const sessions = Number(sessionArgument ?? 3);
const repetitions = 5;
if (!file) {
  console.error('usage: node bench/share_link_node.mjs <links file> [<orvane_bench executable> [sessions]]');
  process.exit(2);
}

let sink = 0;
function parseAll(links) {
  for (const link of links) {
    let url;
    try {
      url = new URL(link);
    } catch {
      continue;
    }
    for (const [key, value] of url.searchParams) sink += key.length + value.length;
    if (url.hash.length > 1) {
      try {
        sink += decodeURIComponent(url.hash.slice(1)).length;
      } catch {
        sink += 1;
      }
    }
    sink += url.hostname.length + url.username.length + url.port.length;
  }
}

// Like a Google Benchmark repetition: rounds for at least half a second, their mean time in milliseconds.
function nodeRepetition(links) {
  let rounds = 0;
  const start = process.hrtime.bigint();
  let elapsed = 0;
  do {
    parseAll(links);
    rounds++;
    elapsed = Number(process.hrtime.bigint() - start) / 1e6;
  } while (elapsed < 500);
  return elapsed / rounds;
}

// Wall times in milliseconds of the repetitions of BM_ParseShareLinks10k.
function cppRepetitions() {
  const options = ['--benchmark_filter=^BM_ParseShareLinks10k$', `--benchmark_repetitions=${repetitions}`,
                   '--benchmark_format=json'];
  const output = execFileSync(benchProgram, options,
                              { env: { ...process.env, ORVANE_BENCH_LINKS: file }, maxBuffer: 16 << 20 });
  const report = JSON.parse(output.toString());
  const toMs = { ns: 1e-6, us: 1e-3, ms: 1, s: 1e3 };
  return report.benchmarks.filter((run) => run.run_type === 'iteration')
      .map((run) => run.real_time * toMs[run.time_unit]);
}

const best = (times) => Math.min(...times);
const median = (times) => [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)];
const summary = (times) => `median ${median(times).toFixed(2)} ms, best ${best(times).toFixed(2)} ms`;

// Each figure is the mean time of one repetition (Google Benchmark's own measure); best and median are over the
// repetitions of all sessions.
const cppTimes = [];
const nodeTimes = [];
let links = [];
for (let session = 0; session < (benchProgram ? sessions : 1); session++) {
  if (benchProgram) cppTimes.push(...cppRepetitions());
  if (links.length === 0) {
    links = readFileSync(file, 'utf8').split('\n').filter((line) => line.length > 0);
    for (let i = 0; i < 20; i++) parseAll(links);  // let the JIT settle
  }
  for (let i = 0; i < repetitions; i++) nodeTimes.push(nodeRepetition(links));
}

console.log(`node ${process.version} URL parse + query + fragment of ${links.length} links: ${summary(nodeTimes)} ` +
            `over ${nodeTimes.length} repetitions (${sink % 10})`);
if (benchProgram) {
  console.log(`orvane parse_share_link of the same links into profiles: ${summary(cppTimes)} over ` +
              `${cppTimes.length} repetitions`);
  console.log(`ratio Node / orvane: ${(best(nodeTimes) / best(cppTimes)).toFixed(2)}x by best, ` +
              `${(median(nodeTimes) / median(cppTimes)).toFixed(2)}x by median`);
}
