// The web page in Debian's Chromium, driven by Playwright: every command by its button's name, the save
// settings by their captions, and the downloads compared byte for byte with pixolune-convert given the
// same picture and steps. Run by scripts/test-web (which builds nothing: scripts/build-web first).
'use strict';
const {test, before, after} = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const http = require('node:http');
const {execFileSync} = require('node:child_process');
const {chromium} = require('playwright-core');
const {bmp24, bmp32, pngRgba, pngRgb16, pngHuge, overWhite} = require('./fixtures');

const root = path.resolve(__dirname, '../..');
const site = process.env.PIXOLUNE_SITE || path.join(root, 'build-web/site/index.html');
const converter = process.env.PIXOLUNE_CONVERT || path.join(root, 'build/bin/pixolune-convert');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'pixolune-web-'));

let browser;
before(async () => {
  // PIXOLUNE_HEADED=1: a real browser window (under Xvfb in ctest's journey) instead of headless.
  browser = await chromium.launch({executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
                                   headless: process.env.PIXOLUNE_HEADED !== '1'});
});
after(async () => {
  await browser?.close();
  fs.rmSync(work, {recursive: true, force: true});
});

function fixture(name, bytes) {
  const file = path.join(work, name);
  fs.writeFileSync(file, bytes);
  return file;
}

// The converter's output for `input` with the given options.
function convert(input, args) {
  const out = path.join(work, `out-${Math.random().toString(36).slice(2)}`);
  execFileSync(converter, ['-q', ...args, '-o', out, input]);
  const written = fs.readdirSync(work).find((f) => f.startsWith(path.basename(out)));
  return fs.readFileSync(path.join(work, written));
}

async function openPage(address = `file://${site}`) {
  const page = await browser.newPage({acceptDownloads: true});
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(address);
  await page.waitForSelector('body[data-ready=true]');
  page.errors = errors;
  return page;
}

const button = (page, name) => page.getByRole('button', {name, exact: true});
const radio = (page, name) => page.getByRole('radio', {name, exact: true});

// Waits until the page is idle again after a command, its high-grade preview drawn.
async function settled(page) {
  await page.waitForFunction(() => document.body.dataset.busy === 'false' && document.body.dataset.preview !== 'loading');
}
const highGradeFrame = async (page) => (await page.$('#high-grade')).contentFrame();

async function load(page, file) {
  await page.setInputFiles('#file', file);
  await settled(page);
  assert.equal(await page.textContent('#kind'), 'カラー画像');
}

// A page with the picture `bytes`, saved as `name`, loaded.
async function pageWith(name, bytes) {
  const input = fixture(name, bytes);
  const page = await openPage();
  await load(page, input);
  return {page, input};
}

async function press(page, name) {
  await button(page, name).click();
  await settled(page);
}

async function save(page) {
  const [download] = await Promise.all([page.waitForEvent('download'), button(page, '保存').click()]);
  const file = path.join(work, `download-${Math.random().toString(36).slice(2)}`);
  await download.saveAs(file);
  return {name: download.suggestedFilename(), bytes: fs.readFileSync(file)};
}

const gradient = bmp24(40, 30, (x, y) => [(x * 6) & 255, (y * 8) & 255, (x * y * 3) & 255]);

