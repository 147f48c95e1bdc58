// The playground page: settings from the controls and the address, pictures
// from files dropped on the page, frames from the WebAssembly module.
import { PALETTES, defaults, fromAddress, toAddress, renderCommand, cCalls, ffmpegLine, hex6 } from "./commands.js";
import { decodePng, toIndexed, toArgb, PictureError } from "./png.js";

const $ = (id) => document.getElementById(id);

// The module's settings array, in the entry layer's order (web/wasm/playground.cpp).
const SLOTS = [
  "effect", "seed", "type", "octaves", "rectGiven", "rectLeft", "rectTop", "rectRight", "rectBottom",
  "uAmplitude", "uOffset", "uDriftX", "uDriftY", "uXScale", "uYScale", "uTimeScale",
  "vAmplitude", "vOffset", "vDriftX", "vDriftY", "vXScale", "vYScale", "vTimeScale",
  "transparency", "colorKey", "reservedFlag", "width", "height", "sourceWidth", "sourceHeight",
  "backgroundWidth", "backgroundHeight",
];

const MAX_FRAME_PIXELS = 1 << 24; // the entry layer's limit
let m = null; // the module
let s = fromAddress(location.hash);
// Dropped pictures, per effect; null: the built-in one.
const pictures = { palette: null, displacement: null };
let background = null;
let configured = false;
let playing = s.play;
let lastDrawn = -1;
let clockStart = 0;
let clockFrame = s.frame;
let renders = 0;
const timing = { renderMs: 0, shown: [], };

function showMessage(text) {
  $("message").textContent = text || "";
}

function frameSize() {
  const pic = pictures[s.effect];
  if (s.effect === "palette" && pic) return [pic.width, pic.height];
  return [s.width, s.height];
}

// The checks glintfx-render makes before it renders, with its words.
function checkSettings(w, h) {
  if (w * h > MAX_FRAME_PIXELS) {
    return `${w}x${h}: the page renders frames of up to ${MAX_FRAME_PIXELS} pixels (4096x4096); glintfx-render renders larger ones`;
  }
  const r = s.rect;
  if (r) {
    const text = `${r.left},${r.top},${r.right},${r.bottom}`;
    if (r.left > r.right || r.top > r.bottom) return `--rect: ${text} has left above right or top above bottom`;
    if (r.right > w || r.bottom > h) return `--rect: ${text} does not fit in the ${w}x${h} frame`;
  }
  if (s.octaves > 1 && (s.type === 1 || s.type === 2)) {
    return `--octaves: effect type ${s.type} allows one octave only (types 17 and 18 allow more)`;
  }
  if (s.effect === "palette" && background && (background.width < w || background.height < h)) {
    return `${background.name}: the background (${background.width}x${background.height}) is smaller than the ${w}x${h} frame`;
  }
  return null;
}

