// Makes the README's picture of the web page: a picture loaded and reduced to 16 levels, with
// the live art below it. Usage: node tests/web/screenshot.js OUT.png (after scripts/build-web).
'use strict';
const path = require('node:path');
const fs = require('node:fs');
const os = require('node:os');
const {chromium} = require('playwright-core');
const {bmp24} = require('./fixtures');

// A lit ball before a sky that fades into sand, as in the window's screenshots: shapes that character
// art shows well.
function ball(px, py) {
  const dx = (px - 50) / 27;
  const dy = (py - 36) / 27;
  if (dx * dx + dy * dy <= 1) {
    const dz = Math.sqrt(1 - dx * dx - dy * dy);
    const light = Math.max(0, -0.5 * dx - 0.6 * dy + 0.62 * dz);
    return [70 + 185 * light, 30 + 150 * light, 20 + 90 * light].map(Math.trunc);
  }
  const t = py / 74;
  return [60 + 170 * t, 90 + 130 * t, 170 - 10 * t].map(Math.trunc);
}

(async () => {
  const out = path.resolve(process.argv[2] || 'docs/images/web-page.png');
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'pixolune-shot-'));
  const picture = path.join(work, 'ball.bmp');
  fs.writeFileSync(picture, bmp24(100, 75, ball));
  const browser = await chromium.launch({executablePath: process.env.CHROMIUM || '/usr/bin/chromium'});
  const page = await browser.newPage({viewport: {width: 1200, height: 1000}});
  await page.goto(`file://${path.resolve(__dirname, '../../build-web/site/index.html')}`);
  await page.waitForSelector('body[data-ready=true]');
  await page.setInputFiles('#file', picture);
  await page.waitForFunction(() => document.body.dataset.busy === 'false' &&
                                   document.querySelector('#kind').textContent);
  await page.getByRole('button', {name: '16値化', exact: true}).click();
  await page.waitForFunction(() => document.body.dataset.busy === 'false');
  await page.waitForTimeout(500);
  await page.screenshot({path: out, fullPage: false});
  await browser.close();
  fs.rmSync(work, {recursive: true, force: true});
  console.log(out);
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
