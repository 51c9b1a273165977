// Hashes for the page with the tool's own SHA-256 (the core in WebAssembly), off the page's
// thread. Two kinds of work:
// - a file, in slices, a slice read ahead while the one before it is hashed.
//   In: {id, file}. Out: {id, done} now and then, then {id, digest} or {id, error}.
// - bytes given in pieces (the image, as it is built): in {id, piece} for each piece, each
//   answered by {id, done, piece} once hashed, the piece's memory handed back for reuse;
//   then {id, finish: true}, answered by {id, digest}.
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

const streams = new Map();

function hashPiece(core, id, piece) {
  if (!streams.has(id)) streams.set(id, {hash: core._vw_sha256_start(), done: 0});
  const stream = streams.get(id);
  for (let at = 0; at < piece.length; at += sliceSize) {
    const part = piece.subarray(at, at + sliceSize);
    if (buffer === 0) buffer = core._malloc(sliceSize);
    core.HEAPU8.set(part, buffer);
    core._vw_sha256_update(stream.hash, buffer, part.length);
  }
  stream.done += piece.length;
  return stream.done;
}

function finishStream(core, id) {
  const stream = streams.get(id) || {hash: core._vw_sha256_start()};
  streams.delete(id);
  return core.UTF8ToString(core._vw_sha256_finish(stream.hash));
}

onmessage = async (event) => {
  const {id, file, piece, finish} = event.data;
  try {
    const core = await corePromise;
    if (piece) {
      postMessage({id, done: hashPiece(core, id, piece), piece}, [piece.buffer]);
    } else if (finish) {
      postMessage({id, digest: finishStream(core, id)});
    } else {
      postMessage({id, digest: await hashFile(core, id, file)});
    }
  } catch (error) {
    postMessage({id, error: String(error && error.message || error)});
  }
};
