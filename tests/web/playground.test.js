// The playground in a real browser (Debian's chromium, headless, driven by
// playwright-core): its pictures against the native library's, rendered by
// glintfx-render in the same run, byte for byte.
//
//   node tests/web/playground.test.js [site dir] [glintfx-render]
// defaults: build/wasm/web/site and build/native/tools/glintfx-render/glintfx-render.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { createServer } from "node:http";
import { mkdtempSync, readFileSync, writeFileSync, rmSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import zlib from "node:zlib";
import { chromium } from "playwright-core";
import { chunk, ihdr, raw, signature } from "./hostile_pngs.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../..");
const site = path.resolve(process.env.GLINTFX_SITE || path.join(root, "build/wasm/web/site"));
const renderTool = path.resolve(process.env.GLINTFX_RENDER ||
  path.join(root, "build/native/tools/glintfx-render/glintfx-render"));
const { decodePng, toArgb } = await import(path.join(site, "png.js"));

const work = mkdtempSync(path.join(tmpdir(), "glintfx-playground-"));
let server, context, page, base;
const problems = []; // console errors, page errors, failed requests

// ---- helpers

// A PNG of raw rows (filter 0); colorType and depth as in the file format.
function encodePng(width, height, colorType, depth, rows, chunks = {}) {
  const parts = [signature, chunk("IHDR", ihdr(width, height, depth, colorType))];
  if (chunks.PLTE) parts.push(chunk("PLTE", chunks.PLTE));
  parts.push(chunk("IDAT", zlib.deflateSync(raw(rows))), chunk("IEND", []));
  return Buffer.concat(parts);
}

// The picture glintfx-render writes, as canvas bytes (R, G, B, A).
async function readPngRgba(file) {
  const info = await decodePng(file, readFileSync(file));
  const { width, height, pixels } = await toArgb(info);
  const out = Buffer.alloc(width * height * 4);
  pixels.forEach((p, i) => {
    out[i * 4] = (p >>> 16) & 255;
    out[i * 4 + 1] = (p >>> 8) & 255;
    out[i * 4 + 2] = p & 255;
    out[i * 4 + 3] = p >>> 24;
  });
  return { width, height, rgba: out };
}

function runTool(args, cwd = work) {
  return spawnSync(renderTool, args, { cwd, encoding: "utf8" });
}

// The native library's frame, through glintfx-render.
async function nativeFrame(effect, args, frame) {
  const out = path.join(work, `native-${effect}-${frame}.png`);
  const r = runTool([effect, ...args, "--no-animation", "-q", "--still", String(frame), "--png", out]);
  assert.equal(r.status, 0, `glintfx-render ${args.join(" ")}: ${r.stderr}`);
  return readPngRgba(out);
}

// The page's settings for a glintfx-render option list: the address form, spelled
// out here rather than taken from the page's own code.
function address(effect, args, frame) {
  const q = new URLSearchParams({ effect, frame: String(frame), play: "0" });
  const pal = effect === "palette";
  const u = pal ? [8, 0, 0, 2, 3, 3, 3] : [6, 0, 1, 0, 5, 5, 4];
  const v = pal ? [0, 0, 0, 0, 0, 0, 0] : [6, 0, 0, 1, 5, 5, 4];
  for (let i = 0; i < args.length; i += 2) {
    if (args[i] === "--ramp") {
      q.set("ramp", "1");
      --i;
      continue;
    }
    const [name, value] = [args[i], args[i + 1]];
    const n = value.split(",").map(Number);
    switch (name) {
      case "--seed": q.set("seed", value); break;
      case "--start": q.set("start", value); break;
      case "--frames": q.set("frames", value); break;
      case "--type": q.set("type", value); break;
      case "--octaves": q.set("octaves", value); break;
      case "--size": { const [w, h] = value.split("x"); q.set("width", w); q.set("height", h); break; }
      case "--rect": q.set("rect", value); break;
      case "--palette": q.set("palette", value); break;
      case "--transparency": q.set("transparency", value); break;
      case "--color-key": q.set("colorKey", value); break;
      case "--index-offset": u[1] = n[0]; break;
      case "--amplitude": u[0] = n[0]; v[0] = n[n.length - 1]; break;
      case "--offset": u[1] = n[0]; v[1] = n[n.length - 1]; break;
      case "--drift": [u[2], u[3]] = n; [v[2], v[3]] = n.slice(-2); break;
      case "--scale": [u[4], u[5], u[6]] = n; [v[4], v[5], v[6]] = n.slice(-3); break;
      default: throw new Error(`no address form for ${name}`);
    }
  }
  if (q.get("type") === "1" || q.get("type") === "2") q.set("octaves", q.get("octaves") || "1");
  q.set("u", u.join(","));
  q.set("v", v.join(","));
  return "#" + q.toString();
}

// The module under test: the WebAssembly SIMD one unless GLINTFX_WASM=plain.
const wasmModule = process.env.GLINTFX_WASM || "simd";

async function open(hash = "", module = wasmModule) {
  await page.goto("about:blank");
  await page.goto(`${base}/index.html?wasm=${module}${hash}`);
  await page.waitForSelector("body[data-ready='1']");
  // A run that asked for one module and got the other would test the wrong one.
  assert.equal(await page.evaluate(() => document.body.dataset.module), module);
}

// The picture on the canvas once it shows the page's current settings (the
// worker renders them while the page goes on).
async function canvasBytes() {
  await page.waitForSelector("body[data-current='1']", { state: "attached" });
  const b64 = await page.evaluate(() => {
    const c = document.getElementById("canvas");
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let s = "";
    for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode(...d.subarray(i, i + 0x8000));
    return [c.width, c.height, btoa(s)];
  });
  return { width: b64[0], height: b64[1], rgba: Buffer.from(b64[2], "base64") };
}

function assertSamePicture(actual, expected, what) {
  assert.equal(`${actual.width}x${actual.height}`, `${expected.width}x${expected.height}`, `${what}: size`);
  if (!actual.rgba.equals(expected.rgba)) {
    let i = 0;
    while (actual.rgba[i] === expected.rgba[i]) ++i;
    const p = i >> 2;
    assert.fail(`${what}: first difference at pixel (${p % actual.width}, ${Math.floor(p / actual.width)}), ` +
      `page ${[...actual.rgba.subarray(p * 4, p * 4 + 4)]} native ${[...expected.rgba.subarray(p * 4, p * 4 + 4)]}`);
  }
}

async function rendersSoFar() {
  return Number(await page.evaluate(() => document.body.dataset.renders || 0));
}

async function message() {
  return (await page.textContent("#message")).trim();
}

