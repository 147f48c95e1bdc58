// PNG files made by the browser tests: the chunk writer they share, and a corpus
// of damaged, unusual and hostile files for tests that run them through both PNG
// readers (glintfx-render's libpng path and the page's png.js) and expect the
// same decisions and the same pixels.
import zlib from "node:zlib";

export function crc32(bytes) {
  let c = ~0;
  for (const b of bytes) {
    c ^= b;
    for (let k = 0; k < 8; ++k) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
  }
  return ~c >>> 0;
}

// One chunk; `badCrc` flips a bit of its CRC.
export function chunk(type, data, badCrc = false) {
  data = Buffer.from(data);
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, "latin1");
  data.copy(out, 8);
  out.writeUInt32BE((crc32(out.subarray(4, 8 + data.length)) ^ (badCrc ? 1 : 0)) >>> 0, 8 + data.length);
  return out;
}

export function ihdr(w, h, depth, colorType, interlace = 0) {
  const b = Buffer.alloc(13);
  b.writeUInt32BE(w, 0);
  b.writeUInt32BE(h, 4);
  b[8] = depth;
  b[9] = colorType;
  b[12] = interlace;
  return b;
}

export const signature = Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]);
// Rows with filter byte 0.
export const raw = (rows) => Buffer.concat(rows.map((r) => Buffer.concat([Buffer.from([0]), Buffer.from(r)])));
// n palette entries of distinct colours.
export function plte(n) {
  const b = Buffer.alloc(n * 3);
  for (let i = 0; i < n; ++i) {
    b[i * 3] = i * 7;
    b[i * 3 + 1] = 255 - i;
    b[i * 3 + 2] = i * 3;
  }
  return b;
}

