// Hashes files for the page, one at a time, in slices: the tool's own SHA-256 (the core in
// WebAssembly), a slice read ahead while the one before it is hashed.
// In: {id, file}. Out: {id, done} now and then, then {id, digest} or {id, error}.
'use strict';
importScripts('vok_core.js');

const sliceSize = 4 << 20;
const corePromise = createVokCore();
let buffer = 0;

async function hashFile(core, id, file) {
  if (buffer === 0) buffer = core._malloc(sliceSize);
  const hash = core._vw_sha256_start();
  let next = file.slice(0, sliceSize).arrayBuffer();
  for (let offset = 0; offset < file.size;) {
    const bytes = new Uint8Array(await next);
    if (bytes.length === 0) throw new Error('the file became shorter while it was read');
    const end = offset + bytes.length;
    if (end < file.size) next = file.slice(end, end + sliceSize).arrayBuffer();
    core.HEAPU8.set(bytes, buffer);
    core._vw_sha256_update(hash, buffer, bytes.length);
    offset = end;
    postMessage({id, done: offset});
  }
  return core.UTF8ToString(core._vw_sha256_finish(hash));
}

onmessage = async (event) => {
  const {id, file} = event.data;
  try {
    const core = await corePromise;
    postMessage({id, digest: await hashFile(core, id, file)});
  } catch (error) {
    postMessage({id, error: String(error && error.message || error)});
  }
};
