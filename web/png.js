// A small PNG reader: enough to turn a dropped file into what glintfx-render
// makes of it, an index picture with its palette (the palette effect) or
// 0xAARRGGBB pixels (the displacement effect), with glintfx-render's messages.
// The browser's own image decoding would lose the palette, so the file is
// parsed here, with its own inflater (inflate.js), which stops at what the
// picture needs.

export const MAX_DIMENSION = 16383; // glintfx-render's limit, WebP's

import { inflateZlib, InflateError } from "./inflate.js";

const SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10];

export class PictureError extends Error {}

function fail(name, what) {
  throw new PictureError(`${name}: ${what}`);
}

function u32(b, o) {
  return ((b[o] << 24) | (b[o + 1] << 16) | (b[o + 2] << 8) | b[o + 3]) >>> 0;
}

// Channels per colour type: grey 0, RGB 2, palette 3, grey + alpha 4, RGBA 6.
const CHANNELS = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 };
const DEPTHS = { 0: [1, 2, 4, 8, 16], 2: [8, 16], 3: [1, 2, 4, 8], 4: [8, 16], 6: [8, 16] };

// Adam7 passes: x start, y start, x step, y step.
const ADAM7 = [
  [0, 0, 8, 8], [4, 0, 8, 8], [0, 4, 4, 8], [2, 0, 4, 4],
  [0, 2, 2, 4], [1, 0, 2, 2], [0, 1, 1, 2],
];

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Undoes the row filters of one (sub)image in place; returns the offset after it.
function unfilter(name, data, offset, rows, rowBytes, bpp, out, outOffset) {
  let prev = null;
  for (let y = 0; y < rows; ++y) {
    if (offset + 1 + rowBytes > data.length) fail(name, "image data is too short");
    const type = data[offset];
    const row = out.subarray(outOffset + y * rowBytes, outOffset + (y + 1) * rowBytes);
    row.set(data.subarray(offset + 1, offset + 1 + rowBytes));
    for (let i = 0; i < rowBytes; ++i) {
      const a = i >= bpp ? row[i - bpp] : 0;
      const b = prev ? prev[i] : 0;
      const c = prev && i >= bpp ? prev[i - bpp] : 0;
      switch (type) {
        case 0: break;
        case 1: row[i] = (row[i] + a) & 255; break;
        case 2: row[i] = (row[i] + b) & 255; break;
        case 3: row[i] = (row[i] + ((a + b) >> 1)) & 255; break;
        case 4: row[i] = (row[i] + paeth(a, b, c)) & 255; break;
        default: fail(name, "bad filter type in the image data");
      }
    }
    prev = row;
    offset += 1 + rowBytes;
  }
  return offset;
}

// The chunks that libpng reads itself (beside the critical ones); before the
// header any of them is an error, where an unknown chunk is only skipped.
const KNOWN_ANCILLARY = new Set(["bKGD", "cHRM", "eXIf", "gAMA", "hIST", "iCCP", "iTXt", "oFFs",
  "pCAL", "pHYs", "sBIT", "sCAL", "sPLT", "sRGB", "tEXt", "tIME", "tRNS", "zTXt"]);

// Past the bytes its rows take, a picture's data stream is still read to its
// end (its checksum decides, as in glintfx-render) for up to this many bytes
// more; a longer tail is not inflated at all.
const SURPLUS_CHECKED = 16 << 20;

let crcTable = null;
function crc32(b, start, end) {
  if (!crcTable) {
    crcTable = new Int32Array(256);
    for (let n = 0; n < 256; ++n) {
      let c = n;
      for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      crcTable[n] = c;
    }
  }
  let c = -1;
  for (let i = start; i < end; ++i) c = crcTable[(c ^ b[i]) & 255] ^ (c >>> 8);
  return ~c >>> 0;
}

const isLetter = (v) => (v >= 65 && v <= 90) || (v >= 97 && v <= 122);

