// Pictures made in code for the page's tests, so every pixel is known: 24-bit BMP and 8-bit RGBA PNG.
'use strict';
const zlib = require('node:zlib');

// A bottom-up BMP (BITMAPINFOHEADER, BI_RGB) of rows of rowBytes, its 54-byte header written and its
// pixels all zero.
function bmpFile(width, height, bitsPerPixel, rowBytes) {
  const file = Buffer.alloc(54 + rowBytes * height);
  file.write('BM', 0, 'latin1');
  file.writeUInt32LE(file.length, 2);
  file.writeUInt32LE(54, 10);
  file.writeUInt32LE(40, 14);
  file.writeInt32LE(width, 18);
  file.writeInt32LE(height, 22);
  file.writeUInt16LE(1, 26);
  file.writeUInt16LE(bitsPerPixel, 28);
  file.writeUInt32LE(rowBytes * height, 34);
  return file;
}

// A width × height BMP whose pixel (x, y) is colour(x, y) = [red, green, blue].
function bmp24(width, height, colour) {
  const rowBytes = Math.ceil((width * 3) / 4) * 4;
  const file = bmpFile(width, height, 24, rowBytes);
  for (let y = 0; y < height; ++y) {
    const row = 54 + (height - 1 - y) * rowBytes;
    for (let x = 0; x < width; ++x) {
      const [r, g, b] = colour(x, y);
      file[row + x * 3] = b;
      file[row + x * 3 + 1] = g;
      file[row + x * 3 + 2] = r;
    }
  }
  return file;
}

const crcTable = Array.from({length: 256}, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}
function png(width, height, colourType, bitDepth, bytesPerRow, fillRow) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = bitDepth;
  header[9] = colourType;
  const raw = Buffer.alloc((bytesPerRow + 1) * height);  // filter byte 0 (none) before every row
  if (fillRow) {
    for (let y = 0; y < height; ++y) {
      const start = y * (bytesPerRow + 1) + 1;
      fillRow(y, raw.subarray(start, start + bytesPerRow));
    }
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(raw, {level: 9})),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// A width × height RGBA PNG whose pixel (x, y) is colour(x, y) = [red, green, blue, alpha].
function pngRgba(width, height, colour) {
  return png(width, height, 6, 8, width * 4, (y, row) => {
    for (let x = 0; x < width; ++x) row.set(colour(x, y), x * 4);
  });
}

// A width × height 16-bit RGB PNG whose pixel (x, y) is colour(x, y) = [red, green, blue], 0 to 65535: the
// low bytes are where decoders that round differently part.
function pngRgb16(width, height, colour) {
  return png(width, height, 2, 16, width * 6, (y, row) => {
    for (let x = 0; x < width; ++x) colour(x, y).forEach((c, i) => row.writeUInt16BE(c, x * 6 + i * 2));
  });
}

// A 32-bit BMP (BITMAPINFOHEADER, BI_RGB) whose pixel (x, y) is colour(x, y) = [red, green, blue, alpha].
function bmp32(width, height, colour) {
  const file = bmpFile(width, height, 32, width * 4);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const [r, g, b, a] = colour(x, y);
      file.set([b, g, r, a], 54 + ((height - 1 - y) * width + x) * 4);
    }
  }
  return file;
}

// A one-bit grey PNG of the given size, all black: tiny on disk whatever its size.
function pngHuge(width, height) {
  return png(width, height, 0, 1, Math.ceil(width / 8), null);
}

// What a pixel with alpha shows over white, worked out from the rule, not taken from the engine.
function overWhite([r, g, b, a]) {
  return [r, g, b].map((c) => Math.floor((c * a + 255 * (255 - a) + 127) / 255));
}

module.exports = {bmp24, bmp32, pngRgba, pngRgb16, pngHuge, overWhite};
