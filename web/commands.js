// The page's settings, their defaults, their address form, and the three texts
// that reproduce them elsewhere: a glintfx-render line, the interface calls in
// C, and an FFmpeg frei0r filter line. Plain functions, shared by the page and
// its tests.

export const PALETTES = ["fire", "ocean", "rainbow", "grey"];
export const TYPES = [1, 2, 17, 18];

const field = (amplitude, offset, driftX, driftY, xScale, yScale, timeScale) => ({
  amplitude, offset, driftX, driftY, xScale, yScale, timeScale,
});

// glintfx-render's defaults, per effect.
export function defaults(effect) {
  const common = {
    effect, width: 320, height: 240, rect: null, transparency: 0, colorKey: 0,
    reservedFlag: 0, palette: "fire", input: null, background: null,
    ramp: 0, start: 0, frames: 48, fps: 24, frame: 24, play: true,
  };
  if (effect === "palette") {
    return { ...common, seed: 7, type: 17, octaves: 4, u: field(8, 0, 0, 2, 3, 3, 3), v: field(0, 0, 0, 0, 0, 0, 0) };
  }
  return { ...common, seed: 7, type: 18, octaves: 3, u: field(6, 0, 1, 0, 5, 5, 4), v: field(6, 0, 0, 1, 5, 5, 4) };
}

// ---- the page's address: every setting as key=value after '#'

const FIELD_KEYS = ["amplitude", "offset", "driftX", "driftY", "xScale", "yScale", "timeScale"];

export function toAddress(s) {
  const q = new URLSearchParams();
  q.set("effect", s.effect);
  for (const k of ["seed", "type", "octaves", "width", "height", "transparency", "reservedFlag", "ramp", "start", "frames", "fps", "frame"]) {
    q.set(k, String(s[k]));
  }
  q.set("colorKey", hex6(s.colorKey));
  q.set("palette", s.palette || "own");
  if (s.rect) q.set("rect", [s.rect.left, s.rect.top, s.rect.right, s.rect.bottom].join(","));
  for (const f of ["u", "v"]) {
    q.set(f, FIELD_KEYS.map((k) => s[f][k]).join(","));
  }
  if (!s.play) q.set("play", "0");
  if (s.input) q.set("input", s.input);
  if (s.background) q.set("background", s.background);
  return "#" + q.toString();
}

function intIn(text, lo, hi, fallback) {
  if (text === null || !/^[+-]?(0x[0-9a-f]+|\d+)$/i.test(text.trim())) return fallback;
  const v = Number(text.trim().replace(/^\+/, ""));
  return Number.isFinite(v) && v >= lo && v <= hi ? v : fallback;
}