// Reads the file's chunks, with the decisions libpng makes in glintfx-render:
// the same files are refused (a damaged critical chunk, a missing IEND, a
// palette too long or of the wrong length, chunks out of order) and the same
// ancillary chunks ignored (a damaged one, a tRNS out of place or too long, a
// second one), and a palette longer than the bit depth allows is cut to it.
// The result holds the header's facts; `readPixels()` then inflates the data,
// keeping only the bytes that the header says the rows take, and `sample(x, y,
// c)` gives channel c of a pixel at the file's bit depth.
export async function decodePng(name, bytes) {
  const b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  if (b.length < 8 || SIGNATURE.some((v, i) => b[i] !== v)) fail(name, "not a PNG file");
  const damaged = (what) => fail(name, `damaged PNG file (${what})`);
  let o = 8;
  let header = null;
  let palette = null;
  let sawPalette = false;
  let trns = null;
  let trnsSeen = false;
  let idatState = 0; // 0 none yet, 1 in the first run of IDATs, 2 past it
  let sawIend = false;
  const idat = [];
  while (!sawIend) {
    if (o + 8 > b.length) fail(name, "truncated file: it ends before the picture does");
    const length = u32(b, o);
    const typeBytes = b.subarray(o + 4, o + 8);
    const type = String.fromCharCode(...typeBytes);
    if (length > 0x7fffffff) damaged(`${type}: chunk data is too large`);
    if (!typeBytes.every(isLetter)) damaged(`${type}: invalid chunk type`);
    const body = o + 8;
    if (body + length + 4 > b.length) fail(name, "truncated file: it ends before the picture does");
    const chunk = b.subarray(body, body + length);
    const critical = typeBytes[0] < 97;
    const crcGood = crc32(b, o + 4, body + length) === u32(b, body + length);
    o = body + length + 4;
    if (type === "IDAT") {
      if (!header) damaged("IDAT: Missing IHDR before IDAT");
      if (header.colorType === 3 && !sawPalette) damaged("IDAT: Missing PLTE before IDAT");
      if (idatState === 2) continue; // after another chunk: never read
      idatState = 1;
    } else if (idatState === 1) {
      idatState = 2;
    }
    if (!crcGood) {
      if (critical) damaged(`${type}: CRC error`);
      continue;
    }
    if (type === "IHDR") {
      if (header) damaged("IHDR: out of place");
      if (length !== 13) damaged("IHDR: invalid");
      header = {
        width: u32(chunk, 0), height: u32(chunk, 4), depth: chunk[8], colorType: chunk[9],
        compression: chunk[10], filter: chunk[11], interlace: chunk[12],
      };
      const { width, height, depth, colorType } = header;
      if (width === 0 || height === 0) damaged("image size is zero");
      if (width > 0x7fffffff || height > 0x7fffffff) damaged("invalid image size");
      if (!(colorType in CHANNELS) || !DEPTHS[colorType].includes(depth)) {
        fail(name, `unsupported colour type ${colorType} at depth ${depth}`);
      }
      if (header.compression !== 0 || header.filter !== 0 || header.interlace > 1) {
        damaged("unknown compression, filter or interlace method");
      }
    } else if (type === "PLTE") {
      if (!header) damaged("PLTE: missing IHDR");
      if (idatState > 0) continue; // out of place
      if (sawPalette) damaged("PLTE: duplicate");
      sawPalette = true;
      if (header.colorType === 0 || header.colorType === 4) continue; // ignored in grey
      if (length > 768 || length % 3 !== 0) {
        if (header.colorType === 3) damaged("PLTE: invalid");
        continue;
      }
      const limit = header.colorType === 3 ? 1 << header.depth : 256;
      const entries = Math.min(length / 3, limit);
      if (entries === 0) damaged("Invalid palette");
      palette = chunk.slice(0, entries * 3);
    } else if (type === "IEND") {
      if (!header || idatState === 0) damaged("IEND: out of place");
      sawIend = true;
    } else if (!critical) {
      if (KNOWN_ANCILLARY.has(type) && !header) damaged(`${type}: missing IHDR`);
      if (type !== "tRNS" || idatState > 0 || trnsSeen) continue;
      const ct = header.colorType;
      if (ct === 3) {
        if (!palette || length === 0 || length > palette.length / 3) continue;
      } else if (!((ct === 0 && length === 2) || (ct === 2 && length === 6))) {
        continue;
      }
      trnsSeen = true;
      trns = chunk.slice();
    } else if (type !== "IDAT" && idatState === 0) {
      // (After the image data libpng skips an unknown critical chunk.)
      damaged(`${type}: unhandled critical chunk`);
    }
    if (type === "IDAT") idat.push(chunk);
  }
  const { width, height, depth, colorType, interlace } = header;
  const total = idat.reduce((n, c) => n + c.length, 0);
  const channels = CHANNELS[colorType];
  const bitsPerPixel = channels * depth;
  const bpp = Math.max(1, bitsPerPixel >> 3);
  const rowBytesOf = (w) => Math.ceil((w * bitsPerPixel) / 8);
  const passSizes = (interlace === 0 ? [[0, 0, 1, 1]] : ADAM7).map(([x0, y0, dx, dy]) => {
    const w = x0 >= width ? 0 : Math.ceil((width - x0) / dx);
    const h = y0 >= height ? 0 : Math.ceil((height - y0) / dy);
    return { x0, y0, dx, dy, w, h, rowBytes: rowBytesOf(w) };
  });
  // What the rows take in the inflated stream: a filter byte and the pixels.
  const streamBytes = passSizes.reduce((n, q) => n + (q.w > 0 ? q.h * (1 + q.rowBytes) : 0), 0);

  const info = { name, width, height, depth, colorType, interlace, palette, trns, streamBytes };
  // The pixel checks that come before the pixels are read.
  info.checkSize = () => {
    if (width > MAX_DIMENSION || height > MAX_DIMENSION) {
      fail(name, `${width}x${height} is larger than the limit of ${MAX_DIMENSION} pixels a side`);
    }
  };
  info.readPixels = async () => {
    info.checkSize();
    const z = new Uint8Array(total);
    let at = 0;
    for (const c of idat) {
      z.set(c, at);
      at += c.length;
    }
    let data;
    try {
      data = inflateZlib(z, streamBytes, SURPLUS_CHECKED).data;
    } catch (e) {
      if (e instanceof InflateError) damaged(`IDAT: ${e.message}`);
      throw e;
    }
    if (data.length < streamBytes) damaged("Not enough image data");
    // Every pass unfiltered into its own block; `sample` finds a pixel's pass.
    const passes = [];
    let offset = 0;
    for (const q of passSizes) {
      q.out = new Uint8Array(q.rowBytes * q.h);
      if (q.w > 0 && q.h > 0) offset = unfilter(name, data, offset, q.h, q.rowBytes, bpp, q.out, 0);
      passes.push(q);
    }
    const passOf = (x, y) => {
      if (interlace === 0) return passes[0];
      for (let p = 6; p >= 0; --p) {
        const q = passes[p];
        if ((x - q.x0) % q.dx === 0 && (y - q.y0) % q.dy === 0 && x >= q.x0 && y >= q.y0) return q;
      }
      return passes[0];
    };
    info.sample = (x, y, c) => {
      const q = passOf(x, y);
      const px = (x - q.x0) / q.dx, py = (y - q.y0) / q.dy;
      const row = py * q.rowBytes;
      if (depth === 16) {
        const i = row + (px * channels + c) * 2;
        return (q.out[i] << 8) | q.out[i + 1];
      }
      if (depth === 8) return q.out[row + px * channels + c];
      const bit = px * depth; // one channel below 8 bits
      return (q.out[row + (bit >> 3)] >> (8 - depth - (bit & 7))) & ((1 << depth) - 1);
    };
  };
  return info;
}