test('a chain of commands saves every form with the converter\'s bytes and names', async () => {
  const {page, input} = await pageWith('chain.bmp', gradient);
  await page.getByLabel('副処理濃度').selectOption('30%');
  for (const name of ['赤', '左上', '右回転', '16値化']) await press(page, name);
  assert.equal(await page.textContent('#kind'), '１６階調画像');
  assert.equal(await page.textContent('#size'), ' 30x 40');

  const chain = ['--op', 'red@30', '--op', 'shade-tl@30', '--op', 'rotate-cw', '--op', '16'];
  // Each row: the format, the text style, the check box, the square size (null: left as it is, disabled).
  const forms = [
    ['HTML', 'スタンダード', false, null, ['-f', 'html'], 'chain.html'],
    ['HTML', 'スタンダード', true, null, ['-f', 'html', '--width-correction'], 'chain.html'],
    ['TXT', null, false, null, ['-f', 'txt'], 'chain.txt'],
    ['TXT', null, true, null, ['-f', 'txt', '--width-correction'], 'chain.txt'],
    ['HTML', 'ハイグレード', null, '標準', ['-f', 'hi-html'], 'chain.html'],
    ['HTML', 'ハイグレード', null, '超緻密', ['-f', 'hi-html', '--fine'], 'chain.html'],
    ['BMP', null, null, null, ['-f', 'bmp'], 'chain.bmp'],
  ];
  for (const [format, style, widthR, layer, args, name] of forms) {
    const what = `${format} ${style} ${widthR} ${layer}`;
    await radio(page, format).check();
    if (style) await radio(page, style).check();
    if (widthR !== null) await page.getByRole('checkbox', {name: '横幅修正'}).setChecked(widthR);
    if (layer) await radio(page, layer).check();
    await settled(page);
    const saved = await save(page);
    assert.equal(saved.name, name, what);
    assert.deepEqual(saved.bytes, convert(input, [...chain, ...args]), what);
  }
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('コピー puts the art on the clipboard as text, as the window does, and only for character art', async () => {
  const {page, input} = await pageWith('copy.bmp', gradient);
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
  assert.equal(await button(page, 'コピー').isDisabled(), true);  // colour: the high-grade page
  await press(page, '16値化');
  await page.getByRole('checkbox', {name: '横幅修正'}).setChecked(true);
  await settled(page);
  const want = convert(input, ['--op', '16', '-f', 'txt', '--width-correction', '--encoding', 'utf-8',
                               '--line-ends', 'lf']).toString('utf8');
  for (const format of ['HTML', 'TXT']) {
    await radio(page, format).check();
    await page.evaluate(() => navigator.clipboard.writeText(''));
    await button(page, 'コピー').click();
    await page.waitForFunction(async () => (await navigator.clipboard.readText()) !== '');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), want, format);
  }
  await radio(page, 'BMP').check();
  assert.equal(await button(page, 'コピー').isDisabled(), true);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('every operation gives the converter\'s colour page, and the live art follows each command', async () => {
  const {page, input} = await pageWith('ops.bmp', gradient);
  const names = {
    GrayScale化: 'gray', ネガ化: 'negative', 緑: 'green', 青: 'blue', シアン: 'cyan', マゼンダ: 'magenta',
    黄: 'yellow', 明るく: 'bright', 暗く: 'dark', 右上: 'shade-tr', 左下: 'shade-bl', 右下: 'shade-br',
    左右反転: 'mirror-h', 上下反転: 'mirror-v', 左回転: 'rotate-ccw',
  };
  const steps = [];
  for (const [caption, op] of Object.entries(names)) {
    await press(page, caption);
    steps.push('--op', op);
  }
  assert.equal(await page.textContent('#kind'), 'カラー画像');
  // A colour picture: only the high-grade page and the bitmap.
  assert.equal(await radio(page, 'TXT').isDisabled(), true);
  assert.equal(await radio(page, 'スタンダード').isDisabled(), true);
  assert.equal(await radio(page, 'ハイグレード').isChecked(), true);
  const saved = await save(page);
  assert.deepEqual(saved.bytes, convert(input, [...steps, '-f', 'hi-html']));

  for (const [caption, levels] of [['２値化', '白黒画像'], ['４値化', '４階調画像'], ['８値化', '８階調画像']]) {
    await press(page, caption);
    assert.equal(await page.textContent('#kind'), levels);
    const art = await page.textContent('#standard');
    assert.equal(art.split('\r\n').filter((l) => l.length > 0).length, 40, caption);
  }
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the save settings and the resize dialog show the window\'s words', async () => {
  const page = await openPage();
  const shown = await page.evaluate(() => Object.fromEntries([...document.querySelectorAll('[data-control]')]
    .map((e) => [e.dataset.control, [e.textContent.trim(), e.title]])));
  assert.deepEqual(shown, {
    'Frame1': ['保存形式', ''],
    'SaveStyle(0)': ['HTML', 'ＨＴＭＬ形式で文字絵を保存します。通常はこちらで。'],
    'SaveStyle(1)': ['TXT', 'テキスト形式で文字絵を保存します。スタンダード保存のみ選べます。'],
    'SaveStyle(2)': ['BMP', '編集した画像をビットマップ形式で保存します。'],
    'Frame2': ['文字絵形式', ''],
    'StringStyle(0)': ['スタンダード', '１バイト文字の組み合わせで文字絵を描きます。モノクロのみ。'],
    'StringStyle(1)': ['ハイグレード', 'スタイルシートによって画像ファイルのような画質を出します。'],
    'StringStyle(2)': ['シェイプ', '絵の形に合う１バイト文字を選んで文字絵を描きます。カラー画像も選べます。'],
    'Label2': ['横の文字数', 'シェイプの文字絵の横幅を文字数で決めます（8〜300）。'],
    'WidthR': ['横幅修正', '各文字の間に半角スペースを入れ、縦長になる事を抑えます。'],
    'UseLayer(0)': ['標準', '■を用いて文字絵を描きます。全体像が大きくなります。'],
    'UseLayer(1)': ['超緻密', 'ピリオドを用い、レイヤー機能を使って隙間なく敷き詰めます。'],
    'ResizeDialog': ['サイズ変更', ''],
    'WidthLabel': ['横幅', ''],
    'HeightLabel': ['縦', ''],
    'KeepAspect': ['縦横比を保つ', ''],
    'OkButton': ['OK', ''],
    'CancelButton': ['キャンセル', ''],
  });
  // The copy button keeps its short caption and has the window's tooltip.
  assert.equal(await page.getAttribute('#copy', 'title'), '文字絵をテキストとしてクリップボードに入れます。');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the save settings follow the dialog\'s rules', async () => {
  const {page} = await pageWith('rules.bmp', gradient);
  // Which of the options that ever change are enabled.
  const state = async () => {
    const enabled = {};
    for (const name of ['TXT', 'スタンダード', 'ハイグレード', '標準', '超緻密'])
      enabled[name] = await radio(page, name).isEnabled();
    enabled.横幅修正 = await page.getByRole('checkbox', {name: '横幅修正'}).isEnabled();
    return enabled;
  };
  await press(page, '16値化');
  assert.equal(await radio(page, 'HTML').isChecked(), true);
  assert.equal(await radio(page, 'スタンダード').isChecked(), true);
  assert.deepEqual(await state(),
    {TXT: true, スタンダード: true, ハイグレード: true, 標準: false, 超緻密: false, 横幅修正: true});
  await radio(page, 'ハイグレード').check();
  assert.deepEqual(await state(),
    {TXT: true, スタンダード: true, ハイグレード: true, 標準: true, 超緻密: true, 横幅修正: false});
  // Gray kind, high grade then TXT: high grade stays selected but disabled; a text file it is.
  await radio(page, 'TXT').check();
  assert.equal(await radio(page, 'ハイグレード').isChecked(), true);
  assert.deepEqual(await state(),
    {TXT: true, スタンダード: true, ハイグレード: false, 標準: false, 超緻密: false, 横幅修正: true});
  assert.equal((await save(page)).name, 'rules.txt');
  await radio(page, 'BMP').check();
  assert.deepEqual(await state(),
    {TXT: true, スタンダード: false, ハイグレード: false, 標準: false, 超緻密: false, 横幅修正: false});
  await page.close();
});

test('the save settings stay the dialog\'s in every state: a random walk for each kind', async () => {
  const {page} = await pageWith('walk.bmp', gradient);
  // The walk runs inside the page, clicking the panel's controls as a user does (a disabled one does
  // nothing), against a second instance of the engine's option logic whose state the test keeps between
  // clicks, as Form3 keeps its options: activated once for each kind, updated after each option's click.
  await page.evaluate(async () => {
    window.reference = await pixoluneEngine()();
    window.downloads = [];
    HTMLAnchorElement.prototype.click = function recordDownload() { window.downloads.push(this.download); };
  });
  const walk = (kind, seed) => page.evaluate(async ([kind, seed]) => {
    const ref = window.reference;
    // Activation keeps WidthR and the square size from the walk before.
    let state = ref.saveOptions(kind, true, window.walked || ref.initialSaveOptions());
    let random = seed;
    const next = (n) => {
      random = (random * 1103515245 + 12345) % 2147483648;
      return Math.floor((random / 2147483648) * n);
    };
    const idle = () => new Promise((resolve) => {
      const poll = () => (document.body.dataset.busy === 'false' ? resolve() : setTimeout(poll, 5));
      poll();
    });
    const input = (name, value) => document.querySelector(`input[name="${name}"][value="${value}"]`);
    const widthR = document.getElementById('WidthR');
    const shown = () => {
      const checked = (name) => Number(document.querySelector(`input[name="${name}"]:checked`).value);
      return {SaveStyle: checked('SaveStyle'), StringStyle: checked('StringStyle'), UseLayer: checked('UseLayer'),
              WidthR: widthR.checked, saveStyle1Enabled: !input('SaveStyle', 1).disabled,
              stringStyle0Enabled: !input('StringStyle', 0).disabled,
              stringStyle1Enabled: !input('StringStyle', 1).disabled,
              stringStyle2Enabled: !input('StringStyle', 2).disabled,
              columnsEnabled: !document.getElementById('Columns').disabled,
              Columns: Number(document.getElementById('Columns').value),
              useLayerEnabled: !input('UseLayer', 0).disabled && !input('UseLayer', 1).disabled,
              widthREnabled: !widthR.disabled,
              htmlAndBmpEnabled: !input('SaveStyle', 0).disabled && !input('SaveStyle', 2).disabled};
    };
    const wanted = () => {
      const {SaveMode, ...options} = state;
      return {...options, htmlAndBmpEnabled: true};
    };
    const controls = [['SaveStyle', 0], ['SaveStyle', 1], ['SaveStyle', 2], ['StringStyle', 0],
                      ['StringStyle', 1], ['StringStyle', 2], ['UseLayer', 0], ['UseLayer', 1], ['WidthR'],
                      ['保存']];
    const wrong = [];
    const check = (step, what) => {
      const got = JSON.stringify(shown());
      const want = JSON.stringify(wanted());
      if (got !== want) wrong.push(`${kind} step ${step} after ${what}: ${got} instead of ${want}`);
    };
    check(0, 'the kind');
    for (let step = 1; step <= 240; ++step) {
      const [name, value] = controls[next(controls.length)];
      if (name === '保存') {
        const before = window.downloads.length;
        document.getElementById('write').click();
        await idle();
        const name = window.downloads[before];
        const want = ref.exportFileName(state.SaveMode, 'walk.bmp');
        if (name !== want) wrong.push(`${kind} step ${step}: 保存 gave ${name} instead of ${want}`);
      } else if (name === 'WidthR') {
        const enabled = !widthR.disabled;
        widthR.click();
        if (enabled) state = {...state, WidthR: !state.WidthR};
        await idle();
      } else {
        const enabled = !input(name, value).disabled;
        input(name, value).click();
        if (enabled) state = ref.saveOptions(kind, false, {...state, [name]: value});
        await idle();  // a square size redraws the live art
      }
      check(step, value === undefined ? name : `${name}(${value})`);
    }
    window.walked = state;
    return wrong;
  }, [kind, seed]);

  const kinds = [[null, 'colour'], ['２値化', 'two-level'], ['４値化', 'four-level'], ['８値化', 'eight-level'],
                 ['16値化', 'sixteen-level']];
  for (const [index, [command, kind]] of kinds.entries()) {
    if (command) await press(page, command);
    assert.deepEqual((await walk(kind, 7919 * (index + 1))).slice(0, 5), [], kind);
  }
  assert.deepEqual(page.errors, []);
  await page.close();
});

// Where the first ■ of the first three rows of a high-grade page are drawn, and how the page is laid out.
async function squares(frame) {
  return frame.evaluate(() => {
    const range = document.createRange();
    const text = document.body.innerText;
    const rows = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node && rows.length < 3; node = walker.nextNode()) {
      for (let at = node.data.indexOf('■'); at >= 0 && rows.length < 3; at = node.data.indexOf('■', at + 1)) {
        range.setStart(node, at);
        range.setEnd(node, at + 1);
        const y = range.getBoundingClientRect().top;
        if (rows.length === 0 || y > rows[rows.length - 1]) rows.push(y);
      }
    }
    return {mode: document.compatMode, rows, count: (text.match(/■/g) || []).length};
  });
}

test('the high-grade preview is drawn as the saved file is, as soon as the command ends', async () => {
  const {page} = await pageWith('grade.bmp', gradient);
  for (const [command, layer] of [['左上', '標準'], ['右回転', '超緻密'], ['２値化', '標準']]) {
    await press(page, command);
    await radio(page, 'ハイグレード').check();
    await radio(page, layer).check();
    await settled(page);
    const shown = await squares(await highGradeFrame(page));
    const saved = await save(page);
    const file = await browser.newPage();
    await file.goto(`file://${fixture('grade.html', saved.bytes)}`);
    const drawn = await squares(file.mainFrame());
    await file.close();
    assert.deepEqual(shown, drawn, `${command} ${layer}`);
    assert.equal(shown.rows.length, 3, command);
  }
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a PNG with transparency shows over white', async () => {
  // Every alpha from 0 to 255 against several channel values.
  const colour = (x, y) => [(x * 17) & 255, 255 - ((x * 17) & 255), (y * 29) & 255, (y * 16 + x) & 255];
  const {page} = await pageWith('clear.png', pngRgba(16, 16, colour));
  const expected = fixture('clear-expected.bmp', bmp24(16, 16, (x, y) => overWhite(colour(x, y))));
  await radio(page, 'BMP').check();
  const saved = await save(page);
  assert.equal(saved.name, 'clear.bmp');
  assert.deepEqual(saved.bytes, convert(expected, ['-f', 'bmp']));
  await page.close();
});

test('every kind of picture file gives the converter\'s pixels', async () => {
  // Where a browser's own decoder would differ: the low byte of 16 bits, alpha in a 32-bit BMP, a GIF's
  // transparent entry, progressive and CMYK JPEG (ImageMagick makes the JPEGs and the GIF from a BMP).
  const gradientFile = fixture('source.bmp', gradient);
  const magick = (name, ...args) => {
    const out = path.join(work, name);
    execFileSync('convert', [gradientFile, ...args, out]);
    return out;
  };
  const files = [
    fixture('deep.png', pngRgb16(40, 30, (x, y) => [x * 1601 + y * 7, 65535 - y * 2113, (x * y * 397) & 0xffff])),
    fixture('alpha.bmp', bmp32(40, 30, (x, y) => [x * 6, y * 8, 200, (x * 31 + y) & 255])),
    magick('clear.gif', '-transparent', 'rgb(0,0,0)'),
    magick('progressive.jpg', '-interlace', 'JPEG', '-quality', '90'),
    magick('cmyk.jpg', '-colorspace', 'CMYK', '-quality', '90'),
  ];
  const page = await openPage();
  for (const file of files) {
    await load(page, file);
    await radio(page, 'BMP').check();
    const saved = await save(page);
    assert.deepEqual(saved.bytes, convert(file, ['-f', 'bmp']), path.basename(file));
  }
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a box dragged over the picture crops to it when pressed, and undo stays as the window has it', async () => {
  const {page, input} = await pageWith('crop.bmp', gradient);
  assert.equal(await button(page, 'UNDO').isDisabled(), true);
  const canvas = await page.locator('#canvas').boundingBox();
  const at = (x, y) => [canvas.x + ((x + 0.25) * canvas.width) / 40, canvas.y + ((y + 0.25) * canvas.height) / 30];
  await page.mouse.move(...at(5, 4));
  await page.mouse.down();
  await page.mouse.move(...at(15, 10));
  await page.mouse.move(...at(25, 20));
  await page.mouse.up();
  assert.equal(await page.isVisible('#box'), true);
  await page.mouse.move(...at(12, 12));
  await page.mouse.down();
  await page.mouse.up();
  await page.waitForFunction(() => document.querySelector('#size').textContent === ' 20x 16');
  await settled(page);
  assert.equal(await page.isVisible('#box'), false);
  await radio(page, 'BMP').check();
  assert.deepEqual((await save(page)).bytes, convert(input, ['--op', 'crop=5,4,20,16', '-f', 'bmp']));
  // A crop is no operation: undo stays off, and the picture before it is gone.
  assert.equal(await button(page, 'UNDO').isDisabled(), true);
  await page.close();
});

test('サイズ変更 resizes the whole picture as the window\'s dialog does, and undo brings it back', async () => {
  const wide = bmp24(600, 400, (x, y) => [(x * 3) & 255, (y * 5) & 255, (x + y) & 255]);
  const {page, input} = await pageWith('wide.bmp', wide);
  const dialog = page.getByRole('dialog', {name: 'サイズ変更'});
  const width = dialog.getByLabel('横幅');
  const height = dialog.getByLabel('縦', {exact: true});

  // Cancel changes nothing.
  await button(page, 'サイズ変更').click();
  assert.equal(await dialog.getByText('元の大きさ: 600 x 400').isVisible(), true);
  await dialog.getByRole('button', {name: 'キャンセル'}).click();
  assert.equal(await page.textContent('#size'), ' 600x 400');

  // Enter takes the proposal: the whole picture fitted into 300 x 300.
  await button(page, 'サイズ変更').click();
  assert.equal(await width.inputValue(), '300');
  assert.equal(await height.inputValue(), '200');
  await width.press('Enter');
  await page.waitForFunction(() => document.querySelector('#size').textContent === ' 300x 200');
  await settled(page);
  await radio(page, 'BMP').check();
  assert.deepEqual((await save(page)).bytes, convert(input, ['--op', 'resize=300,200', '-f', 'bmp']));

  // With 縦横比を保つ the other side follows; undo brings back the picture and its size.
  await button(page, 'UNDO').click();
  await settled(page);
  assert.equal(await page.textContent('#size'), ' 600x 400');
  await button(page, 'サイズ変更').click();
  await width.fill('150');
  assert.equal(await height.inputValue(), '100');
  await dialog.getByRole('checkbox', {name: '縦横比を保つ'}).uncheck();
  await height.fill('70');
  assert.equal(await width.inputValue(), '150');
  await dialog.getByRole('button', {name: 'OK'}).click();
  await page.waitForFunction(() => document.querySelector('#size').textContent === ' 150x 70');
  await settled(page);
  await press(page, '16値化');
  await radio(page, 'TXT').check();
  assert.deepEqual((await save(page)).bytes, convert(input, ['--op', 'resize=150,70', '--op', '16', '-f', 'txt']));
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('undo exchanges the picture and its kind with the one before the last command', async () => {
  const {page, input} = await pageWith('undo.bmp', gradient);
  await press(page, 'ネガ化');
  await press(page, '２値化');
  await press(page, 'UNDO');
  assert.equal(await page.textContent('#kind'), 'カラー画像');
  await radio(page, 'BMP').check();
  assert.deepEqual((await save(page)).bytes, convert(input, ['--op', 'negative', '-f', 'bmp']));
  await press(page, 'UNDO');
  assert.equal(await page.textContent('#kind'), '白黒画像');
  await radio(page, 'TXT').check();
  assert.deepEqual((await save(page)).bytes, convert(input, ['--op', 'negative', '--op', '2', '-f', 'txt']));
  await page.close();
});

test('a file that is not taken gets the window\'s message and changes nothing', async () => {
  const {page} = await pageWith('small.bmp', gradient);
  const cases = [
    ['huge.png', pngHuge(16385, 16385), '画像が大きすぎます。'],
    ['notes.txt', Buffer.from('not a picture'), 'サポートしてないファイルです。'],
    ['broken.bmp', Buffer.from('BM this is no bitmap'), '画像を読み込めませんでした。'],
  ];
  for (const [name, bytes, message] of cases) {
    await page.setInputFiles('#file', fixture(name, bytes));
    await settled(page);
    assert.equal(await page.textContent('#message'), message, name);
    assert.equal(await page.isVisible('#message'), true, name);
    assert.equal(await page.textContent('#size'), ' 40x 30', name);
    assert.equal(await page.textContent('#kind'), 'カラー画像', name);
  }
  await page.close();
});

test('a picture comes by dropping and by pasting too', async () => {
  const page = await openPage();
  const bytes = [...bmp24(3, 2, () => [10, 20, 30])];
  for (const event of ['drop', 'paste']) {
    await page.evaluate(([kind, data]) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(data)], `${kind}.bmp`, {type: 'image/bmp'}));
      const init = {bubbles: true, cancelable: true};
      document.body.dispatchEvent(kind === 'drop' ? new DragEvent('drop', {...init, dataTransfer: transfer})
                                                  : new ClipboardEvent('paste', {...init, clipboardData: transfer}));
    }, [event, bytes]);
    await page.waitForFunction(() => document.querySelector('#size').textContent === ' 3x 2');
    await settled(page);
    await page.evaluate(() => { document.querySelector('#size').textContent = ''; });
  }
  await page.close();
});

test('the page fits a phone and wide screens: the art scrolls in its own area, every command in reach', async () => {
  const input = fixture('fit.bmp', bmp24(300, 225, (x, y) => [x & 255, y & 255, (x + y) & 255]));
  for (const [width, height] of [[390, 844], [1280, 800], [1600, 1000]]) {
    const page = await browser.newPage({viewport: {width, height}});
    await page.goto(`file://${site}`);
    await page.waitForSelector('body[data-ready=true]');
    await load(page, input);
    await press(page, '16値化');
    await page.getByRole('checkbox', {name: '横幅修正'}).check();
    await settled(page);
    const fit = await page.evaluate(() => {
      const page = document.documentElement;
      const outside = [...document.querySelectorAll('button, input, select, pre, iframe')]
        .filter((e) => e.offsetParent !== null && e.getBoundingClientRect().right > page.clientWidth + 0.5)
        .map((e) => e.textContent || e.id || e.name);
      const art = document.querySelector('#standard');
      return {scrolls: page.scrollWidth > page.clientWidth, outside, artScrolls: art.scrollWidth > art.clientWidth};
    });
    assert.deepEqual(fit, {scrolls: false, outside: [], artScrolls: true}, `${width} x ${height}`);
    await page.close();
  }
});

test('the button that ran a command keeps the focus, so Enter and Space run it again', async () => {
  const {page} = await pageWith('focus.bmp', bmp24(640, 480, (x, y) => [x & 255, y & 255, (x ^ y) & 255]));
  await button(page, 'ネガ化').focus();
  for (const key of ['Enter', 'Space', 'Enter']) {
    await page.keyboard.press(key);
    await settled(page);
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'ネガ化', key);
  }
  // Three negatives: the negative once, undoable.
  assert.equal(await button(page, 'UNDO').isEnabled(), true);
  // Every control shows its focus.
  for (const selector of ['#strength', 'button[data-operation="2"]', 'input[name="SaveStyle"]', '#WidthR', '#standard']) {
    await page.focus(selector);
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Tab');
    const outline = await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
    assert.notEqual(outline, 'none', selector);
  }
  await page.close();
});