// Hands the settings and pictures to the module and makes a fresh effect.
function configure() {
  configured = false;
  const [w, h] = frameSize();
  const problem = checkSettings(w, h);
  if (problem) {
    showMessage(problem);
    return false;
  }
  const v = {
    effect: s.effect === "palette" ? 0 : 1, seed: s.seed | 0, type: s.type, octaves: s.octaves,
    rectGiven: s.rect ? 1 : 0, rectLeft: s.rect?.left ?? 0, rectTop: s.rect?.top ?? 0,
    rectRight: s.rect?.right ?? 0, rectBottom: s.rect?.bottom ?? 0,
    transparency: s.transparency, colorKey: s.colorKey | 0, reservedFlag: s.reservedFlag,
    width: w, height: h, sourceWidth: w, sourceHeight: h, backgroundWidth: 0, backgroundHeight: 0,
  };
  for (const f of ["u", "v"]) {
    for (const k of ["amplitude", "offset", "driftX", "driftY", "xScale", "yScale", "timeScale"]) {
      v[f + k[0].toUpperCase() + k.slice(1)] = s[f][k] | 0;
    }
  }
  const pic = pictures[s.effect];
  if (s.effect === "palette") {
    if (pic?.pixels) {
      // A true-colour picture: only along a ramp, as glintfx-render takes it.
      if (!s.ramp) {
        showMessage(pic.refusal);
        return false;
      }
      m.HEAPU32.set(pic.pixels, m._pg_source(pic.pixels.length * 4) >> 2);
      m._pg_quantise_pixels(w, h);
    } else if (pic) {
      m.HEAPU8.set(pic.indices, m._pg_source(pic.indices.length));
      m.HEAPU32.set(pic.palette, m._pg_palette() >> 2);
      if (s.ramp) m._pg_ramp_indices(w, h, pic.entries);
    } else {
      m._pg_demo_indices(w, h);
      m._pg_builtin_palette(0); // the demo picture's own: fire
    }
    if (s.palette) m._pg_builtin_palette(PALETTES.indexOf(s.palette));
    if (background) {
      m.HEAPU32.set(background.pixels, m._pg_background(background.width, background.height) >> 2);
      v.backgroundWidth = background.width;
      v.backgroundHeight = background.height;
    } else if (s.transparency) {
      m._pg_demo_background(w, h, s.colorKey);
      v.backgroundWidth = w;
      v.backgroundHeight = h;
    }
  } else if (pic) {
    const at = m._pg_source(pic.pixels.length * 4);
    m.HEAPU32.set(pic.pixels, at >> 2);
    v.sourceWidth = pic.width;
    v.sourceHeight = pic.height;
  } else {
    m._pg_demo_pattern(w, h);
  }
  const settings = new Int32Array(m.HEAP32.buffer, m._pg_settings(), m._pg_setting_count());
  SLOTS.forEach((name, i) => { settings[i] = v[name]; });
  if (!m._pg_configure()) {
    showMessage(m.UTF8ToString(m._pg_message()));
    return false;
  }
  for (const c of [$("canvas"), $("overlay")]) {
    if (c.width !== w || c.height !== h) {
      c.width = w;
      c.height = h;
    }
  }
  fitCanvas();
  showMessage("");
  configured = true;
  drawOverlay();
  return true;
}

const ctx = () => $("canvas").getContext("2d");

// Shown at the largest whole zoom that fits the column (smaller frames than
// the column only), so that every frame pixel stays a square of screen pixels.
function fitCanvas() {
  const c = $("canvas");
  const room = $("view").clientWidth || c.width;
  const zoom = Math.max(1, Math.min(4, Math.floor(room / c.width)));
  c.style.width = room < c.width ? "100%" : `${c.width * zoom}px`;
}

function draw(frame) {
  if (!configured) return false;
  const t0 = performance.now();
  if (!m._pg_render(frame >>> 0)) {
    showMessage(m.UTF8ToString(m._pg_message()));
    configured = false;
    return false;
  }
  const [w, h] = frameSize();
  const pixels = new Uint8ClampedArray(m.HEAPU8.buffer, m._pg_rgba(), w * h * 4);
  ctx().putImageData(new ImageData(pixels, w, h), 0, 0);
  const ms = performance.now() - t0;
  timing.renderMs = timing.renderMs ? timing.renderMs * 0.9 + ms * 0.1 : ms;
  lastDrawn = frame;
  document.body.dataset.frame = String(frame);
  document.body.dataset.renders = String(++renders);
  return true;
}

// ---- controls

function setValue(id, value) {
  const el = $(id);
  if (el.type === "checkbox") el.checked = !!value;
  else el.value = String(value);
  const out = document.querySelector(`output[for="${id}"]`);
  if (out) out.textContent = String(value);
}

