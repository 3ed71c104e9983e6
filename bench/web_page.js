// The web page against the native converter on one 4000 x 3000 photo: choose it, "16値化", "TXT", "保存",
// timed in headless Chromium from the choice to the download, with the engine's own share (the operation
// and the export inside the WebAssembly module) beside pixolune-convert --op 16 -f txt on the same file.
//
// Then how long a click may wait on an 8000 x 8000 picture: the longest gap between the page's timer ticks
// while loading it and while "左上" runs on it, the drawing of the result included.
//
// Usage (after scripts/build-web and scripts/build):
//   NODE_PATH=tests/web/node_modules node bench/web_page.js [RUNS]
// Needs ImageMagick's convert for the picture (the same seeded plasma as bench/compare.sh).
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {execFileSync} = require('node:child_process');
const {chromium} = require('playwright-core');

const root = path.resolve(__dirname, '..');
const runs = Number(process.argv[2] || 5);
const converter = process.env.PIXOLUNE_CONVERT || path.join(root, 'build/bin/pixolune-convert');
const best = (xs) => Math.min(...xs);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

(async () => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'pixolune-webbench-'));
  const photo = path.join(work, 'photo.jpg');
  execFileSync('/usr/bin/convert', ['-seed', '7', '-size', '4000x3000', 'plasma:fractal', '-quality', '90', photo]);

  const browser = await chromium.launch({executablePath: process.env.CHROMIUM || '/usr/bin/chromium'});
  const whole = [];
  const engine = [];
  const parts = {load: [], op: [], export: []};
  for (let i = 0; i <= runs; ++i) {  // the first run warms up and is not counted
    const page = await browser.newPage({acceptDownloads: true});
    await page.goto(`file://${path.join(root, 'build-web/site/index.html')}`);
    await page.waitForSelector('body[data-ready=true]');
    const idle = () => page.waitForFunction(() => document.body.dataset.busy === 'false', null, {polling: 5});
    const start = Date.now();
    await page.setInputFiles('#file', photo);
    await page.waitForFunction(() => document.querySelector('#kind').textContent !== '', null, {polling: 5});
    await idle();
    await page.getByRole('button', {name: '16値化', exact: true}).click();
    await idle();
    await page.getByRole('radio', {name: 'TXT', exact: true}).check();
    const [download] = await Promise.all([page.waitForEvent('download'),
      page.getByRole('button', {name: '保存', exact: true}).click()]);
    const elapsed = Date.now() - start;
    await download.path();
    const timings = await page.evaluate(() => window.pixoluneTimings);
    await page.close();
    if (i === 0) continue;
    const of = (type) => timings.filter((t) => t.request === type).reduce((s, t) => s + t.engineMs, 0);
    whole.push(elapsed);
    parts.load.push(of('load'));
    parts.op.push(of('run'));
    parts.export.push(of('export'));
    engine.push(of('run') + of('export'));
  }
  // The longest wait of the page's own thread during a load and a command on a large picture.
  const big = path.join(work, 'big.png');
  execFileSync('/usr/bin/convert', ['-size', '8000x8000', 'gradient:red-blue', big]);
  const waits = {load: [], command: []};
  for (let i = 0; i <= Math.min(runs, 3); ++i) {
    const page = await browser.newPage();
    await page.goto(`file://${path.join(root, 'build-web/site/index.html')}`);
    await page.waitForSelector('body[data-ready=true]');
    const watch = () => page.evaluate(() => {
      window.longestWait = 0;
      let last = performance.now();
      window.ticker = setInterval(() => {
        const now = performance.now();
        window.longestWait = Math.max(window.longestWait, now - last - 5);
        last = now;
      }, 5);
    });
    const longest = () => page.evaluate(() => {
      clearInterval(window.ticker);
      return window.longestWait;
    });
    const done = () => page.waitForFunction(() => document.body.dataset.busy === 'false' &&
                                                  document.querySelector('#kind').textContent !== '', null,
                                            {polling: 50, timeout: 600000});
    await watch();
    await page.setInputFiles('#file', big);
    await done();
    const load = await longest();
    await watch();
    await page.getByRole('button', {name: '左上', exact: true}).click();
    await done();
    const command = await longest();
    await page.close();
    if (i === 0) continue;
    waits.load.push(load);
    waits.command.push(command);
  }
  await browser.close();

  const native = [];
  for (let i = 0; i <= runs; ++i) {
    const out = path.join(work, 'art');
    const start = process.hrtime.bigint();
    execFileSync(converter, ['-q', '--op', '16', '-f', 'txt', '-o', out, photo]);
    const ms = Number(process.hrtime.bigint() - start) / 1e6;
    fs.rmSync(`${out}.txt`);
    if (i > 0) native.push(ms);
  }
  fs.rmSync(work, {recursive: true, force: true});

  const f = (ms) => `${ms.toFixed(0).padStart(6)} ms`;
  console.log(`4000 x 3000 plasma JPEG, best (median) of ${runs} runs, cores: ${os.cpus().length}`);
  console.log(`  page: choice to download          ${f(best(whole))} (${f(median(whole)).trim()})`);
  console.log(`    engine: decoding the JPEG      ${f(best(parts.load))} (${f(median(parts.load)).trim()})`);
  console.log(`    engine: 16値化                   ${f(best(parts.op))} (${f(median(parts.op)).trim()})`);
  console.log(`    engine: TXT export              ${f(best(parts.export))} (${f(median(parts.export)).trim()})`);
  console.log(`    engine: 16値化 + export          ${f(best(engine))} (${f(median(engine)).trim()})`);
  console.log(`  pixolune-convert --op 16 -f txt   ${f(best(native))} (${f(median(native)).trim()})`);
  console.log('8000 x 8000 PNG, the longest wait of a click, worst (median) of the runs');
  const worst = (xs) => Math.max(...xs);
  console.log(`  while loading it                  ${f(worst(waits.load))} (${f(median(waits.load)).trim()})`);
  console.log(`  while 左上 runs and is drawn        ${f(worst(waits.command))} (${f(median(waits.command)).trim()})`);
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
