// The page: takes the recipe and the disks the user gives, tells which file is which disk,
// and rebuilds the image with the tool's core (vok_core.wasm: the same reader, record rules,
// assembly and SHA-256 as the programs). Disks are read in slices as the records need them;
// the image is built, hashed and written one stretch at a time, into a file the user picks
// (File System Access) or into a download that is offered only when its digest matches.
// Every text that comes from a file (names, recipe lines) is set as text, never as markup.
'use strict';

const diskCount = 8;
const stretchSize = 4 << 20;
// A stretch whose records read more than this from the disks is built in halves.
const sliceBudget = 96 << 20;
// Concurrent slice reads of one stretch.
const readsAtOnce = 16;

const $ = (id) => document.getElementById(id);
const el = (tag, className, text) => {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
};
const grouped = (n) => n.toLocaleString('en-US');

// For the browser test: a FileSystemFileHandle to write into in place of the save picker,
// and a stretch size in place of the usual one.
window.vokTest = {saveHandle: null, stretchSize: 0, core: null, lastRun: null};
const stretchOf = () => window.vokTest.stretchSize || stretchSize;

const state = {
  files: [],        // every file given, in the order given
  recipe: null,     // {file, name, romName, size, expectedRom, disks: [...]}
  digests: new Map(),  // File -> sha256 hex, once hashed
  assignment: null, // disk number -> {file, verdict}
  blobUrl: null,
  busy: false,
};

const corePromise = createVokCore().then((core) => {
  window.vokTest.core = core;
  return core;
});

// --- Reading the recipe -----------------------------------------------------------------

const magic = {
  xz: [0xfd, 0x37, 0x7a, 0x58, 0x5a, 0x00],
  zstd: [0x28, 0xb5, 0x2f, 0xfd],
  gzip: [0x1f, 0x8b],
};

async function sniff(file) {
  const head = new Uint8Array(await file.slice(0, 8).arrayBuffer());
  for (const [kind, bytes] of Object.entries(magic)) {
    if (bytes.every((b, i) => head[i] === b)) return kind;
  }
  const text = new TextDecoder().decode(head);
  if (text.replace(/^\uFEFF/, '').startsWith('VOKv1')) return 'plain';
  if (/\.vok$/i.test(file.name)) return 'plain';
  return null;
}

function zstdStream() {
  let decoder = null;
  return new TransformStream({
    start(controller) {
      decoder = new fzstd.Decompress((chunk) => controller.enqueue(chunk));
    },
    transform(chunk) { decoder.push(chunk); },
    flush() { decoder.push(new Uint8Array(0), true); },
  });
}

function decompressed(file, kind) {
  switch (kind) {
    case 'gzip': return file.stream().pipeThrough(new DecompressionStream('gzip'));
    case 'xz': return new window['xz-decompress'].XzReadableStream(file.stream());
    case 'zstd': return file.stream().pipeThrough(zstdStream());
    default: return file.stream();
  }
}

async function readAll(stream) {
  const chunks = [];
  let size = 0;
  const reader = stream.getReader();
  for (;;) {
    const {done, value} = await reader.read();
    if (done) break;
    chunks.push(value);
    size += value.length;
  }
  const bytes = new Uint8Array(size);
  let at = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, at);
    at += chunk.length;
  }
  return bytes;
}

// The recipe's name without its compression suffix, and the image's name made from it.
function recipeNames(fileName) {
  const name = fileName.replace(/\.(xz|zst|zstd|gz)$/i, '');
  const stem = name.replace(/\.vok$/i, '');
  return {name, romName: (stem || 'image') + '.rom'};
}

function withString(core, text, use) {
  const size = core.lengthBytesUTF8(text) + 1;
  const at = core._malloc(size);
  core.stringToUTF8(text, at, size);
  try {
    return use(at);
  } finally {
    core._free(at);
  }
}