function showSettings() {
  document.body.className = s.effect;
  for (const r of document.querySelectorAll('input[name="effect"]')) r.checked = r.value === s.effect;
  const [w, h] = frameSize();
  setValue("width", w);
  setValue("height", h);
  const fixedSize = s.effect === "palette" && pictures.palette;
  $("width").disabled = $("height").disabled = !!fixedSize;
  setValue("seed", s.seed >>> 0);
  setValue("type", s.type);
  setValue("octaves", s.octaves);
  $("octaves").disabled = s.type === 1 || s.type === 2;
  for (const f of ["u", "v"]) {
    for (const k of ["amplitude", "xScale", "yScale", "timeScale", "driftX", "driftY", "offset"]) {
      if ($(`${f}-${k}`)) setValue(`${f}-${k}`, s[f][k]);
    }
  }
  setValue("index-offset", s.u.offset);
  setValue("palette", s.palette);
  setValue("transparency", s.transparency);
  setValue("reserved-flag", s.reservedFlag);
  setValue("ramp", s.ramp);
  setValue("start", s.start);
  $("color-key").value = "#" + (s.colorKey >>> 0).toString(16).padStart(6, "0");
  $("color-key-text").textContent = hex6(s.colorKey);
  setValue("rect-on", !!s.rect);
  const r = s.rect || { left: 0, top: 0, right: w, bottom: h };
  setValue("rect-left", r.left);
  setValue("rect-top", r.top);
  setValue("rect-right", r.right);
  setValue("rect-bottom", r.bottom);
  setValue("frames", s.frames);
  setValue("fps", s.fps);
  $("frame").min = String(s.start);
  $("frame").max = String(s.start + s.frames - 1);
  setValue("frame", s.frame);
  $("frame-out").textContent = String(s.frame);
  const pic = pictures[s.effect];
  $("input-name").textContent = pic ? `${pic.name} (${pic.width}x${pic.height})` : "built-in picture";
  $("background-name").textContent = background
    ? `${background.name} (${background.width}x${background.height})`
    : "built-in background (used with transparency)";
}

function intOf(id, fallback) {
  const v = Number($(id).value);
  return Number.isFinite(v) && $(id).value !== "" ? Math.trunc(v) : fallback;
}

function clampInt(v, lo, hi) {
  return Math.min(hi, Math.max(lo, v));
}

// Reads every control into the settings.
function readControls() {
  const I32 = 2147483647;
  if (!(s.effect === "palette" && pictures.palette)) {
    s.width = clampInt(intOf("width", s.width), 1, 16383);
    s.height = clampInt(intOf("height", s.height), 1, 16383);
  }
  s.seed = clampInt(intOf("seed", s.seed), 0, 4294967295);
  s.type = Number($("type").value);
  s.octaves = s.type === 1 || s.type === 2 ? 1 : clampInt(intOf("octaves", s.octaves), 1, 32);
  for (const f of ["u", "v"]) {
    s[f].amplitude = clampInt(intOf(`${f}-amplitude`, s[f].amplitude), 0, 32);
    for (const k of ["xScale", "yScale", "timeScale"]) s[f][k] = clampInt(intOf(`${f}-${k}`, s[f][k]), 0, I32);
    for (const k of ["driftX", "driftY"]) s[f][k] = clampInt(intOf(`${f}-${k}`, s[f][k]), -I32 - 1, I32);
  }
  if (s.effect === "palette") {
    s.u.offset = clampInt(intOf("index-offset", s.u.offset), -I32 - 1, I32);
  } else {
    s.u.offset = clampInt(intOf("u-offset", s.u.offset), -I32 - 1, I32);
    s.v.offset = clampInt(intOf("v-offset", s.v.offset), -I32 - 1, I32);
  }
  s.palette = $("palette").value;
  s.transparency = $("transparency").checked ? 1 : 0;
  s.reservedFlag = $("reserved-flag").checked ? 1 : 0;
  s.ramp = $("ramp").checked ? 1 : 0;
  s.colorKey = parseInt($("color-key").value.slice(1), 16) || 0;
  if ($("rect-on").checked) {
    s.rect = {
      left: clampInt(intOf("rect-left", 0), 0, 16383), top: clampInt(intOf("rect-top", 0), 0, 16383),
      right: clampInt(intOf("rect-right", 0), 0, 16383), bottom: clampInt(intOf("rect-bottom", 0), 0, 16383),
    };
  } else {
    s.rect = null;
  }
  s.frames = clampInt(intOf("frames", s.frames), 1, 65536);
  s.start = clampInt(intOf("start", s.start), 0, 4294967296 - s.frames);
  const fps = Number($("fps").value);
  if (fps >= 0.1 && fps <= 100) s.fps = fps;
}