// A grey sample at depth below 8 widened to 8 bits; 16 bits keep the high byte.
function to8(value, depth) {
  if (depth === 16) return value >> 8;
  if (depth === 8) return value;
  return (value * 255) / ((1 << depth) - 1);
}

// The palette effect's picture: a palette PNG's indices and palette (entries
// past the file's own repeat its last colour; tRNS gives the alpha), or an 8-bit
// grey picture as indices into a grey ramp. True colour is refused.
export async function toIndexed(info) {
  const { name, colorType, width, height, depth } = info;
  if (colorType === 2 || colorType === 6) {
    fail(name, "a true-colour PNG has no palette; the palette effect needs a palette (indexed) PNG, or --ramp to number its colours by lightness");
  }
  if (colorType === 4) {
    fail(name, "a grey PNG with alpha has no palette; the palette effect needs a palette (indexed) PNG, or --ramp to number its colours by lightness");
  }
  info.checkSize();
  const palette = new Uint32Array(256);
  let entries = 256;
  if (colorType === 3) {
    const count = info.palette ? Math.floor(info.palette.length / 3) : 0;
    if (count <= 0) fail(name, "palette PNG without palette");
    entries = Math.min(256, count);
    for (let i = 0; i < 256; ++i) {
      const e = i < entries ? i : entries - 1;
      const alpha = info.trns && e < info.trns.length ? info.trns[e] : 255;
      const p = info.palette;
      palette[i] = ((alpha << 24) | (p[e * 3] << 16) | (p[e * 3 + 1] << 8) | p[e * 3 + 2]) >>> 0;
    }
  } else {
    for (let i = 0; i < 256; ++i) palette[i] = (0xff000000 | (i << 16) | (i << 8) | i) >>> 0;
  }
  await info.readPixels();
  const indices = new Uint8Array(width * height);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const v = info.sample(x, y, 0);
      indices[y * width + x] = colorType === 3 ? v : to8(v, depth);
    }
  }
  return { width, height, indices, palette, entries };
}