// [name, bytes] pairs.
export function hostilePngs() {
  const files = [];
  const put = (name, parts) => files.push([name, Buffer.concat([signature, ...parts])]);
  const rows8 = [[0, 1, 2, 3], [4, 5, 6, 7], [200, 250, 255, 9]];
  const z = zlib.deflateSync(raw(rows8));
  const pal8 = [chunk("IHDR", ihdr(4, 3, 8, 3)), chunk("PLTE", plte(256))];

  put("ok", [...pal8, chunk("IDAT", z), chunk("IEND", [])]);
  const badAdler = Buffer.from(z); badAdler[badAdler.length - 1] ^= 0x55;
  put("bad_adler", [...pal8, chunk("IDAT", badAdler), chunk("IEND", [])]);
  put("junk_after_zlib", [...pal8, chunk("IDAT", Buffer.concat([z, Buffer.from([1,2,3,4,5])])), chunk("IEND", [])]);
  put("too_much_data", [...pal8, chunk("IDAT", zlib.deflateSync(raw([...rows8, [1,1,1,1], [2,2,2,2]]))), chunk("IEND", [])]);
  put("no_adler", [...pal8, chunk("IDAT", z.subarray(0, z.length - 4)), chunk("IEND", [])]);
  put("no_iend", [...pal8, chunk("IDAT", z)]);
  put("bad_iend_crc", [...pal8, chunk("IDAT", z), chunk("IEND", [], true)]);
  put("bad_trns_crc", [...pal8, chunk("tRNS", [1,2,3], true), chunk("IDAT", z), chunk("IEND", [])]);
  put("bad_idat_crc", [...pal8, chunk("IDAT", z, true), chunk("IEND", [])]);
  put("bad_text_crc", [...pal8, chunk("tEXt", Buffer.from("a\0b"), true), chunk("IDAT", z), chunk("IEND", [])]);
  put("chunk_after_iend_crc", [...pal8, chunk("IDAT", z), chunk("IEND", []), chunk("IDAT", [1], true)]);

  // IDAT chunks longer than the stream needs
  for (const len of [40, 41, 42, 45, 50, 60, 100]) {
    const zz = Buffer.concat([z, Buffer.alloc(Math.max(0, len - z.length))]);
    put(`idatlen_${len}`, [...pal8, chunk("IDAT", zz.subarray(0, len)), chunk("IEND", [])]);
  }
  { // a stream that goes on for 64 MiB past the rows, in IDATs of 40 bytes
    const zb = zlib.deflateSync(Buffer.concat([raw(rows8), Buffer.alloc(64 << 20)]), { level: 9 });
    const parts = [chunk("IHDR", ihdr(4, 3, 8, 3)), chunk("PLTE", plte(256))];
    for (let i = 0; i < zb.length; i += 40) parts.push(chunk("IDAT", zb.subarray(i, i + 40)));
    parts.push(chunk("IEND", []));
    put("bomb_tail", parts);
  }
  put("idat_split_by_text", [...pal8, chunk("IDAT", z.subarray(0, 10)), chunk("tEXt", Buffer.from("a\0b")), chunk("IDAT", z.subarray(10)), chunk("IEND", [])]);
  put("text_before_ihdr", [chunk("tEXt", Buffer.from("a\0b")), ...pal8, chunk("IDAT", z), chunk("IEND", [])]);
  put("unknown_anc_before_ihdr", [chunk("quUx", Buffer.from("ab")), ...pal8, chunk("IDAT", z), chunk("IEND", [])]);
  put("unknown_critical", [...pal8, chunk("QUUX", Buffer.from("ab")), chunk("IDAT", z), chunk("IEND", [])]);
  put("big_unknown_chunk", [...pal8, chunk("zzZz", Buffer.alloc(9000000)), chunk("IDAT", z), chunk("IEND", [])]);
  // palette and tRNS rules
  const rows2 = [[0b00011011], [0b11100100]]; // 2-bit, 4 px wide, 2 rows
  const z2 = zlib.deflateSync(raw(rows2));
  put("p2_plte256", [chunk("IHDR", ihdr(4, 2, 2, 3)), chunk("PLTE", plte(256)), chunk("IDAT", z2), chunk("IEND", [])]);
  put("p2_plte3", [chunk("IHDR", ihdr(4, 2, 2, 3)), chunk("PLTE", plte(3)), chunk("IDAT", z2), chunk("IEND", [])]);
  put("p2_plte256_trns8", [chunk("IHDR", ihdr(4, 2, 2, 3)), chunk("PLTE", plte(256)), chunk("tRNS", [10, 20, 30, 40, 50, 60, 70, 80]), chunk("IDAT", z2), chunk("IEND", [])]);
  put("trns_before_plte", [chunk("IHDR", ihdr(4, 3, 8, 3)), chunk("tRNS", [1, 2, 3]), chunk("PLTE", plte(256)), chunk("IDAT", z), chunk("IEND", [])]);
  put("trns_longer_than_plte", [chunk("IHDR", ihdr(4, 3, 8, 3)), chunk("PLTE", plte(5)), chunk("tRNS", [1, 2, 3, 4, 5, 6]), chunk("IDAT", z), chunk("IEND", [])]);
  put("trns_equal_plte", [chunk("IHDR", ihdr(4, 3, 8, 3)), chunk("PLTE", plte(5)), chunk("tRNS", [1, 2, 3, 4, 5]), chunk("IDAT", z), chunk("IEND", [])]);
  put("trns_empty", [chunk("IHDR", ihdr(4, 3, 8, 3)), chunk("PLTE", plte(5)), chunk("tRNS", []), chunk("IDAT", z), chunk("IEND", [])]);
  put("trns_twice", [...pal8, chunk("tRNS", [1, 2]), chunk("tRNS", [9, 9, 9]), chunk("IDAT", z), chunk("IEND", [])]);
  put("trns_after_idat", [...pal8, chunk("IDAT", z), chunk("tRNS", [1, 2]), chunk("IEND", [])]);
  put("plte_twice", [...pal8, chunk("PLTE", plte(4)), chunk("IDAT", z), chunk("IEND", [])]);
  put("plte_after_idat_again", [...pal8, chunk("IDAT", z), chunk("PLTE", plte(4)), chunk("IEND", [])]);
  put("plte_bad_length", [chunk("IHDR", ihdr(4, 3, 8, 3)), chunk("PLTE", plte(256).subarray(0, 100)), chunk("IDAT", z), chunk("IEND", [])]);
  put("plte_too_long", [chunk("IHDR", ihdr(4, 3, 8, 3)), chunk("PLTE", Buffer.alloc(771)), chunk("IDAT", z), chunk("IEND", [])]);
  put("plte_empty", [chunk("IHDR", ihdr(4, 3, 8, 3)), chunk("PLTE", []), chunk("IDAT", z), chunk("IEND", [])]);
  put("plte_missing", [chunk("IHDR", ihdr(4, 3, 8, 3)), chunk("IDAT", z), chunk("IEND", [])]);
  put("plte_bad_crc", [chunk("IHDR", ihdr(4, 3, 8, 3)), chunk("PLTE", plte(256), true), chunk("IDAT", z), chunk("IEND", [])]);
  put("p8_plte10", [chunk("IHDR", ihdr(4, 3, 8, 3)), chunk("PLTE", plte(10)), chunk("tRNS", [0, 128]), chunk("IDAT", z), chunk("IEND", [])]);
  // grey and true colour
  const g8 = zlib.deflateSync(raw(rows8));
  put("g8", [chunk("IHDR", ihdr(4, 3, 8, 0)), chunk("IDAT", g8), chunk("IEND", [])]);
  put("g8_plte", [chunk("IHDR", ihdr(4, 3, 8, 0)), chunk("PLTE", plte(4)), chunk("IDAT", g8), chunk("IEND", [])]);
  put("g8_plte_bad_length", [chunk("IHDR", ihdr(4, 3, 8, 0)), chunk("PLTE", Buffer.alloc(7)), chunk("IDAT", g8), chunk("IEND", [])]);
  put("g8_trns", [chunk("IHDR", ihdr(4, 3, 8, 0)), chunk("tRNS", [0, 5]), chunk("IDAT", g8), chunk("IEND", [])]);
  put("g8_trns_high", [chunk("IHDR", ihdr(4, 3, 8, 0)), chunk("tRNS", [1, 5]), chunk("IDAT", g8), chunk("IEND", [])]);
  put("g8_trns_len3", [chunk("IHDR", ihdr(4, 3, 8, 0)), chunk("tRNS", [0, 5, 0]), chunk("IDAT", g8), chunk("IEND", [])]);
  const g2 = zlib.deflateSync(raw(rows2));
  put("g2_trns1", [chunk("IHDR", ihdr(4, 2, 2, 0)), chunk("tRNS", [0, 1]), chunk("IDAT", g2), chunk("IEND", [])]);
  put("g2_trns5", [chunk("IHDR", ihdr(4, 2, 2, 0)), chunk("tRNS", [0, 5]), chunk("IDAT", g2), chunk("IEND", [])]);
  const g1 = zlib.deflateSync(raw([[0b10100000], [0b01010000]]));
  put("g1_trns3", [chunk("IHDR", ihdr(4, 2, 1, 0)), chunk("tRNS", [0, 3]), chunk("IDAT", g1), chunk("IEND", [])]);
  const g16 = zlib.deflateSync(raw([[0, 1, 1, 2, 0x12, 0x34, 0xff, 0xff]]));
  put("g16_trns", [chunk("IHDR", ihdr(4, 1, 16, 0)), chunk("tRNS", [0x12, 0x34]), chunk("IDAT", g16), chunk("IEND", [])]);
  const rgb = zlib.deflateSync(raw([[1, 2, 3, 4, 5, 6, 1, 2, 3], [7, 8, 9, 1, 2, 3, 0, 0, 0]]));
  put("rgb8_trns", [chunk("IHDR", ihdr(3, 2, 8, 2)), chunk("tRNS", [0, 1, 0, 2, 0, 3]), chunk("IDAT", rgb), chunk("IEND", [])]);
  put("rgb8_trns_high", [chunk("IHDR", ihdr(3, 2, 8, 2)), chunk("tRNS", [9, 1, 0, 2, 0, 3]), chunk("IDAT", rgb), chunk("IEND", [])]);
  put("rgb8_plte_trns_palette", [chunk("IHDR", ihdr(3, 2, 8, 2)), chunk("PLTE", plte(3)), chunk("tRNS", [0, 1, 0, 2, 0, 3]), chunk("IDAT", rgb), chunk("IEND", [])]);
  put("rgb8_plte_bad", [chunk("IHDR", ihdr(3, 2, 8, 2)), chunk("PLTE", Buffer.alloc(5)), chunk("IDAT", rgb), chunk("IEND", [])]);
  const rgba = zlib.deflateSync(raw([[1, 2, 3, 4, 5, 6, 7, 8]]));
  put("rgba8_trns", [chunk("IHDR", ihdr(2, 1, 8, 6)), chunk("tRNS", [0, 1, 0, 2, 0, 3]), chunk("IDAT", rgba), chunk("IEND", [])]);
  put("ga8", [chunk("IHDR", ihdr(2, 1, 8, 4)), chunk("IDAT", zlib.deflateSync(raw([[9, 100, 200, 50]]))), chunk("IEND", [])]);
  // structure
  put("iend_before_idat", [...pal8, chunk("IEND", []), chunk("IDAT", z)]);
  put("iend_nonempty", [...pal8, chunk("IDAT", z), chunk("IEND", [1, 2])]);
  put("ihdr_twice", [chunk("IHDR", ihdr(4, 3, 8, 3)), ...pal8, chunk("IDAT", z), chunk("IEND", [])]);
  put("ihdr_bad_crc", [chunk("IHDR", ihdr(4, 3, 8, 3), true), chunk("PLTE", plte(256)), chunk("IDAT", z), chunk("IEND", [])]);
  put("ihdr_len14", [chunk("IHDR", Buffer.concat([ihdr(4, 3, 8, 3), Buffer.from([0])])), chunk("PLTE", plte(256)), chunk("IDAT", z), chunk("IEND", [])]);
  put("no_ihdr", [chunk("PLTE", plte(256)), chunk("IDAT", z), chunk("IEND", [])]);
  put("zero_width", [chunk("IHDR", ihdr(0, 3, 8, 3)), chunk("PLTE", plte(256)), chunk("IDAT", z), chunk("IEND", [])]);
  put("bad_depth", [chunk("IHDR", ihdr(4, 3, 16, 3)), chunk("PLTE", plte(256)), chunk("IDAT", z), chunk("IEND", [])]);
  put("interlace2", [chunk("IHDR", ihdr(4, 3, 8, 3, 2)), chunk("PLTE", plte(256)), chunk("IDAT", z), chunk("IEND", [])]);
  put("bad_chunk_name", [...pal8, chunk("t1Xt", Buffer.from("a")), chunk("IDAT", z), chunk("IEND", [])]);
  put("cut_in_idat", [...pal8, chunk("IDAT", z).subarray(0, 20)]);
  put("bad_filter", [...pal8, chunk("IDAT", zlib.deflateSync(Buffer.from([5, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 2, 2, 2, 2]))), chunk("IEND", [])]);
  put("idat_empty_then_data", [...pal8, chunk("IDAT", []), chunk("IDAT", z), chunk("IEND", [])]);
  put("idat_after_stream_end", [...pal8, chunk("IDAT", z), chunk("IDAT", [1, 2, 3]), chunk("IEND", [])]);
  put("idat_after_text", [...pal8, chunk("IDAT", z), chunk("tEXt", Buffer.from("a\0b")), chunk("IDAT", [1, 2, 3]), chunk("IEND", [])]);
  { // interlaced 5x5 palette
    const w = 5, h = 5, img = []; for (let y = 0; y < h; ++y) { img.push([]); for (let x = 0; x < w; ++x) img[y].push((x * 37 + y * 11) & 255); }
    const passes = [[0,0,8,8],[4,0,8,8],[0,4,4,8],[2,0,4,4],[0,2,2,4],[1,0,2,2],[0,1,1,2]];
    const parts = [];
    for (const [x0, y0, dx, dy] of passes) for (let y = y0; y < h; y += dy) { const r = []; for (let x = x0; x < w; x += dx) r.push(img[y][x]); if (r.length) parts.push(Buffer.from([0, ...r])); }
    put("interlaced", [chunk("IHDR", ihdr(w, h, 8, 3, 1)), chunk("PLTE", plte(256)), chunk("IDAT", zlib.deflateSync(Buffer.concat(parts))), chunk("IEND", [])]);
  }
  put("unknown_critical_after_idat", [...pal8, chunk("IDAT", z), chunk("QUUX", [1]), chunk("IEND", [])]);
  put("ihdr_after_idat", [...pal8, chunk("IDAT", z), chunk("IHDR", ihdr(4, 3, 8, 3)), chunk("IEND", [])]);
  put("text_bad_crc_after_idat", [...pal8, chunk("IDAT", z), chunk("tEXt", Buffer.from("a\0b"), true), chunk("IEND", [])]);
  put("bad_name_after_idat", [...pal8, chunk("IDAT", z), chunk("a1cd", [1]), chunk("IEND", [])]);
  put("plte_after_idat_rgb", [chunk("IHDR", ihdr(3, 2, 8, 2)), chunk("IDAT", rgb), chunk("PLTE", Buffer.alloc(5)), chunk("IEND", [])]);
  put("g8_two_plte", [chunk("IHDR", ihdr(4, 3, 8, 0)), chunk("PLTE", plte(4)), chunk("PLTE", plte(4)), chunk("IDAT", g8), chunk("IEND", [])]);
  put("bad_zlib_header", [...pal8, chunk("IDAT", Buffer.concat([Buffer.from([0x78, 0x9d]), z.subarray(2)])), chunk("IEND", [])]);
  put("zlib_window_big", [...pal8, chunk("IDAT", Buffer.concat([Buffer.from([0x88, (31 - ((0x88 << 8) % 31)) % 31]), z.subarray(2)])), chunk("IEND", [])]);
  put("zlib_small_window", [...pal8, chunk("IDAT", zlib.deflateSync(raw(rows8), { windowBits: 9 })), chunk("IEND", [])]);
  return files;
}