// Hands the page a file by dropping (several files at once) or pasting, or text by pasting.
async function hand(page, how, files, text, before = null) {
  await page.evaluate(([how, files, text, before]) => {
    if (before) document.querySelector(before).click();
    const transfer = new DataTransfer();
    for (const [name, data] of files) transfer.items.add(new File([new Uint8Array(data)], name, {type: 'image/bmp'}));
    if (text) transfer.setData('text/plain', text);
    const init = {bubbles: true, cancelable: true};
    document.body.dispatchEvent(how === 'drop' ? new DragEvent('drop', {...init, dataTransfer: transfer})
                                               : new ClipboardEvent('paste', {...init, clipboardData: transfer}));
  }, [how, files, text, before]);
}

test('every input the page does not take gets a message, which the next success clears', async () => {
  const {page} = await pageWith('first.bmp', gradient);
  const other = [...bmp24(3, 2, () => [10, 20, 30])];
  const message = () => page.evaluate(() => {
    const m = document.querySelector('#message');
    return m.hidden ? '' : m.textContent;
  });
  // Pasted text, a drop of no file, a drop while a command runs: nothing changes, and the page says why.
  await hand(page, 'paste', [], 'some words');
  assert.equal(await message(), '貼り付けられたものは画像ではありません。');
  await hand(page, 'drop', [], 'some words');
  assert.equal(await message(), 'ドロップされたものはファイルではありません。');
  await press(page, '16値化');
  assert.equal(await message(), '', 'a success clears the message');
  // A drop while a command runs (in the same turn of the page's events as the click, so surely during it).
  await hand(page, 'drop', [['late.bmp', other]], null, 'button[data-operation="negative"]');
  assert.equal(await message(), '処理中です。終わってからもう一度どうぞ。');
  await settled(page);
  assert.equal(await page.textContent('#size'), ' 40x 30');
  // Two files dropped: the first picture is taken and the page says the other was not.
  await hand(page, 'drop', [['a.bmp', other], ['b.bmp', other]]);
  await page.waitForFunction(() => document.querySelector('#size').textContent === ' 3x 2');
  await settled(page);
  assert.equal(await message(), 'a.bmp を読み込みました。ほかの 1 個のファイルは読み込んでいません。');
  await page.close();
});