// Drops a file on the picture, as a person dragging it from a file manager does.
async function dropFile(name, bytes) {
  const before = await rendersSoFar();
  await page.evaluate(([n, b64]) => {
    const data = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([data], n, { type: "image/png" }));
    const stage = document.getElementById("stage");
    stage.dispatchEvent(new DragEvent("dragover", { dataTransfer: transfer, bubbles: true, cancelable: true }));
    stage.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, [name, Buffer.from(bytes).toString("base64")]);
  // Either a new picture or a message.
  await page.waitForFunction((n) => Number(document.body.dataset.renders || 0) > n ||
    document.getElementById("message").textContent.trim() !== "", before);
}

// The tool's words as the page says them: its --ramp option is the page's
// "ramp" checkbox.
function inPageWords(text) {
  assert.match(text, /, or --ramp to /);
  return text.replace(", or --ramp to ", ", or tick “ramp” to ");
}

function shellWords(line) {
  const words = [];
  const re = /'((?:[^']|'\\'')*)'|(\S+)/g;
  let m;
  while ((m = re.exec(line))) words.push(m[1] !== undefined ? m[1].replace(/'\\''/g, "'") : m[2]);
  return words;
}

// ---- set-up

before(async () => {
  assert.ok(existsSync(path.join(site, "glintfx-playground.js")), `no page in ${site} (cmake --build --preset wasm)`);
  assert.ok(existsSync(renderTool), `no ${renderTool} (cmake --build --preset native)`);
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
  server = createServer((req, res) => {
    const file = path.join(site, decodeURIComponent(new URL(req.url, "http://x").pathname));
    if (!file.startsWith(site) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "content-type": types[path.extname(file)] || "application/octet-stream" });
    res.end(readFileSync(file));
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  base = `http://127.0.0.1:${server.address().port}`;
  const args = ["--headless", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
    "--disable-sync", "--no-first-run"];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox"); // root only
  context = await chromium.launchPersistentContext(mkdtempSync(path.join(work, "profile-")), {
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium", headless: true, args,
    viewport: { width: 1400, height: 1000 },
  });
  page = context.pages()[0] || (await context.newPage());
  page.on("console", (m) => { if (m.type() === "error") problems.push(`console: ${m.text()}`); });
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  page.on("requestfailed", (r) => problems.push(`request failed: ${r.url()} ${r.failure()?.errorText}`));
  page.on("response", (r) => { if (r.status() >= 400) problems.push(`HTTP ${r.status()}: ${r.url()}`); });
});

after(async () => {
  await context?.close();
  server?.close();
  rmSync(work, { recursive: true, force: true });
});

// ---- the tests

test("the page loads with no console error and no failed request", async () => {
  await open();
  assert.equal(await message(), "");
  assert.ok((await rendersSoFar()) > 0, "a frame was drawn");
  assert.deepEqual(problems, []);
});

// Frame N of the page against the native library's frame N, byte for byte.
const table = [
  ["palette", [], 24],
  ["palette", ["--palette", "ocean", "--seed", "123456", "--amplitude", "11", "--scale", "2,4,1", "--octaves", "6",
    "--drift", "3,-2", "--index-offset", "-20"], 100],
  ["palette", ["--type", "1", "--amplitude", "5", "--scale", "4,4,2"], 7],
  ["palette", ["--type", "2", "--palette", "rainbow", "--amplitude", "7"], 70000],
  ["palette", ["--rect", "40,30,200,180", "--amplitude", "9", "--palette", "grey"], 13],
  ["palette", ["--transparency", "1", "--color-key", "0xFF00FF", "--seed", "0"], 5],
  ["palette", ["--size", "333x97", "--scale", "0,0,0", "--octaves", "1", "--amplitude", "32"], 1],
  ["displacement", [], 24],
  ["displacement", ["--amplitude", "9,0", "--scale", "20,3,3,5,5,5", "--drift", "0,0,2,-1", "--offset", "5,-7",
    "--octaves", "5", "--seed", "99"], 31],
  ["displacement", ["--type", "2", "--amplitude", "3,7", "--rect", "10,20,250,180", "--size", "256x192"], 3],
  ["displacement", ["--type", "17", "--size", "640x480", "--octaves", "4", "--scale", "40,2,33"], 65535],
];

for (const [effect, args, frame] of table) {
  test(`frame ${frame} of ${effect} ${args.join(" ")} equals the native library's`, async () => {
    await open(address(effect, args, frame));
    assert.equal(await message(), "");
    const expected = await nativeFrame(effect, args, frame);
    assertSamePicture(await canvasBytes(), expected, `${effect} ${args.join(" ")} frame ${frame}`);
  });
}

test("the page shows the kernel the module renders with, from the module's own report", async () => {
  await open();
  // The SIMD module's packed path is the SSE2 kernel's code, the plain one's the
  // plain-integer kernel; no GLINTFX_KERNEL reaches a page.
  const kernel = wasmModule === "simd" ? "sse2" : "plain";
  const report = await page.evaluate(() => window.glintfxPlayground.kernel());
  assert.equal(report.split(";")[0], `automatic: ${kernel}`);
  assert.equal(await page.evaluate(() => document.getElementById("kernel").textContent), `kernel ${kernel}`);
  assert.equal(await page.evaluate(() => document.getElementById("kernel").title), report);
});

test("moving a control changes the picture, the address and the command", async () => {
  await open(address("palette", [], 24));
  const before = await canvasBytes();
  await page.focus("#u-amplitude");
  await page.keyboard.press("ArrowRight"); // 8 -> 9
  await page.waitForFunction(() => document.querySelector("output[for='u-amplitude']").textContent === "9");
  const moved = await canvasBytes();
  assert.ok(!moved.rgba.equals(before.rgba), "the picture changed");
  assert.match(await page.evaluate(() => location.hash), /u=9%2C/);
  assertSamePicture(moved, await nativeFrame("palette", ["--amplitude", "9"], 24), "amplitude 9");

  // The frame slider shows another frame.
  await page.focus("#frame");
  await page.keyboard.press("ArrowLeft");
  await page.waitForFunction(() => document.body.dataset.frame === "23");
  assertSamePicture(await canvasBytes(), await nativeFrame("palette", ["--amplitude", "9"], 23), "frame 23");

  // A shared link opens the same picture.
  const link = await page.evaluate(() => location.href);
  const shown = await canvasBytes();
  await page.goto("about:blank");
  await page.goto(link);
  await page.waitForSelector("body[data-ready='1']");
  assertSamePicture(await canvasBytes(), shown, "the shared link");
});

test("the rectangle drawn on the canvas is the one rendered", async () => {
  await open(address("displacement", [], 10));
  const box = await page.locator("#overlay").boundingBox();
  const sx = box.width / 320, sy = box.height / 240;
  await page.mouse.move(box.x + 50 * sx + 0.2, box.y + 40 * sy + 0.2);
  await page.mouse.down();
  await page.mouse.move(box.x + 150 * sx, box.y + 120 * sy, { steps: 4 });
  await page.mouse.move(box.x + 200 * sx + 0.2, box.y + 160 * sy + 0.2, { steps: 4 });
  await page.mouse.up();
  await page.waitForFunction(() => document.getElementById("rect-on").checked);
  const r = await page.evaluate(() => ["left", "top", "right", "bottom"].map((k) => document.getElementById(`rect-${k}`).value).join(","));
  assert.equal(r, "50,40,200,160");
  assertSamePicture(await canvasBytes(), await nativeFrame("displacement", ["--rect", r], 10), "drawn rect");
});

test("a dropped indexed PNG becomes the source, with its palette", async () => {
  // 40 palette entries: indices pushed past them by the noise find the last one.
  const w = 120, h = 90;
  const plte = [];
  for (let i = 0; i < 40; ++i) plte.push(i * 6, 255 - i * 5, (i * 37) & 255);
  const rows = [];
  for (let y = 0; y < h; ++y) rows.push(Array.from({ length: w }, (_, x) => (x + y) % 40));
  const png = encodePng(w, h, 3, 8, rows, { PLTE: plte });
  writeFileSync(path.join(work, "art.png"), png);
  await open(address("palette", ["--amplitude", "10"], 9));
  await dropFile("art.png", png);
  assert.equal(await message(), "");
  assert.equal(await page.textContent("#input-name"), "art.png (120x90)");
  const shown = await canvasBytes();
  assertSamePicture(shown, await nativeFrame("palette", ["--input", path.join(work, "art.png"), "--amplitude", "10"], 9),
    "dropped art.png");

  // "copy as command", run as it is, writes the picture the page shows.
  await page.click("button[data-copy='command']");
  const line = (await page.textContent("#copy-text")).trim();
  assert.match(line, /^glintfx-render palette --input art\.png /);
  const words = shellWords(line);
  const r = runTool(words.slice(1));
  assert.equal(r.status, 0, r.stderr);
  const still = words[words.indexOf("--png") + 1];
  assertSamePicture(await readPngRgba(path.join(work, still)), shown, `the copied command ${line}`);
});

test("copy as command reproduces the page for both effects", async () => {
  for (const [effect, args, frame] of [
    ["displacement", ["--amplitude", "7,3", "--offset", "-4,9", "--rect", "0,0,160,240", "--size", "320x240"], 17],
    ["palette", ["--transparency", "1", "--color-key", "0x102030", "--index-offset", "12", "--palette", "fire"], 40],
  ]) {
    await open(address(effect, args, frame));
    await page.click("button[data-copy='command']");
    const line = (await page.textContent("#copy-text")).trim();
    const words = shellWords(line);
    assert.equal(words[0], "glintfx-render");
    const r = runTool(words.slice(1));
    assert.equal(r.status, 0, r.stderr);
    assertSamePicture(await readPngRgba(path.join(work, words[words.indexOf("--png") + 1])), await canvasBytes(), line);
  }
  // The other two texts name the same settings.
  await page.click("button[data-copy='c']");
  const c = await page.textContent("#copy-text");
  assert.match(c, /IPaletteNoiseEffect_SetIndexOffset\(fx, 12\);/);
  assert.match(c, /IPaletteNoiseEffect_SetColorKey\(fx, 0x102030\);/);
  assert.match(c, /IPaletteNoiseEffect_Render\(fx, 40u, pixels, 320 \* 4, indices, 320\);/);
  await page.click("button[data-copy='ffmpeg']");
  const f = await page.textContent("#copy-text");
  assert.match(f, /frei0r=glintfx_palette:0\.24\|y\|/);
  assert.match(f, /not mapped: transparency/);
});

test("a background chosen from a file shows where it has the colour key", async () => {
  // Stripes of the key colour across a grey picture, larger than the frame.
  const w = 330, h = 250;
  const rows = Array.from({ length: h }, (_, y) => Array.from({ length: w * 3 }, (_, i) =>
    (y >> 4) % 2 === 0 ? [0x20, 0x40, 0x60][i % 3] : 90 + (i % 50)));
  const file = path.join(work, "wall.png");
  writeFileSync(file, encodePng(w, h, 2, 8, rows));
  await open(address("palette", ["--color-key", "0x204060", "--amplitude", "12"], 30));
  const before = await rendersSoFar();
  await page.setInputFiles("#background-file", file);
  await page.waitForFunction((n) => Number(document.body.dataset.renders) > n, before);
  assert.equal(await message(), "");
  assert.equal(await page.isChecked("#transparency"), true, "a background turns transparency on");
  assertSamePicture(await canvasBytes(), await nativeFrame("palette", ["--background", file, "--color-key", "0x204060",
    "--amplitude", "12"], 30), "wall.png behind the effect");
  await page.click("button[data-copy='command']");
  assert.match(await page.textContent("#copy-text"), / --transparency 1 --color-key 0x204060 --background wall\.png /);
  // A background smaller than the frame is refused, in the tool's words, and the
  // page keeps the one it has.
  const small = path.join(work, "small-wall.png");
  writeFileSync(small, encodePng(100, 80, 2, 8, rows.slice(0, 80).map((r) => r.slice(0, 300))));
  const shownBefore = await canvasBytes();
  await page.setInputFiles("#background-file", small);
  await page.waitForFunction(() => document.getElementById("message").textContent !== "");
  const smallTool = runTool(["palette", "--background", "small-wall.png", "--no-animation", "--png", "x.png"]);
  assert.equal(smallTool.status, 1, smallTool.stderr);
  assert.equal(`glintfx-render: ${await message()}`, smallTool.stderr.trim());
  assert.equal(await page.textContent("#background-name"), "wall.png (330x250)");
  assertSamePicture(await canvasBytes(), shownBefore, "the background kept");
  // A frame larger than the background is the size field's refusal alone.
  await page.fill("#width", "400");
  await page.waitForSelector("#problem-width");
  const tool = runTool(["palette", "--background", "wall.png", "--size", "400x240", "--no-animation", "--png", "x.png"]);
  assert.equal(tool.status, 1, tool.stderr);
  assert.equal(`glintfx-render: ${(await page.textContent("#problem-width")).trim()}`, tool.stderr.trim());
  await page.fill("#seed", "9");
  await page.waitForFunction(() => window.glintfxPlayground.settings().seed === 9);
  assertSamePicture(await canvasBytes(), await nativeFrame("palette", ["--background", file, "--color-key", "0x204060",
    "--amplitude", "12", "--seed", "9"], 30), "seed 9 beside a refused width");
});

test("the FFmpeg line's parameters give the page's settings through the real filter", async () => {
  // Run as copied, on a still of our own: FFmpeg's frame (time 0) must be
  // glintfx-render's frame 0 of the same picture, for signed settings too.
  const w = 320, h = 240;
  const rows = Array.from({ length: h }, (_, y) => Array.from({ length: w * 3 }, (_, i) => {
    const x = Math.floor(i / 3), c = i % 3;
    return [(x * 5) ^ y, (x + y * 3) & 255, ((x >> 3) + (y >> 3)) % 2 * 200][c] & 255;
  }));
  const file = path.join(work, "ffmpeg-still.png");
  writeFileSync(file, encodePng(w, h, 2, 8, rows));
  const args = ["--amplitude", "5,6", "--scale", "5,5,4", "--drift", "2,-3", "--offset", "-20,7", "--seed", "4242"];
  await open(address("displacement", args, 0));
  await page.click("button[data-copy='ffmpeg']");
  const text = await page.textContent("#copy-text");
  assert.ok(!/not mapped/.test(text), text);
  const filter = text.match(/-vf "(frei0r=glintfx_displace:[^"]+)"/)[1];
  assert.equal(filter.split(":")[1].split("|")[0], "0.24");
  const out = path.join(work, "ffmpeg-still-out.png");
  execFileSync("ffmpeg", ["-v", "error", "-y", "-i", file, "-vf", filter, "-frames:v", "1", out],
    { env: { ...process.env, FREI0R_PATH: path.join(root, "build/native/frei0r") } });
  assertSamePicture(await readPngRgba(out), await nativeFrame("displacement", ["--input", file, ...args], 0),
    filter);
});

test("with the ramp a true-colour picture is quantised along its lightness, as glintfx-render does it", async () => {
  // More than 256 colours, so that the median cut runs.
  const w = 96, h = 64;
  const rows = Array.from({ length: h }, (_, y) => Array.from({ length: w * 3 }, (_, i) => {
    const x = Math.floor(i / 3), c = i % 3;
    return [x * 2 + y, (x * y) & 255, 255 - y * 3][c] & 255;
  }));
  const png = encodePng(w, h, 2, 8, rows);
  const file = path.join(work, "photo-ramp.png");
  writeFileSync(file, png);
  await open(address("palette", ["--ramp", "--amplitude", "6", "--start", "100", "--frames", "5"], 103));
  assert.equal(await page.isChecked("#ramp"), true);
  await dropFile("photo-ramp.png", png);
  assert.equal(await message(), "");
  const native = await nativeFrame("palette", ["--input", file, "--ramp", "--amplitude", "6"], 103);
  assertSamePicture(await canvasBytes(), native, "photo-ramp.png along the ramp");
  await page.click("button[data-copy='command']");
  const line = (await page.textContent("#copy-text")).trim();
  assert.match(line, / --input photo-ramp\.png --ramp .* --start 100 --frames 5 .* --still 103$/);
  const words = shellWords(line);
  const r = runTool(words.slice(1));
  assert.equal(r.status, 0, r.stderr);
  assertSamePicture(await readPngRgba(path.join(work, words[words.indexOf("--png") + 1])), native, line);

  // Without the ramp the picture is refused in the tool's words; with it, back.
  await page.uncheck("#ramp");
  await page.waitForFunction(() => document.getElementById("message").textContent !== "");
  const tool = runTool(["palette", "--input", "photo-ramp.png", "--no-animation", "--png", "x.png"]);
  assert.equal(`glintfx-render: ${await message()}`, inPageWords(tool.stderr.trim()));
  await page.check("#ramp");
  await page.waitForFunction(() => document.getElementById("message").textContent === "");
  assertSamePicture(await canvasBytes(), native, "the ramp again");

  // An indexed picture is renumbered along its colours' lightness.
  const plte = [];
  for (let i = 0; i < 30; ++i) plte.push((i * 97) & 255, (i * 53) & 255, (i * 31) & 255);
  const idx = encodePng(50, 40, 3, 8, Array.from({ length: 40 }, (_, y) => Array.from({ length: 50 }, (_, x) => (x * 7 + y) % 30)), { PLTE: plte });
  writeFileSync(path.join(work, "mixed.png"), idx);
  await dropFile("mixed.png", idx);
  assertSamePicture(await canvasBytes(), await nativeFrame("palette", ["--input", path.join(work, "mixed.png"), "--ramp",
    "--amplitude", "6"], 103), "mixed.png along the ramp");
});

// The tool's usage refusal as the page shows it: without the program's name and
// the pointer to --help.
function toolRefusal(args) {
  const r = runTool([...args, "--no-animation", "--png", "x.png"]);
  assert.equal(r.status, 2, r.stderr);
  return r.stderr.trim().replace(/^glintfx-render: /, "").replace(/ \(try --help\)$/, "");
}

test("a link with type 2 and no octave count gets the tool's count for the type, 1", async () => {
  for (const effect of ["palette", "displacement"]) {
    await open(`#effect=${effect}&type=2&frame=9&play=0`);
    assert.equal(await message(), "");
    const settings = await page.evaluate(() => window.glintfxPlayground.settings());
    assert.equal(settings.octaves, 1, effect);
    assert.equal(await page.isDisabled("#octaves"), true);
    assertSamePicture(await canvasBytes(), await nativeFrame(effect, ["--type", "2"], 9), `${effect} type 2`);
  }
  // A type of many octaves takes the tool's default count again.
  await page.selectOption("#type", "17");
  await page.waitForFunction(() => window.glintfxPlayground.settings().octaves === 3);
});

test("the page's defaults, ranges and refusals are the tool's", async () => {
  // Refusals of typed values, word for word.
  const cases = [
    ["#seed", "4294967296", ["--seed", "4294967296"]],
    ["#octaves", "0", ["--octaves", "0"]],
    ["#fps", "101", ["--fps", "101"]],
    ["#u-driftX", "2147483648", ["--drift", "2147483648,2"]],
  ];
  for (const [control, value, args] of cases) {
    await open();
    await page.fill(control, value);
    await page.waitForFunction(() => document.getElementById("message").textContent !== "");
    assert.equal(await message(), toolRefusal(["palette", ...args]), `${control} ${value}`);
  }
  // The largest octave count the tool takes, and its help's default, ranges.
  await open("#octaves=2147483647&frame=2&play=0");
  assert.equal(await message(), "");
  assertSamePicture(await canvasBytes(), await nativeFrame("palette", ["--octaves", "2147483647"], 2), "2^31 - 1 octaves");
  const limits = await page.evaluate(() => window.glintfxPlayground.limits());
  const help = runTool(["--help"]).stdout;
  for (const row of limits.palette) {
    assert.ok(help.includes(row.option), row.option);
    if (row.name === "octaves") assert.equal(row.hi, 2147483647);
  }
  assert.equal(await page.getAttribute("#octaves", "max"), "2147483647");
  // A link's refused setting is named in the tool's words; the rest is kept.
  await open("#type=2&octaves=4&seed=11&frame=3&play=0");
  assert.equal(await message(), toolRefusal(["palette", "--type", "2", "--octaves", "4"]));
  const settings = await page.evaluate(() => window.glintfxPlayground.settings());
  assert.deepEqual([settings.type, settings.octaves, settings.seed], [2, 1, 11]);
  assertSamePicture(await canvasBytes(), await nativeFrame("palette", ["--type", "2", "--seed", "11"], 3), "the kept settings");
  // The effect types in words.
  const types = await page.$$eval("#type option", (o) => o.map((e) => e.textContent));
  assert.equal(types.length, 4);
  for (const t of types) assert.match(t, /^(1|2|17|18): [a-z].*[a-z]/);
});

test("after a refused true-colour file, ticking the ramp and choosing the same file takes it", async () => {
  await open(address("palette", [], 24));
  const w = 16, h = 12;
  const rgb = encodePng(w, h, 2, 8, Array.from({ length: h }, (_, y) => Array.from({ length: w * 3 }, (_, i) => (i * 11 + y * 17) & 255)));
  const file = path.join(work, "again.png");
  writeFileSync(file, rgb);
  await page.setInputFiles("#input-file", file);
  await page.waitForFunction(() => document.getElementById("message").textContent !== "");
  assert.match(await message(), /or tick “ramp” to number its colours/);
  assert.doesNotMatch(await message(), /--ramp/);
  // The chooser is emptied, so that the same file is read again.
  assert.equal(await page.inputValue("#input-file"), "");
  await page.check("#ramp");
  await page.setInputFiles("#input-file", file);
  await page.waitForFunction(() => document.getElementById("message").textContent === "" &&
    document.getElementById("canvas").width === 16);
  assertSamePicture(await canvasBytes(), await nativeFrame("palette", ["--input", file, "--ramp"], 24), "again.png along the ramp");
});

test("the frame on the screen is saved as a PNG", async () => {
  await open(address("displacement", ["--seed", "5"], 12));
  const [download] = await Promise.all([page.waitForEvent("download"), page.click("#save-png")]);
  assert.equal(download.suggestedFilename(), "displacement-12.png");
  const saved = path.join(work, "saved.png");
  await download.saveAs(saved);
  assertSamePicture(await readPngRgba(saved), await canvasBytes(), "the saved frame");
});

test("opened from disk, the page says that it must be served", async () => {
  await page.goto("about:blank");
  await page.goto(`file://${path.join(site, "index.html")}`);
  await page.waitForFunction(() => document.getElementById("message").textContent !== "");
  assert.match(await message(), /must be served: run bash tools\/playground\.sh/);
  // The file page's failed module load is expected; it is no problem of the served page.
  problems.length = 0;
});

test("the animation loops over its frames from the first frame on", async () => {
  await open(address("displacement", ["--start", "500", "--frames", "3"], 501));
  assert.equal(await page.getAttribute("#frame", "min"), "500");
  assert.equal(await page.getAttribute("#frame", "max"), "502");
  await page.click("#play");
  const seen = new Set();
  for (let i = 0; i < 60 && seen.size < 3; ++i) {
    seen.add(await page.evaluate(() => document.body.dataset.frame));
    await page.waitForTimeout(25);
  }
  assert.deepEqual([...seen].map(Number).sort(), [500, 501, 502]);
});

test("a file that is not a usable picture gives the message, and the page goes on", async () => {
  await open(address("palette", [], 24));
  const shown = await canvasBytes();
  await dropFile("notes.png", Buffer.from("these are notes, not a picture\n"));
  assert.equal(await message(), "notes.png: not a PNG file");

  // A true-colour PNG for the palette effect: glintfx-render's refusal, word for word.
  const rgb = encodePng(8, 8, 2, 8, Array.from({ length: 8 }, () => Array(24).fill(200)));
  writeFileSync(path.join(work, "photo.png"), rgb);
  await dropFile("photo.png", rgb);
  const tool = runTool(["palette", "--input", "photo.png", "--no-animation", "--png", "x.png"]);
  assert.equal(tool.status, 1);
  assert.equal(`glintfx-render: ${await message()}`, inPageWords(tool.stderr.trim()));
  assertSamePicture(await canvasBytes(), shown, "the picture before the refused files");

  // The page still answers its controls.
  await page.focus("#seed");
  await page.keyboard.press("ArrowUp");
  await page.waitForFunction(() => document.getElementById("message").textContent === "");
  assertSamePicture(await canvasBytes(), await nativeFrame("palette", ["--seed", "8"], 24), "seed 8 after the refusals");
  // A frame too large for the page is refused in words, and a smaller one renders again.
  await page.fill("#height", "2000");
  await page.fill("#width", "16000");
  await page.waitForFunction(() => document.getElementById("message").textContent !== "");
  assert.match(await message(), /^16000x2000: the page renders frames of up to 16777216 pixels/);
  await page.fill("#width", "320");
  await page.fill("#height", "240");
  await page.waitForFunction(() => document.getElementById("message").textContent === "");
  assertSamePicture(await canvasBytes(), await nativeFrame("palette", ["--seed", "8"], 24), "back at 320x240");
  // A 16-bit true-colour PNG is the displacement effect's source.
  const rows16 = Array.from({ length: 30 }, (_, y) => Array.from({ length: 40 * 6 }, (_, i) => (i * 7 + y * 13) & 255));
  const png16 = encodePng(40, 30, 2, 16, rows16);
  writeFileSync(path.join(work, "deep.png"), png16);
  await page.check("input[name='effect'][value='displacement']");
  await dropFile("deep.png", png16);
  assert.equal(await message(), "");
  assertSamePicture(await canvasBytes(), await nativeFrame("displacement", ["--input", path.join(work, "deep.png"),
    "--size", "40x30"], 24), "deep.png");
  assert.deepEqual(problems, []);
});

test("the largest pictures the page takes render, and a larger one is refused from its header", async () => {
  // Each at the page's frame limit (16777216 pixels): a palette picture of
  // 4096x4096, and true-colour ones along the ramp and as the background. Their
  // buffers grow the module's memory as they are handed over.
  const stripes = (w, h, channels) => Array.from({ length: h }, (_, y) =>
    Buffer.alloc(w * channels, (y * 37) & 255));
  await open(address("palette", ["--amplitude", "0"], 0));
  const indexed = encodePng(4096, 4096, 3, 8, stripes(4096, 4096, 1), { PLTE: Buffer.alloc(768, 90) });
  await dropFile("large.png", indexed);
  assert.equal(await message(), "");
  assert.equal(await page.evaluate(() => document.getElementById("canvas").width), 4096);

  await open(address("palette", ["--ramp"], 0));
  const rgb = encodePng(4096, 4096, 2, 8, stripes(4096, 4096, 3));
  await dropFile("large-rgb.png", rgb);
  assert.equal(await message(), "");
  assert.equal(await page.evaluate(() => document.getElementById("canvas").width), 4096);

  await open(address("palette", ["--size", "4096x4096", "--color-key", "0x252525"], 0));
  const before = await rendersSoFar();
  const wall = path.join(work, "large-wall.png");
  writeFileSync(wall, rgb);
  await page.setInputFiles("#background-file", wall);
  await page.waitForFunction((n) => Number(document.body.dataset.renders) > n ||
    document.getElementById("message").textContent !== "", before);
  assert.equal(await message(), "");

  // One column more, with no pixel data at all: its size is refused first.
  const head = encodePng(4097, 4096, 3, 8, [], { PLTE: Buffer.alloc(768, 90) });
  await dropFile("larger.png", head);
  assert.equal(await message(), "larger.png: 4097x4096: the page renders frames of up to 16777216 pixels " +
    "(4096x4096); glintfx-render renders larger ones");
  assert.deepEqual(problems, []);
});

test("frame rate at 640x480, 4 octaves, of each module", async () => {
  const figures = [];
  const fps = {};
  for (const module of ["plain", "simd"]) {
    for (const effect of ["palette", "displacement"]) {
      await open(address(effect, ["--size", "640x480", "--octaves", "4"], 0), module);
      fps[module + effect] = await page.evaluate(() => window.glintfxPlayground.measure(120));
      figures.push(`${module} ${effect} ${fps[module + effect].toFixed(0)} fps`);
    }
  }
  const ratios = ["palette", "displacement"].map((e) => `${e} ${(fps["plain" + e] / fps["simd" + e]).toFixed(2)}`);
  console.log(`# playground at 640x480, 4 octaves (render and draw): ${figures.join(", ")}`);
  console.log(`# WebAssembly SIMD frame time / plain frame time: ${ratios.join(", ")}`);
  assert.deepEqual(problems, []);
});

// ---- each field on its own, links with many problems, hostile names

test("a refused field blocks only itself: the others are applied, its refusal shown beside it", async () => {
  await open(address("palette", [], 24));
  await page.fill("#width", "100000");
  await page.waitForSelector("#problem-width");
  const refusal = toolRefusal(["palette", "--size", "100000x240"]);
  assert.equal((await page.textContent("#problem-width")).trim(), refusal);
  assert.equal(await message(), refusal);
  // Later changes of other fields take effect; the refused one keeps its text.
  await page.fill("#fps", "30");
  await page.fill("#seed", "42");
  await page.waitForFunction(() => window.glintfxPlayground.settings().seed === 42);
  const settings = await page.evaluate(() => window.glintfxPlayground.settings());
  assert.deepEqual([settings.fps, settings.width, settings.height], [30, 320, 240]);
  assert.equal(await page.inputValue("#width"), "100000");
  assert.equal(await page.getAttribute("#width", "aria-invalid"), "true");
  assert.equal((await page.textContent("#problem-width")).trim(), refusal);
  assertSamePicture(await canvasBytes(), await nativeFrame("palette", ["--seed", "42"], 24), "seed 42 beside a refused width");

  // A size the tool takes but the page's frame limit does not: the same.
  await page.fill("#width", "320");
  await page.waitForFunction(() => !document.getElementById("problem-width"));
  await page.fill("#height", "4000");
  await page.fill("#width", "8000");
  await page.waitForSelector("#problem-width");
  assert.match(await page.textContent("#problem-width"), /^8000x4000: the page renders frames of up to 16777216 pixels/);
  await page.fill("#u-driftX", "3");
  await page.waitForFunction(() => window.glintfxPlayground.settings().u.driftX === 3);
  assertSamePicture(await canvasBytes(), await nativeFrame("palette", ["--seed", "42", "--size", "320x4000",
    "--drift", "3,2"], 24), "320x4000 beside a refused width");

  // A rectangle outside the frame is the rectangle's refusal, not the frame's.
  await page.fill("#width", "320");
  await page.fill("#height", "240");
  await page.check("#rect-on");
  await page.fill("#rect-right", "400");
  await page.waitForSelector("#problem-rect-right");
  await page.fill("#index-offset", "5");
  await page.waitForFunction(() => window.glintfxPlayground.settings().u.offset === 5);
  assert.equal(await page.$("#problem-width"), null);
  assert.deepEqual(problems, []);
});

test("a link reports every problem and unknown key at once, and keeps the rest", async () => {
  await open("#amplitude=99&foo=1&seed=abc&octaves=0&fps=12&u=1,2,3&frame=2&play=0");
  const lines = (await message()).split("\n");
  const expected = [
    /^the link's keys "amplitude", "foo" are not settings of the page .*; a noise field's settings are the values of u \(and v\): amplitude,offset,driftX,driftY,xScale,yScale,timeScale$/,
    /^u: expected 7 values \(amplitude, offset, driftX, driftY, xScale, yScale, timeScale\), got 3$/,
  ];
  for (const re of expected) assert.ok(lines.some((l) => re.test(l)), `${re} in ${JSON.stringify(lines)}`);
  assert.ok(lines.includes(toolRefusal(["palette", "--seed", "abc"])), lines.join("\n"));
  assert.ok(lines.includes(toolRefusal(["palette", "--octaves", "0"])), lines.join("\n"));
  assert.equal(lines.length, 4, lines.join("\n"));
  assert.equal(await page.isVisible("#message"), true);
  const settings = await page.evaluate(() => window.glintfxPlayground.settings());
  assert.deepEqual([settings.fps, settings.frame], [12, 2]);
  assertSamePicture(await canvasBytes(), await nativeFrame("palette", [], 2), "the kept settings");
  // A displacement link with one field, a lone width, a bad frame counter.
  await open("#effect=displacement&u=6,0,1,0,5,5,4&width=100&frame=-3&play=0");
  const more = (await message()).split("\n");
  assert.deepEqual(more, [
    "size: the link gives a width without a height",
    "v: the displacement effect's link gives the U field without the V field",
    'frame: "-3" is not a frame counter 0..4294967295',
  ]);
});

// Names no file should be able to smuggle into what the user copies.
const hostileNames = [
  'wall*/ system("touch pwned"); /*.png',
  "it's \"quoted\".png",
  "two\nlines */ x.png",
  "$(touch pwned).png",
  "`touch pwned`.png",
  "nul\0byte.png",
  "back\\\nslash ??/ trigraph.png",
  "\u202eevil\u2066.png",
];

// Python source on stdin: its string constants and the names of the calls it makes.
const PY_READER = `
import ast, json, sys
tree = ast.parse(sys.stdin.read())
def name(f):
    if isinstance(f, ast.Name): return f.id
    if isinstance(f, ast.Attribute):
        inner = name(f.value)
        return f"{inner}.{f.attr}" if inner else f.attr
    return ""
strings = [n.value for n in ast.walk(tree) if isinstance(n, ast.Constant) and isinstance(n.value, str)]
calls = [name(n.func) for n in ast.walk(tree) if isinstance(n, ast.Call)]
print(json.dumps({"strings": strings, "calls": calls}))
`;

test("hostile picture names stay names in the copied C, shell and Python snippets", async () => {
  const cc = spawnSync("cc", ["--version"]);
  assert.equal(cc.status, 0, "a C compiler (cc)");
  const small = encodePng(16, 12, 2, 8, Array.from({ length: 12 }, (_, y) => Array(48).fill(y * 9)));
  for (const name of hostileNames) {
    // As the background (it goes into the C snippet's comment) and the input
    // (into the command line).
    await open(address("palette", ["--ramp", "--size", "16x12"], 3));
    await page.evaluate(([n, b64]) => {
      const data = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const input = document.getElementById("background-file");
      const t = new DataTransfer();
      t.items.add(new File([data], n, { type: "image/png" }));
      input.files = t.files;
      input.dispatchEvent(new Event("change", { bubbles: true }));
    }, [name, small.toString("base64")]);
    await page.waitForFunction(() => document.getElementById("transparency").checked);
    await dropFile(name, small);
    assert.equal(await message(), "", JSON.stringify(name));

    await page.click("button[data-copy='c']");
    const c = await page.textContent("#copy-text");
    const dir = mkdtempSync(path.join(work, "snippet-"));
    const file = path.join(dir, "snippet.c");
    writeFileSync(file, c);
    const flags = ["-std=c99", "-Wall", "-Wextra", "-Werror", "-pedantic", `-I${path.join(root, "include")}`];
    const syntax = spawnSync("cc", ["-fsyntax-only", ...flags, file], { encoding: "utf8" });
    assert.equal(syntax.status, 0, `${JSON.stringify(name)}:\n${c}\n${syntax.stderr}`);
    // It calls the interface and nothing else: its only outside symbol is the
    // interface id.
    const object = path.join(dir, "snippet.o");
    assert.equal(spawnSync("cc", ["-c", ...flags, file, "-o", object]).status, 0);
    const undefinedSymbols = execFileSync("nm", ["-u", object], { encoding: "utf8" }).trim().split(/\s+/).filter((w) => w !== "U");
    assert.deepEqual(undefinedSymbols, ["IID_IPaletteNoiseEffect"], JSON.stringify(name));
    // The name is in one comment line, whole.
    const line = c.split("\n").find((l) => l.includes("_SetBackground("));
    assert.match(line, /\/\* .* \*\/$/);
    assert.equal(line.indexOf("*/"), line.length - 2, line);

    // The command line, read by a real shell, gives the name back as one word
    // (a NUL, which no argument can hold, left out) and runs nothing.
    await page.click("button[data-copy='command']");
    const command = (await page.textContent("#copy-text")).trim();
    assert.ok(command.startsWith("glintfx-render "));
    const sh = spawnSync("bash", ["-c", command.replace(/^glintfx-render /, "printf '%s\\0' ")], { cwd: dir });
    assert.equal(sh.status, 0, command);
    const words = sh.stdout.toString("utf8").split("\0").slice(0, -1);
    const plain = name.replace(/\0/g, "");
    assert.equal(words[words.indexOf("--input") + 1], plain, command);
    assert.equal(words[words.indexOf("--background") + 1], plain, command);
    assert.equal(existsSync(path.join(dir, "pwned")), false, command);

    // The Python snippet, read by Python's own parser: the names are string
    // constants, whole (NUL included), and it calls only what it should.
    await page.click("button[data-copy='python']");
    const py = await page.textContent("#copy-text");
    const read = spawnSync("/usr/bin/python3", ["-c", PY_READER], { input: py, encoding: "utf8" });
    assert.equal(read.status, 0, `${py}\n${read.stderr}`);
    const { strings, calls } = JSON.parse(read.stdout);
    assert.equal(strings.filter((x) => x === name).length, 2, `${JSON.stringify(name)} in ${py}`);
    const allowed = new Set(["glintfx.PaletteNoise", "Image.open", "np.asarray", "picture.convert", "np.array",
      "picture.getpalette", "reshape", "np.concatenate", "np.repeat", "len", "convert", "fx.render", "save",
      "glintfx.to_image"]);
    for (const c of calls) assert.ok(allowed.has(c), `${c} in ${py}`);
  }
  assert.deepEqual(problems, []);
});

test("at 4096x4096 with many octaves the controls answer within 100 ms while frames render", async () => {
  await open("#width=4096&height=4096&octaves=6&type=17");
  const settle = async () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
  const latencies = [];
  for (let i = 0; i < 5; ++i) {
    await page.waitForTimeout(60 + i * 37); // into a frame's render
    await page.focus("#u-amplitude");
    const want = String(9 + i);
    const t0 = Date.now();
    await page.keyboard.press("ArrowRight");
    await page.waitForFunction((v) => document.querySelector("output[for='u-amplitude']").textContent === v, want,
      { polling: 5 });
    latencies.push(Date.now() - t0);
    await settle();
  }
  latencies.sort((a, b) => a - b);
  console.log(`# 4096x4096, 6 octaves: a control answered in ${latencies.join(", ")} ms`);
  assert.ok(latencies[2] < 100, `median ${latencies[2]} ms`);
  // And the frames do follow: the last amplitude's frame, paused.
  await page.evaluate(() => window.glintfxPlayground.pause());
  const { frame } = await page.evaluate(() => window.glintfxPlayground.settings());
  const shown = await canvasBytes();
  assert.equal(await page.evaluate(() => document.body.dataset.frame), String(frame));
  assertSamePicture(shown, await nativeFrame("palette", ["--size", "4096x4096", "--octaves", "6", "--amplitude", "13"],
    frame), "the 4096x4096 frame after the changes");
  assert.deepEqual(problems, []);
});

test("the type list tells each type apart, and the scale fields take the module's range", async () => {
  await open(address("displacement", [], 4));
  const types = await page.$$eval("#type option", (o) => o.map((e) => e.textContent.replace(/^\d+: /, "")));
  assert.equal(new Set(types).size, 4, types.join(" | "));
  const limits = await page.evaluate(() => window.glintfxPlayground.limits());
  const scale = limits.displacement.find((r) => r.name === "scale");
  for (const id of ["u-xScale", "u-yScale", "u-timeScale", "v-xScale", "v-yScale", "v-timeScale"]) {
    assert.equal(await page.getAttribute(`#${id}`, "max"), String(scale.hi), id);
    assert.equal(await page.getAttribute(`#${id}`, "min"), String(scale.lo), id);
  }
  await page.fill("#u-xScale", "40");
  await page.waitForFunction(() => window.glintfxPlayground.settings().u.xScale === 40);
  assert.equal(await message(), "");
  assertSamePicture(await canvasBytes(), await nativeFrame("displacement", ["--scale", "40,5,4,5,5,4"], 4), "scale 40");
});

test("on a 360-pixel phone the page fits without scrolling sideways, and a touch draws the rectangle", async () => {
  await page.setViewportSize({ width: 360, height: 740 });
  try {
    for (const effect of ["palette", "displacement"]) {
      await open(`#effect=${effect}&width=640&height=480`);
      await page.fill("#width", "100000"); // a long refusal beside a field, too
      await page.waitForSelector("#problem-width");
      const widths = await page.evaluate(() => [document.documentElement.scrollWidth, document.body.scrollWidth]);
      assert.ok(Math.max(...widths) <= 360, `${effect}: ${widths}`);
    }
    // A finger dragged across the picture: pointer events of a touch, which
    // must draw, not pan the page.
    await open(address("displacement", [], 10));
    const cdp = await context.newCDPSession(page);
    await cdp.send("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 1 });
    const box = await page.locator("#overlay").boundingBox();
    const at = (x, y) => ({ x: box.x + (x * box.width) / 320, y: box.y + (y * box.height) / 240 });
    const kinds = [];
    await page.evaluate(() => {
      window.pointerKinds = [];
      document.getElementById("overlay").addEventListener("pointerdown", (e) => window.pointerKinds.push(e.pointerType));
    });
    await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [at(40, 30)] });
    for (let i = 1; i <= 8; ++i) {
      await cdp.send("Input.dispatchTouchEvent", { type: "touchMove", touchPoints: [at(40 + i * 20, 30 + i * 20)] });
    }
    await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
    kinds.push(...(await page.evaluate(() => window.pointerKinds)));
    assert.deepEqual(kinds, ["touch"]);
    await page.waitForFunction(() => document.getElementById("rect-on").checked, null, { timeout: 3000 });
    const r = await page.evaluate(() => ["left", "top", "right", "bottom"].map((k) => document.getElementById(`rect-${k}`).value).join(","));
    assert.equal(r, "40,30,200,190");
    assertSamePicture(await canvasBytes(), await nativeFrame("displacement", ["--rect", r], 10), "the touch-drawn rectangle");
    await cdp.send("Emulation.setTouchEmulationEnabled", { enabled: false });
    await cdp.detach();
  } finally {
    await page.setViewportSize({ width: 1400, height: 1000 });
  }
  assert.deepEqual(problems, []);
});

