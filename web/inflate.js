// A zlib-stream inflater with a bounded output, for the PNG reader.
//
// The browser's DecompressionStream hands over its output only as it pleases
// (all of one input piece at once, and nothing at all once a later byte is
// wrong), so a file whose data inflates to gigabytes would be held in memory
// before anything could stop it. This one keeps only the first `keep` bytes:
// what a picture's header says its rows take. The rest of the stream is still
// decoded, through a 32 KiB window, so that its checksum and its end are
// checked as libpng checks them, but it costs no memory.

export class InflateError extends Error {}

// Length and distance codes: base values and extra bits.
const LENGTH_BASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59,
  67, 83, 99, 115, 131, 163, 195, 227, 258];
const LENGTH_EXTRA = [0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4,
  5, 5, 5, 5, 0];
const DIST_BASE = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513,
  769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577];
const DIST_EXTRA = [0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10,
  11, 11, 12, 12, 13, 13];
// The order in which a dynamic block lists its code-length code lengths.
const CLEN_ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15];

// A canonical Huffman code as one lookup table indexed by the next `bits` input
// bits (least significant first, as deflate stores them): entry = symbol << 4 |
// code length, 0 where no code matches.
function buildCode(lengths, count) {
  let bits = 0;
  const perLength = new Uint16Array(16);
  for (let i = 0; i < count; ++i) {
    ++perLength[lengths[i]];
    if (lengths[i] > bits) bits = lengths[i];
  }
  perLength[0] = 0;
  // Over-subscribed codes are refused; incomplete ones are allowed as zlib does
  // for a code of one symbol, and missing entries then fail when used.
  let left = 1;
  for (let len = 1; len <= 15; ++len) {
    left = (left << 1) - perLength[len];
    if (left < 0) throw new InflateError("invalid code lengths set");
  }
  const next = new Uint16Array(16);
  for (let len = 1, code = 0; len <= 15; ++len) {
    code = (code + perLength[len - 1]) << 1;
    next[len] = code;
  }
  if (bits === 0) bits = 1;
  const table = new Int32Array(1 << bits);
  for (let symbol = 0; symbol < count; ++symbol) {
    const len = lengths[symbol];
    if (len === 0) continue;
    let code = next[len]++;
    let reversed = 0;
    for (let k = 0; k < len; ++k) {
      reversed = (reversed << 1) | (code & 1);
      code >>= 1;
    }
    const entry = (symbol << 4) | len;
    for (let i = reversed; i < table.length; i += 1 << len) table[i] = entry;
  }
  return { table, bits };
}

const FIXED = (() => {
  const lit = new Uint8Array(288);
  lit.fill(8, 0, 144);
  lit.fill(9, 144, 256);
  lit.fill(7, 256, 280);
  lit.fill(8, 280, 288);
  const dist = new Uint8Array(30).fill(5);
  return { lit: buildCode(lit, 288), dist: buildCode(dist, 30) };
})();