test('options changed during a command draw the art when it ends; the previews say what they show', async () => {
  const {page} = await pageWith('big.bmp', bmp24(400, 320, (x, y) => [x & 255, y & 255, (x * y) & 255]));
  const note = (id) => page.evaluate((id) => {
    const n = document.getElementById(id);
    return n.hidden ? '' : n.textContent;
  }, id);
  const part = '左上の 300 x 300 ピクセル分を表示しています。保存されるのは画像全体です。';
  assert.equal(await note('standard-note'), 'スタンダードの文字絵は階調画像にだけあります（２値化・４値化・８値化・16値化の後）。');
  assert.equal(await note('high-grade-note'), part);
  await button(page, '16値化').click();
  await page.getByRole('checkbox', {name: '横幅修正'}).check();  // while the command runs
  await page.waitForFunction(() => document.querySelector('#standard').textContent.startsWith('M '));
  await settled(page);
  const rows = (await page.textContent('#standard')).split('\r\n').filter((l) => l);
  assert.equal(rows.length, 300);
  assert.equal(rows[0].length, 600, 'each character followed by a blank');
  assert.equal(await note('standard-note'), part);
  await page.close();
});

test('while the resize dialog is open no picture replaces the one it is for', async () => {
  const {page, input} = await pageWith('resize.bmp', gradient);
  await button(page, 'サイズ変更').click();
  const dialog = page.getByRole('dialog', {name: 'サイズ変更'});
  await hand(page, 'paste', [['new.bmp', [...bmp24(3, 2, () => [10, 20, 30])]]]);
  await hand(page, 'drop', [['new.bmp', [...bmp24(3, 2, () => [10, 20, 30])]]]);
  assert.equal(await dialog.getByRole('alert').textContent(), 'ダイアログを閉じてから画像を読み込んでください。');
  assert.equal(await page.textContent('#size'), ' 40x 30');
  await dialog.getByLabel('横幅').fill('20');
  await dialog.getByRole('button', {name: 'OK'}).click();
  await page.waitForFunction(() => document.querySelector('#size').textContent === ' 20x 15');
  await settled(page);
  await radio(page, 'BMP').check();
  assert.deepEqual((await save(page)).bytes, convert(input, ['--op', 'resize=20,15', '-f', 'bmp']));
  await page.close();
});

