// A small PNG reader: enough to turn a dropped file into what glintfx-render
// makes of it, an index picture with its palette (the palette effect) or
// 0xAARRGGBB pixels (the displacement effect), with glintfx-render's messages.
// The browser's own image decoding would lose the palette, so the file is
// parsed here; only the zlib stream is left to the caller's `inflate`.

export const MAX_DIMENSION = 16383; // glintfx-render's limit, WebP's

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

// Reads the file's chunks and pixels. `inflate(bytes)` returns (a promise of)
// the inflated zlib stream. The result's `sample(x, y, c)` gives channel c of a
// pixel at the file's bit depth.
export async function decodePng(name, bytes, inflate) {
  const b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  if (b.length < 8 || SIGNATURE.some((v, i) => b[i] !== v)) fail(name, "not a PNG file");
  let o = 8;
  let header = null;
  let palette = null;
  let trns = null;
  const idat = [];
  while (o + 8 <= b.length) {
    const length = u32(b, o);
    const type = String.fromCharCode(b[o + 4], b[o + 5], b[o + 6], b[o + 7]);
    const body = o + 8;
    if (body + length + 4 > b.length) fail(name, `the ${type} chunk is cut short`);
    const chunk = b.subarray(body, body + length);
    if (type === "IHDR") {
      if (length !== 13) fail(name, "bad IHDR chunk");
      header = {
        width: u32(chunk, 0), height: u32(chunk, 4), depth: chunk[8], colorType: chunk[9],
        compression: chunk[10], filter: chunk[11], interlace: chunk[12],
      };
    } else if (type === "PLTE") {
      palette = chunk.slice();
    } else if (type === "tRNS") {
      trns = chunk.slice();
    } else if (type === "IDAT") {
      idat.push(chunk);
    } else if (type === "IEND") {
      break;
    }
    o = body + length + 4;
  }
  if (!header) fail(name, "no IHDR chunk");
  const { width, height, depth, colorType, interlace } = header;
  if (!(colorType in CHANNELS) || !DEPTHS[colorType].includes(depth)) {
    fail(name, `unsupported colour type ${colorType} at depth ${depth}`);
  }
  if (width < 1 || height < 1) fail(name, "image size is zero");
  if (header.compression !== 0 || header.filter !== 0 || interlace > 1) {
    fail(name, "unknown compression, filter or interlace method");
  }
  if (idat.length === 0) fail(name, "no image data");
  const total = idat.reduce((n, c) => n + c.length, 0);
  const z = new Uint8Array(total);
  let at = 0;
  for (const c of idat) {
    z.set(c, at);
    at += c.length;
  }
  const channels = CHANNELS[colorType];
  const bitsPerPixel = channels * depth;
  const bpp = Math.max(1, bitsPerPixel >> 3);
  const rowBytesOf = (w) => Math.ceil((w * bitsPerPixel) / 8);

  const info = { name, width, height, depth, colorType, interlace, palette, trns };
  // The pixel checks that come before the pixels are read.
  info.checkSize = () => {
    if (width > MAX_DIMENSION || height > MAX_DIMENSION) {
      fail(name, `${width}x${height} is larger than the limit of ${MAX_DIMENSION} pixels a side`);
    }
  };
  info.readPixels = async () => {
    info.checkSize();
    let data;
    try {
      data = new Uint8Array(await inflate(z));
    } catch (e) {
      fail(name, "the image data does not decompress");
    }
    // Every pass unfiltered into its own block; `sample` finds a pixel's pass.
    const passes = [];
    let offset = 0;
    if (interlace === 0) {
      const rowBytes = rowBytesOf(width);
      const out = new Uint8Array(rowBytes * height);
      unfilter(name, data, 0, height, rowBytes, bpp, out, 0);
      passes.push({ x0: 0, y0: 0, dx: 1, dy: 1, w: width, rowBytes, out });
    } else {
      for (const [x0, y0, dx, dy] of ADAM7) {
        const w = x0 >= width ? 0 : Math.ceil((width - x0) / dx);
        const h = y0 >= height ? 0 : Math.ceil((height - y0) / dy);
        const rowBytes = rowBytesOf(w);
        const out = new Uint8Array(rowBytes * h);
        if (w > 0 && h > 0) offset = unfilter(name, data, offset, h, rowBytes, bpp, out, 0);
        passes.push({ x0, y0, dx, dy, w, rowBytes, out });
      }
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
    fail(name, "a true-colour PNG has no palette; the palette effect needs a palette (indexed) PNG");
  }
  if (colorType === 4) {
    fail(name, "a grey PNG with alpha has no palette; the palette effect needs a palette (indexed) PNG");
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
        else if (trns && trns.length >= 2 && v === ((trns[0] << 8) | trns[1])) a = 0;
      } else {
        const vr = s(x, y, 0), vg = s(x, y, 1), vb = s(x, y, 2);
        r = to8(vr, depth);
        g = to8(vg, depth);
        bl = to8(vb, depth);
        if (colorType === 6) {
          a = to8(s(x, y, 3), depth);
        } else if (trns && trns.length >= 6 && vr === ((trns[0] << 8) | trns[1]) &&
                   vg === ((trns[2] << 8) | trns[3]) && vb === ((trns[4] << 8) | trns[5])) {
          a = 0;
        }
      }
      out[y * width + x] = ((a << 24) | (r << 16) | (g << 8) | bl) >>> 0;
    }
  }
  return { width, height, pixels: out };
}
