// The page as a person uses it, in headless Chromium: files picked, verdicts read, the
// image saved and compared. Every case also checks that the page asked for nothing but its
// own files. Run by scripts/test-web.sh, which builds and serves the page.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';
import {fileURLToPath} from 'node:url';

import {mib, openPage, pageUrl, rendererMemory, resetPeak, startBrowser} from './browser.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const examples = path.join(root, 'examples');
const exampleDigest = fs.readFileSync(path.join(examples, 'expected.sha256'), 'utf8').split(/\s+/)[0];
const origin = new URL(pageUrl).origin;

let browser;
let scratch;

before(async () => {
  browser = await startBrowser();
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'vok-web-test-'));
});

after(async () => {
  await browser?.close();
  if (scratch) fs.rmSync(scratch, {recursive: true, force: true});
});

const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

// A folder of its own for one case: the example's disks under names that say nothing of
// their number, and the recipe as `recipeText` (the example's by default), compressed with
// `compress` ('xz', 'zstd', 'gzip') or not.
function caseFolder(name, {compress = null, recipeText = null, disks = null} = {}) {
  const dir = path.join(scratch, name);
  fs.mkdirSync(dir);
  const text = recipeText ?? fs.readFileSync(path.join(examples, 'build.vok'));
  let recipe = path.join(dir, 'game.vok');
  fs.writeFileSync(recipe, text);
  if (compress) {
    const tool = {xz: ['xz', 'xz'], zstd: ['zstd', 'zst'], gzip: ['gzip', 'gz']}[compress];
    execFileSync(tool[0], ['-q', recipe]);
    recipe += '.' + tool[1];
  }
  const order = [5, 2, 8, 1, 7, 3, 6, 4];  // shuffled: the page must tell them apart itself
  const files = [recipe];
  for (const [i, n] of order.entries()) {
    const bytes = disks?.[n] !== undefined ? disks[n] : fs.readFileSync(path.join(examples, `disk${n}.dsk`));
    if (bytes === null) continue;  // a disk left out
    const file = path.join(dir, `part-${String.fromCharCode(97 + i)}.bin`);
    fs.writeFileSync(file, bytes);
    files.push(file);
  }
  // The recipe among the disks, not first.
  files.splice(3, 0, files.shift());
  return {dir, files};
}

async function verdicts(page) {
  return page.$$eval('#disks li', (items) => items.map((li) => li.firstChild.textContent));
}

function assertOwnRequestsOnly(requests) {
  assert.ok(requests.length > 0);
  for (const url of requests) {
    assert.ok(url.startsWith(origin + '/') || url.startsWith('blob:' + origin + '/'),
              `request beyond the page's own files: ${url}`);
  }
}

// Opens the page, gives it `files`, and waits until it has judged them.
async function giveFiles(files) {
  const opened = await openPage(browser);
  await opened.page.setInputFiles('#pick-files', files);
  await opened.page.waitForFunction(() => {
    const recipe = document.getElementById('recipe').textContent;
    const status = document.getElementById('status').textContent;
    const image = document.getElementById('image-verdict').textContent;
    return recipe !== 'No recipe yet.' && !status.startsWith('hashing') &&
           (status.startsWith('ready') || status.startsWith('not rebuilt') || image !== '' ||
            document.getElementById('recipe').classList.contains('bad'));
  });
  return opened;
}

async function rebuildAndWait(page, button) {
  await page.click(button);
  await page.waitForFunction(() => /^image \(|error|cannot|changed/.test(
      document.getElementById('image-verdict').textContent), null, {timeout: 120000});
  return page.textContent('#image-verdict');
}

describe('the example, recipe compressed, disks shuffled and renamed', () => {
  for (const compress of ['xz', 'zstd', 'gzip']) {
    test(`${compress}: every disk found by its digest, the image rebuilt, saved and equal to the example's`, async () => {
      const {dir, files} = caseFolder(`example-${compress}`, {compress});
      const {page, requests} = await giveFiles(files);
      const lines = await verdicts(page);
      assert.equal(lines.length, 8);
      for (const [i, line] of lines.entries()) {
        assert.match(line, new RegExp(`^disk ${i + 1} \\(part-[a-h]\\.bin\\): OK$`));
      }
      // The disk a file holds is the one whose digest it has.
      for (const line of lines) {
        const [, n, name] = /^disk (\d) \((.*)\)/.exec(line);
        assert.equal(sha256(fs.readFileSync(path.join(dir, name))),
                     sha256(fs.readFileSync(path.join(examples, `disk${n}.dsk`))));
      }
      assert.equal(await rebuildAndWait(page, '#rebuild'), 'image (game.rom): OK');
      const download = page.waitForEvent('download');
      await page.click('#save-link');
      const saved = path.join(dir, 'saved.rom');
      await (await download).saveAs(saved);
      assert.equal((await download).suggestedFilename(), 'game.rom');
      assert.equal(sha256(fs.readFileSync(saved)), exampleDigest);
      if (compress === 'xz') {
        // The README's picture of the page, and the page at its narrowest.
        await page.setViewportSize({width: 900, height: 900});
        await page.screenshot({path: path.join(root, 'build-web', 'page.png'), fullPage: true});
        await page.setViewportSize({width: 320, height: 900});
        await page.screenshot({path: path.join(root, 'build-web', 'page-320.png'), fullPage: true});
        assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 320);
      }
      assertOwnRequestsOnly(requests);
      await page.close();
    });
  }
});