test("presets give their settings' frames, and reset gives the defaults back", async () => {
  const presets = await (async () => { await open(); return page.evaluate(() => window.glintfxPlayground.presets()); })();
  assert.ok(presets.length >= 3);
  for (const [i, p] of presets.entries()) {
    await open(address("palette", ["--size", "200x150", "--seed", "77"], 6));
    await page.selectOption("#preset", String(i));
    await page.waitForFunction((e) => window.glintfxPlayground.settings().effect === e, p.effect);
    assert.equal(await message(), "", p.name);
    assertSamePicture(await canvasBytes(), await nativeFrame(p.effect, ["--size", "200x150", ...p.words], 6), p.name);
  }
  await open(address("palette", ["--amplitude", "3", "--seed", "9", "--octaves", "6", "--drift", "5,5"], 8));
  await page.fill("#width", "100000");
  await page.click("#reset");
  await page.waitForFunction(() => window.glintfxPlayground.settings().seed === 7);
  assert.equal(await page.$("#problem-width"), null);
  assert.equal(await message(), "");
  const fresh = await (async () => {
    const now = await page.evaluate(() => window.glintfxPlayground.settings());
    return now;
  })();
  await open("#frame=8&play=0");
  const defaults = await page.evaluate(() => window.glintfxPlayground.settings());
  for (const k of ["seed", "type", "octaves", "width", "height", "u", "v", "palette", "rect", "transparency"]) {
    assert.deepEqual(fresh[k], defaults[k], k);
  }
});

