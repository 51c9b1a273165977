// node web/test/bench.mjs DIR [--sink opfs|none]: the page's figures for the workload in
// DIR (web/tools/make_workload.py): how long the disks take to be hashed and matched, how
// long the image takes to be rebuilt, hashed and written, and the renderer's memory.
// With --sink none the stretches are hashed and dropped, to tell the writing's share.
// The page is expected at VOK_PAGE_URL (scripts/bench-web.sh serves it).
import fs from 'node:fs';
import path from 'node:path';

import {mib, openPage, rendererMemory, resetPeak, startBrowser} from './browser.mjs';

const dir = process.argv[2];
const sink = process.argv.includes('--sink') ? process.argv[process.argv.indexOf('--sink') + 1] : 'opfs';
const expected = fs.readFileSync(path.join(dir, 'game.sha256'), 'utf8').trim();
const files = [path.join(dir, 'game.vok'), ...[1, 2, 3, 4, 5, 6, 7, 8].map((n) => path.join(dir, `disk${n}.dsk`))];
const imageBytes = (await fs.promises.readFile(path.join(dir, 'game.vok'), 'utf8'))
  .split('\n').filter((l) => /^(COPY|RLE|LITERAL)/.test(l)).length;

const browser = await startBrowser();
try {
  const {page} = await openPage(browser);
  const rest = rendererMemory(browser);
  const given = Date.now();
  await page.setInputFiles('#pick-files', files);
  await page.waitForFunction(() => /^(ready|not rebuilt)/.test(document.getElementById('status').textContent));
  const matched = (Date.now() - given) / 1000;
  const diskBytes = files.slice(1).reduce((sum, f) => sum + fs.statSync(f).size, 0);
  await page.evaluate(async (kind) => {
    if (kind === 'none') {
      window.vokTest.saveHandle = {createWritable: async () => ({write: async () => {}, close: async () => {}, abort: async () => {}})};
    } else {
      const root = await navigator.storage.getDirectory();
      window.vokTest.saveHandle = await root.getFileHandle('bench.rom', {create: true});
    }
  }, sink);
  const before = rendererMemory(browser);
  resetPeak(browser);
  await page.click('#rebuild-to-file');
  await page.waitForFunction(() => /^image \(|error|cannot/.test(document.getElementById('image-verdict').textContent), null, {timeout: 300000});
  const memory = rendererMemory(browser);
  const verdict = await page.textContent('#image-verdict');
  const run = await page.evaluate(() => window.vokTest.lastRun);
  if (!run || run.digest !== expected) throw new Error(`unexpected verdict: ${verdict}`);
  const size = run.size;
  console.log(`image: ${mib(size)} MiB from ${files.length - 1} disks of ${mib(diskBytes / 8)} MiB, ${imageBytes} records; sink: ${sink}`);
  console.log(`page: disks hashed and matched in ${matched.toFixed(2)} s (${(diskBytes / 1e6 / matched).toFixed(0)} MB/s over ${await page.evaluate(() => navigator.hardwareConcurrency)} cores)`);
  console.log(`page: image rebuilt, hashed and written in ${run.seconds.toFixed(2)} s (${(size / 1e6 / run.seconds).toFixed(0)} MB/s): ${verdict}`);
  console.log(`page: total ${(matched + run.seconds).toFixed(2)} s`);
  console.log(`page: renderer resident ${mib(rest.rss)} MiB at rest, ${mib(before.rss)} MiB before the rebuild, peak ${mib(memory.peak)} MiB during it (${mib(memory.peak - before.rss)} MiB above)`);
  const perCore = await page.evaluate(async () => {
    const blob = new Blob([new Uint8Array(128 << 20).fill(0x5a)]);
    const worker = new Worker('hash_worker.js');
    let best = 0;
    for (let round = 0; round < 3; ++round) {
      const began = performance.now();
      await new Promise((resolve) => {
        worker.onmessage = (event) => { if (event.data.digest) resolve(); };
        worker.postMessage({id: round, file: blob});
      });
      best = Math.max(best, blob.size / 1e6 / ((performance.now() - began) / 1000));
    }
    worker.terminate();
    return best;
  });
  console.log(`page: SHA-256 in one worker, 128 MiB read from a Blob: ${perCore.toFixed(0)} MB/s`);
  console.log(`page-figures ${JSON.stringify({matched, rebuild: run.seconds, total: matched + run.seconds, peakAbove: memory.peak - before.rss, perCore})}`);
  await page.close();
} finally {
  await browser.close();
}