// The image by the recipe's records applied in order to a zeroed buffer: an oracle
// independent of the tool, for recipes of COPY, LITERAL and RLE lines in hex.
function referenceImage(recipeText, disks) {
  const records = recipeText.split('\n').filter((l) => /^(COPY|LITERAL|RLE) /.test(l)).map((line) => {
    const fields = Object.fromEntries(line.split(' ').slice(1).map((pair) => pair.split('=')));
    return {kind: line.split(' ')[0], ...fields};
  });
  const number = (text) => Number(text);
  const size = Math.max(...records.map((r) => number(r.rom_off) + (r.kind === 'LITERAL' ? r.data.length / 2 : number(r.len))));
  const image = Buffer.alloc(size);
  for (const r of records) {
    const at = number(r.rom_off);
    if (r.kind === 'COPY') disks[number(r.d)].copy(image, at, number(r.disk_off), number(r.disk_off) + number(r.len));
    if (r.kind === 'RLE') image.fill(number(r.byte), at, at + number(r.len));
    if (r.kind === 'LITERAL') Buffer.from(r.data, 'hex').copy(image, at);
  }
  return image;
}

describe('stretches and digests', () => {
  const example = fs.readFileSync(path.join(examples, 'build.vok'), 'utf8');
  const disks = Object.fromEntries([1, 2, 3, 4, 5, 6, 7, 8].map((n) => [n, fs.readFileSync(path.join(examples, `disk${n}.dsk`))]));

  test('stretches of 100 bytes give the image records applied in order give, overlaps and all', async () => {
    // Records laid over earlier ones, across many stretch boundaries; the last word wins.
    const overlaps = example.replace(/^ROM_SHA256 .*\n/m, '') +
        'COPY rom_off=0x50 d=2 disk_off=0x210 len=0x180\n' +
        'RLE rom_off=0xf0 byte=0x11 len=0x140\n' +
        'LITERAL rom_off=0x1fe data=0102030405\n' +
        'COPY rom_off=0xfd0 d=8 disk_off=0x0 len=0x80\n';
    const expected = referenceImage(overlaps, disks);
    const {dir, files} = caseFolder('small-stretches', {recipeText: overlaps});
    const {page, requests} = await giveFiles(files);
    await page.evaluate(() => { window.vokTest.stretchSize = 100; });
    const digest = sha256(expected);
    assert.equal(await rebuildAndWait(page, '#rebuild'),
                 `image (game.rom): no digest in the recipe to check; sha256 ${digest}`);
    const download = page.waitForEvent('download');
    await page.click('#save-link');
    const saved = path.join(dir, 'saved.rom');
    await (await download).saveAs(saved);
    assert.ok(fs.readFileSync(saved).equals(expected));
    assertOwnRequestsOnly(requests);
    await page.close();
  });

  test('an image that does not match the recipe\'s digest is shown as FAILED and not offered', async () => {
    const wrong = example.replace(/^ROM_SHA256 .*$/m, `ROM_SHA256 ${'0'.repeat(64)}`);
    const {files} = caseFolder('wrong-image', {recipeText: wrong});
    const {page, requests} = await giveFiles(files);
    assert.equal(await rebuildAndWait(page, '#rebuild'),
                 `image (game.rom): FAILED; expected sha256 ${'0'.repeat(64)}, found ${exampleDigest}`);
    assert.equal(await page.isHidden('#save'), true);
    assertOwnRequestsOnly(requests);
    await page.close();
  });
});

