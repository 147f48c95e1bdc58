// The playground page: settings from the controls and the address, pictures
// from files dropped on the page, frames from the WebAssembly module. The page
// hands its settings to the module as the words of a glintfx-render command
// line; the module parses and checks them with the tool's own code, so the
// defaults, ranges and refusals shown here are the tool's.
import { settingsWords, fromAddress, wordGroups, toAddress, renderCommand, cCalls, ffmpegLine, hex6 } from "./commands.js";
import { decodePng, toIndexed, toArgb, PictureError } from "./png.js";

const $ = (id) => document.getElementById(id);

let m = null; // the module
let limits = null; // the module's tables of settings and limits (pg_describe)
const link = fromAddress(location.hash);
let s = null; // the settings the module accepted last, with the page's own state
// Dropped pictures, per effect; null: the built-in one.
const pictures = { palette: null, displacement: null };
let background = null;
let configured = false;
let playing = link.play;
let lastDrawn = -1;
let clockStart = 0;
let clockFrame = 0;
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

function moduleMessage() {
  return m.UTF8ToString(m._pg_message());
}

// Hands the words to the module: null when it took them, else its refusal.
function moduleParse(words) {
  const bytes = new TextEncoder().encode(words.map((w) => `${String(w).replace(/\n/g, " ")}\n`).join(""));
  const at = m._malloc(bytes.length + 1);
  const heap = m.HEAPU8; // after the allocation, which may grow the memory
  heap.set(bytes, at);
  heap[at + bytes.length] = 0;
  const ok = m._pg_parse(at);
  m._free(at);
  return ok ? null : moduleMessage();
}

// The settings become what the module made of the words; `keep` gives the
// page's own state (the frame, playing, the pictures' names). Null when taken,
// else the refusal (the settings stay as they were).
function take(words, keep) {
  const problem = moduleParse(words);
  if (problem) return problem;
  s = {
    ...JSON.parse(m.UTF8ToString(m._pg_settings_json())),
    frame: keep.frame ?? 24, play: keep.play, input: keep.input ?? null, background: keep.background ?? null,
  };
  // The built-in picture's own palette.
  if (s.effect === "palette" && !s.palette && !pictures.palette) s.palette = "fire";
  return null;
}

// The settings again, after the page changed some of them itself.
function retake() {
  const problem = take(settingsWords(s), s);
  if (problem) showMessage(problem);
  return !problem;
}

// An address's settings: all of them, or, when the module refuses some, each
// one it takes (the refusal shown).
function takeLink(l) {
  const problem = take(l.words, l);
  if (!problem) return null;
  const kept = [];
  for (const group of wordGroups(l.words)) {
    if (!moduleParse([...kept, ...group])) kept.push(...group);
  }
  take(kept, l);
  return problem;
}

