// The playground page: settings from the controls and the address, pictures
// from files dropped on the page, frames from the WebAssembly module. The page
// hands its settings to the module as the words of a glintfx-render command
// line; the module parses and checks them with the tool's own code, so the
// defaults, ranges and refusals shown here are the tool's. Each field is
// checked and applied on its own. The frames come from a second instance of
// the module in a worker (render-worker.js), so that no frame holds up the
// controls.
import { settingsWords, fromAddress, wordGroups, toAddress, renderCommand, cCalls, pythonCode, ffmpegLine, hex6 } from "./commands.js";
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
let lastDrawn = -1; // the frame last asked for
let clockStart = 0;
let clockFrame = 0;
let renders = 0;
const timing = { renderMs: 0, shown: [], };

// What the page says: its own message (a picture, the effect) and, one a line,
// each refused field's refusal, which is also shown beside the field.
let pageMessage = "";
const fieldProblems = new Map(); // control id -> the refusal of what it holds

function showMessages() {
  $("message").textContent = [pageMessage, ...fieldProblems.values()].filter(Boolean).join("\n");
  for (const el of document.querySelectorAll(".field-problem")) {
    if (!fieldProblems.has(el.dataset.for)) el.remove();
  }
  for (const [id, text] of fieldProblems) {
    const control = $(id);
    if (!control) continue;
    let note = document.querySelector(`.field-problem[data-for="${id}"]`);
    if (!note) {
      note = document.createElement("span");
      note.className = "field-problem";
      note.dataset.for = id;
      note.id = `problem-${id}`;
      (control.closest(".row") || control.parentElement).append(note);
    }
    note.textContent = text;
    control.setAttribute("aria-invalid", "true");
    control.setAttribute("aria-describedby", note.id);
  }
  for (const control of document.querySelectorAll("[aria-invalid='true']")) {
    if (!fieldProblems.has(control.id)) {
      control.removeAttribute("aria-invalid");
      control.removeAttribute("aria-describedby");
    }
  }
}

function showMessage(text) {
  pageMessage = pageWords(text || "");
  showMessages();
}

