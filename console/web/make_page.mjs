// Builds the viewer page: page.html with page.js (comment lines, indentation and
// blank lines dropped) and the core's WebAssembly put into its script element,
// each deflated and in base64. Fails when the page would not fit in the 12000
// bytes a container leaves for its viewer.
// Usage: node make_page.mjs PAGE.html PAGE.js CORE.wasm OUTPUT.html
import {readFileSync, renameSync, writeFileSync} from "node:fs";
import {basename} from "node:path";
import {deflateRawSync} from "node:zlib";

const [template, script, core, output] = process.argv.slice(2);
const ViewerLimit = 12000;

const fail = text => {
    console.error(`make_page: ${text}`);
    process.exit(1);
};
const pack = bytes => deflateRawSync(bytes, {level: 9}).toString("base64");

const wasm = readFileSync(core);
const code = readFileSync(script, "utf8").split("\n").map(line => line.trim())
    .filter(line => line && !line.startsWith("//")).join("\n");
const html = readFileSync(template, "utf8");
if (!html.includes("@SCRIPT@") || !html.includes("@CORE@"))
    fail(`${template} lacks the places for the script and the core`);
const page = Buffer.from(html.replace("@SCRIPT@", pack(code)).replace("@CORE@", pack(wasm)), "utf8");
if (page.length > ViewerLimit)
    fail(`the page is ${page.length} bytes; a container leaves ${ViewerLimit} for its viewer`);
writeFileSync(`${output}.partial`, page);
renameSync(`${output}.partial`, output);
console.log(`${basename(output)}: ${page.length} bytes (a container leaves ${ViewerLimit}): ` +
    `the script ${Buffer.byteLength(code)} bytes, the core ${wasm.length} bytes of WebAssembly, each deflated`);
