// The page: the window's commands as buttons, the save settings, the view with its selection box, and the
// live character art. The engine's session lives in a worker (web/worker.js); the page keeps a copy of
// what it shows, so that a cancelled command can give a new worker the state from before it.
/* global pixoluneEngine, pixoluneWorker */
(async function main() {
  'use strict';
  const $ = (id) => document.getElementById(id);
  const createEngine = pixoluneEngine();
  // The page's own instance answers the tables, the size limit and the save dialog's option logic.
  const engine = await createEngine();
  document.title = engine.mainCaption;
  $('caption').textContent = engine.mainCaption;
  // The save settings and the resize dialog show the window's dialogs' words, from the engine's tables.
  for (const {control, caption, tooltip} of [...engine.saveDialogTexts(), ...engine.resizeDialogTexts()]) {
    for (const element of document.querySelectorAll(`[data-control="${control}"]`)) {
      (element.querySelector('.caption') || element).textContent = caption;
      if (tooltip) element.title = tooltip;
    }
    // A control of the page's own words (a shorter caption) that shows the window's tooltip.
    for (const element of document.querySelectorAll(`[data-tooltip-of="${control}"]`)) element.title = tooltip;
  }

  // The page's own words, where it has more to say than the window.
  const texts = {
    notSaved: 'この設定では保存できませんでした。保存形式を選び直してください。',
    noRoom: 'メモリが足りません。',
    busy: '処理中です。終わってからもう一度どうぞ。',
    dialogOpen: 'ダイアログを閉じてから画像を読み込んでください。',
    notAPicture: '貼り付けられたものは画像ではありません。',
    droppedNoFile: 'ドロップされたものはファイルではありません。',
    onlyFirst: (name, count) => `${name} を読み込みました。ほかの ${count} 個のファイルは読み込んでいません。`,
    working: '処理中…',
    progress: (percent) => `${percent}% 処理しました`,
    loaded: (kind, width, height) => `${kind}、${width} x ${height} を読み込みました。`,
    done: (what, kind, width, height) => `${what}が終わりました。${kind}、${width} x ${height}。`,
    saved: (name) => `${name} を保存しました。`,
    copied: '文字絵をクリップボードに入れました。',
    part: (side) => `左上の ${side} x ${side} ピクセル分を表示しています。保存されるのは画像全体です。`,
    columnsNotWhole: '横の文字数は 1 以上の整数で指定してください。',
    columnsTooFew: (n) => `この形式では１画素が ${n} 文字なので、横の文字数は ${n} 以上にしてください。`,
    columnsDone: (n) => `横の文字数 ${n}`,
    noStandard: 'スタンダードの文字絵は階調画像にだけあります（２値化・４値化・８値化・16値化の後）。',
  };

  const ui = {
    file: $('file'), message: $('message'), view: $('view'), canvas: $('canvas'), box: $('box'),
    size: $('size'), kind: $('kind'), busy: $('busy'), progress: $('progress'), cancel: $('cancel'),
    strength: $('strength'), operations: $('operations'), undo: $('undo'), write: $('write'), copy: $('copy'),
    widthR: $('WidthR'), standard: $('standard'), highGrade: $('high-grade'), status: $('status'),
    shapeColumns: $('Columns'), shape: $('shape'), writePng: $('write-png'),
    columns: $('columns'), applyColumns: $('apply-columns'), standardNote: $('standard-note'), highGradeNote: $('high-grade-note'),
  };

  // What the worker holds, as last reported: the picture shown and the one undo would bring back.
  const shown = {picture: null, nowKind: '', previous: null, prevKind: '', undoEnabled: false, name: ''};
  let busy = false;
  const kShownWidth = 300;  // as wide as the window's view, at least
  const kShownSide = 1600;
  let lastActivatedKind = null;
  let saveMode = 0;  // the save settings' SaveMode, for the copy button

  // --- the worker -----------------------------------------------------------------------------------
  const workerSource = `(${pixoluneWorker.toString()})((${pixoluneEngine.toString()})());`;
  const workerUrl = URL.createObjectURL(new Blob([workerSource], {type: 'text/javascript'}));
  let worker = null;
  let nextId = 1;
  let waiting = null;  // {id, type, resolve}
  // The engine's own time for each request, for measuring (bench/web_page.js reads it).
  const timings = [];
  window.pixoluneTimings = timings;

  function startWorker() {
    worker = new Worker(workerUrl);
    worker.onmessage = (event) => {
      const reply = event.data;
      if (reply.type === 'progress') {
        ui.progress.value = reply.fraction;
        const quarter = Math.floor(reply.fraction * 4) * 25;
        if (!ui.busy.hidden && quarter > announced && quarter < 100) {
          announced = quarter;
          announce(texts.progress(quarter));
        }
        return;
      }
      if (reply.type === 'ready' || !waiting || reply.id !== waiting.id) return;
      if (reply.engineMs !== undefined) timings.push({request: waiting.type, engineMs: reply.engineMs});
      const {resolve} = waiting;
      waiting = null;
      resolve(reply);
    };
  }

  function ask(request, transfer = []) {
    request.id = nextId++;
    request.shownSide = kShownSide;
    return new Promise((resolve) => {
      waiting = {id: request.id, type: request.type, resolve};
      worker.postMessage(request, transfer);
    });
  }

  // A new worker with the state the page last showed; the command that was running is forgotten.
  function restartWorker() {
    worker.terminate();
    if (waiting) {
      waiting.resolve({type: 'cancelled'});
      waiting = null;
    }
    startWorker();
    if (!shown.picture) return Promise.resolve({type: 'cancelled'});
    // Copies go to the worker; the page keeps its own until the worker reports back.
    const copy = (p) => p && {width: p.width, height: p.height, pixels: p.pixels.slice(0)};
    const current = copy(shown.picture);
    const previous = shown.undoEnabled ? copy(shown.previous) : null;
    return ask({
      type: 'restore', current, nowKind: shown.nowKind, previous, prevKind: shown.prevKind, ...artSettings(),
    }, [current.pixels, ...(previous ? [previous.pixels] : [])]);
  }

  // Runs one request with the page locked and the progress bar shown while it takes long.
  // The control that ran it keeps the focus (disabled meanwhile, it would lose it to the page's body), a
  // success clears the last message, and options changed meanwhile redraw the art when it ends.
  async function command(request, transfer) {
    const focused = document.activeElement;
    const messageBefore = messageSerial;
    setBusy(true);
    ui.progress.value = 0;
    announced = 0;
    const showBar = setTimeout(() => {
      ui.busy.hidden = false;
      announce(texts.working);
    }, 150);
    let reply;
    try {
      reply = await ask(request, transfer);
      if (reply.type === 'crashed') {
        // The browser gave the engine less memory than the picture needs.
        reply = {type: 'failed', message: request.type === 'load' ? engine.tooLargeMessage : texts.noRoom};
        showMessage(reply.message);
        const restored = await restartWorker();
        if (restored.type === 'state') showState(restored, shown.previous);
      }
    } finally {
      clearTimeout(showBar);
      ui.busy.hidden = true;
      if (!restoring) setBusy(false);
      if (focused && focused !== document.body && document.activeElement !== focused && !focused.disabled &&
          (document.activeElement === document.body || document.activeElement === null))
        focused.focus({preventScroll: true});
    }
    // A message given while the command ran (a drop refused meanwhile) stays for the user to read.
    if (['state', 'file', 'text'].includes(reply.type) && messageSerial === messageBefore) showMessage('');
    if (reply.type === 'state' && request.type !== 'preview' && artChanged(request)) setTimeout(refreshArt, 0);
    return reply;
  }

  // The live region for screen readers: the kind and size, progress in quarters, and completion.
  let announced = 0;
  function announce(text) {
    ui.status.textContent = text;
  }

  // The page stays locked until the new worker holds the picture again.
  let restoring = false;
  ui.cancel.addEventListener('click', async () => {
    if (!busy || restoring) return;
    restoring = true;
    try {
      const restored = await restartWorker();
      if (restored.type === 'state') showState(restored, shown.previous);
    } finally {
      restoring = false;
      setBusy(false);
    }
  });

  // --- showing the state ----------------------------------------------------------------------------
  function numberText(n) {
    return n < 0 ? String(n) : ` ${n}`;
  }

  function showState(reply, previous) {
    const picture = {width: reply.width, height: reply.height, pixels: reply.pixels};
    shown.previous = previous;
    shown.picture = picture;
    shown.prevKind = reply.prevKind;
    shown.nowKind = reply.nowKind;
    shown.undoEnabled = reply.undoEnabled;
    drawPicture(picture, reply.bitmap);
    ui.view.classList.remove('empty');
    ui.size.textContent = `${numberText(picture.width)}x${numberText(picture.height)}`;
    ui.kind.textContent = reply.nowLabel;
    ui.standard.textContent = reply.standard;
    ui.shape.textContent = reply.shape;
    showHighGrade(reply.highGrade);
    const part = picture.width > engine.previewSide || picture.height > engine.previewSide ?
      texts.part(engine.previewSide) : '';
    ui.standardNote.textContent = reply.standard ? part : texts.noStandard;
    ui.highGradeNote.textContent = part;
    ui.standardNote.hidden = !ui.standardNote.textContent;
    ui.highGradeNote.hidden = !part;
    if (reply.nowKind !== lastActivatedKind) activateSaveOptions(reply.nowKind);
    hideBox();
    setBusy(false);
    showColumns(true);
  }

  // The canvas holds the picture at most kShownSide pixels on its long side, drawn by the worker: a photo
  // of many megapixels drawn whole would make every frame of the page slow, and copying or scaling it here
  // would hold up the page's clicks. A small picture is shown enlarged by a whole factor, so its pixels
  // stay sharp squares.
  function drawPicture(picture, bitmap) {
    const zoom = Math.max(1, Math.min(8, Math.floor(kShownWidth / picture.width)));
    ui.canvas.style.width = `${bitmap.width * zoom}px`;
    ui.canvas.width = bitmap.width;
    ui.canvas.height = bitmap.height;
    ui.canvas.getContext('2d').drawImage(bitmap, 0, 0);
    bitmap.close();
  }

  // The high-grade page goes into its frame as a file of its own: like the saved file it has no doctype, so
  // the browser lays it out in quirks mode as it does the file (a srcdoc frame is always in standards
  // mode, which puts a line's full height between the rows of tiny squares). The frame is sandboxed (no
  // script, an origin of its own), so the browser lays out its tens of thousands of elements in another
  // process and the page's clicks never wait for them. Until the new page is there the old one is dimmed.
  let highGradeHtml = '';
  let highGradeUrl = null;
  function showHighGrade(html) {
    highGradeHtml = html;
    const dark = document.querySelector('input[name="background"]:checked').value === 'dark';
    // After the page's end, so the file's own head and layout mode stay as they are.
    const background = dark ? '<style>body { background: #111; color: #eee; }</style>' : '';
    if (highGradeUrl) URL.revokeObjectURL(highGradeUrl);
    highGradeUrl = URL.createObjectURL(new Blob([html, background], {type: 'text/html'}));
    document.body.dataset.preview = 'loading';
    ui.highGrade.classList.add('stale');
    ui.highGrade.src = highGradeUrl;
  }
  ui.highGrade.addEventListener('load', () => {
    if (ui.highGrade.src !== highGradeUrl) return;
    ui.highGrade.classList.remove('stale');
    document.body.dataset.preview = 'shown';
  });

  // The previews on a light or a dark background (the saved files keep the browser's own).
  function showBackground() {
    const dark = document.querySelector('input[name="background"]:checked').value === 'dark';
    document.getElementById('art').classList.toggle('dark', dark);
    if (shown.picture) showHighGrade(highGradeHtml);
  }
  for (const input of document.querySelectorAll('input[name="background"]'))
    input.addEventListener('change', showBackground);

  let messageSerial = 0;
  function showMessage(text) {
    if (text) messageSerial += 1;
    ui.message.textContent = text;
    ui.message.hidden = !text;
  }

  function setBusy(on) {
    busy = on;
    document.body.dataset.busy = String(on);
    const loaded = shown.picture !== null;
    for (const button of ui.operations.querySelectorAll('button')) button.disabled = on || !loaded;
    ui.undo.disabled = on || !shown.undoEnabled;
    ui.write.disabled = on || !loaded;
    ui.copy.disabled = on || !loaded || !engine.copiesAsText(saveMode);
    ui.writePng.disabled = on || !loaded || !engine.drawsAsPicture(saveMode);
    ui.file.disabled = on;
    ui.columns.disabled = on || !loaded;
    ui.applyColumns.disabled = on || !loaded;
    ui.strength.disabled = on;
  }

  function artSettings() {
    return {widthR: ui.widthR.checked, fine: selected('UseLayer') === 1, columns: Number(ui.shapeColumns.value)};
  }
  // Whether the options now differ from those a request drew its art with.
  function artChanged(request) {
    const now = artSettings();
    return request.widthR !== now.widthR || request.fine !== now.fine || request.columns !== now.columns;
  }

  // --- commands -------------------------------------------------------------------------------------
  for (const [index, entry] of engine.strengths().entries()) ui.strength.add(new Option(entry, String(index)));
  ui.strength.selectedIndex = 1;  // "20%", as the window starts

  for (const op of engine.operations()) {
    if (op.argument === 'region') continue;  // a box dragged over the picture gives it (below)
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = op.caption;
    button.title = op.tooltip;
    button.dataset.operation = op.name;
    button.disabled = true;
    button.addEventListener('click', async () => {
      if (busy) return;
      if (op.argument === 'size') {
        askResize(op.name);
        return;
      }
      const before = shown.picture;
      const reply = await command({type: 'run', name: op.name, strength: ui.strength.selectedIndex,
                                   ...artSettings()});
      if (reply.type === 'state') showState(reply, before);
      if (reply.type === 'state') announceDone(op.caption);
    });
    ui.operations.append(button);
  }

  // The resize dialog, as the window's: the picture's size, the new one (proposed: the whole picture
  // fitted into the window's view), and whether the two sides keep the proportions.
  const resize = {dialog: $('resize-dialog'), size: $('resize-size'), width: $('resize-width'),
                  height: $('resize-height'), keep: $('resize-keep'), message: $('resize-message'),
                  ok: $('resize-ok'), name: '',
                  title: $('resize-title').textContent};
  function askResize(name) {
    const {width, height} = shown.picture;
    const proposal = engine.resizeProposal(width, height);
    resize.name = name;
    resize.size.textContent = engine.resizeSizeText(width, height);
    resize.width.value = proposal.width;
    resize.height.value = proposal.height;
    resize.dialog.returnValue = '';
    resize.message.hidden = true;
    resize.ok.disabled = false;
    resize.dialog.showModal();
    resize.width.select();
  }
  // The size is checked here, before it reaches the engine, as the window's spin boxes hold only sizes
  // they can take: while a side is no whole number of at least 1, or the picture would pass the limit,
  // OK is off (so Enter runs nothing) and the dialog says why.
  function checkResize() {
    const message = engine.resizeSizeMessage(Number(resize.width.value), Number(resize.height.value));
    resize.ok.disabled = message !== '';
    resize.message.textContent = message;
    resize.message.hidden = !message;
    return message;
  }
  // A side follows the other only from a whole number (linkedSide gives 0 for anything else).
  function link(from, to, fromSide, toSide) {
    const side = engine.linkedSide(Number(from.value), fromSide, toSide);
    if (resize.keep.checked && side >= 1) to.value = side;
  }
  resize.width.addEventListener('input', () => {
    link(resize.width, resize.height, shown.picture.width, shown.picture.height);
    checkResize();
  });
  resize.height.addEventListener('input', () => {
    link(resize.height, resize.width, shown.picture.height, shown.picture.width);
    checkResize();
  });
  resize.keep.addEventListener('change', () => {
    if (resize.keep.checked) link(resize.width, resize.height, shown.picture.width, shown.picture.height);
    checkResize();
  });
  resize.dialog.addEventListener('close', async () => {
    if (resize.dialog.returnValue !== 'ok' || busy) return;
    const width = Number(resize.width.value);
    const height = Number(resize.height.value);
    const problem = engine.resizeSizeMessage(width, height);
    if (problem) {
      showMessage(problem);
      return;
    }
    showMessage('');
    const before = shown.picture;
    const reply = await command({type: 'resize', name: resize.name, width, height, ...artSettings()});
    if (reply.type === 'state') showState(reply, before);
    if (reply.type === 'state') announceDone(resize.title);
    else if (reply.type === 'failed') showMessage(reply.message);
  });

  ui.undo.addEventListener('click', async () => {
    if (busy || !shown.undoEnabled) return;
    const before = shown.picture;
    const reply = await command({type: 'undo', ...artSettings()});
    if (reply.type === 'state') showState(reply, before);
    if (reply.type === 'state') announceDone(ui.undo.textContent);
  });

  function announceDone(what) {
    announce(texts.done(what, ui.kind.textContent, shown.picture.width, shown.picture.height));
  }

  // Whether a picture may replace the working one now; if not, the page says why.
  function mayLoad() {
    if (resize.dialog.open) {
      showMessage(texts.dialogOpen);
      resize.message.textContent = texts.dialogOpen;
      resize.message.hidden = false;
      return false;
    }
    if (busy) {
      showMessage(texts.busy);
      return false;
    }
    return true;
  }

  async function loadFile(file) {
    if (!file || !mayLoad()) return false;
    setBusy(true);
    try {
      return await loadChecked(file);
    } finally {
      setBusy(false);
    }
  }

  async function loadChecked(file) {
    showMessage('');
    // A file the browser names as something other than a picture; an unnamed type is tried.
    if (file.type && !file.type.startsWith('image/')) {
      showMessage(engine.unsupportedFileMessage);
      return false;
    }
    // The worker's engine decodes it as the converter does, refusing a picture over the limit from its
    // header before any of its pixel memory is taken.
    const reply = await command({type: 'load', file, ...artSettings()});
    if (reply.type === 'failed') {
      showMessage(reply.message);
      return false;
    }
    if (reply.type !== 'state') return false;
    shown.name = file.name || 'picture';
    lastActivatedKind = null;
    showState(reply, null);
    announce(texts.loaded(reply.nowLabel, reply.width, reply.height));
    return true;
  }

  ui.file.addEventListener('change', () => {
    loadFile(ui.file.files[0]);
    ui.file.value = '';
  });
  document.addEventListener('dragover', (event) => event.preventDefault());
  document.addEventListener('drop', async (event) => {
    event.preventDefault();
    const files = [...event.dataTransfer.files];
    if (files.length === 0) {
      showMessage(texts.droppedNoFile);
      return;
    }
    const file = files.find((f) => f.type.startsWith('image/')) || files[0];
    if (await loadFile(file) && files.length > 1) showMessage(texts.onlyFirst(file.name, files.length - 1));
  });
  document.addEventListener('paste', (event) => {
    // Text pasted into a field of the page is the field's.
    if (event.target.closest && event.target.closest('input, textarea, select')) return;
    event.preventDefault();
    const item = [...event.clipboardData.items].find((i) => i.kind === 'file' && i.type.startsWith('image/'));
    if (!item) {
      showMessage(texts.notAPicture);
      return;
    }
    const file = item.getAsFile();
    loadFile(new File([file], file.name || 'picture.png', {type: file.type}));
  });

  // --- the selection box and the crop ---------------------------------------------------------------
  // As in the window: drag a rectangle over the picture, then press inside it to crop to it.
  const sel = {startX: 0, startY: 0, dragging: false, selected: false, left: 0, top: 0, width: 0, height: 0};

  // The picture's pixel under the pointer.
  function pointerPixel(event) {
    const rect = ui.canvas.getBoundingClientRect();
    const scaleX = shown.picture.width / rect.width;
    const scaleY = shown.picture.height / rect.height;
    return [Math.floor((event.clientX - rect.left) * scaleX), Math.floor((event.clientY - rect.top) * scaleY)];
  }

  function drawBox() {
    const rect = ui.canvas.getBoundingClientRect();
    const viewRect = ui.view.getBoundingClientRect();
    const sx = rect.width / shown.picture.width;
    const sy = rect.height / shown.picture.height;
    Object.assign(ui.box.style, {
      left: `${rect.left - viewRect.left + ui.view.scrollLeft + sel.left * sx}px`,
      top: `${rect.top - viewRect.top + ui.view.scrollTop + sel.top * sy}px`,
      width: `${sel.width * sx}px`, height: `${sel.height * sy}px`,
    });
  }

  function hideBox() {
    sel.dragging = false;
    sel.selected = false;
    ui.box.hidden = true;
  }

  ui.canvas.addEventListener('pointerdown', async (event) => {
    if (busy || !shown.picture) return;
    const [x, y] = pointerPixel(event);
    if (sel.selected && sel.width > 0 && sel.height > 0 && x >= sel.left && x <= sel.left + sel.width &&
        y >= sel.top && y <= sel.top + sel.height) {
      hideBox();
      const reply = await command({type: 'crop', x: sel.left, y: sel.top, width: sel.width, height: sel.height,
                                   ...artSettings()});
      if (reply.type === 'state') showState(reply, null);
      return;
    }
    ui.canvas.setPointerCapture(event.pointerId);
    sel.startX = x;
    sel.startY = y;
    sel.dragging = true;
    event.preventDefault();
  });

  ui.canvas.addEventListener('pointermove', (event) => {
    if (!sel.dragging) return;
    sel.selected = false;
    const [x, y] = pointerPixel(event);
    const span = (pointer, start, limit) => {
      const from = Math.max(0, Math.min(pointer, start));
      return [from, Math.min(Math.max(pointer, start), limit) - from];
    };
    [sel.left, sel.width] = span(x, sel.startX, shown.picture.width);
    [sel.top, sel.height] = span(y, sel.startY, shown.picture.height);
    ui.box.hidden = false;
    drawBox();
  });

  ui.canvas.addEventListener('pointerup', (event) => {
    if (!sel.dragging) return;
    sel.dragging = false;
    const [x, y] = pointerPixel(event);
    if (x === sel.startX && y === sel.startY) {
      hideBox();
    } else if (x !== sel.startX && y !== sel.startY) {
      sel.selected = true;
    }
  });
  window.addEventListener('resize', () => { if (!ui.box.hidden) drawBox(); });

  // --- the save settings ----------------------------------------------------------------------------
  function selected(name) {
    return Number(document.querySelector(`input[name="${name}"]:checked`).value);
  }
  function select(name, value) {
    document.querySelector(`input[name="${name}"][value="${value}"]`).checked = true;
  }
  function enable(name, value, on) {
    document.querySelector(`input[name="${name}"][value="${value}"]`).disabled = !on;
  }

  // The dialog's rules, from the engine: the kind's defaults once for each kind the panel is handed (as
  // when the dialog becomes active), then only what a click changes. The state is kept between calls, as
  // the window's dialog keeps its options, so an option disabled for the kind stays disabled.
  let saveState = engine.initialSaveOptions();
  function showSaveOptions() {
    const o = saveState;
    select('SaveStyle', o.SaveStyle);
    select('StringStyle', o.StringStyle);
    select('UseLayer', o.UseLayer);
    enable('SaveStyle', 1, o.saveStyle1Enabled);
    enable('StringStyle', 0, o.stringStyle0Enabled);
    enable('StringStyle', 1, o.stringStyle1Enabled);
    enable('StringStyle', 2, o.stringStyle2Enabled);
    ui.shapeColumns.disabled = !o.columnsEnabled;
    enable('UseLayer', 0, o.useLayerEnabled);
    enable('UseLayer', 1, o.useLayerEnabled);
    ui.widthR.disabled = !o.widthREnabled;
    saveMode = o.SaveMode;
    ui.copy.disabled = busy || !shown.picture || !engine.copiesAsText(saveMode);
    ui.writePng.disabled = busy || !shown.picture || !engine.drawsAsPicture(saveMode);
    showColumns();
  }
  // What an export reads: the settings with the selections as they stand now.
  function chosenOptions() {
    return {...saveState, WidthR: ui.widthR.checked, UseLayer: selected('UseLayer'),
            Columns: Number(ui.shapeColumns.value)};
  }
  function saveOptionsClicked() {
    saveState = engine.saveOptions(shown.nowKind || engine.loadedKind, false, {
      ...saveState, SaveStyle: selected('SaveStyle'), StringStyle: selected('StringStyle'),
      UseLayer: selected('UseLayer'), WidthR: ui.widthR.checked,
    });
    showSaveOptions();
  }
  function activateSaveOptions(kind) {
    lastActivatedKind = kind;
    saveState = engine.saveOptions(kind, true, {...saveState, WidthR: ui.widthR.checked});
    showSaveOptions();
  }
  for (const input of document.querySelectorAll('#save input[type=radio]'))
    input.addEventListener('change', saveOptionsClicked);

  // "横の文字数": the art's width in characters for the chosen form, and a resize of the picture to a width
  // asked for, as the converter's --columns sizes it (cells twice as tall as wide for the text forms).
  // A width being typed stays until the field is left, or until a command changes the picture.
  function showColumns(always = false) {
    if (!shown.picture || (!always && (busy || document.activeElement === ui.columns))) return;
    const {charsPerPixel} = engine.columnsSize(1, 1, 1, saveState.SaveMode, ui.widthR.checked);
    ui.columns.value = shown.picture.width * charsPerPixel;
  }
  ui.columns.addEventListener('blur', () => showColumns());
  ui.columns.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') ui.applyColumns.click();
  });
  ui.applyColumns.addEventListener('click', async () => {
    if (busy || !shown.picture) return;
    const columns = Number(ui.columns.value);
    if (!Number.isSafeInteger(columns) || columns < 1) {
      showMessage(texts.columnsNotWhole);
      return;
    }
    const {width, height} = shown.picture;
    const size = engine.columnsSize(width, height, columns, saveState.SaveMode, ui.widthR.checked);
    if (size.width < 1) {
      showMessage(texts.columnsTooFew(size.charsPerPixel));
      return;
    }
    const tooLarge = engine.resizeSizeMessage(size.width, size.height);
    if (tooLarge) {
      showMessage(tooLarge);
      return;
    }
    const before = shown.picture;
    const resizeName = engine.operations().find((op) => op.argument === 'size').name;
    const reply = await command({type: 'resize', name: resizeName, width: size.width, height: size.height,
                                 ...artSettings()});
    if (reply.type === 'state') {
      showState(reply, before);
      announceDone(texts.columnsDone(columns));
    } else if (reply.type === 'failed') {
      showMessage(reply.message);
    }
  });

  // Width correction and the square size change the live art.
  async function refreshArt() {
    if (busy || !shown.picture) return;  // the command that runs redraws it when it ends
    const before = shown.previous;
    const reply = await command({type: 'preview', ...artSettings()});
    if (reply.type === 'state') showState(reply, before);
  }
  ui.widthR.addEventListener('change', refreshArt);
  ui.widthR.addEventListener('change', () => showColumns());
  // シェイプ's 横の文字数 takes, as the window's spin box does, the nearest number within its bounds once
  // the field is left, and the shape preview follows it.
  ui.shapeColumns.addEventListener('change', () => {
    saveState = {...saveState, Columns: Number(ui.shapeColumns.value)};
    saveState = engine.saveOptions(shown.nowKind || engine.loadedKind, false, saveState);
    ui.shapeColumns.value = saveState.Columns;
    refreshArt();
  });
  for (const input of document.querySelectorAll('input[name="UseLayer"]')) input.addEventListener('change', refreshArt);

  // 保存 writes the file of the chosen form; 画像で保存 the chosen character art drawn, as a PNG.
  async function download(drawn) {
    if (busy || !shown.picture) return;
    const options = chosenOptions();
    const mode = drawn ? engine.pngMode : options.SaveMode;
    const reply = await command({type: 'export', drawn, options});
    if (reply.type === 'failed') showMessage(reply.message || (reply.reason === 'no-room' ? texts.noRoom : texts.notSaved));
    if (reply.type !== 'file') return;
    // The worker made the file; the page only names it, so a download of gigabytes costs this thread
    // nothing.
    const link = document.createElement('a');
    link.href = URL.createObjectURL(reply.file);
    link.download = engine.exportFileName(mode, shown.name);
    document.body.append(link);
    link.click();
    link.remove();
    announce(texts.saved(link.download));
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }
  ui.write.addEventListener('click', () => download(false));
  ui.writePng.addEventListener('click', () => download(true));

  // The art as text onto the clipboard, as the window's "クリップボードにコピー" (UTF-8, LF).
  ui.copy.addEventListener('click', async () => {
    if (busy || !shown.picture) return;
    const reply = await command({type: 'copy', options: chosenOptions()});
    if (reply.type !== 'text') return;
    try {
      await navigator.clipboard.writeText(reply.text);
      announce(texts.copied);
    } catch (e) {
      showMessage('クリップボードにコピーできませんでした。');
    }
  });

  startWorker();
  activateSaveOptions(engine.loadedKind);
  setBusy(false);
  document.body.dataset.ready = 'true';
})();
