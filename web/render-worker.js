// The playground's renderer: a second instance of the WebAssembly module in a
// worker of its own, so that the page's controls never wait for a frame, at any
// size. The page checks every setting with its own instance first; this one is
// handed the accepted words and the pictures, makes the effect and renders
// frames, which go back to the page as ImageBitmaps (drawn there without a copy
// of the pixels on the page's thread).
//
// One job at a time: the page sends the next one only when this one has
// answered, so that a burst of changes costs one frame, not one each.
/* global GlintfxPlayground */
"use strict";

let m = null;
let size = [0, 0];
// The pictures as last sent (the page sends one again only when it changed).
const held = { picture: null, background: null };

function message() {
  return m.UTF8ToString(m._pg_message());
}

function parse(words) {
  const bytes = new TextEncoder().encode(words.map((w) => `${w}\n`).join(""));
  const at = m._malloc(bytes.length + 1);
  m.HEAPU8.set(bytes, at);
  m.HEAPU8[at + bytes.length] = 0;
  const ok = m._pg_parse(at);
  m._free(at);
  return ok ? null : message();
}

// The effect from the settings and pictures: null, or the refusal.
function configure(c) {
  if ("picture" in c) held.picture = c.picture;
  if ("background" in c) held.background = c.background;
  const problem = parse(c.words);
  if (problem) return problem;
  const [w, h] = c.size;
  if (!m._pg_check_frame(w, h)) return message();
  let sw = w, sh = h, bw = 0, bh = 0;
  const pic = held.picture;
  if (c.effect === "palette") {
    if (pic?.pixels) {
      // A true-colour picture, along a ramp (the page refuses it otherwise).
      const at = m._pg_source(pic.pixels.length * 4);
      m.HEAPU32.set(pic.pixels, at >> 2);
      m._pg_quantise_pixels(w, h);
    } else if (pic) {
      const at = m._pg_source(pic.indices.length);
      m.HEAPU8.set(pic.indices, at);
      m.HEAPU32.set(pic.palette, m._pg_palette() >> 2);
      if (c.ramp) m._pg_ramp_indices(w, h, pic.entries);
    } else {
      m._pg_demo_indices(w, h);
      m._pg_builtin_palette(0); // the demo picture's own: fire
    }
    if (c.paletteIndex >= 0) m._pg_builtin_palette(c.paletteIndex);
    const bg = held.background;
    if (bg) {
      const at = m._pg_background(bg.width, bg.height);
      m.HEAPU32.set(bg.pixels, at >> 2);
      bw = bg.width;
      bh = bg.height;
    } else if (c.transparency) {
      m._pg_demo_background(w, h, c.colorKey);
      bw = w;
      bh = h;
    }
  } else if (pic) {
    const at = m._pg_source(pic.pixels.length * 4);
    m.HEAPU32.set(pic.pixels, at >> 2);
    sw = pic.width;
    sh = pic.height;
  } else {
    m._pg_demo_pattern(w, h);
  }
  if (!m._pg_configure(w, h, sw, sh, bw, bh)) return message();
  size = [w, h];
  return null;
}

function render(frame) {
  if (!m._pg_render(frame >>> 0)) return null;
  const [w, h] = size;
  return new ImageData(new Uint8ClampedArray(m.HEAPU8.buffer, m._pg_rgba(), w * h * 4), w, h);
}

async function job(j) {
  if (j.configure) {
    const problem = configure(j.configure);
    if (problem) return { kind: "failed", seq: j.seq, message: problem };
  }
  if (j.measure) {
    // Frames rendered back to back, for a speed figure: frames per second.
    const t0 = performance.now();
    for (let i = 0; i < j.measure; ++i) render(i);
    return { kind: "measured", fps: (j.measure * 1000) / (performance.now() - t0) };
  }
  if (j.argb) {
    const [w, h] = size;
    return { kind: "argb", pixels: Array.from(new Uint32Array(m.HEAPU32.buffer, m._pg_frame(), w * h)) };
  }
  if (j.exportFrame !== undefined) {
    const image = render(j.exportFrame);
    if (!image) return { kind: "failed", message: message() };
    return { kind: "exported", bitmap: await createImageBitmap(image, { premultiplyAlpha: "none" }) };
  }
  const t0 = performance.now();
  const image = render(j.frame);
  if (!image) return { kind: "failed", seq: j.seq, message: message() };
  const ms = performance.now() - t0;
  // The page draws it onto a 2-D canvas, which premultiplies as putImageData
  // does; premultiplying here first would only cost a second pass.
  const bitmap = await createImageBitmap(image, { premultiplyAlpha: "none" });
  return { kind: "frame", seq: j.seq, frame: j.frame, bitmap, ms };
}

onmessage = async (e) => {
  const j = e.data;
  if (j.kind === "load") {
    importScripts(j.module);
    m = await GlintfxPlayground();
    postMessage({ kind: "loaded" });
    return;
  }
  let answer;
  try {
    answer = await job(j);
  } catch (err) {
    answer = { kind: "failed", seq: j.seq, message: `the renderer failed: ${err.message || err}` };
  }
  postMessage(answer, answer.bitmap ? [answer.bitmap] : []);
};
