// The page's settings as glintfx-render's words, their address form, and the three texts
// that reproduce them elsewhere: a glintfx-render line, the interface calls in
// C, and an FFmpeg frei0r filter line. Plain functions, shared by the page and
// its tests.

const FIELD_KEYS = ["amplitude", "offset", "driftX", "driftY", "xScale", "yScale", "timeScale"];

// The words of glintfx-render's shared options that give these settings (the
// module parses them with the tool's own code: its defaults, ranges and
// refusals). Every setting is spelled out; a null or undefined value is left
// out, so that the tool's default for it applies (octaves: the type's).
export function settingsWords(s) {
  const palette = s.effect === "palette";
  const a = [s.effect];
  const opt = (name, value) => {
    if (value !== null && value !== undefined) a.push(name, String(value));
  };
  if (s.input) a.push("--input", s.input);
  if (palette && s.ramp) a.push("--ramp");
  if (!(palette && s.input)) a.push("--size", `${s.width}x${s.height}`);
  opt("--seed", s.seed);
  opt("--type", s.type);
  opt("--octaves", s.octaves);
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
  a.push("--start", String(s.start), "--frames", String(s.frames), "--fps", String(s.fps));
  return a;
}

// ---- the page's address: every setting as key=value after '#'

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

// What an address says: the words of the shared options it holds (each key
// that is there, as the module takes it: anything missing keeps the tool's
// default, anything malformed is refused in the tool's words), and the page's
// own state (the frame shown, playing, the pictures' names).
export function fromAddress(hash) {
  const q = new URLSearchParams(hash.replace(/^#/, ""));
  const effect = q.get("effect") === "displacement" ? "displacement" : "palette";
  const palette = effect === "palette";
  const words = [effect];
  const opt = (name, key) => {
    if (q.get(key) !== null) words.push(name, q.get(key));
  };
  opt("--seed", "seed");
  opt("--type", "type");
  opt("--octaves", "octaves");
  if (q.get("width") !== null && q.get("height") !== null) words.push("--size", `${q.get("width")}x${q.get("height")}`);
  if (palette) {
    opt("--transparency", "transparency");
    opt("--reserved-flag", "reservedFlag");
    opt("--color-key", "colorKey");
    if (q.get("ramp") === "1") words.push("--ramp");
    const p = q.get("palette");
    if (p !== null && p !== "own") words.push("--palette", p);
  }
  opt("--start", "start");
  opt("--frames", "frames");
  opt("--fps", "fps");
  opt("--rect", "rect");
  const parts = ["u", "v"].map((f) => (q.get(f) === null ? null : q.get(f).split(",")));
  const [u, v] = parts;
  if (u && u.length === FIELD_KEYS.length) {
    if (palette) {
      words.push("--amplitude", u[0], "--index-offset", u[1], "--drift", `${u[2]},${u[3]}`,
        "--scale", u.slice(4).join(","));
    } else if (v && v.length === FIELD_KEYS.length) {
      words.push("--amplitude", `${u[0]},${v[0]}`, "--offset", `${u[1]},${v[1]}`,
        "--drift", [u[2], u[3], v[2], v[3]].join(","), "--scale", [...u.slice(4), ...v.slice(4)].join(","));
    }
  }
  const frame = Number(q.get("frame"));
  return {
    words,
    frame: q.get("frame") !== null && Number.isInteger(frame) && frame >= 0 && frame <= 4294967295 ? frame : null,
    play: q.get("play") !== "0",
    input: q.get("input"),
    background: palette ? q.get("background") : null,
  };
}

// The words as groups: the effect word, then each option with its value (a
// flag alone), so that an address can keep what is accepted of it.
export function wordGroups(words) {
  const groups = [[words[0]]];
  for (let i = 1; i < words.length; ++i) {
    if (words[i] === "--ramp") groups.push([words[i]]);
    else groups.push([words[i], words[++i]]);
  }
  return groups;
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
  const a = ["glintfx-render", ...settingsWords(s), "-o", `${s.effect}.webp`,
    "--png", `${s.effect}-${s.frame}.png`, "--still", String(s.frame)];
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