test("the animation exports from the page as a WebM file of the loop's frames", async () => {
  await open(address("palette", ["--size", "160x120", "--start", "30", "--frames", "12", "--amplitude", "10"], 31));
  await page.fill("#fps", "30");
  await page.waitForFunction(() => window.glintfxPlayground.settings().fps === 30);
  const [download] = await Promise.all([page.waitForEvent("download", { timeout: 20000 }), page.click("#export")]);
  assert.equal(download.suggestedFilename(), "palette.webm");
  const file = path.join(work, "export.webm");
  await download.saveAs(file);
  const probe = JSON.parse(execFileSync("ffprobe", ["-v", "error", "-count_frames", "-select_streams", "v:0",
    "-show_entries", "stream=codec_name,width,height,nb_read_frames", "-of", "json", file], { encoding: "utf8" }));
  const stream = probe.streams[0];
  assert.match(stream.codec_name, /^vp[89]$/);
  assert.deepEqual([stream.width, stream.height, Number(stream.nb_read_frames)], [160, 120, 12]);
  // The first frame is the loop's first, near enough for a lossy codec.
  const png = path.join(work, "export-0.png");
  execFileSync("ffmpeg", ["-v", "error", "-y", "-i", file, "-frames:v", "1", png]);
  const first = await readPngRgba(png);
  const native = await nativeFrame("palette", ["--size", "160x120", "--amplitude", "10"], 30);
  let diff = 0;
  for (let i = 0; i < first.rgba.length; i += 4) {
    for (let c = 0; c < 3; ++c) diff += Math.abs(first.rgba[i + c] - native.rgba[i + c]);
  }
  assert.ok(diff / (160 * 120 * 3) < 12, `mean difference ${diff / (160 * 120 * 3)}`);
  assert.equal(await page.textContent("#export"), "export animation (WebM)");
  assert.deepEqual(problems, []);
});

