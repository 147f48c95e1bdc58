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

// The keys of the page's address (toAddress writes all but "show").
export const ADDRESS_KEYS = ["effect", "seed", "type", "octaves", "width", "height", "transparency", "reservedFlag",
  "ramp", "start", "frames", "fps", "frame", "colorKey", "palette", "rect", "u", "v", "play", "input", "background",
  "show"];

// What an address says: the words of the shared options it holds (each key
// that is there, as the module takes it: anything missing keeps the tool's
// default, anything malformed is refused in the tool's words), the page's own
// state (the frame shown, playing, the pictures' names), and `problems`: what
// the address holds that is no setting (unknown keys, a width without a
// height, a field of the wrong length), each in words.
export function fromAddress(hash) {
  const q = new URLSearchParams(hash.replace(/^#/, ""));
  const problems = [];
  const unknown = [...new Set([...q.keys()].filter((k) => !ADDRESS_KEYS.includes(k)))];
  if (unknown.length) {
    problems.push(`the link's ${unknown.length === 1 ? "key" : "keys"} ${unknown.map((k) => `"${k}"`).join(", ")} ` +
      `${unknown.length === 1 ? "is not a setting" : "are not settings"} of the page (it knows ${ADDRESS_KEYS.join(", ")})` +
      (unknown.some((k) => FIELD_KEYS.includes(k))
        ? `; a noise field's settings are the values of u (and v): ${FIELD_KEYS.join(",")}` : ""));
  }
  const given = q.get("effect");
  if (given !== null && given !== "palette" && given !== "displacement") {
    problems.push(`effect: "${given}" is neither palette nor displacement; the palette effect is shown`);
  }
  const effect = given === "displacement" ? "displacement" : "palette";
  const palette = effect === "palette";
  const words = [effect];
  const opt = (name, key) => {
    if (q.get(key) !== null) words.push(name, q.get(key));
  };
  opt("--seed", "seed");
  opt("--type", "type");
  opt("--octaves", "octaves");
  if (q.get("width") !== null && q.get("height") !== null) words.push("--size", `${q.get("width")}x${q.get("height")}`);
  else if (q.get("width") !== null || q.get("height") !== null) {
    problems.push(`size: the link gives ${q.get("width") !== null ? "a width without a height" : "a height without a width"}`);
  }
  if (palette) {
    opt("--transparency", "transparency");
    opt("--reserved-flag", "reservedFlag");
    opt("--color-key", "colorKey");
    if (q.get("ramp") === "1") words.push("--ramp");
    else if (q.get("ramp") !== null && q.get("ramp") !== "0") problems.push(`ramp: expected 0 or 1, got "${q.get("ramp")}"`);
    const p = q.get("palette");
    if (p !== null && p !== "own") words.push("--palette", p);
  }
  opt("--start", "start");
  opt("--frames", "frames");
  opt("--fps", "fps");
  opt("--rect", "rect");
  const parts = ["u", "v"].map((f) => (q.get(f) === null ? null : q.get(f).split(",")));
  const [u, v] = parts;
  const fieldProblem = (f, values) => {
    if (values && values.length !== FIELD_KEYS.length) {
      problems.push(`${f}: expected ${FIELD_KEYS.length} values (${FIELD_KEYS.join(", ")}), got ${values.length}`);
      return true;
    }
    return false;
  };
  const badU = fieldProblem("u", u);
  const badV = !palette && fieldProblem("v", v);
  if (u && !badU) {
    if (palette) {
      words.push("--amplitude", u[0], "--index-offset", u[1], "--drift", `${u[2]},${u[3]}`,
        "--scale", u.slice(4).join(","));
    } else if (v && !badV) {
      words.push("--amplitude", `${u[0]},${v[0]}`, "--offset", `${u[1]},${v[1]}`,
        "--drift", [u[2], u[3], v[2], v[3]].join(","), "--scale", [...u.slice(4), ...v.slice(4)].join(","));
    } else if (!v) {
      problems.push("v: the displacement effect's link gives the U field without the V field");
    }
  } else if (!palette && v && !badV) {
    problems.push("u: the displacement effect's link gives the V field without the U field");
  }
  const frame = Number(q.get("frame"));
  const frameOk = q.get("frame") !== null && Number.isInteger(frame) && frame >= 0 && frame <= 4294967295;
  if (q.get("frame") !== null && !frameOk) problems.push(`frame: "${q.get("frame")}" is not a frame counter 0..4294967295`);
  const play = q.get("play");
  if (play !== null && play !== "0" && play !== "1") problems.push(`play: expected 0 or 1, got "${play}"`);
  return {
    words,
    frame: frameOk ? frame : null,
    play: play !== "0",
    input: q.get("input"),
    background: palette ? q.get("background") : null,
    problems,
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

// ---- names and texts in generated code
//
// A picture's name is whatever its file was called, so every name and text that
// goes into a snippet is escaped for the snippet's language, comments included:
// nothing in it can end a comment or a string, start a line, or hide as an
// invisible or direction-changing character.

// Shown as they are: printable ASCII, and letters, marks, digits, punctuation and
// symbols of other scripts (not format, control or separator characters).
const SHOWN = /^[\p{L}\p{M}\p{N}\p{P}\p{S}]$/u;
function printable(ch) {
  const c = ch.codePointAt(0);
  return c < 0x80 ? c >= 0x20 && c < 0x7f : SHOWN.test(ch);
}

const hex = (c, digits) => c.toString(16).toUpperCase().padStart(digits, "0");

// A character as a C or Python escape: \xNN, \uNNNN or \UNNNNNNNN.
function codeEscape(ch) {
  const c = ch.codePointAt(0);
  if (c < 0x100) return `\\x${hex(c, 2)}`;
  return c < 0x10000 ? `\\u${hex(c, 4)}` : `\\U${hex(c, 8)}`;
}

// Text for a C block comment, on one line: backslashes and question marks
// escaped (no line splice, no trigraph), every other unprintable character as
// an escape, and "*/" and "/*" broken up.
export function cComment(text) {
  let out = "";
  for (const ch of String(text)) {
    if (ch === "\\" || ch === "?") out += "\\" + ch;
    else out += printable(ch) ? ch : codeEscape(ch);
  }
  return out.replace(/\*\//g, "*\\/").replace(/\/\*/g, "/\\*");
}

// Text for a shell comment (a "#" line): one line, unprintable characters as
// escapes.
export function shellComment(text) {
  let out = "";
  for (const ch of String(text)) out += ch === "\\" ? "\\\\" : printable(ch) ? ch : codeEscape(ch);
  return out;
}

// A Python string literal of the text.
export function pythonString(text) {
  let out = "'";
  for (const ch of String(text)) {
    if (ch === "\\" || ch === "'") out += "\\" + ch;
    else if (ch === "\n") out += "\\n";
    else if (ch === "\t") out += "\\t";
    else out += printable(ch) ? ch : codeEscape(ch);
  }
  return out + "'";
}

// One word of a POSIX shell command: as it is when it holds only characters no
// shell treats specially, else in single quotes, with every unprintable
// character as a $'\xNN' part (bash, zsh and ksh). A NUL cannot be part of a
// command's argument (nor of a file name), so it is left out.
export function shellWord(word) {
  const w = String(word).replace(/\0/g, "");
  if (/^[A-Za-z0-9_./:,+-][A-Za-z0-9_./:=,+-]*$/.test(w)) return w;
  let out = "";
  let quoted = "";
  const flush = () => {
    if (quoted) out += "'" + quoted.replace(/'/g, "'\\''") + "'";
    quoted = "";
  };
  for (const ch of w) {
    if (printable(ch)) {
      quoted += ch;
      continue;
    }
    flush();
    const c = ch.codePointAt(0);
    out += ch === "\n" ? "$'\\n'" : ch === "\t" ? "$'\\t'" : c < 0x80 ? `$'\\x${hex(c, 2)}'`
      : c < 0x10000 ? `$'\\u${hex(c, 4)}'` : `$'\\U${hex(c, 8)}'`;
  }
  flush();
  return out || "''";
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

// The interface calls that give the page's frame, as one C function over the
// caller's buffers (it compiles as it is against glintfx.h). Names and texts
// appear in comments only, escaped (cComment).
export function cCalls(s) {
  const palette = s.effect === "palette";
  const I = palette ? "IPaletteNoiseEffect" : "IDisplacementEffect";
  const w = s.width, h = s.height;
  const u = s.u, v = s.v;
  const L = [];
  const call = (text, note) => L.push(`    ${text}${note ? ` /* ${cComment(note)} */` : ""}`);
  L.push("#define COBJMACROS");
  L.push('#include "glintfx.h"');
  L.push("");
  L.push(`/* host: CoCreateInstance(&CLSID_GlintEffects, NULL, CLSCTX_INPROC_SERVER, &IID_IUnknown,`);
  L.push(`   (void **)&host), or the class factory from DllGetClassObject */`);
  if (palette) {
    L.push("void render_frame(IUnknown *host, uint32_t *pixels, const uint8_t *indices, const uint32_t *palette,");
    L.push("                  const uint32_t *background)");
  } else {
    L.push("void render_frame(IUnknown *host, uint32_t *pixels, const uint32_t *source)");
  }
  L.push("{");
  call(`${I} *fx = NULL;`);
  call(`IUnknown_QueryInterface(host, &IID_${I}, (void **)&fx);`);
  call("if (fx == NULL) return;");
  call(`${I}_Initialize(fx, ${s.seed >>> 0}u, ${s.type}, 0);`);
  if (palette) {
    const paletteNote = s.palette ? `the ${s.palette} palette`
      : s.ramp ? "the picture's colours along their lightness (glintfx-render --ramp)" : "the picture's palette";
    call(`${I}_SetSourceFormat(fx, ${w}, ${h}, 8);`);
    call(`${I}_SetOutputFormat(fx, ${w}, ${h}, 32);`);
    call(`${I}_SetPalette(fx, 1024, palette);`, `256 x 0xAARRGGBB: ${paletteNote}`);
    if (s.transparency || s.background) {
      const bw = s.backgroundWidth || w, bh = s.backgroundHeight || h;
      call(`${I}_SetBackground(fx, background, ${bw}, ${bh}, 32);`, s.background || "a picture with windows in the colour key");
    } else {
      call("(void)background;");
    }
    call(`${I}_SetColorKey(fx, ${hex6(s.colorKey)});`);
    call(`${I}_SetTransparencyMode(fx, ${s.transparency});`);
    call(`${I}_SetReservedFlag(fx, ${s.reservedFlag});`);
    if (s.rect) {
      call(`${I}_SetAmplitude(fx, 0);`, "the picture itself outside the rectangle:");
      call(`${I}_Render(fx, 0, pixels, ${w} * 4, indices, ${w});`);
    }
    call(`${I}_SetAmplitude(fx, ${u.amplitude});`);
    call(`${I}_SetIndexOffset(fx, ${u.offset});`);
    call(`${I}_SetDrift(fx, ${u.driftX}, ${u.driftY});`);
    call(`${I}_SetScaleShifts(fx, ${u.xScale}, ${u.yScale}, ${u.timeScale});`);
  } else {
    call(`${I}_SetSourceFormat(fx, ${s.sourceWidth || w}, ${s.sourceHeight || h}, 32);`);
    call(`${I}_SetOutputFormat(fx, ${w}, ${h}, 32);`);
    if (s.rect) {
      call(`${I}_SetAmplitude(fx, 0, 0);`, "the picture itself outside the rectangle:");
      call(`${I}_Render(fx, 0, pixels, ${w} * 4, source, ${s.sourceWidth || w} * 4);`);
    }
    call(`${I}_SetAmplitude(fx, ${u.amplitude}, ${v.amplitude});`);
    call(`${I}_SetDisplacementOffset(fx, ${u.offset}, ${v.offset});`);
    call(`${I}_SetDrift(fx, ${u.driftX}, ${u.driftY}, ${v.driftX}, ${v.driftY});`);
    call(`${I}_SetScaleShifts(fx, ${u.xScale}, ${u.yScale}, ${u.timeScale}, ${v.xScale}, ${v.yScale}, ${v.timeScale});`);
  }
  call(`${I}_SetOctaves(fx, ${s.octaves});`);
  if (s.rect) {
    call(`{`, "every later Render draws this part of the frame only");
    call(`    GlintRect rect = {${s.rect.left}, ${s.rect.top}, ${s.rect.right}, ${s.rect.bottom}};`);
    call(`    ${I}_SetRect(fx, &rect);`);
    call(`}`);
  }
  const srcPitch = palette ? `${w}` : `${s.sourceWidth || w} * 4`;
  L.push(`    /* ${cComment(`frame ${s.frame}; ${s.fps} frames a second`)} */`);
  call(`${I}_Render(fx, ${s.frame}u, pixels, ${w} * 4, ${palette ? "indices" : "source"}, ${srcPitch});`);
  call(`${I}_Release(fx);`);
  L.push("}");
  return L.join("\n");
}

// ---- Python

const pyTuple = (values) => `(${values.join(", ")})`;

// The page's frame with the Python package (glintfx on NumPy, pictures through
// Pillow). File names go into string literals only (pythonString). A built-in
// palette is written out as its 256 colours (`s.paletteColours`); the page's
// built-in pictures have no file, so the snippet opens "picture.png" for them.
export function pythonCode(s) {
  const palette = s.effect === "palette";
  const u = s.u, v = s.v;
  const L = ["import numpy as np", "from PIL import Image", "", "import glintfx", ""];
  const rect = s.rect ? pyTuple([s.rect.left, s.rect.top, s.rect.right, s.rect.bottom]) : "None";
  const picture = s.input || "picture.png";
  if (!s.input) L.push("# The page's built-in picture has no file: any picture of the same size works.");
  if (palette) {
    L.push(`fx = glintfx.PaletteNoise(seed=${s.seed >>> 0}, type=${s.type}, octaves=${s.octaves}, amplitude=${u.amplitude},`);
    L.push(`                          scale=${pyTuple([u.xScale, u.yScale, u.timeScale])}, drift=${pyTuple([u.driftX, u.driftY])}, rect=${rect},`);
    L.push(`                          index_offset=${u.offset}, transparency=${s.transparency}, color_key=${hex6(s.colorKey)},`);
    L.push(`                          reserved_flag=${s.reservedFlag})`);
    L.push(`picture = Image.open(${pythonString(picture)})`);
    if (s.ramp) L.push("# glintfx-render --ramp renumbers the colours by lightness first; this takes the indices as they are.");
    L.push(`indices = np.asarray(picture.convert("P") if picture.mode not in ("P", "L") else picture)`);
    if (s.paletteColours) {
      L.push(`# the ${s.palette} palette: 256 colours 0xAARRGGBB`);
      L.push("palette = np.array([");
      for (let i = 0; i < 256; i += 8) {
        L.push("    " + Array.from(s.paletteColours.slice(i, i + 8), (c) => "0x" + hex(c >>> 0, 8)).join(", ") + ",");
      }
      L.push("], np.uint32)");
    } else {
      L.push("# the picture's own palette, opaque, its last colour repeated to 256");
      L.push("rgb = np.array(picture.getpalette() or [0, 0, 0], np.uint32).reshape(-1, 3)[:256]");
      L.push("rgb = np.concatenate([rgb, np.repeat(rgb[-1:], 256 - len(rgb), 0)])");
      L.push("palette = 0xFF000000 | rgb[:, 0] << 16 | rgb[:, 1] << 8 | rgb[:, 2]");
    }
    let background = "None";
    if (s.transparency || s.background) {
      if (!s.background) L.push("# the page's built-in background has no file: a picture with windows in the colour key");
      L.push(`background = np.asarray(Image.open(${pythonString(s.background || "background.png")}).convert("RGBA"))`);
      background = "background";
    }
    L.push(`frame = fx.render(${s.frame}, indices, palette, ${background})`);
  } else {
    L.push(`fx = glintfx.Displacement(seed=${s.seed >>> 0}, type=${s.type}, octaves=${s.octaves},`);
    L.push(`                          amplitude=${pyTuple([u.amplitude, v.amplitude])}, offset=${pyTuple([u.offset, v.offset])},`);
    L.push(`                          drift=${pyTuple([u.driftX, u.driftY, v.driftX, v.driftY])},`);
    L.push(`                          scale=${pyTuple([u.xScale, u.yScale, u.timeScale, v.xScale, v.yScale, v.timeScale])}, rect=${rect})`);
    L.push(`image = np.asarray(Image.open(${pythonString(picture)}).convert("RGBA"))`);
    L.push(`frame = fx.render(${s.frame}, image)`);
  }
  L.push(`glintfx.to_image(frame).save(${pythonString(`${s.effect}-${s.frame}.png`)})`);
  return L.join("\n");
}

// ---- FFmpeg

// A frei0r number parameter for a setting in lo..hi: the filter takes the
// setting divided by its unit, the larger of |lo| and |hi|, and gives back
// round(value * unit) kept within lo..hi.
function unit(setting, lo, hi, name, notes) {
  let s = setting;
  if (s < lo || s > hi) {
    s = Math.min(hi, Math.max(lo, s));
    notes.push(`${name} ${setting} is outside the filter's ${lo}..${hi}; it gets ${s}`);
  }
  const scale = Math.max(Math.abs(lo), Math.abs(hi));
  const value = s / scale;
  let text = Number(value.toPrecision(7)).toString();
  if (Math.min(hi, Math.max(lo, Math.round(Number(text) * scale))) !== s) text = String(value);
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
  for (const n of notes) comment.push("# not mapped: " + shellComment(n));
  return { line, notes, text: comment.concat([line]).join("\n") };
}