// Reads the recipe into the core. Returns the recipe, or throws an Error with the
// reader's message.
async function loadRecipe(core, file, kind) {
  let bytes;
  try {
    bytes = await readAll(decompressed(file, kind));
  } catch (error) {
    throw new Error(`cannot read the recipe '${file.name}' (${kind}): ${error.message || error}`);
  }
  const names = recipeNames(file.name);
  const at = core._malloc(Math.max(1, bytes.length));
  core.HEAPU8.set(bytes, at);
  const status = withString(core, names.name, (source) => core._vw_parse(at, bytes.length, source));
  core._free(at);
  if (status !== 0) throw new Error(core.UTF8ToString(core._vw_message()));
  const size = core._vw_image_size();
  if (size < 0) throw new Error(core.UTF8ToString(core._vw_message()));
  const expectedRom = core.UTF8ToString(core._vw_expected_rom());
  const disks = [];
  for (let n = 1; n <= diskCount; ++n) {
    disks.push({
      number: n,
      digest: core.UTF8ToString(core._vw_disk_digest(n)),
      leastSize: core._vw_disk_least_size(n),  // -1: no record reads it
    });
  }
  return {file, name: names.name, romName: names.romName, size, expectedRom, disks,
          records: core._vw_record_count()};
}

// --- Hashing the candidate disks in workers ---------------------------------------------

async function hashFiles(files, onProgress) {
  const todo = files.filter((file) => !state.digests.has(file));
  if (todo.length === 0) return;
  todo.sort((a, b) => b.size - a.size);
  const total = todo.reduce((sum, file) => sum + file.size, 0);
  const doneOf = new Map();
  const workerCount = Math.max(1, Math.min(navigator.hardwareConcurrency || 4, todo.length));
  let next = 0;
  const runWorker = () => new Promise((resolve, reject) => {
    const worker = new Worker('hash_worker.js');
    const take = () => {
      if (next === todo.length) {
        worker.terminate();
        resolve();
        return;
      }
      const id = next++;
      worker.postMessage({id, file: todo[id]});
    };
    worker.onmessage = (event) => {
      const {id, done, digest, error} = event.data;
      if (error) {
        worker.terminate();
        reject(new Error(`cannot read '${todo[id].name}': ${error}`));
        return;
      }
      if (done !== undefined) {
        doneOf.set(id, done);
        onProgress([...doneOf.values()].reduce((a, b) => a + b, 0) / Math.max(1, total));
        return;
      }
      state.digests.set(todo[id], digest);
      take();
    };
    worker.onerror = (event) => {
      worker.terminate();
      reject(new Error(event.message || 'a hashing worker failed'));
    };
    take();
  });
  await Promise.all(Array.from({length: workerCount}, runWorker));
}

// --- Which file is which disk -----------------------------------------------------------

// The disk number a file name suggests ("disk3.dsk", "d3.img"), or 0.
function numberInName(name) {
  const match = /(\d+)\D*$/.exec(name);
  const n = match ? Number(match[1]) : 0;
  return n >= 1 && n <= diskCount ? n : 0;
}

// Gives each disk of the recipe a file: first the file with its listed digest; then, for
// the disks left, a file left whose name carries the disk's number, else the next file
// left, by name, that is large enough. Returns {byDisk, unused}.
function assign(recipe, candidates) {
  const byDisk = new Map();
  const left = new Set(candidates);
  for (const disk of recipe.disks) {
    if (!disk.digest) continue;
    const file = [...left].find((f) => state.digests.get(f) === disk.digest);
    if (file) {
      byDisk.set(disk.number, file);
      left.delete(file);
    }
  }
  const open = recipe.disks.filter((d) => !byDisk.has(d.number) && d.leastSize >= 0);
  const fits = (file, disk) => file.size >= disk.leastSize;
  for (const disk of open) {
    const file = [...left].find((f) => numberInName(f.name) === disk.number && fits(f, disk));
    if (file) {
      byDisk.set(disk.number, file);
      left.delete(file);
    }
  }
  const sorted = [...left].sort((a, b) => a.name.localeCompare(b.name, 'en', {numeric: true}));
  for (const disk of open) {
    if (byDisk.has(disk.number)) continue;
    const file = sorted.find((f) => left.has(f) && fits(f, disk));
    if (file) {
      byDisk.set(disk.number, file);
      left.delete(file);
    }
  }
  return {byDisk, unused: [...left]};
}