function remember() {
  history.replaceState(null, "", toAddress(s));
  if (shownCopy) showCopy(shownCopy, false);
}

// A changed setting: a fresh effect, the current frame drawn again at once.
function changed() {
  if (configure()) draw(s.frame);
  remember();
  showSettings();
}

// ---- the animation

function restartClock() {
  clockStart = performance.now();
  clockFrame = s.frame;
}

function tick(now) {
  if (playing && configured) {
    const steps = Math.floor(((now - clockStart) / 1000) * s.fps);
    // The loop of glintfx-render's animation: start .. start + frames - 1.
    const into = (((clockFrame - s.start) % s.frames) + s.frames) % s.frames;
    const frame = s.start + ((into + steps) % s.frames);
    if (frame !== lastDrawn) {
      s.frame = frame;
      if (draw(frame)) {
        timing.shown.push(now);
        $("frame").value = String(frame);
        $("frame-out").textContent = String(frame);
      }
    }
  }
  while (timing.shown.length && timing.shown[0] < now - 1000) timing.shown.shift();
  requestAnimationFrame(tick);
}

function updateReadout() {
  const ms = timing.renderMs;
  const possible = ms > 0 ? Math.round(1000 / ms) : 0;
  const shown = playing ? `${timing.shown.length} fps shown` : "paused";
  $("fps-readout").textContent =
    ms > 0 ? `${shown} · render ${ms.toFixed(2)} ms a frame (up to ${possible} fps)` : shown;
  // The address is kept at the frame shown when the animation stops.
}

// Frames drawn back to back, for a speed figure: frames per second.
function measure(count) {
  const t0 = performance.now();
  for (let i = 0; i < count; ++i) draw(i);
  return (count * 1000) / (performance.now() - t0);
}

// ---- pictures from files

async function loadPicture(file, role) {
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const info = await decodePng(file.name, bytes);
    if (role === "background") {
      background = { ...(await toArgb(info)), name: file.name };
      s.background = file.name;
      s.transparency = 1; // a background is only seen through the colour key
    } else if (s.effect === "palette") {
      try {
        pictures.palette = { ...(await toIndexed(info)), name: file.name };
      } catch (e) {
        // True colour (or grey with alpha): taken only along a ramp.
        if (!(e instanceof PictureError) || !s.ramp || ![2, 4, 6].includes(info.colorType)) throw e;
        pictures.palette = { ...(await toArgb(info)), name: file.name, refusal: e.message };
      }
      s.input = file.name;
      s.palette = "";
    } else {
      const pic = { ...(await toArgb(info)), name: file.name };
      pictures.displacement = pic;
      s.input = file.name;
      s.width = pic.width;
      s.height = pic.height;
    }
    if (s.rect) {
      const [w, h] = frameSize();
      if (s.rect.right > w || s.rect.bottom > h) s.rect = null;
    }
    showSettings();
    changed();
  } catch (e) {
    showMessage(e instanceof PictureError ? e.message : `${file.name}: ${e.message || e}`);
  }
}

// ---- the rectangle, drawn on the picture

let dragFrom = null;

function canvasPoint(event) {
  const c = $("overlay");
  const box = c.getBoundingClientRect();
  const x = Math.round(((event.clientX - box.left) / box.width) * c.width);
  const y = Math.round(((event.clientY - box.top) / box.height) * c.height);
  return [clampInt(x, 0, c.width), clampInt(y, 0, c.height)];
}