test('a live region tells the kind, the size, progress and completion; buttons name their menus', async () => {
  const {page} = await pageWith('live.bmp', gradient);
  const status = page.getByRole('status');
  assert.equal(await status.textContent(), 'カラー画像、40 x 30 を読み込みました。');
  await press(page, '左上');
  assert.equal(await status.textContent(), '左上が終わりました。カラー画像、40 x 30。');
  const tooltips = await page.$$eval('#operations button', (all) => all.map((b) => b.title));
  for (const tip of ['陰影: 左上', 'フィルター: 赤', '主処理: 16値化', '副処理: サイズ変更', '回転: 右回転'])
    assert.ok(tooltips.includes(tip), `${tip} in ${tooltips}`);
  assert.ok(tooltips.every((t) => /^.+: .+$/.test(t)), tooltips.join());
  // A long command says it is working and how far it has come.
  await load(page, fixture('long.png', pngRgba(3000, 3000, (x, y) => [x & 255, y & 255, 9, 255])));
  const heard = [];
  await page.exposeFunction('heard', (text) => heard.push(text));
  await page.evaluate(() => new MutationObserver(() => window.heard(document.querySelector('#status').textContent))
    .observe(document.querySelector('#status'), {childList: true, characterData: true, subtree: true}));
  await press(page, '右下');
  assert.equal(heard[0], '処理中…', heard.join(' / '));
  assert.equal(heard.at(-1), '右下が終わりました。カラー画像、3000 x 3000。');
  await page.close();
});