function fileLabel(file) {
  return file.webkitRelativePath || file.name;
}

// The verdict of each disk, in the words of `vok apply`.
function diskVerdicts(recipe, byDisk) {
  return recipe.disks.map((disk) => {
    const file = byDisk.get(disk.number);
    const needed = disk.leastSize >= 0;
    if (!file) {
      if (!needed && !disk.digest) return null;
      const known = [];
      if (disk.digest) known.push(`expected sha256 ${disk.digest}`);
      if (needed) known.push(`at least ${grouped(disk.leastSize)} bytes`);
      else known.push('no record reads it');
      return {disk, kind: needed ? 'bad' : 'warn', ok: !needed,
              text: `disk ${disk.number}: missing; ${known.join(', ')}`};
    }
    const found = state.digests.get(file);
    const head = `disk ${disk.number} (${fileLabel(file)}): `;
    if (disk.digest && found && found !== disk.digest) {
      return {disk, file, kind: 'bad', ok: false,
              text: head + `FAILED; expected sha256 ${disk.digest}, found ${found}`};
    }
    if (disk.digest) return {disk, file, kind: 'ok', ok: true, text: head + 'OK'};
    return {disk, file, kind: 'warn', ok: true,
            text: head + 'taken by its name or order; the recipe lists no digest for it',
            detail: found ? `sha256 ${found}` : undefined};
  }).filter(Boolean);
}

// --- Showing ------------------------------------------------------------------------------

function showRecipe(text, kind) {
  const line = $('recipe');
  line.textContent = text;
  line.className = 'line ' + (kind || '');
}

function showDisks(verdicts, unused) {
  const list = $('disks');
  list.replaceChildren();
  for (const verdict of verdicts) {
    const item = el('li', verdict.kind, verdict.text);
    if (verdict.detail) item.append(el('span', 'detail', verdict.detail));
    list.append(item);
  }
  const others = $('others');
  others.replaceChildren();
  for (const file of unused) {
    others.append(el('li', 'warn', `${fileLabel(file)}: not a disk of this recipe (${grouped(file.size)} bytes)`));
  }
}

function showStatus(text) { $('status').textContent = text; }

function showProgress(fraction) {
  const bar = $('progress');
  if (fraction === null) {
    bar.hidden = true;
    return;
  }
  bar.hidden = false;
  bar.value = Math.min(1, Math.max(0, fraction));
}

function showImageVerdict(text, kind) {
  const line = $('image-verdict');
  line.textContent = text;
  line.className = 'line verdict ' + (kind || '');
}

function resetImage() {
  showImageVerdict('', '');
  showStatus('');
  showProgress(null);
  $('save').hidden = true;
  if (state.blobUrl) URL.revokeObjectURL(state.blobUrl);
  state.blobUrl = null;
  $('rebuild').disabled = true;
  $('rebuild-to-file').disabled = true;
}

// --- Taking the files ---------------------------------------------------------------------

async function addFiles(files) {
  const known = new Set(state.files.map((f) => `${fileLabel(f)}\u0000${f.size}\u0000${f.lastModified}`));
  for (const file of files) {
    const key = `${fileLabel(file)}\u0000${file.size}\u0000${file.lastModified}`;
    if (!known.has(key)) {
      known.add(key);
      state.files.push(file);
    }
  }
  await analyse();
}