// The sample value that tRNS makes transparent: its 16 bits cut to the bit
// depth, as libpng compares them.
function transparentSample(trns, at, depth) {
  const v = (trns[at] << 8) | trns[at + 1];
  return depth === 16 ? v : v & ((1 << depth) - 1);
}

// The displacement effect's picture (and the palette effect's background): any
// PNG as 0xAARRGGBB, grey widened to RGB, a palette looked up, tRNS as alpha,
// 16-bit channels cut to their high byte.
export async function toArgb(info) {
  const { width, height, depth, colorType, trns } = info;
  await info.readPixels();
  const s = info.sample;
  const out = new Uint32Array(width * height);
  const p = info.palette || new Uint8Array(0);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      let r, g, bl, a = 255;
      if (colorType === 3) {
        const i = s(x, y, 0);
        r = p[i * 3] || 0;
        g = p[i * 3 + 1] || 0;
        bl = p[i * 3 + 2] || 0;
        if (trns && i < trns.length) a = trns[i];
      } else if (colorType === 0 || colorType === 4) {
        const v = s(x, y, 0);
        r = g = bl = to8(v, depth);
        if (colorType === 4) a = to8(s(x, y, 1), depth);
        else if (trns && v === transparentSample(trns, 0, depth)) a = 0;
      } else {
        const vr = s(x, y, 0), vg = s(x, y, 1), vb = s(x, y, 2);
        r = to8(vr, depth);
        g = to8(vg, depth);
        bl = to8(vb, depth);
        if (colorType === 6) {
          a = to8(s(x, y, 3), depth);
        } else if (trns && vr === transparentSample(trns, 0, depth) &&
                   vg === transparentSample(trns, 2, depth) &&
                   vb === transparentSample(trns, 4, depth)) {
          a = 0;
        }
      }
      out[y * width + x] = ((a << 24) | (r << 16) | (g << 8) | bl) >>> 0;
    }
  }
  return { width, height, pixels: out };
}