// The page's checkboxes in the page's words: the tool's "--ramp" and
// "--transparency 1" are ticks here. (Fields with values keep the tool's option
// names, which their labels repeat.)
function pageWords(text) {
  return text
    .replace(/\bor --ramp to\b/g, "or tick \u201cramp\u201d to")
    .replace(/--ramp\b/g, "\u201cramp\u201d (ticked)")
    .replace(/--background \(transparency 1\)/g, "a background (\u201ctransparency\u201d ticked)")
    .replace(/--transparency 1\b/g, "\u201ctransparency\u201d ticked");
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
  // One word a line, NUL-terminated: a line feed or NUL in a name would split or end the words.
  const bytes = new TextEncoder().encode(words.map((w) => `${String(w).replace(/[\n\0]/g, " ")}\n`).join(""));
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

// Whether the settings the module took last fit the frame they give: the
// page's frame limit, the rectangle inside the frame, a background file that
// covers it. Null, or the refusal.
function fitProblem() {
  const t = JSON.parse(m.UTF8ToString(m._pg_settings_json()));
  const pic = pictures[t.effect];
  const [w, h] = t.effect === "palette" && pic ? [pic.width, pic.height] : [t.width, t.height];
  // A true-colour picture is taken only along the ramp.
  if (t.effect === "palette" && pic?.pixels && !t.ramp) return pic.refusal;
  const bg = t.effect === "palette" && background ? [background.width, background.height] : [0, 0];
  return m._pg_check_fit(w, h, ...bg) ? null : moduleMessage();
}

// Words that the module takes and whose settings fit their frame: null, or
// the refusal.
function wordsProblem(words) {
  return moduleParse(words) || fitProblem();
}

// An address's settings: all of them, or, when some are refused, each one that
// is taken on its own. The result lists every problem: what the address holds
// that is no setting, and each refused setting in the tool's words.
function takeLink(l) {
  const problems = [...(l.problems || [])];
  if (!wordsProblem(l.words)) {
    take(l.words, l);
    return problems;
  }
  const groups = wordGroups(l.words);
  const kept = [...groups[0]];
  for (const group of groups.slice(1)) {
    const problem = wordsProblem([...kept, ...group]);
    if (problem) problems.push(problem);
    else kept.push(...group);
  }
  take(kept, l);
  return problems;
}

// ---- the renderer (render-worker.js)
//
// The worker renders; the page only draws the ImageBitmaps it sends back, so a
// control answers at once whatever a frame costs. One job is out at a time;
// what changes meanwhile is gathered into the next one (the latest settings,
// the latest frame).
let worker = null;
let busy = false;
let seq = 0; // the settings' number: frames of older settings are not counted as current
let nextConfigure = null;
let nextFrame = null;
let nextExtra = null; // a measurement, a read-back or an export's frame, with its promise's resolver
let extraOut = false; // the job out is nextExtra's
const sentPictures = { picture: undefined, background: undefined };

let shownSeq = -1; // the settings of the frame on the canvas
let failedSeq = -1; // settings the worker refused (their message is shown)
const currentWaiters = [];

// The canvas shows the current settings (or their refusal): while the
// animation plays, at its latest frame; paused, at the frame asked for.
function current() {
  if (nextConfigure !== null || (shownSeq !== seq && failedSeq !== seq)) return false;
  return playing || (!busy && nextFrame === null);
}

function showSettled() {
  if (current()) {
    document.body.dataset.current = "1";
    while (currentWaiters.length) currentWaiters.shift()();
  } else {
    delete document.body.dataset.current;
  }
}

function whenCurrent() {
  return new Promise((resolve) => {
    currentWaiters.push(resolve);
    showSettled();
  });
}

function pump() {
  showSettled();
  if (busy || !worker) return;
  let job;
  if (nextConfigure || nextFrame !== null) {
    job = { seq, configure: nextConfigure, frame: nextFrame ?? s.frame };
    nextConfigure = null;
    nextFrame = null;
  } else if (nextExtra) {
    job = { ...nextExtra.job };
    extraOut = true;
  } else {
    return;
  }
  busy = true;
  showSettled();
  worker.postMessage(job);
}

function answered(e) {
  const r = e.data;
  busy = false;
  if (extraOut) {
    extraOut = false;
    const extra = nextExtra;
    nextExtra = null;
    extra.resolve(r);
  } else if (r.kind === "frame") {
    if (r.seq === seq) {
      shownSeq = seq;
      showFrame(r);
    } else {
      r.bitmap.close();
    }
    // Playing, the next frame is asked for at once rather than at the next
    // animation frame.
    if (playing && configured && nextFrame === null) tick(performance.now(), false);
  } else if (r.kind === "failed") {
    if (r.seq === seq) {
      failedSeq = seq;
      showMessage(r.message);
      configured = false;
    }
  }
  pump();
}

function showFrame(r) {
  const c = $("canvas");
  if (c.width !== r.bitmap.width || c.height !== r.bitmap.height) {
    c.width = r.bitmap.width;
    c.height = r.bitmap.height;
    fitCanvas();
  }
  ctx().drawImage(r.bitmap, 0, 0);
  r.bitmap.close();
  timing.renderMs = timing.renderMs ? timing.renderMs * 0.9 + r.ms * 0.1 : r.ms;
  timing.shown.push(performance.now());
  document.body.dataset.frame = String(r.frame);
  document.body.dataset.renders = String(++renders);
}

// A job of its own (a measurement, the frame's pixels), after what is queued.
function ask(job) {
  return new Promise((resolve) => {
    nextExtra = { job, resolve };
    pump();
  });
}

// Whether the settings fit the pictures: the page's checks before a fresh
// effect (the module's own come in the worker). Null, or the refusal.
function pictureProblem() {
  const pic = pictures[s.effect];
  if (s.effect === "palette" && pic?.pixels && !s.ramp) return pic.refusal;
  return null;
}

// Hands the settings and pictures to the worker, which makes a fresh effect
// from them and renders the current frame.
function configure() {
  const [w, h] = frameSize();
  const problem = pictureProblem() || (m._pg_check_frame(w, h) ? null : moduleMessage());
  if (problem) {
    // Nothing goes to the worker: the refusal is what these settings show.
    configured = false;
    nextConfigure = null;
    failedSeq = ++seq;
    showMessage(problem);
    showSettled();
    return false;
  }
  const pic = s.effect === "palette" || pictures.displacement ? pictures[s.effect] : null;
  const bg = s.effect === "palette" ? background : null;
  const c = {
    words: settingsWords(s).map((w) => String(w).replace(/[\n\0]/g, " ")),
    size: [w, h],
    effect: s.effect,
    ramp: s.ramp,
    paletteIndex: s.palette ? limits.palettes.indexOf(s.palette) : -1,
    transparency: s.transparency,
    colorKey: s.colorKey,
  };
  // Pictures travel only when they changed (a copy of their pixels each time).
  if (sentPictures.picture !== pic) c.picture = sentPictures.picture = pic;
  if (sentPictures.background !== bg) c.background = sentPictures.background = bg;
  if (nextConfigure) {
    // A job not yet sent: the pictures it carried go with this one.
    if ("picture" in nextConfigure && !("picture" in c)) c.picture = nextConfigure.picture;
    if ("background" in nextConfigure && !("background" in c)) c.background = nextConfigure.background;
  }
  ++seq;
  nextConfigure = c;
  nextFrame = s.frame;
  const canvasSize = [$("overlay").width, $("overlay").height];
  if (canvasSize[0] !== w || canvasSize[1] !== h) {
    $("overlay").width = w;
    $("overlay").height = h;
  }
  showMessage("");
  configured = true;
  drawOverlay();
  pump();
  return true;
}

const ctx = () => $("canvas").getContext("2d");

// Shown at the largest whole zoom that fits the column (smaller frames than
// the column only), so that every frame pixel stays a square of screen pixels.
function fitCanvas() {
  const c = $("overlay");
  const room = $("view").clientWidth || c.width;
  const zoom = Math.max(1, Math.min(4, Math.floor(room / c.width)));
  $("canvas").style.width = room < c.width ? "100%" : `${c.width * zoom}px`;
}

function draw(frame) {
  if (!configured) return false;
  nextFrame = frame;
  lastDrawn = frame;
  pump();
  return true;
}

// ---- controls

function setValue(id, value) {
  const el = $(id);
  // A refused field keeps what was typed in it, beside its refusal.
  if (fieldProblems.has(id)) return;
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

// What one control holds, as a change of the settings: each field is checked
// and applied on its own, against the settings in force, so that a refused
// field holds up no other. A new type takes its own default octave count.
function fieldChange(el) {
  const id = el.id;
  const val = () => el.value;
  const [w, h] = frameSize();
  const field = id.match(/^([uv])-(amplitude|xScale|yScale|timeScale|driftX|driftY|offset)$/);
  if (field) return (d) => { d[field[1]][field[2]] = val(); };
  const rectKey = id.match(/^rect-(left|top|right|bottom)$/);
  if (rectKey) return (d) => { d.rect = { ...(d.rect || { left: 0, top: 0, right: w, bottom: h }), [rectKey[1]]: val() }; };
  switch (id) {
    case "width": case "height": return (d) => { d[id] = val(); };
    case "seed": case "frames": case "start": case "fps": case "palette": return (d) => { d[id] = val(); };
    case "type": return (d) => { d.type = val(); d.octaves = null; };
    case "octaves": return (d) => { d.octaves = val(); };
    case "index-offset": return (d) => { d.u.offset = val(); };
    case "transparency": return (d) => { d.transparency = el.checked ? 1 : 0; };
    case "reserved-flag": return (d) => { d.reservedFlag = el.checked ? 1 : 0; };
    case "ramp": return (d) => { d.ramp = el.checked ? 1 : 0; };
    case "color-key": return (d) => { d.colorKey = parseInt(val().slice(1), 16) || 0; };
    case "rect-on": return (d) => {
      d.rect = el.checked ? d.rect || { left: w >> 2, top: h >> 2, right: w - (w >> 2), bottom: h - (h >> 2) } : null;
    };
    default: return null;
  }
}

// Applies one control's value: null when taken, else the refusal (the
// settings as they were).
function applyField(el) {
  const change = fieldChange(el);
  if (!change) return null;
  const before = s;
  const d = JSON.parse(JSON.stringify(s));
  change(d);
  const problem = take(settingsWords(d), s) || fitProblem();
  if (problem) {
    take(settingsWords(before), before);
    s = before;
  }
  return problem;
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

function tick(now, again = true) {
  if (playing && configured) {
    const steps = Math.floor(((now - clockStart) / 1000) * s.fps);
    // The loop of glintfx-render's animation: start .. start + frames - 1.
    const into = (((clockFrame - s.start) % s.frames) + s.frames) % s.frames;
    const frame = s.start + ((into + steps) % s.frames);
    // The next frame once the last one is back: a slow frame drops frames
    // rather than queueing them.
    if (frame !== lastDrawn && !busy) {
      s.frame = frame;
      if (draw(frame)) {
        $("frame").value = String(frame);
        $("frame-out").textContent = String(frame);
      }
    }
  }
  while (timing.shown.length && timing.shown[0] < now - 1000) timing.shown.shift();
  if (again) requestAnimationFrame(tick);
}

function updateReadout() {
  const ms = timing.renderMs;
  const possible = ms > 0 ? Math.round(1000 / ms) : 0;
  const shown = playing ? `${timing.shown.length} fps shown` : "paused";
  $("fps-readout").textContent =
    ms > 0 ? `${shown} · render ${ms.toFixed(2)} ms a frame (up to ${possible} fps)` : shown;
  // The address is kept at the frame shown when the animation stops.
}

// Frames rendered back to back in the worker, for a speed figure: frames per
// second.
async function measure(count) {
  return (await ask({ measure: count })).fps;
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
      // One that does not cover the frame is refused from its header too, in
      // the tool's words, and the page keeps its background.
      const [w, h] = frameSize();
      const problem = moduleParse(settingsWords({ ...s, background: file.name, transparency: 1 })) ||
        (m._pg_check_fit(w, h, info.width, info.height) ? null : moduleMessage());
      moduleParse(settingsWords(s));
      if (problem) throw new PictureError(problem);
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
  if (kind === "python") {
    if (s.effect === "palette" && s.palette) {
      // The built-in palette's colours, from the page's own module.
      m._pg_builtin_palette(limits.palettes.indexOf(s.palette));
      full.paletteColours = Array.from(new Uint32Array(m.HEAPU32.buffer, m._pg_palette(), 256));
    }
    return pythonCode(full);
  }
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
  for (const f of ["u", "v"]) {
    range(`${f}-amplitude`, row("amplitude"));
    for (const k of ["xScale", "yScale", "timeScale"]) range(`${f}-${k}`, row("scale"));
  }
  for (const id of ["width", "height"]) range(id, { lo: 1, hi: limits.maxDimension });
  for (const id of ["rect-left", "rect-top", "rect-right", "rect-bottom"]) range(id, row("rect"));
  range("frames", { lo: 1, hi: limits.maxFrames });
  range("fps", { lo: limits.minFps, hi: limits.maxFps });
  range("start", { lo: 0, hi: limits.maxStart });
  $("type").replaceChildren(...limits.types.map((t) => new Option(`${t.type}: ${typeText(t)}`, String(t.type))));
  $("preset").append(...PRESETS.map((p, i) => new Option(`${p.name} (${p.effect})`, String(i))));
  if (typeof MediaRecorder === "undefined" || !HTMLCanvasElement.prototype.captureStream) {
    $("export").disabled = true;
    $("export").title = "this browser records no video; copy as command writes the animation";
  }
}

// Types 1 and 2 render the same frames, as do 17 and 18: the list says so,
// so that each entry tells its type from the others.
function typeText(t) {
  if (t.type === 2) return "the frames of type 1 (one octave) under a number of its own";
  if (t.type === 18) return "the frames of type 17 (fractal) under a number of its own";
  return t.text;
}

// ---- presets and reset

// A few looks, as glintfx-render's words (the module checks them like any
// other). The size, the animation and the pictures are kept.
const PRESETS = [
  { name: "embers", effect: "palette", words: ["--palette", "fire", "--amplitude", "10", "--scale", "3,3,2",
    "--octaves", "5", "--drift", "0,-2"] },
  { name: "deep water", effect: "palette", words: ["--palette", "ocean", "--amplitude", "7", "--scale", "5,4,5",
    "--octaves", "3", "--drift", "1,0"] },
  { name: "static", effect: "palette", words: ["--palette", "rainbow", "--type", "1", "--amplitude", "12",
    "--scale", "0,0,0"] },
  { name: "heat haze", effect: "displacement", words: ["--amplitude", "4,6", "--scale", "4,5,4,4,5,4",
    "--octaves", "3", "--drift", "0,-2,0,-3"] },
  { name: "glass ripple", effect: "displacement", words: ["--amplitude", "7,7", "--scale", "6,6,5",
    "--octaves", "4", "--drift", "1,1"] },
];

// The words that keep the size, the animation and the pictures of `effect`.
function keptWords(effect) {
  const words = [effect, "--start", s.start, "--frames", s.frames, "--fps", s.fps];
  const pic = pictures[effect];
  if (pic) words.push("--input", pic.name);
  if (effect === "palette" && background) words.push("--background", background.name);
  if (effect === "displacement" && pic) words.push("--size", `${pic.width}x${pic.height}`);
  else if (!(effect === "palette" && pic)) words.push("--size", `${s.width}x${s.height}`);
  return words;
}

function takeLook(words, effect) {
  const pic = pictures[effect];
  const problem = take(words, { ...s, input: pic?.name, background: effect === "palette" ? background?.name : null });
  if (problem) {
    showMessage(problem);
    return;
  }
  if (effect === "palette" && pictures.palette && !words.includes("--palette")) s.palette = "";
  fieldProblems.clear();
  showSettings();
  changed();
}

function applyPreset(p) {
  takeLook([...keptWords(p.effect), ...p.words], p.effect);
}

// Every setting back to the tool's default; the pictures stay.
function reset() {
  const effect = s.effect;
  const pic = pictures[effect];
  const words = [effect];
  if (pic) words.push("--input", pic.name);
  if (effect === "displacement" && pic) words.push("--size", `${pic.width}x${pic.height}`);
  if (effect === "palette" && background) words.push("--background", background.name);
  takeLook(words, effect);
  restartClock();
}

// ---- the animation as a video

// The loop's frames, one after another, recorded by the browser's
// MediaRecorder from a canvas of their own: a WebM file (VP8 or VP9) of
// exactly `frames` frames at the page's rate. The module writes no video
// itself (glintfx-render's lossless WebP comes from libwebp, which the page
// does not carry); "copy as command" gives the line for that file.
async function exportAnimation() {
  if (!configured) return;
  const wasPlaying = playing;
  if (playing) $("play").click();
  const button = $("export");
  button.disabled = true;
  const [w, h] = frameSize();
  const canvas = document.createElement("canvas");
  canvas.width = w;
  canvas.height = h;
  canvas.className = "recording";
  document.body.append(canvas);
  const g = canvas.getContext("2d");
  const stream = canvas.captureStream(0);
  const track = stream.getVideoTracks()[0];
  const type = ["video/webm;codecs=vp9", "video/webm;codecs=vp8", "video/webm"].find((t) => MediaRecorder.isTypeSupported(t));
  const recorder = new MediaRecorder(stream, { mimeType: type, videoBitsPerSecond: 8e6 });
  const chunks = [];
  recorder.ondataavailable = (e) => { if (e.data.size) chunks.push(e.data); };
  const stopped = new Promise((resolve) => { recorder.onstop = resolve; });
  recorder.start();
  const step = 1000 / s.fps;
  let due = performance.now();
  try {
    for (let i = 0; i < s.frames; ++i) {
      button.textContent = `exporting ${i + 1}/${s.frames}…`;
      const r = await ask({ exportFrame: s.start + i });
      if (r.kind !== "exported") throw new Error(r.message || "the frame did not render");
      // Each frame is held for its time at the page's rate.
      const wait = due - performance.now();
      if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
      g.drawImage(r.bitmap, 0, 0);
      r.bitmap.close();
      track.requestFrame();
      due += step;
    }
    await new Promise((resolve) => setTimeout(resolve, Math.max(step, 50)));
  } catch (e) {
    showMessage(`export: ${e.message || e}`);
  } finally {
    recorder.stop();
    await stopped;
    track.stop();
    canvas.remove();
    button.textContent = "export animation (WebM)";
    button.disabled = false;
  }
  if (chunks.length) {
    const a = document.createElement("a");
    a.href = URL.createObjectURL(new Blob(chunks, { type: "video/webm" }));
    a.download = `${s.effect}.webm`;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 1000);
  }
  if (wasPlaying) $("play").click();
}


function bind() {
  for (const el of $("controls").querySelectorAll("input, select")) {
    if (el.type === "file" || el.id === "preset") continue;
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
        fieldProblems.clear();
      } else {
        const problem = applyField(el);
        // The field keeps what was typed, beside its refusal; the effect goes on
        // with the settings in force.
        if (problem) fieldProblems.set(el.id, pageWords(problem));
        else fieldProblems.delete(el.id);
        showMessages();
        if (problem) return;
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
  $("export").addEventListener("click", exportAnimation);
  $("reset").addEventListener("click", reset);
  $("preset").addEventListener("change", () => {
    const p = PRESETS[Number($("preset").value)];
    $("preset").value = "";
    if (p) applyPreset(p);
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
    const l = fromAddress(location.hash);
    const effect = l.words[0];
    l.input = pictures[effect]?.name ?? null;
    l.background = effect === "palette" ? background?.name ?? null : null;
    if (l.input) l.words.push("--input", l.input);
    if (l.background) l.words.push("--background", l.background);
    fieldProblems.clear();
    const problems = takeLink(l);
    if (pictures.palette && s.effect === "palette" && !l.words.includes("--palette")) s.palette = "";
    playing = s.play;
    $("play").textContent = playing ? "Pause" : "Play";
    restartClock();
    showSettings();
    changed();
    if (problems.length) showMessage(problems.join("\n"));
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
  const loaded = new Promise((resolve, reject) => {
    script.onload = () => resolve(globalThis.GlintfxPlayground());
    script.onerror = () => reject(new Error(`${script.src} did not load`));
    document.head.append(script);
  });
  // The renderer: the same module in a worker.
  const rendering = new Promise((resolve, reject) => {
    const w = new Worker("render-worker.js");
    w.onerror = (e) => reject(new Error(`the renderer did not start: ${e.message || e}`));
    w.onmessage = (e) => {
      if (e.data.kind !== "loaded") return;
      w.onmessage = answered;
      // The worker answers every job, failures included; an error outside a job
      // is shown, and the page goes on with the next one.
      w.onerror = (err) => {
        busy = false;
        extraOut = false;
        nextExtra?.resolve({ kind: "failed", message: err.message || String(err) });
        nextExtra = null;
        showMessage(`the renderer failed: ${err.message || err}`);
        pump();
      };
      resolve(w);
    };
    w.postMessage({ kind: "load", module: script.src });
  });
  return Promise.all([loaded, rendering]).then(([module, w]) => {
    worker = w;
    return module;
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
  const problems = takeLink({ ...link, input: null, background: null });
  clockFrame = s.frame;
  showSettings();
  changed();
  if (["command", "c", "python", "ffmpeg"].includes(show)) showCopy(show, false);
  if (missing.length) {
    problems.push(`${missing.join(" and ")}: drop the picture again (a link holds the settings, not the pictures); the built-in one is shown`);
  }
  if (problems.length) showMessage(problems.join("\n"));
  await whenCurrent();
  restartClock();
  requestAnimationFrame(tick);
  setInterval(updateReadout, 500);
  window.glintfxPlayground = {
    settings: () => JSON.parse(JSON.stringify(s)),
    limits: () => JSON.parse(JSON.stringify(limits)),
    kernel: () => kernelReport,
    frameArgb: async () => (await ask({ argb: true })).pixels,
    measure,
    pause: () => { if (playing) $("play").click(); },
    presets: () => JSON.parse(JSON.stringify(PRESETS)),
  };
  document.body.dataset.ready = "1";
}

start().catch((e) => {
  showMessage(`the playground could not start: ${e.message || e}`);
  throw e;
});
