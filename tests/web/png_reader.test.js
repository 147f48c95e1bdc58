// The page's PNG reader against glintfx-render's (libpng): a corpus of damaged,
// unusual and hostile files through both, in a real browser (Debian's
// chromium, headless), with the same decisions and the same pixels expected;
// and the inflater's bound on what a file's data may cost.
//
//   node tests/web/png_reader.test.js [site dir] [glintfx-render]
// defaults as for playground.test.js.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { createServer } from "node:http";
import { mkdtempSync, readFileSync, writeFileSync, rmSync, existsSync, mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import zlib from "node:zlib";
import { chromium } from "playwright-core";
import { hostilePngs, chunk, ihdr, plte, raw, signature } from "./hostile_pngs.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../..");
const site = path.resolve(process.argv[2] || process.env.GLINTFX_SITE || path.join(root, "build/wasm/web/site"));
const renderTool = path.resolve(process.argv[3] || process.env.GLINTFX_RENDER ||
  path.join(root, "build/native/tools/glintfx-render/glintfx-render"));
const { decodePng, toArgb } = await import(path.join(site, "png.js"));
const { inflateZlib, InflateError } = await import(path.join(site, "inflate.js"));

const work = mkdtempSync(path.join(tmpdir(), "glintfx-png-reader-"));
const corpusDir = path.join(work, "corpus");
let server, context, page;

// What glintfx-render makes of a file: for the palette effect at amplitude 0
// the picture looked up in its palette, for the displacement effect at
// amplitude 0 the picture itself; or its refusal.
async function toolPixels(effect, file) {
  const out = path.join(work, `tool-${effect}.png`);
  const r = spawnSync(renderTool, [effect, "--input", file, "--no-animation", "-q", "--still", "0",
    "--amplitude", effect === "palette" ? "0" : "0,0", "--png", out], { encoding: "utf8" });
  if (r.status !== 0) return { refusal: r.stderr.trim() };
  const { pixels } = await toArgb(await decodePng(out, readFileSync(out)));
  return { pixels: Array.from(pixels) };
}

// The same through the page's reader, in the browser.
async function pagePixels(name) {
  return page.evaluate(async (file) => {
    const png = await import("/png.js");
    const bytes = new Uint8Array(await (await fetch(`/corpus/${file}`)).arrayBuffer());
    const result = {};
    for (const effect of ["palette", "displacement"]) {
      try {
        const info = await png.decodePng(file, bytes);
        if (effect === "palette") {
          const { indices, palette } = await png.toIndexed(info);
          result[effect] = { pixels: Array.from(indices, (i) => palette[i]) };
        } else {
          result[effect] = { pixels: Array.from((await png.toArgb(info)).pixels) };
        }
      } catch (e) {
        if (!(e instanceof png.PictureError)) throw e;
        result[effect] = { refusal: e.message };
      }
    }
    return result;
  }, name);
}