function drawOverlay() {
  const c = $("overlay");
  const g = c.getContext("2d");
  g.clearRect(0, 0, c.width, c.height);
  if (!s.rect) return;
  g.setLineDash([4, 3]);
  g.lineWidth = 1;
  g.strokeStyle = "#fff";
  g.strokeRect(s.rect.left + 0.5, s.rect.top + 0.5, Math.max(0, s.rect.right - s.rect.left - 1), Math.max(0, s.rect.bottom - s.rect.top - 1));
  g.lineDashOffset = 3.5;
  g.strokeStyle = "#000";
  g.strokeRect(s.rect.left + 0.5, s.rect.top + 0.5, Math.max(0, s.rect.right - s.rect.left - 1), Math.max(0, s.rect.bottom - s.rect.top - 1));
}

function bindOverlay() {
  const c = $("overlay");
  c.addEventListener("pointerdown", (e) => {
    dragFrom = canvasPoint(e);
    c.setPointerCapture(e.pointerId);
  });
  c.addEventListener("pointermove", (e) => {
    if (!dragFrom) return;
    const [x, y] = canvasPoint(e);
    s.rect = {
      left: Math.min(x, dragFrom[0]), top: Math.min(y, dragFrom[1]),
      right: Math.max(x, dragFrom[0]), bottom: Math.max(y, dragFrom[1]),
    };
    drawOverlay();
  });
  c.addEventListener("pointerup", (e) => {
    if (!dragFrom) return;
    dragFrom = null;
    if (s.rect && (s.rect.right - s.rect.left < 1 || s.rect.bottom - s.rect.top < 1)) s.rect = null;
    showSettings();
    changed();
  });
}

// ---- copying

let shownCopy = null;

function copyText(kind) {
  const full = {
    ...s, sourceWidth: pictures.displacement?.width, sourceHeight: pictures.displacement?.height,
    backgroundWidth: background?.width, backgroundHeight: background?.height,
  };
  if (s.effect === "palette") {
    const [w, h] = frameSize();
    full.width = w;
    full.height = h;
  }
  if (kind === "command") return renderCommand(full);
  if (kind === "c") return cCalls(full);
  if (kind === "ffmpeg") return ffmpegLine(full).text;
  return location.href;
}

async function showCopy(kind, toClipboard) {
  shownCopy = kind === "link" ? null : kind;
  const text = copyText(kind);
  const pre = $("copy-text");
  pre.textContent = text;
  pre.dataset.kind = kind;
  if (!toClipboard) return;
  try {
    await navigator.clipboard.writeText(text);
  } catch (e) {
    // Shown above for copying by hand; a page without clipboard access still works.
  }
}

// ---- start