test("refusals name the page's checkboxes as the page shows them", async () => {
  await open("#type=1&u=5,0,0,2,3,3,3&frame=2&play=0");
  await page.check("#transparency");
  await page.waitForSelector("#problem-transparency");
  const text = (await page.textContent("#problem-transparency")).trim();
  const tool = toolRefusal(["palette", "--type", "1", "--transparency", "1", "--amplitude", "5"]);
  assert.match(tool, /--transparency 1/);
  assert.equal(text, tool.replace("--transparency 1", "“transparency” ticked"));
  assert.doesNotMatch(await message(), /--transparency|--ramp/);
  await page.fill("#seed", "3");
  await page.waitForFunction(() => window.glintfxPlayground.settings().seed === 3);
  assertSamePicture(await canvasBytes(), await nativeFrame("palette", ["--type", "1", "--amplitude", "5", "--seed", "3"], 2),
    "type 1 beside a refused transparency");
});

test("unticking the ramp under a true-colour picture is refused beside it, and the page goes on", async () => {
  const w = 24, h = 18;
  const rgb = encodePng(w, h, 2, 8, Array.from({ length: h }, (_, y) => Array.from({ length: w * 3 }, (_, i) => (i * 5 + y * 23) & 255)));
  const file = path.join(work, "tick.png");
  writeFileSync(file, rgb);
  await open(address("palette", ["--ramp"], 4));
  await dropFile("tick.png", rgb);
  assert.equal(await message(), "");
  await page.uncheck("#ramp");
  await page.waitForSelector("#problem-ramp");
  assert.match(await page.textContent("#problem-ramp"), /^tick\.png: a true-colour PNG has no palette; .* or tick “ramp” to/);
  await page.fill("#seed", "12");
  await page.waitForFunction(() => window.glintfxPlayground.settings().seed === 12);
  assertSamePicture(await canvasBytes(), await nativeFrame("palette", ["--input", file, "--ramp", "--seed", "12"], 4),
    "seed 12 beside the refused ramp");
});