describe('what the page refuses, shown as text', () => {
  const example = fs.readFileSync(path.join(examples, 'build.vok'), 'utf8');
  const disk3 = Buffer.from(fs.readFileSync(path.join(examples, 'disk3.dsk')));
  disk3[0x210] ^= 0xff;  // inside the range the recipe copies
  const cases = [
    {
      name: 'a wrong disk: FAILED with both digests, nothing offered',
      options: {disks: {3: disk3}},
      disk: [3, new RegExp(`^disk 3 \\(part-f\\.bin\\): FAILED; expected sha256 d6a8c96d7c3001ee0c81379659ff1f9adf03044b3956be7ad33d988f6fdb96bb, found ${sha256(disk3)}$`)],
      status: /^not rebuilt: disk 3 is missing or wrong$/,
    },
    {
      name: 'a missing disk: its number, digest and least size',
      options: {disks: {5: null}},
      disk: [5, /^disk 5: missing; expected sha256 b76bc9b3ad4774247ee8f213e79b44b916f50ce1bf727ded794a05c086cc3b65, at least 768 bytes$/],
      status: /^not rebuilt: disk 5 is missing or wrong$/,
    },
    {
      name: 'a recipe cut off inside a record: the reader\'s message with its line',
      options: {recipeText: example.slice(0, example.indexOf('len=0x100', example.indexOf('d=4')))},
      recipe: /^game\.vok:\d+: error: COPY: .*'len'/,
    },
    {
      name: 'a compressed recipe cut off: the decompressor\'s complaint, no recipe read',
      options: {compress: 'xz', recipeText: example},
      cut: true,
      recipe: /^cannot read the recipe 'game\.vok\.xz' \(xz\): /,
    },
    {
      name: 'a COPY past its disk\'s end: the record rule\'s message with its line',
      options: {recipeText: example + 'COPY rom_off=0x50 d=2 disk_off=0x210 len=0x300\n'},
      image: /^game\.vok:31: error: COPY: source range runs past the end of disk 2: disk_off 528 \+ len 768 > disk size 944 bytes$/,
    },
    {
      name: 'a line with markup: shown as text, no element made',
      options: {recipeText: example.replace('RLE rom_off=0x12', '<img src=x onerror=alert(1)>\nRLE rom_off=0x12')},
      recipe: /^game\.vok:13: error: Unknown line: <img src=x onerror=alert\(1\)>$/,
    },
  ];
  for (const row of cases) {
    test(row.name, async () => {
      const {files} = caseFolder(`refused-${cases.indexOf(row)}`, row.options);
      if (row.cut) {
        const recipe = files.find((f) => f.endsWith('.xz'));
        const bytes = fs.readFileSync(recipe);
        fs.writeFileSync(recipe, bytes.subarray(0, bytes.length - 20));
      }
      const {page, requests, dialogs} = await giveFiles(files);
      if (row.recipe) assert.match(await page.textContent('#recipe'), row.recipe);
      if (row.disk) {
        const lines = await verdicts(page);
        assert.match(lines.find((l) => l.startsWith(`disk ${row.disk[0]}`)), row.disk[1]);
      }
      if (row.status) assert.match(await page.textContent('#status'), row.status);
      if (row.image) assert.match(await page.textContent('#image-verdict'), row.image);
      assert.equal(await page.isDisabled('#rebuild'), true);
      assert.equal(await page.isHidden('#save'), true);
      assert.equal(await page.$$eval('img, script:not([src])', (nodes) => nodes.length), 0);
      assert.deepEqual(dialogs, []);
      assertOwnRequestsOnly(requests);
      await page.close();
    });
  }
});

describe('a 256 MiB image from eight disks of 32 MiB', () => {
  test('rebuilt stretch by stretch into a file, verified, with time and memory printed', async () => {
    const dir = path.join(scratch, 'large');
    execFileSync('python3', [path.join(root, 'web/tools/make_workload.py'), dir, '256', '32']);
    const expected = fs.readFileSync(path.join(dir, 'game.sha256'), 'utf8').trim();
    const files = [path.join(dir, 'game.vok'), ...[3, 1, 4, 8, 5, 2, 7, 6].map((n) => path.join(dir, `disk${n}.dsk`))];
    const {page, requests} = await giveFiles(files);
    assert.deepEqual(await verdicts(page), [1, 2, 3, 4, 5, 6, 7, 8].map((n) => `disk ${n} (disk${n}.dsk): OK`));
    await page.evaluate(async () => {
      const dir = await navigator.storage.getDirectory();
      window.vokTest.saveHandle = await dir.getFileHandle('game.rom', {create: true});
    });
    const before = rendererMemory(browser);
    resetPeak(browser);
    const began = Date.now();
    assert.equal(await rebuildAndWait(page, '#rebuild-to-file'), 'image (game.rom): OK');
    const wall = (Date.now() - began) / 1000;
    const memory = rendererMemory(browser);
    const run = await page.evaluate(() => window.vokTest.lastRun);
    const written = await page.evaluate(async () => {
      const file = await window.vokTest.saveHandle.getFile();
      const digest = await crypto.subtle.digest('SHA-256', await file.arrayBuffer());
      return {size: file.size, digest: [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('')};
    });
    assert.deepEqual(written, {size: 256 << 20, digest: expected});
    console.log(`web: 256 MiB image rebuilt, hashed and written to a file in ${run.seconds.toFixed(2)} s ` +
                `(${wall.toFixed(2)} s from the click); renderer resident ${mib(before.rss)} MiB before, ` +
                `peak ${mib(memory.peak)} MiB during (${mib(memory.peak - before.rss)} MiB above)`);
    assertOwnRequestsOnly(requests);
    await page.close();
  });
});