test('横の文字数 sizes the art as the converter\'s --columns does, and refuses what it cannot', async () => {
  const {page, input} = await pageWith('columns.bmp', gradient);
  const columns = page.locator('#columns');
  const apply = async (n) => {
    await columns.fill(String(n));
    await columns.press('Enter');
    await settled(page);
  };
  assert.equal(await columns.inputValue(), '40');
  // A colour picture: high-grade squares, then the bitmap; a pixel is a character.
  await apply(25);
  assert.equal(await page.textContent('#size'), ' 25x 19');
  assert.deepEqual((await save(page)).bytes, convert(input, ['--columns', '25', '-f', 'hi-html']));
  await press(page, 'UNDO');
  // Gray text with width correction: each pixel two characters in cells twice as tall as wide.
  await press(page, '16値化');
  await radio(page, 'TXT').check();
  await page.getByRole('checkbox', {name: '横幅修正'}).check();
  await settled(page);
  assert.equal(await columns.inputValue(), '80');
  await apply(40);
  assert.equal(await page.textContent('#size'), ' 20x 15');
  assert.equal(await columns.inputValue(), '40');
  assert.deepEqual((await save(page)).bytes,
                   convert(input, ['--op', '16', '--op', 'resize=20,15', '-f', 'txt',
                                   '--width-correction']));
  for (const [n, message] of [[1, 'この形式では１画素が 2 文字なので、横の文字数は 2 以上にしてください。'],
                              [0, '横の文字数は 1 以上の整数で指定してください。']]) {
    await apply(n);
    assert.equal(await page.textContent('#message'), message, String(n));
    assert.equal(await page.textContent('#size'), ' 20x 15', String(n));
  }
  await page.close();
});

test('the previews show on a light or a dark background', async () => {
  const {page} = await pageWith('dark.bmp', gradient);
  await press(page, '２値化');
  await radio(page, 'ハイグレード').check();
  const colours = async () => {
    await settled(page);
    const standard = await page.evaluate(() => {
      const style = getComputedStyle(document.querySelector('#standard'));
      return [style.backgroundColor, style.color];
    });
    const frame = await (await highGradeFrame(page)).evaluate(() => {
      const style = getComputedStyle(document.body);
      return [style.backgroundColor, style.color];
    });
    return [...standard, ...frame];
  };
  assert.deepEqual(await colours(), ['rgb(255, 255, 255)', 'rgb(27, 27, 27)', 'rgba(0, 0, 0, 0)', 'rgb(0, 0, 0)']);
  await radio(page, '暗い').check();
  const dark = ['rgb(17, 17, 17)', 'rgb(238, 238, 238)', 'rgb(17, 17, 17)', 'rgb(238, 238, 238)'];
  assert.deepEqual(await colours(), dark);
  await press(page, 'ネガ化');  // a new page in the frame keeps the background
  assert.deepEqual(await colours(), dark);
  await page.close();
});