async function analyse() {
  if (state.busy) return;
  state.busy = true;
  resetImage();
  try {
    const core = await corePromise;
    const kinds = await Promise.all(state.files.map(sniff));
    // The last recipe given counts; the others are not disks either.
    const recipeIndexes = kinds.map((k, i) => (k ? i : -1)).filter((i) => i >= 0);
    if (recipeIndexes.length === 0) {
      showRecipe(state.files.length ? 'No recipe among the files given yet.' : 'No recipe yet.');
      showDisks([], []);
      return;
    }
    const recipeIndex = recipeIndexes[recipeIndexes.length - 1];
    const recipeFile = state.files[recipeIndex];
    let recipe;
    try {
      recipe = await loadRecipe(core, recipeFile, kinds[recipeIndex]);
    } catch (error) {
      state.recipe = null;
      showRecipe(error.message, 'bad');
      showDisks([], []);
      return;
    }
    state.recipe = recipe;
    const describe = [`${recipe.name}: ${grouped(recipe.records)} records, image of ${grouped(recipe.size)} bytes`];
    describe.push(recipe.expectedRom ? `expected sha256 ${recipe.expectedRom}` : 'the recipe gives no image digest');
    showRecipe(describe.join('; '), '');

    const candidates = state.files.filter((f, i) => !recipeIndexes.includes(i));
    const smallest = Math.min(...recipe.disks.filter((d) => d.leastSize >= 0).map((d) => d.leastSize), Infinity);
    const worthHashing = candidates.filter((f) => f.size >= (Number.isFinite(smallest) ? smallest : 0));
    if (recipe.disks.some((d) => d.digest) && worthHashing.length) {
      showStatus('hashing the disks…');
      showProgress(0);
      await hashFiles(worthHashing, (fraction) => showProgress(fraction));
      showProgress(null);
      showStatus('');
    }
    const {byDisk, unused} = assign(recipe, candidates);
    const verdicts = diskVerdicts(recipe, byDisk);
    showDisks(verdicts, unused);
    state.assignment = byDisk;

    if (recipe.size === 0) {
      showImageVerdict('the recipe builds an empty image: nothing to rebuild', 'bad');
      return;
    }
    const blocking = verdicts.filter((v) => !v.ok);
    if (blocking.length) {
      showStatus(`not rebuilt: ${blocking.map((v) => `disk ${v.disk.number}`).join(', ')} ${blocking.length > 1 ? 'are' : 'is'} missing or wrong`);
      return;
    }
    const sizes = new Float64Array(diskCount);
    for (let n = 1; n <= diskCount; ++n) sizes[n - 1] = byDisk.has(n) ? byDisk.get(n).size : 0;
    const at = core._malloc(sizes.byteLength);
    core.HEAPF64.set(sizes, at / 8);
    const status = core._vw_check_records(at);
    core._free(at);
    if (status !== 0) {
      showImageVerdict(core.UTF8ToString(core._vw_message()), 'bad');
      return;
    }
    $('rebuild').disabled = false;
    $('rebuild-to-file').disabled = false;
    showStatus(`ready: ${grouped(recipe.size)} bytes to rebuild into ${recipe.romName}`);
  } catch (error) {
    showStatus(String(error.message || error));
  } finally {
    state.busy = false;
  }
}

// --- Rebuilding -------------------------------------------------------------------------

// Where the stretches go: a file the user picked, written in place as they come (the
// browser keeps the old file until close(), and abort() leaves it untouched), or a
// download made of the stretches once all are there.
// A sink's write() is done with `bytes` once it resolves: the buffer is used again.
function fileSink(writable) {
  return {
    write: (bytes) => writable.write(bytes),
    finish: async (keep) => (keep ? writable.close() : writable.abort()),
  };
}

function downloadSink() {
  let parts = [];
  return {
    write: async (bytes) => { parts.push(bytes.slice()); },
    finish: async (keep) => {
      const blob = keep ? new Blob(parts, {type: 'application/octet-stream'}) : null;
      parts = null;
      return blob;
    },
  };
}

// Reads bytes [start, start + length) of `file` into the core's memory at `address`.
// (A reader that fills one buffer again and again would make no garbage, but Chromium's
// file streams read that way stop now and then, never to go on.)
async function readInto(core, file, start, length, address) {
  const bytes = new Uint8Array(await file.slice(start, start + length).arrayBuffer());
  core.HEAPU8.set(bytes, address);
  return bytes.length;
}

