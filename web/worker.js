// The page's worker: it holds the engine's session (the working picture, its kind labels, the undo
// picture) and runs every command, so a long one never blocks the page. The page builds the worker from
// this function's text (a page opened from file:// may load no worker script by address).
function pixoluneWorker(createEngine) {
  'use strict';
  let engine = null;
  let session = null;
  const pending = [];

  function writePicture(width, height, rgba) {
    const message = session.beginLoad(width, height);
    if (message) return message;
    engine.HEAPU8.set(rgba, session.loadAddress());
    return '';
  }

  // The engine decodes, with the converter's own decoders: the file's bytes go into its memory and it
  // judges them (the size from the header against the limit before any pixel memory, damaged data, bombs).
  async function decodeInto(blob) {
    const bytes = new Uint8Array(await blob.arrayBuffer());
    const address = session.beginFile(bytes.length);
    if (!address && bytes.length) return engine.tooLargeMessage;
    engine.HEAPU8.set(bytes, address);
    return timed(() => session.decodeFile());
  }

  function progress(fraction) {
    postMessage({type: 'progress', fraction});
  }

  // What the page shows after every command: the picture, the kind, undo, and the live art. The picture
  // comes drawn too, at most request.shownSide pixels on its long side, so the page's own thread never
  // copies or scales a large picture's pixels.
  async function state(request) {
    const width = session.width();
    const height = session.height();
    const pixels = session.pixels().slice();
    const standard = session.preview(1, request.widthR, false);
    const highGrade = session.preview(3, false, request.fine);
    const shape = session.shapePreview(request.columns);
    const fit = Math.min(1, request.shownSide / Math.max(width, height));
    const shownWidth = Math.max(1, Math.round(width * fit));
    const shownHeight = Math.max(1, Math.round(height * fit));
    const data = new ImageData(new Uint8ClampedArray(pixels.buffer), width, height);
    const bitmap = fit === 1 ? await createImageBitmap(data) :
      await createImageBitmap(data, {resizeWidth: shownWidth, resizeHeight: shownHeight, resizeQuality: 'medium'});
    postMessage({
      type: 'state', id: request.id, engineMs, width, height, pixels: pixels.buffer, bitmap,
      nowKind: session.nowKind(), prevKind: session.prevKind(), nowLabel: session.nowLabel(),
      undoEnabled: session.undoEnabled(), standard, highGrade, shape,
    }, [pixels.buffer, bitmap]);
  }

  // How long the engine itself took for the last request, for the page's timings (bench/web_page.js).
  let engineMs = 0;
  function timed(call) {
    const start = performance.now();
    const result = call();
    engineMs = performance.now() - start;
    return result;
  }

  // `reason` 'no-room': the browser could not keep what was made (the page says memory ran short).
  function fail(request, message, reason = '') {
    postMessage({type: 'failed', id: request.id, message, reason});
  }

  async function handle(request) {
    engineMs = 0;
    switch (request.type) {
      case 'load': {
        let message;
        try {
          message = await decodeInto(request.file);
        } catch (e) {
          return fail(request, engine.unreadableMessage);
        }
        if (message) return fail(request, message);
        return state(request);
      }
      case 'restore': {
        const {current, previous} = request;
        writePicture(current.width, current.height, new Uint8Array(current.pixels));
        session.finishLoad();
        session.setKinds(request.nowKind, request.prevKind);
        if (previous) {
          writePicture(previous.width, previous.height, new Uint8Array(previous.pixels));
          session.finishSnapshot();
        }
        return state(request);
      }
      case 'run':
        if (!timed(() => session.run(request.name, request.strength, progress))) return fail(request, '');
        return state(request);
      case 'resize': {
        const message = timed(() => session.resize(request.name, request.width, request.height, progress));
        if (message) return fail(request, message);
        return state(request);
      }
      case 'crop':
        if (!session.crop(request.x, request.y, request.width, request.height)) return fail(request, '');
        return state(request);
      case 'undo':
        if (!session.undo()) return fail(request, '');
        return state(request);
      case 'preview':
        return state(request);
      case 'export': {
        // The file comes in pieces as the engine writes it, each copied into a Blob of its own at once, so
        // neither the engine's memory nor this worker's ever holds the whole of a file of gigabytes; the
        // file is a Blob of those Blobs, which the browser keeps (on disk beyond what it keeps in memory;
        // a private window keeps blobs in memory only, and its own download list says when one was too
        // large), and the page gets it by reference.
        const pieces = [];
        let kept = true;
        const take = (view) => {
          try {
            pieces.push(new Blob([view]));
            return true;
          } catch (e) {
            kept = false;
            return false;
          }
        };
        if (request.drawn) {
          const message = timed(() => session.exportDrawing(request.options, take));
          if (message) return fail(request, message === '-' ? '' : message, kept ? '' : 'no-room');
        } else if (!timed(() => session.exportFile(request.options, progress, take))) {
          return fail(request, '', kept ? '' : 'no-room');
        }
        const file = new Blob(pieces, {type: 'application/octet-stream'});
        postMessage({type: 'file', id: request.id, engineMs, file});
        return undefined;
      }
      case 'copy': {
        const text = session.clipboardText(request.options);
        if (!text) return fail(request, '');
        postMessage({type: 'text', id: request.id, text});
        return undefined;
      }
      default:
        return fail(request, '');
    }
  }

  // One command at a time, in the order they came.
  let running = Promise.resolve();
  self.onmessage = (event) => {
    if (!session) {
      pending.push(event.data);
      return;
    }
    run(event.data);
  };
  function run(request) {
    // An engine that aborted (out of memory) is unusable: the page starts a new worker.
    running = running.then(() => handle(request)).catch(() => postMessage({type: 'crashed', id: request.id}));
  }

  createEngine().then((module) => {
    engine = module;
    session = new engine.Session();
    postMessage({type: 'ready'});
    for (const request of pending.splice(0)) run(request);
  });
}