before(async () => {
  assert.ok(existsSync(path.join(site, "png.js")), `no page in ${site} (cmake --build --preset wasm)`);
  assert.ok(existsSync(renderTool), `no ${renderTool} (cmake --build --preset native)`);
  mkdirSync(corpusDir);
  for (const [name, bytes] of hostilePngs()) writeFileSync(path.join(corpusDir, `${name}.png`), bytes);
  const types = { ".html": "text/html", ".js": "text/javascript" };
  server = createServer((req, res) => {
    const url = decodeURIComponent(new URL(req.url, "http://x").pathname);
    const [dir, rel] = url.startsWith("/corpus/") ? [corpusDir, url.slice(8)] : [site, url];
    const file = path.join(dir, rel);
    if (!file.startsWith(dir) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "content-type": types[path.extname(file)] || "application/octet-stream" });
    res.end(readFileSync(file));
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const args = ["--headless", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
    "--disable-sync", "--no-first-run"];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox"); // root only
  context = await chromium.launchPersistentContext(mkdtempSync(path.join(work, "profile-")), {
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium", headless: true, args,
  });
  page = context.pages()[0] || (await context.newPage());
  await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
});

after(async () => {
  await context?.close();
  server?.close();
  rmSync(work, { recursive: true, force: true });
});

test("every file of the corpus: the page decides and decodes as glintfx-render does", async () => {
  const differences = [];
  for (const [name] of hostilePngs()) {
    const file = `${name}.png`;
    const seen = await pagePixels(file);
    for (const effect of ["palette", "displacement"]) {
      const tool = await toolPixels(effect, path.join(corpusDir, file));
      const pageSide = seen[effect];
      const what = (r) => r.refusal ? `refused: ${r.refusal}` : `${r.pixels.length} pixels`;
      if (!!tool.refusal !== !!pageSide.refusal) {
        differences.push(`${file} (${effect}): tool ${what(tool)}; page ${what(pageSide)}`);
      } else if (!tool.refusal) {
        const i = tool.pixels.findIndex((v, k) => v !== pageSide.pixels[k]);
        if (i >= 0 || tool.pixels.length !== pageSide.pixels.length) {
          differences.push(`${file} (${effect}): pixel ${i}: tool ${tool.pixels[i]?.toString(16)}, ` +
            `page ${pageSide.pixels[i]?.toString(16)}`);
        }
      }
    }
  }
  assert.deepEqual(differences, []);
});

test("the inflater equals zlib on random streams, whatever it keeps", () => {
  let seed = 20261221;
  const random = () => (seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32;
  for (let t = 0; t < 200; ++t) {
    const n = Math.floor(random() ** 3 * 200000);
    const data = Buffer.alloc(n);
    for (let i = 0; i < n; ++i) {
      data[i] = t % 3 === 0 ? random() * 256 : t % 3 === 1 ? (i % 7) * 3 : random() < 0.1 ? random() * 256 : data[i - 1] || 0;
    }
    const z = zlib.deflateSync(data, { level: t % 10, strategy: t % 5 === 4 ? zlib.constants.Z_FIXED : 0 });
    for (const keep of [n, n >> 1, 0]) {
      const r = inflateZlib(z, keep);
      assert.equal(r.total, n, `seed 20261221, stream ${t}, keep ${keep}: length`);
      assert.ok(r.complete);
      assert.ok(Buffer.from(r.data).equals(data.subarray(0, keep)), `seed 20261221, stream ${t}, keep ${keep}`);
    }
  }
  const damaged = Buffer.from(zlib.deflateSync(Buffer.alloc(5000, 7)));
  damaged[damaged.length - 1] ^= 1;
  assert.throws(() => inflateZlib(damaged, 5000), InflateError);
  assert.throws(() => inflateZlib(damaged.subarray(0, damaged.length - 2), 10), InflateError);
});

test("a stream that inflates to a gigabyte costs the page what the picture needs", async () => {
  // 64x64 indices, then 1 GiB of zeros: about a megabyte of file.
  const rows = Array.from({ length: 64 }, (_, y) => Array.from({ length: 64 }, (_, x) => (x + y) & 255));
  const deflate = zlib.createDeflate({ level: 9 });
  const parts = [];
  deflate.on("data", (d) => parts.push(d));
  const done = new Promise((r) => deflate.on("end", r));
  deflate.write(raw(rows));
  const zeros = Buffer.alloc(1 << 24);
  for (let i = 0; i < 64; ++i) deflate.write(zeros);
  deflate.end();
  await done;
  const z = Buffer.concat(parts);
  const bytes = Buffer.concat([signature, chunk("IHDR", ihdr(64, 64, 8, 3)), chunk("PLTE", plte(256)),
    chunk("IDAT", z), chunk("IEND", [])]);
  const r = inflateZlib(z, 64 * 65, 16 << 20);
  assert.ok(!r.complete && r.total <= 64 * 65 + (16 << 20) + 258, `read ${r.total} bytes`);
  const info = await decodePng("bomb.png", bytes);
  const { pixels } = await toArgb(info);
  assert.equal(pixels.length, 64 * 64);
  assert.equal(pixels[65], 0xff0efd06);
});