async function readRanges(core, byDisk, count) {
  const at = core._vw_range_table() / 8;
  const table = core.HEAPF64.slice(at, at + 4 * count);
  let next = 0;
  const lane = async () => {
    while (next < count) {
      const i = next++;
      const [disk, start, length, address] = table.subarray(4 * i, 4 * i + 4);
      const file = byDisk.get(disk);
      const got = await readInto(core, file, start, length, address);
      if (got !== length) {
        throw new Error(`disk ${disk} '${fileLabel(file)}' changed while it was being read`);
      }
    }
  };
  await Promise.all(Array.from({length: Math.min(readsAtOnce, count)}, lane));
}

// The image's digest, computed by a worker as the stretches come, so that hashing one
// stretch overlaps the reading and building of the next. The stretches travel in `count`
// buffers that go to the worker and come back, so that no memory is made per stretch.
function imageHasher(count) {
  const worker = new Worker('hash_worker.js');
  const free = Array.from({length: count}, () => new Uint8Array(stretchOf()));
  let waiting = null;
  let failure = null;
  let finished = null;
  worker.onmessage = (event) => {
    const {piece, digest, error} = event.data;
    if (error) failure = new Error(`cannot hash the image: ${error}`);
    if (piece) free.push(new Uint8Array(piece.buffer));
    if (digest !== undefined && finished) finished(digest);
    if (waiting) {
      waiting();
      waiting = null;
    }
  };
  return {
    // A buffer for the next stretch, once one is back.
    async buffer() {
      while (free.length === 0 && !failure) await new Promise((resolve) => { waiting = resolve; });
      if (failure) throw failure;
      return free.pop();
    },
    // Hashes the first `length` bytes of `buffer` next; the buffer goes to the worker.
    update(buffer, length) {
      worker.postMessage({id: 0, piece: buffer.subarray(0, length)}, [buffer.buffer]);
    },
    async finish() {
      const digest = await new Promise((resolve) => {
        finished = resolve;
        worker.postMessage({id: 0, finish: true});
      });
      worker.terminate();
      if (failure) throw failure;
      return digest;
    },
    stop() { worker.terminate(); },
  };
}

// The length of the stretch from `start`: the usual one, halved while its records would
// read more than sliceBudget from the disks. Leaves the stretch planned in the core.
function planStretch(core, start, size) {
  let length = Math.min(stretchOf(), size - start);
  for (;;) {
    const count = core._vw_plan_stretch(start, length);
    if (count < 0) throw new Error(core.UTF8ToString(core._vw_message()));
    const at = core._vw_range_table() / 8;
    const table = core.HEAPF64.subarray(at, at + 4 * count);
    let needed = 0;
    for (let i = 0; i < count; ++i) needed += table[4 * i + 2];
    if (needed <= sliceBudget || length <= (1 << 20)) return {length, count};
    // Halved stretches fit the buffers made for whole ones.
    length = Math.ceil(length / 2);
  }
}

// Builds the image a stretch at a time and hands each to `sink` and to the hasher, in
// order: a stretch is written, then hashed, while the next one is read and built.
// Returns the image's digest.
async function assemble(core, recipe, byDisk, sink) {
  const hasher = imageHasher(3);
  let pending = Promise.resolve();
  try {
    for (let start = 0; start < recipe.size;) {
      const buffer = await hasher.buffer();
      const {length, count} = planStretch(core, start, recipe.size);
      await readRanges(core, byDisk, count);
      const at = core._vw_assemble_stretch();
      if (at === 0) throw new Error(core.UTF8ToString(core._vw_message()));
      buffer.set(core.HEAPU8.subarray(at, at + length));
      await pending;  // at most one stretch waits to be written
      pending = sink.write(buffer.subarray(0, length)).then(() => hasher.update(buffer, length));
      start += length;
      showProgress(start / recipe.size);
    }
    await pending;
    return await hasher.finish();
  } catch (error) {
    hasher.stop();
    throw error;
  } finally {
    core._vw_release_stretch();
  }
}

