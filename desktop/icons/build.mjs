// Renders icon.svg to the PNGs and the macOS icon.icns beside it (needs
// ImageMagick's convert). Run again after changing icon.svg.
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const work = mkdtempSync(join(tmpdir(), "corvela-icon-"));
const render = (size, out) =>
  execFileSync("convert", ["-background", "none", "-density", "384", join(here, "icon.svg"), "-resize", `${size}x${size}`, `PNG32:${out}`], { stdio: ["ignore", "inherit", "inherit"] });

// icns: "icns", total length, then per image a type, its length and PNG data.
const types = { ic07: 128, ic08: 256, ic09: 512, ic10: 1024 };
const chunks = Object.entries(types).map(([type, size]) => {
  const file = join(work, `${size}.png`);
  render(size, file);
  const png = readFileSync(file);
  const head = Buffer.alloc(8);
  head.write(type, 0, "ascii");
  head.writeUInt32BE(png.length + 8, 4);
  return Buffer.concat([head, png]);
});
const header = Buffer.alloc(8);
header.write("icns", 0, "ascii");
header.writeUInt32BE(8 + chunks.reduce((n, c) => n + c.length, 0), 4);
writeFileSync(join(here, "icon.icns"), Buffer.concat([header, ...chunks]));
render(512, join(here, "icon.png"));
rmSync(work, { recursive: true, force: true });
