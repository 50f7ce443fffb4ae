// The comparison for bench/share_link_bench.cpp: Node's built-in WHATWG URL parser on the same 10,000 links, doing
// only what a link parser needs from a URL library: the parse, one pass over the query pairs and the decoding of
// the fragment. Usage: node bench/share_link_node.mjs <file with one link per line> [rounds]
import { readFileSync } from 'node:fs';

const file = process.argv[2];
const rounds = Number(process.argv[3] ?? 50);
if (!file) {
  console.error('usage: node bench/share_link_node.mjs <links file> [rounds]');
  process.exit(2);
}
const links = readFileSync(file, 'utf8').split('\n').filter((line) => line.length > 0);

let sink = 0;
function parseAll() {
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

for (let i = 0; i < 5; i++) parseAll();  // let the JIT settle
const times = [];
for (let i = 0; i < rounds; i++) {
  const start = process.hrtime.bigint();
  parseAll();
  times.push(Number(process.hrtime.bigint() - start) / 1e6);
}
times.sort((a, b) => a - b);
const median = times[Math.floor(times.length / 2)];
console.log(`node ${process.version} URL parse + query + fragment of ${links.length} links: ` +
            `median ${median.toFixed(2)} ms, best ${times[0].toFixed(2)} ms over ${rounds} rounds (${sink % 10})`);