async function rebuild(toFile) {
  const recipe = state.recipe;
  if (!recipe || state.busy) return;
  const core = await corePromise;
  let sink;
  if (toFile) {
    let handle = window.vokTest.saveHandle;
    if (!handle) {
      try {
        handle = await window.showSaveFilePicker({suggestedName: recipe.romName});
      } catch (error) {
        if (error.name !== 'AbortError') showStatus(`cannot save: ${error.message}`);
        return;
      }
    }
    sink = fileSink(await handle.createWritable());
  } else {
    sink = downloadSink();
  }
  state.busy = true;
  $('rebuild').disabled = true;
  $('rebuild-to-file').disabled = true;
  $('save').hidden = true;
  showImageVerdict('', '');
  showStatus(`rebuilding ${recipe.romName}…`);
  showProgress(0);
  const began = performance.now();
  let digest;
  try {
    digest = await assemble(core, recipe, state.assignment, sink);
  } catch (error) {
    await sink.finish(false).catch(() => {});
    showImageVerdict(String(error.message || error), 'bad');
    showStatus('');
    state.busy = false;
    $('rebuild').disabled = false;
    $('rebuild-to-file').disabled = false;
    return;
  }
  const seconds = (performance.now() - began) / 1000;
  const matches = !recipe.expectedRom || digest === recipe.expectedRom;
  const result = await sink.finish(matches);
  const head = `image (${recipe.romName}): `;
  if (!recipe.expectedRom) {
    showImageVerdict(head + `no digest in the recipe to check; sha256 ${digest}`, 'warn');
  } else if (matches) {
    showImageVerdict(head + 'OK', 'ok');
  } else {
    showImageVerdict(head + `FAILED; expected sha256 ${recipe.expectedRom}, found ${digest}`, 'bad');
  }
  window.vokTest.lastRun = {seconds, digest, size: recipe.size, toFile};
  showStatus(`${grouped(recipe.size)} bytes in ${seconds.toFixed(2)} s` +
             (toFile && matches ? '; written to the file you chose' : '') +
             (matches ? '' : '; the image is not kept'));
  if (result instanceof Blob) {
    state.blobUrl = URL.createObjectURL(result);
    const link = $('save-link');
    link.href = state.blobUrl;
    link.download = recipe.romName;
    link.textContent = `Save ${recipe.romName}`;
    $('save').hidden = false;
  }
  state.busy = false;
  $('rebuild').disabled = false;
  $('rebuild-to-file').disabled = false;
}

// --- Wiring -----------------------------------------------------------------------------

async function filesOfEntry(entry) {
  if (entry.isFile) return [await new Promise((resolve, reject) => entry.file(resolve, reject))];
  if (!entry.isDirectory) return [];
  const reader = entry.createReader();
  const files = [];
  for (;;) {
    const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
    if (batch.length === 0) break;
    for (const child of batch) files.push(...await filesOfEntry(child));
  }
  return files;
}

function wire() {
  const drop = $('drop');
  drop.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', async (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    const entries = [...event.dataTransfer.items].map((item) => item.webkitGetAsEntry && item.webkitGetAsEntry());
    if (entries.every(Boolean)) {
      const files = (await Promise.all(entries.map(filesOfEntry))).flat();
      await addFiles(files);
    } else {
      await addFiles([...event.dataTransfer.files]);
    }
  });
  drop.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      $('pick-files').click();
    }
  });
  for (const id of ['pick-files', 'pick-folder']) {
    $(id).addEventListener('change', async (event) => {
      await addFiles([...event.target.files]);
      event.target.value = '';
    });
  }
  $('clear').addEventListener('click', () => {
    state.files = [];
    state.recipe = null;
    state.digests.clear();
    resetImage();
    showRecipe('No recipe yet.');
    showDisks([], []);
  });
  $('rebuild').addEventListener('click', () => rebuild(false));
  const picker = $('rebuild-to-file');
  picker.hidden = typeof window.showSaveFilePicker !== 'function';
  picker.addEventListener('click', () => rebuild(true));
}

wire();