test('the page works the same from a static web server', async () => {
  const types = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css'};
  const server = http.createServer((request, response) => {
    const file = path.join(path.dirname(site), path.basename(new URL(request.url, 'http://x').pathname));
    if (!fs.existsSync(file)) return response.writeHead(404).end();
    response.writeHead(200, {'Content-Type': types[path.extname(file)] || 'application/octet-stream'});
    return response.end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  try {
    const input = fixture('served.bmp', gradient);
    const page = await openPage(`http://127.0.0.1:${server.address().port}/index.html`);
    await load(page, input);
    await press(page, '８値化');
    await radio(page, 'TXT').check();
    assert.deepEqual((await save(page)).bytes, convert(input, ['--op', '8', '-f', 'txt']));
    assert.deepEqual(page.errors, []);
    await page.close();
  } finally {
    server.close();
  }
});

test('the page stays responsive during a long command, which can be cancelled', async () => {
  const page = await openPage();
  const colour = (x, y) => [x & 255, y & 255, (x ^ y) & 255, 255];
  await load(page, fixture('large.png', pngRgba(5000, 4000, colour)));
  const shown = () => page.evaluate(() => document.querySelector('#canvas').toDataURL());
  const before = await shown();
  await button(page, '左上').click();
  await page.waitForSelector('#busy:not([hidden])');
  // The page answers at once while the worker works.
  const gap = await page.evaluate(() => new Promise((resolve) => {
    const start = performance.now();
    setTimeout(() => resolve(performance.now() - start), 0);
  }));
  assert.ok(gap < 100, `the page waited ${gap} ms`);
  assert.equal(await page.isDisabled('#write'), true);
  await page.locator('#cancel').click({timeout: 5000});
  await settled(page);
  assert.equal(await page.textContent('#kind'), 'カラー画像');
  assert.equal(await button(page, 'UNDO').isDisabled(), true);
  assert.equal(await shown(), before);
  // The new worker goes on with the same picture.
  await press(page, '上下反転');
  assert.equal(await button(page, 'UNDO').isEnabled(), true);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the resize dialog takes only sizes the engine can make, and says why in the window\'s words', async () => {
  const {page, input} = await pageWith('sizes.bmp', gradient);
  const dialog = page.getByRole('dialog', {name: 'サイズ変更'});
  const width = dialog.getByLabel('横幅');
  const height = dialog.getByLabel('縦', {exact: true});
  const ok = dialog.getByRole('button', {name: 'OK'});
  const tooLarge = '画像が大きすぎます。';
  const notWhole = '横幅と縦は 1 以上の整数で指定してください。';
  await button(page, 'サイズ変更').click();
  await dialog.getByRole('checkbox', {name: '縦横比を保つ'}).uncheck();
  // 2^32 + 1 once became 1 pixel; 1e300 and 2^53 once reached the engine as other numbers.
  const cases = [['4294967297', '1', tooLarge], ['1e300', '1', tooLarge], ['9007199254740993', '2', tooLarge],
                 ['16385', '16384', tooLarge], ['0', '5', notWhole], ['2.5', '5', notWhole], ['', '5', notWhole]];
  for (const [w, h, message] of cases) {
    await height.fill(h);
    await width.fill(w);
    assert.equal(await dialog.getByRole('alert').textContent(), message, `${w} x ${h}`);
    assert.equal(await ok.isDisabled(), true, `${w} x ${h}`);
    await width.press('Enter');  // runs nothing, as the window's Enter with OK off
    assert.equal(await dialog.isVisible(), true, `${w} x ${h}`);
  }
  // The largest picture there may be is taken; the proportions follow only from a whole number.
  await width.fill('16384');
  await height.fill('16384');
  assert.equal(await dialog.getByRole('alert').isVisible(), false);
  assert.equal(await ok.isEnabled(), true);
  await dialog.getByRole('checkbox', {name: '縦横比を保つ'}).check();
  await width.fill('1e300');
  assert.equal(await height.inputValue(), '12288');
  await width.fill('8');
  assert.equal(await height.inputValue(), '6');
  await ok.click();
  await page.waitForFunction(() => document.querySelector('#size').textContent === ' 8x 6');
  await settled(page);
  await radio(page, 'BMP').check();
  assert.deepEqual((await save(page)).bytes, convert(input, ['--op', 'resize=8,6', '-f', 'bmp']));
  // 横の文字数 makes a size too: one beyond the limit is refused before the engine sees it.
  await page.locator('#columns').fill('8589934594');
  await page.locator('#columns').press('Enter');
  assert.equal(await page.textContent('#message'), tooLarge);
  assert.equal(await page.textContent('#size'), ' 8x 6');
  assert.deepEqual(page.errors, []);
  await page.close();
});

// The SHA-256 of a file, read in pieces (the files here are gigabytes).
async function fileHash(file) {
  const hash = require('node:crypto').createHash('sha256');
  for await (const piece of fs.createReadStream(file)) hash.update(piece);
  return hash.digest('hex');
}

// A high-grade download of many of the engine's 8 MiB pieces always; one of gigabytes, more than the
// engine's memory can hold at once, in the long runs (PIXOLUNE_LONG=1): the converter's file, the
// download and the browser's blob store then hold 2.5 GB each at the worst moment.
const freeBytes = (() => {
  const s = fs.statfsSync(work);
  return s.bavail * s.bsize;
})();
const hugePageSkip = !process.env.PIXOLUNE_LONG ? 'a long run: PIXOLUNE_LONG=1 runs it' :
  freeBytes < 10 * 2 ** 30 ? `needs 10 GiB free in ${os.tmpdir()}, has ${(freeBytes / 2 ** 30).toFixed(1)} GiB` :
  false;

for (const [side, what, skip] of [[1200, 'of many pieces', false], [8192, 'of gigabytes', hugePageSkip]]) {
  test(`a high-grade page ${what} is saved with the converter's bytes, the page answering meanwhile`,
       {skip}, async () => {
    // A browser with a profile (as people have one) keeps blobs that large on disk; a private context
    // keeps them in memory only and refuses them.
    const colour = (x, y) => [(x * 7) & 255, (y * 13) & 255, (x + y) & 255, 255];
    const input = fixture('huge-page.png', pngRgba(side, side, colour));
    const written = path.join(work, 'huge-page-converted.html');
    execFileSync(converter, ['-q', '-f', 'hi-html', '-o', written, input]);
    const profile = fs.mkdtempSync(path.join(work, 'profile-'));
    const context = await chromium.launchPersistentContext(profile, {
      executablePath: process.env.CHROMIUM || '/usr/bin/chromium', acceptDownloads: true,
      headless: process.env.PIXOLUNE_HEADED !== '1'});
    try {
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', (e) => errors.push(e.message));
      await page.goto(`file://${site}`);
      await page.waitForSelector('body[data-ready=true]');
      await load(page, input);
      assert.equal(await radio(page, 'ハイグレード').isChecked(), true);
      // The longest wait of the page's own thread while the file is made and handed over.
      await page.evaluate(() => {
        window.longestWait = 0;
        let last = performance.now();
        window.ticker = setInterval(() => {
          const now = performance.now();
          window.longestWait = Math.max(window.longestWait, now - last);
          last = now;
        }, 10);
      });
      const [download] = await Promise.all([page.waitForEvent('download', {timeout: 300000}),
                                            button(page, '保存').click()]);
      const longestWait = await page.evaluate(() => {
        clearInterval(window.ticker);
        return window.longestWait;
      });
      assert.ok(longestWait < 250, `the page waited ${longestWait} ms`);
      assert.equal(download.suggestedFilename(), 'huge-page.html');
      const saved = path.join(work, 'huge-page-saved.html');
      await download.saveAs(saved);
      assert.equal(fs.statSync(saved).size, fs.statSync(written).size);
      assert.equal(await fileHash(saved), await fileHash(written));
      fs.rmSync(saved);
      assert.equal(await page.textContent('#message'), '');
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
      fs.rmSync(written, {force: true});
      fs.rmSync(profile, {recursive: true, force: true});
    }
  });
}

test('シェイプ saves the converter\'s shape ASCII, its preview shows it, and 画像で保存 draws it', async () => {
  const {page, input} = await pageWith('shape.bmp', gradient);
  const shapeColumns = page.getByRole('group', {name: '文字絵形式'}).getByLabel('横の文字数');
  assert.equal(await shapeColumns.inputValue(), '80');
  assert.equal(await shapeColumns.isDisabled(), true);
  // A colour picture has シェイプ (and with it TXT); 横の文字数 is its own and kept within 8 to 300.
  await radio(page, 'シェイプ').check();
  assert.equal(await shapeColumns.isEnabled(), true);
  assert.equal(await page.getByRole('checkbox', {name: '横幅修正'}).isDisabled(), true);
  assert.equal(await radio(page, 'TXT').isEnabled(), true);
  for (const [typed, kept] of [['5', '8'], ['301', '300'], ['12', '12']]) {
    await shapeColumns.fill(typed);
    await shapeColumns.press('Tab');
    await settled(page);
    assert.equal(await shapeColumns.inputValue(), kept, typed);
  }
  // Right after the load: the converter's shape art of the file itself.
  const shape = (file, format, columns) => convert(file, ['-f', format, '--symbols', 'ascii', '--columns', String(columns)]);
  await radio(page, 'HTML').check();
  assert.deepEqual((await save(page)).bytes, shape(input, 'html', 12));
  const preview = (await page.textContent('#shape')).split(/\r?\n/).filter((l) => l);
  assert.equal(preview[0].length, 12);
  assert.deepEqual(preview, shape(input, 'txt', 12).toString('latin1').split('\r\n').filter((l) => l));
  // After steps: the converter's shape art of the picture the steps made (the page's bitmap of it).
  for (const name of ['ネガ化', '16値化']) await press(page, name);
  await radio(page, 'BMP').check();
  const stepped = fixture('shape-stepped.bmp', (await save(page)).bytes);
  await radio(page, 'TXT').check();
  await radio(page, 'シェイプ').check();
  await shapeColumns.fill('30');
  await shapeColumns.press('Tab');
  await settled(page);
  assert.deepEqual((await save(page)).bytes, shape(stepped, 'txt', 30));
  await radio(page, 'HTML').check();
  assert.deepEqual((await save(page)).bytes, shape(stepped, 'html', 30));
  // 画像で保存: the PNG decodes to the picture the engine draws (the converter's -f png of the same art).
  const [download] = await Promise.all([page.waitForEvent('download'), button(page, '画像で保存').click()]);
  assert.equal(download.suggestedFilename(), 'shape.png');
  const drawn = path.join(work, 'shape-drawn.png');
  await download.saveAs(drawn);
  const pixels = (file) => convert(file, ['-f', 'bmp']);
  const want = fixture('shape-want.png', convert(stepped, ['-f', 'png', '--art-form', 'txt', '--symbols', 'ascii',
                                                             '--columns', '30']));
  assert.deepEqual(pixels(drawn), pixels(want));
  // The standard art draws too; the bitmap and the high-grade page have nothing to draw.
  await radio(page, 'スタンダード').check();
  assert.equal(await button(page, '画像で保存').isEnabled(), true);
  await radio(page, 'BMP').check();
  assert.equal(await button(page, '画像で保存').isDisabled(), true);
  assert.deepEqual(page.errors, []);
  await page.close();
});