// Hands the pictures to the module and makes a fresh effect from its settings.
function configure() {
  configured = false;
  const [w, h] = frameSize();
  // The frame's size first, before any buffer of that size is made.
  if (!m._pg_check_frame(w, h)) {
    showMessage(moduleMessage());
    return false;
  }
  let sw = w, sh = h, bw = 0, bh = 0;
  const pic = pictures[s.effect];
  if (s.effect === "palette") {
    if (pic?.pixels) {
      // A true-colour picture: only along a ramp, as glintfx-render takes it.
      if (!s.ramp) {
        showMessage(pic.refusal);
        return false;
      }
      const at = m._pg_source(pic.pixels.length * 4);
      m.HEAPU32.set(pic.pixels, at >> 2);
      m._pg_quantise_pixels(w, h);
    } else if (pic) {
      const at = m._pg_source(pic.indices.length);
      m.HEAPU8.set(pic.indices, at);
      m.HEAPU32.set(pic.palette, m._pg_palette() >> 2);
      if (s.ramp) m._pg_ramp_indices(w, h, pic.entries);
    } else {
      m._pg_demo_indices(w, h);
      m._pg_builtin_palette(0); // the demo picture's own: fire
    }
    if (s.palette) m._pg_builtin_palette(limits.palettes.indexOf(s.palette));
    if (background) {
      const at = m._pg_background(background.width, background.height);
      m.HEAPU32.set(background.pixels, at >> 2);
      bw = background.width;
      bh = background.height;
    } else if (s.transparency) {
      m._pg_demo_background(w, h, s.colorKey);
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
  if (!m._pg_configure(w, h, sw, sh, bw, bh)) {
    showMessage(moduleMessage());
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
    showMessage(moduleMessage());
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
  $("octaves").disabled = s.oneOctave;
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

// The controls' settings, as typed: the module checks them. A new type takes
// its own default octave count, and a type of one octave has no choice.
function controlSettings(changedId) {
  const d = JSON.parse(JSON.stringify(s));
  const val = (id) => $(id).value;
  if (!(d.effect === "palette" && pictures.palette)) {
    d.width = val("width");
    d.height = val("height");
  }
  d.seed = val("seed");
  d.type = val("type");
  d.octaves = changedId === "type" || $("octaves").disabled ? null : val("octaves");
  for (const f of ["u", "v"]) {
    for (const k of ["amplitude", "xScale", "yScale", "timeScale", "driftX", "driftY"]) d[f][k] = val(`${f}-${k}`);
  }
  if (d.effect === "palette") {
    d.u.offset = val("index-offset");
  } else {
    d.u.offset = val("u-offset");
    d.v.offset = val("v-offset");
  }
  d.palette = val("palette");
  d.transparency = $("transparency").checked ? 1 : 0;
  d.reservedFlag = $("reserved-flag").checked ? 1 : 0;
  d.ramp = $("ramp").checked ? 1 : 0;
  d.colorKey = parseInt(val("color-key").slice(1), 16) || 0;
  d.rect = $("rect-on").checked
    ? { left: val("rect-left"), top: val("rect-top"), right: val("rect-right"), bottom: val("rect-bottom") }
    : null;
  d.frames = val("frames");
  d.start = val("start");
  d.fps = val("fps");
  return d;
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
    // Every picture the page takes becomes, or must cover, the frame: one larger
    // than the page renders is refused from its header, before its data is read.
    if (!m._pg_check_picture(info.width, info.height)) {
      throw new PictureError(`${file.name}: ${moduleMessage()}`);
    }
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
    if (!retake()) return;
    showSettings();
    changed();
  } catch (e) {
    showMessage(e instanceof PictureError ? e.message : `${file.name}: ${e.message || e}`);
  }
}

// ---- the rectangle, drawn on the picture

function clampInt(v, lo, hi) {
  return Math.min(hi, Math.max(lo, v));
}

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
    if (retake()) changed();
    showSettings();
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

// ---- saving the frame

// The frame on the canvas as a PNG file, named as the copied command names it.
function savePng() {
  $("canvas").toBlob((blob) => {
    if (!blob) return;
    const a = document.createElement("a");
    a.href = URL.createObjectURL(blob);
    a.download = `${s.effect}-${s.frame}.png`;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 1000);
  }, "image/png");
}

// ---- start

// The module's ranges on the controls, and the effect types in words.
function showLimits() {
  const row = (name) => limits.palette.find((r) => r.name === name);
  const range = (id, r) => {
    $(id).min = String(r.lo);
    $(id).max = String(r.hi);
  };
  range("seed", row("seed"));
  range("octaves", row("octaves"));
  for (const f of ["u", "v"]) range(`${f}-amplitude`, row("amplitude"));
  for (const id of ["width", "height"]) range(id, { lo: 1, hi: limits.maxDimension });
  for (const id of ["rect-left", "rect-top", "rect-right", "rect-bottom"]) range(id, row("rect"));
  range("frames", { lo: 1, hi: limits.maxFrames });
  range("fps", { lo: limits.minFps, hi: limits.maxFps });
  range("start", { lo: 0, hi: limits.maxStart });
  $("type").replaceChildren(...limits.types.map((t) => new Option(`${t.type}: ${t.text}`, String(t.type))));
}


function bind() {
  for (const el of $("controls").querySelectorAll("input, select")) {
    if (el.type === "file") continue;
    el.addEventListener("input", () => {
      if (el.name === "effect") {
        // The new effect's defaults, the animation and the pictures kept.
        const words = [el.value, "--start", s.start, "--frames", s.frames, "--fps", s.fps];
        const pic = pictures[el.value];
        if (pic) words.push("--input", pic.name);
        if (el.value === "palette" && background) words.push("--background", background.name);
        if (el.value === "displacement" && pic) words.push("--size", `${pic.width}x${pic.height}`);
        take(words, { ...s, input: pic?.name, background: el.value === "palette" ? background?.name : null });
        if (el.value === "palette" && pictures.palette) s.palette = "";
        showSettings();
      } else {
        if (el.id === "rect-on" && el.checked && !s.rect) {
          const [w, h] = frameSize();
          s.rect = { left: w >> 2, top: h >> 2, right: w - (w >> 2), bottom: h - (h >> 2) };
          showSettings();
        }
        const problem = take(settingsWords(controlSettings(el.id)), s);
        if (problem) {
          // The controls keep what was typed; the effect goes on with the last settings.
          showMessage(problem);
          return;
        }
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
  // Emptied after each file, so that choosing the same file again (after
  // ticking "ramp", say) reads it again.
  $("input-file").addEventListener("change", async (e) => {
    const file = e.target.files[0];
    e.target.value = "";
    if (file) await loadPicture(file, "input");
  });
  $("background-file").addEventListener("change", async (e) => {
    const file = e.target.files[0];
    e.target.value = "";
    if (file) await loadPicture(file, "background");
  });
  $("input-clear").addEventListener("click", () => {
    pictures[s.effect] = null;
    s.input = null;
    if (s.effect === "palette" && !s.palette) s.palette = "fire";
    $("input-file").value = "";
    if (retake()) changed();
  });
  $("background-clear").addEventListener("click", () => {
    background = null;
    s.background = null;
    $("background-file").value = "";
    if (retake()) changed();
  });
  $("save-png").addEventListener("click", savePng);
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
    const l = fromAddress(location.hash);
    const effect = l.words[0];
    l.input = pictures[effect]?.name ?? null;
    l.background = effect === "palette" ? background?.name ?? null : null;
    if (l.input) l.words.push("--input", l.input);
    if (l.background) l.words.push("--background", l.background);
    const problem = takeLink(l);
    if (pictures.palette && s.effect === "palette" && !l.words.includes("--palette")) s.palette = "";
    playing = s.play;
    $("play").textContent = playing ? "Pause" : "Play";
    restartClock();
    showSettings();
    changed();
    if (problem) showMessage(problem);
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

// The module's own report of the arithmetic it renders with (GlintfxDescribeKernel):
// the kernel's name on the page, the whole line as its tooltip.
function showKernel() {
  const at = m._malloc(256);
  m._GlintfxDescribeKernel(at, 256);
  const report = m.UTF8ToString(at);
  m._free(at);
  const kernel = $("kernel");
  kernel.textContent = `kernel ${m.UTF8ToString(m._GlintfxKernel())}`;
  kernel.title = report;
  return report;
}

async function start() {
  const show = new URLSearchParams(location.hash.slice(1)).get("show"); // a text to show at once
  m = await loadModule();
  limits = JSON.parse(m.UTF8ToString(m._pg_describe()));
  const kernelReport = showKernel();
  showLimits();
  bind();
  $("play").textContent = playing ? "Pause" : "Play";
  const missing = [link.input, link.background].filter(Boolean);
  const problem = takeLink({ ...link, input: null, background: null });
  clockFrame = s.frame;
  showSettings();
  changed();
  if (problem) showMessage(problem);
  if (["command", "c", "ffmpeg"].includes(show)) showCopy(show, false);
  if (missing.length) {
    showMessage(`${missing.join(" and ")}: drop the picture again (a link holds the settings, not the pictures); the built-in one is shown`);
  }
  restartClock();
  requestAnimationFrame(tick);
  setInterval(updateReadout, 500);
  window.glintfxPlayground = {
    settings: () => JSON.parse(JSON.stringify(s)),
    limits: () => JSON.parse(JSON.stringify(limits)),
    kernel: () => kernelReport,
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