function bind() {
  for (const el of $("controls").querySelectorAll("input, select")) {
    if (el.type === "file") continue;
    el.addEventListener("input", () => {
      if (el.name === "effect") {
        const keep = { frame: s.frame, start: s.start, frames: s.frames, fps: s.fps, play: s.play };
        s = { ...defaults(el.value), ...keep };
        s.input = pictures[el.value]?.name ?? null;
        if (el.value === "palette") {
          s.background = background?.name ?? null;
          if (pictures.palette) s.palette = "";
        } else {
          if (pictures.displacement) {
            s.width = pictures.displacement.width;
            s.height = pictures.displacement.height;
          }
        }
        showSettings();
      } else {
        if (el.id === "rect-on" && el.checked && !s.rect) {
          const [w, h] = frameSize();
          s.rect = { left: w >> 2, top: h >> 2, right: w - (w >> 2), bottom: h - (h >> 2) };
          showSettings();
        }
        readControls();
      }
      if (el.id === "start" || el.id === "frames") {
        if (s.frame < s.start || s.frame >= s.start + s.frames) s.frame = s.start;
      }
      if (el.id === "fps" || el.id === "frames" || el.id === "start") restartClock();
      changed();
    });
  }
  $("frame").addEventListener("input", () => {
    s.frame = Number($("frame").value);
    $("frame-out").textContent = String(s.frame);
    restartClock();
    draw(s.frame);
    remember();
  });
  $("play").addEventListener("click", () => {
    playing = !playing;
    s.play = playing;
    $("play").textContent = playing ? "Pause" : "Play";
    restartClock();
    if (!playing) remember();
  });
  $("input-file").addEventListener("change", (e) => {
    if (e.target.files[0]) loadPicture(e.target.files[0], "input");
  });
  $("background-file").addEventListener("change", (e) => {
    if (e.target.files[0]) loadPicture(e.target.files[0], "background");
  });
  $("input-clear").addEventListener("click", () => {
    pictures[s.effect] = null;
    s.input = null;
    if (s.effect === "palette" && !s.palette) s.palette = "fire";
    $("input-file").value = "";
    changed();
  });
  $("background-clear").addEventListener("click", () => {
    background = null;
    s.background = null;
    $("background-file").value = "";
    changed();
  });
  for (const b of document.querySelectorAll("[data-copy]")) {
    b.addEventListener("click", () => showCopy(b.dataset.copy, true));
  }
  $("share").addEventListener("click", () => {
    remember();
    showCopy("link", true);
  });
  const stage = $("stage");
  document.addEventListener("dragover", (e) => {
    e.preventDefault();
    stage.classList.add("dragging");
  });
  document.addEventListener("dragleave", () => stage.classList.remove("dragging"));
  document.addEventListener("drop", (e) => {
    e.preventDefault();
    stage.classList.remove("dragging");
    const file = e.dataTransfer?.files?.[0];
    if (file) loadPicture(file, "input");
  });
  bindOverlay();
  window.addEventListener("resize", fitCanvas);
  // An address typed or pasted into the same page.
  window.addEventListener("hashchange", () => {
    s = fromAddress(location.hash);
    s.input = pictures[s.effect]?.name ?? null;
    s.background = s.effect === "palette" ? background?.name ?? null : null;
    if (pictures.palette && s.effect === "palette" && !s.palette) s.palette = "";
    playing = s.play;
    $("play").textContent = playing ? "Pause" : "Play";
    restartClock();
    showSettings();
    changed();
  });
}

// The smallest module with a 128-bit vector (a function returning v128.const 0):
// valid exactly where the browser runs WebAssembly SIMD.
const SIMD_PROBE = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0,
  10, 22, 1, 20, 0, 253, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 11]);

// The module built for WebAssembly SIMD where the browser has it, else the plain
// one; "?wasm=plain" (or "simd") in the address asks for one of them.
function loadModule() {
  const asked = new URLSearchParams(location.search).get("wasm");
  const simd = asked ? asked === "simd" : WebAssembly.validate(SIMD_PROBE);
  const script = document.createElement("script");
  script.src = simd ? "glintfx-playground-simd.js" : "glintfx-playground.js";
  document.body.dataset.module = simd ? "simd" : "plain";
  return new Promise((resolve, reject) => {
    script.onload = () => resolve(globalThis.GlintfxPlayground());
    script.onerror = () => reject(new Error(`${script.src} did not load`));
    document.head.append(script);
  });
}

async function start() {
  const show = new URLSearchParams(location.hash.slice(1)).get("show"); // a text to show at once
  m = await loadModule();
  bind();
  $("play").textContent = playing ? "Pause" : "Play";
  if (s.palette === "" && !pictures.palette && s.effect === "palette") s.palette = "fire";
  const missing = [s.input, s.effect === "palette" ? s.background : null].filter(Boolean);
  s.input = null;
  s.background = null;
  showSettings();
  changed();
  if (["command", "c", "ffmpeg"].includes(show)) showCopy(show, false);
  if (missing.length) {
    showMessage(`${missing.join(" and ")}: drop the picture again (a link holds the settings, not the pictures); the built-in one is shown`);
  }
  restartClock();
  requestAnimationFrame(tick);
  setInterval(updateReadout, 500);
  window.glintfxPlayground = {
    settings: () => JSON.parse(JSON.stringify(s)),
    frameArgb: () => Array.from(new Uint32Array(m.HEAPU32.buffer, m._pg_frame(), frameSize()[0] * frameSize()[1])),
    measure,
    pause: () => { if (playing) $("play").click(); },
  };
  document.body.dataset.ready = "1";
}

start().catch((e) => {
  showMessage(`the playground could not start: ${e.message || e}`);
  throw e;
});