// Inflates the zlib stream in `input`, keeping its first `keep` bytes and
// reading at most `surplus` bytes more. Returns { data, total, complete }: data
// holds min(keep, total) bytes, total is the length of the output read, and
// complete says whether the stream was read to its checksum (it is not when
// the surplus ran out). Input after the checksum is ignored. Throws an
// InflateError when the stream is damaged or ends early.
export function inflateZlib(input, keep, surplus = Infinity) {
  let at = 0;
  let bitBuffer = 0;
  let bitCount = 0;
  const need = (n) => {
    while (bitCount < n) {
      if (at >= input.length) throw new InflateError("the compressed data ends early");
      bitBuffer |= input[at++] << bitCount;
      bitCount += 8;
    }
  };
  const take = (n) => {
    need(n);
    const v = bitBuffer & ((1 << n) - 1);
    bitBuffer >>>= n;
    bitCount -= n;
    return v;
  };
  // To the next byte boundary, giving back whole bytes read ahead.
  const align = () => {
    at -= bitCount >> 3;
    bitBuffer = 0;
    bitCount = 0;
  };
  const decode = (code) => {
    // Fill as many bits as the table wants, or as there are left at the end.
    while (bitCount < code.bits && at < input.length) {
      bitBuffer |= input[at++] << bitCount;
      bitCount += 8;
    }
    const entry = code.table[bitBuffer & ((1 << code.bits) - 1)];
    const len = entry & 15;
    if (len === 0 || len > bitCount) {
      throw new InflateError(len === 0 ? "invalid code" : "the compressed data ends early");
    }
    bitBuffer >>>= len;
    bitCount -= len;
    return entry >> 4;
  };

  if (input.length < 2) throw new InflateError("the compressed data ends early");
  const cmf = input[0], flg = input[1];
  if ((cmf & 15) !== 8) throw new InflateError("unknown compression method");
  if ((cmf >> 4) > 7) throw new InflateError("invalid window size");
  if (((cmf << 8) | flg) % 31 !== 0) throw new InflateError("incorrect header check");
  if (flg & 32) throw new InflateError("needs a preset dictionary");
  at = 2;

  // Output: the kept bytes, then (past `keep`) a 64 KiB ring seeded with the
  // last 32 KiB kept, so that back-references still find their bytes.
  const kept = new Uint8Array(keep);
  let out = kept;
  let mask = -1;
  let pos = 0;
  let adlerA = 1, adlerB = 0; // of the bytes that went to the ring
  const toRing = () => {
    const ring = new Uint8Array(1 << 16);
    for (let i = Math.max(0, keep - 32768); i < keep; ++i) ring[i & 0xffff] = kept[i];
    out = ring;
    mask = 0xffff;
  };
  if (keep === 0) toRing();
  const put = (byte) => {
    out[pos & mask] = byte;
    ++pos;
    if (mask !== -1) {
      adlerA = (adlerA + byte) % 65521;
      adlerB = (adlerB + adlerA) % 65521;
    } else if (pos === keep) {
      toRing();
    }
  };

  const stopAt = keep + surplus;
  const partial = () => ({ data: kept.subarray(0, Math.min(pos, keep)), total: pos, complete: false });
  const lengths = new Uint8Array(320);
  let last = 0;
  while (!last) {
    if (pos >= stopAt) return partial();
    last = take(1);
    const type = take(2);
    if (type === 0) {
      align();
      if (at + 4 > input.length) throw new InflateError("the compressed data ends early");
      const len = input[at] | (input[at + 1] << 8);
      const nlen = input[at + 2] | (input[at + 3] << 8);
      if ((len ^ 0xffff) !== nlen) throw new InflateError("invalid stored block lengths");
      at += 4;
      if (at + len > input.length) throw new InflateError("the compressed data ends early");
      for (let i = 0; i < len; ++i) put(input[at + i]);
      at += len;
      continue;
    }
    let lit, dist;
    if (type === 1) {
      ({ lit, dist } = FIXED);
    } else if (type === 2) {
      const nlit = take(5) + 257, ndist = take(5) + 1, nclen = take(4) + 4;
      if (nlit > 286 || ndist > 30) throw new InflateError("too many length or distance symbols");
      const clen = new Uint8Array(19);
      for (let i = 0; i < nclen; ++i) clen[CLEN_ORDER[i]] = take(3);
      const clenCode = buildCode(clen, 19);
      lengths.fill(0);
      for (let n = 0; n < nlit + ndist;) {
        const sym = decode(clenCode);
        if (sym < 16) {
          lengths[n++] = sym;
          continue;
        }
        let repeat, value = 0;
        if (sym === 16) {
          if (n === 0) throw new InflateError("invalid bit length repeat");
          value = lengths[n - 1];
          repeat = 3 + take(2);
        } else if (sym === 17) {
          repeat = 3 + take(3);
        } else {
          repeat = 11 + take(7);
        }
        if (n + repeat > nlit + ndist) throw new InflateError("invalid bit length repeat");
        while (repeat--) lengths[n++] = value;
      }
      if (lengths[256] === 0) throw new InflateError("invalid code -- missing end-of-block");
      lit = buildCode(lengths.subarray(0, nlit), nlit);
      dist = buildCode(lengths.subarray(nlit, nlit + ndist), ndist);
    } else {
      throw new InflateError("invalid block type");
    }
    for (;;) {
      if (pos >= stopAt) return partial();
      const sym = decode(lit);
      if (sym < 256) {
        put(sym);
        continue;
      }
      if (sym === 256) break;
      if (sym > 285) throw new InflateError("invalid literal/length code");
      const i = sym - 257;
      const len = LENGTH_BASE[i] + take(LENGTH_EXTRA[i]);
      const d = decode(dist);
      if (d > 29) throw new InflateError("invalid distance code");
      const distance = DIST_BASE[d] + take(DIST_EXTRA[d]);
      if (distance > pos) throw new InflateError("invalid distance too far back");
      if (mask === -1 && pos + len <= keep) {
        // The common case, a copy within the kept bytes.
        for (let k = 0; k < len; ++k, ++pos) kept[pos] = kept[pos - distance];
        if (pos === keep) toRing();
      } else {
        for (let k = 0; k < len; ++k) put(out[(pos - distance) & mask]);
      }
    }
  }

  // The checksum follows, byte aligned.
  align();
  if (at + 4 > input.length) throw new InflateError("the compressed data ends early");
  const expected = ((input[at] << 24) | (input[at + 1] << 16) | (input[at + 2] << 8) |
                    input[at + 3]) >>> 0;
  // Adler-32 of the kept bytes, then continued over the rest.
  const keptLength = Math.min(pos, keep);
  let a = 1, b = 0;
  for (let i = 0; i < keptLength;) {
    const end = Math.min(keptLength, i + 3800); // no overflow before the modulo
    for (; i < end; ++i) {
      a += kept[i];
      b += a;
    }
    a %= 65521;
    b %= 65521;
  }
  if (pos > keep) {
    // adler(kept ++ rest) from adler(kept) and the rest's own sums: every byte
    // of the rest also adds the kept bytes' running sum to b.
    const n = (pos - keep) % 65521;
    b = (b + adlerB + n * ((a + 65520) % 65521)) % 65521;
    a = (a + adlerA + 65520) % 65521;
  }
  if ((((b << 16) | a) >>> 0) !== expected) throw new InflateError("incorrect data check");
  return { data: kept.subarray(0, keptLength), total: pos, complete: true };
}