// Settings from an address; anything missing or malformed keeps its default.
export function fromAddress(hash) {
  const q = new URLSearchParams(hash.replace(/^#/, ""));
  const effect = q.get("effect") === "displacement" ? "displacement" : "palette";
  const s = defaults(effect);
  const I32 = 2147483647;
  s.seed = intIn(q.get("seed"), 0, 4294967295, s.seed);
  const type = intIn(q.get("type"), 1, 18, s.type);
  s.type = TYPES.includes(type) ? type : s.type;
  s.octaves = intIn(q.get("octaves"), 1, 32, s.octaves);
  s.width = intIn(q.get("width"), 1, 16383, s.width);
  s.height = intIn(q.get("height"), 1, 16383, s.height);
  s.transparency = intIn(q.get("transparency"), 0, 1, s.transparency);
  s.reservedFlag = intIn(q.get("reservedFlag"), 0, 1, s.reservedFlag);
  s.ramp = intIn(q.get("ramp"), 0, 1, s.ramp);
  s.start = intIn(q.get("start"), 0, 4294967295, s.start);
  s.frames = intIn(q.get("frames"), 1, 65536, s.frames);
  if (s.start + s.frames - 1 > 4294967295) s.start = 0;
  const fps = Number(q.get("fps"));
  if (q.get("fps") !== null && fps >= 0.1 && fps <= 100) s.fps = fps;
  s.frame = intIn(q.get("frame"), 0, 4294967295, s.frame);
  s.colorKey = intIn(q.get("colorKey"), 0, 0xffffff, s.colorKey);
  const palette = q.get("palette");
  if (palette === "own") s.palette = "";
  else if (PALETTES.includes(palette)) s.palette = palette;
  const rect = (q.get("rect") || "").split(",").map((t) => intIn(t, 0, 16383, null));
  if (rect.length === 4 && rect.every((v) => v !== null)) {
    s.rect = { left: rect[0], top: rect[1], right: rect[2], bottom: rect[3] };
  }
  for (const f of ["u", "v"]) {
    const parts = (q.get(f) || "").split(",");
    if (parts.length !== FIELD_KEYS.length) continue;
    const lims = { amplitude: [0, 32], xScale: [0, I32], yScale: [0, I32], timeScale: [0, I32] };
    FIELD_KEYS.forEach((k, i) => {
      const [lo, hi] = lims[k] || [-I32 - 1, I32];
      s[f][k] = intIn(parts[i], lo, hi, s[f][k]);
    });
  }
  s.play = q.get("play") !== "0";
  s.input = q.get("input");
  s.background = q.get("background");
  return s;
}

// ---- glintfx-render

export function hex6(v) {
  return "0x" + (v >>> 0).toString(16).toUpperCase().padStart(6, "0");
}

function shellWord(w) {
  return /^[A-Za-z0-9_./:=,+-]+$/.test(w) ? w : "'" + w.replace(/'/g, "'\\''") + "'";
}

// The glintfx-render line that writes the page's animation and, as a PNG, the
// frame it shows. Every setting is spelled out, so the line does not depend on
// the tool's defaults.
export function renderCommand(s) {
  const palette = s.effect === "palette";
  const a = ["glintfx-render", s.effect];
  if (s.input) a.push("--input", s.input);
  if (palette && s.ramp) a.push("--ramp");
  if (!(palette && s.input)) a.push("--size", `${s.width}x${s.height}`);
  a.push("--seed", String(s.seed >>> 0), "--type", String(s.type), "--octaves", String(s.octaves));
  const u = s.u, v = s.v;
  if (palette) {
    a.push("--amplitude", String(u.amplitude), "--scale", `${u.xScale},${u.yScale},${u.timeScale}`,
      "--drift", `${u.driftX},${u.driftY}`, "--index-offset", String(u.offset));
    if (s.palette) a.push("--palette", s.palette);
    a.push("--transparency", String(s.transparency), "--color-key", hex6(s.colorKey));
    if (s.background) a.push("--background", s.background);
    a.push("--reserved-flag", String(s.reservedFlag));
  } else {
    a.push("--amplitude", `${u.amplitude},${v.amplitude}`,
      "--scale", [u.xScale, u.yScale, u.timeScale, v.xScale, v.yScale, v.timeScale].join(","),
      "--drift", [u.driftX, u.driftY, v.driftX, v.driftY].join(","),
      "--offset", `${u.offset},${v.offset}`);
  }
  if (s.rect) a.push("--rect", [s.rect.left, s.rect.top, s.rect.right, s.rect.bottom].join(","));
  a.push("--start", String(s.start), "--frames", String(s.frames), "--fps", String(s.fps), "-o", `${s.effect}.webp`,
    "--png", `${s.effect}-${s.frame}.png`, "--still", String(s.frame));
  return a.map(shellWord).join(" ");
}

// ---- C

export function cCalls(s) {
  const palette = s.effect === "palette";
  const I = palette ? "IPaletteNoiseEffect" : "IDisplacementEffect";
  const w = s.width, h = s.height;
  const u = s.u, v = s.v;
  const L = [];
  L.push("#define COBJMACROS");
  L.push('#include "glintfx.h"');
  L.push("");
  L.push(`/* host: CoCreateInstance(&CLSID_GlintEffects, NULL, CLSCTX_INPROC_SERVER, &IID_IUnknown,`);
  L.push(`   (void **)&host), or the class factory from DllGetClassObject */`);
  L.push(`${I} *fx = NULL;`);
  L.push(`IUnknown_QueryInterface(host, &IID_${I}, (void **)&fx);`);
  L.push(`${I}_Initialize(fx, ${s.seed >>> 0}u, ${s.type}, 0);`);
  if (palette) {
    const paletteNote = s.palette ? `the ${s.palette} palette`
      : s.ramp ? "the picture's colours along their lightness (glintfx-render --ramp)" : "the picture's palette";
    L.push(`${I}_SetSourceFormat(fx, ${w}, ${h}, 8);`);
    L.push(`${I}_SetOutputFormat(fx, ${w}, ${h}, 32);`);
    L.push(`${I}_SetPalette(fx, 1024, palette); /* 256 x 0xAARRGGBB: ${paletteNote} */`);
    if (s.transparency || s.background) {
      const bw = s.backgroundWidth || w, bh = s.backgroundHeight || h;
      L.push(`${I}_SetBackground(fx, background, ${bw}, ${bh}, 32); /* ${s.background || "a picture with windows in the colour key"} */`);
    }
    L.push(`${I}_SetColorKey(fx, ${hex6(s.colorKey)});`);
    L.push(`${I}_SetTransparencyMode(fx, ${s.transparency});`);
    L.push(`${I}_SetReservedFlag(fx, ${s.reservedFlag});`);
    if (s.rect) {
      L.push(`${I}_SetAmplitude(fx, 0); /* the picture itself outside the rectangle: */`);
      L.push(`${I}_Render(fx, 0, pixels, ${w} * 4, indices, ${w});`);
    }
    L.push(`${I}_SetAmplitude(fx, ${u.amplitude});`);
    L.push(`${I}_SetIndexOffset(fx, ${u.offset});`);
    L.push(`${I}_SetDrift(fx, ${u.driftX}, ${u.driftY});`);
    L.push(`${I}_SetScaleShifts(fx, ${u.xScale}, ${u.yScale}, ${u.timeScale});`);
  } else {
    L.push(`${I}_SetSourceFormat(fx, ${s.sourceWidth || w}, ${s.sourceHeight || h}, 32);`);
    L.push(`${I}_SetOutputFormat(fx, ${w}, ${h}, 32);`);
    if (s.rect) {
      L.push(`${I}_SetAmplitude(fx, 0, 0); /* the picture itself outside the rectangle: */`);
      L.push(`${I}_Render(fx, 0, pixels, ${w} * 4, source, ${s.sourceWidth || w} * 4);`);
    }
    L.push(`${I}_SetAmplitude(fx, ${u.amplitude}, ${v.amplitude});`);
    L.push(`${I}_SetDisplacementOffset(fx, ${u.offset}, ${v.offset});`);
    L.push(`${I}_SetDrift(fx, ${u.driftX}, ${u.driftY}, ${v.driftX}, ${v.driftY});`);
    L.push(`${I}_SetScaleShifts(fx, ${u.xScale}, ${u.yScale}, ${u.timeScale}, ${v.xScale}, ${v.yScale}, ${v.timeScale});`);
  }
  L.push(`${I}_SetOctaves(fx, ${s.octaves});`);
  if (s.rect) {
    L.push(`{ /* every later Render draws this part of the frame only */`);
    L.push(`    GlintRect rect = {${s.rect.left}, ${s.rect.top}, ${s.rect.right}, ${s.rect.bottom}};`);
    L.push(`    ${I}_SetRect(fx, &rect);`);
    L.push(`}`);
  }
  const srcPitch = palette ? `${w}` : `${s.sourceWidth || w} * 4`;
  L.push(`/* frame ${s.frame}; ${s.fps} frames a second */`);
  L.push(`${I}_Render(fx, ${s.frame}u, pixels, ${w} * 4, ${palette ? "indices" : "source"}, ${srcPitch});`);
  return L.join("\n");
}

// ---- FFmpeg

// A frei0r number parameter for a setting in lo..hi: the filter takes
// lo + round(value * (hi - lo)).
function unit(setting, lo, hi, name, notes) {
  let s = setting;
  if (s < lo || s > hi) {
    s = Math.min(hi, Math.max(lo, s));
    notes.push(`${name} ${setting} is outside the filter's ${lo}..${hi}; it gets ${s}`);
  }
  const value = (s - lo) / (hi - lo);
  let text = Number(value.toPrecision(7)).toString();
  if (lo + Math.round(Number(text) * (hi - lo)) !== s) text = String(value);
  return text;
}

// The frei0r filter line for FFmpeg, and a note for every setting that the
// filter cannot take.
export function ffmpegLine(s) {
  const notes = [];
  const palette = s.effect === "palette";
  const u = s.u, v = s.v;
  // frame rate: 100 x value steps a second, FFmpeg's time in milliseconds
  const p = [String(s.fps / 100), "y"];
  const fixedType = palette ? 17 : 18;
  if (s.type !== fixedType) notes.push(`type ${s.type}: the filter always uses type ${fixedType}`);
  if (palette) {
    p.push(unit(u.amplitude, 0, 12, "amplitude", notes), unit(u.xScale, 0, 10, "scale x", notes),
      unit(u.yScale, 0, 10, "scale y", notes), unit(u.timeScale, 0, 10, "time scale", notes),
      unit(s.octaves, 1, 8, "octaves", notes), unit(u.driftX, -16, 16, "drift x", notes),
      unit(u.driftY, -16, 16, "drift y", notes), unit(u.offset, -255, 255, "index offset", notes),
      unit(s.seed, 1, 65535, "seed", notes));
    notes.push("the indices are the luma of each input frame, and its palette is the filter's gradient " +
      "(shadow, midtone, highlight colours), not " + (s.palette ? `the ${s.palette} palette` : "the picture's palette"));
    if (s.transparency) notes.push("transparency, colour key and background: the filter has none");
    if (s.reservedFlag) notes.push("reserved flag: the filter has none (it has no visible effect)");
  } else {
    p.push(unit(u.amplitude, 0, 16, "amplitude x", notes), unit(v.amplitude, 0, 16, "amplitude y", notes),
      unit(u.xScale, 0, 10, "scale x", notes), unit(u.yScale, 0, 10, "scale y", notes),
      unit(u.timeScale, 0, 10, "time scale", notes), unit(s.octaves, 1, 8, "octaves", notes),
      unit(u.driftX, -16, 16, "drift x", notes), unit(u.driftY, -16, 16, "drift y", notes),
      unit(u.offset, -256, 256, "offset x", notes), unit(v.offset, -256, 256, "offset y", notes),
      unit(s.seed, 1, 65535, "seed", notes));
    if (v.xScale !== u.xScale || v.yScale !== u.yScale || v.timeScale !== u.timeScale) {
      notes.push(`V scale ${v.xScale},${v.yScale},${v.timeScale}: the filter gives both fields U's scales`);
    }
    if (v.driftX !== u.driftX || v.driftY !== u.driftY) {
      notes.push(`V drift ${v.driftX},${v.driftY}: the filter gives both fields U's drift`);
    }
  }
  if (s.rect) notes.push("rectangle: the filter renders the whole frame");
  const plugin = palette ? "glintfx_palette" : "glintfx_displace";
  const line = `ffmpeg -i input.mp4 -vf "frei0r=${plugin}:${p.join("|")}" output.mp4`;
  const comment = [
    `# input.mp4: a clip at ${s.fps} frames a second gives the page's frame counters`,
    "# (the frei0r folder on FREI0R_PATH; widths a multiple of 16, see the README)",
  ];
  for (const n of notes) comment.push("# not mapped: " + n);
  return { line, notes, text: comment.concat([line]).join("\n") };
}
