// The end-to-end driver of the web page: runs the scenario lists (the list every
// target's driver runs, tests/scenarios/scenarios.txt, and the page's own,
// web_scenarios.txt) in a real browser from file:// URLs, and checks a screenshot
// of the demo page. It presses and releases keys, moves and clicks the pointer,
// and reads the page's state object T: the 4000 screen bytes, Top, the exit status.
//
// Usage: node browser_test.mjs --browser chromium|firefox --executable PATH
//          --fixture RAW --page WEB --bare PAGE --linux CONTAINER --scenarios FILE[,FILE...]
//          [--only NAME[,NAME...]] [--demo DEMO.html]
//   RAW       the scenario container with the page in front, as tessera_fixture writes
//             it (the expected rows are read from it)
//   WEB       the same container in its web form (what the page opens)
//   PAGE      the bare viewer page (tessera.html)
//   CONTAINER a container made for another target, to drop on the page
import {readFileSync} from "node:fs";
import {pathToFileURL} from "node:url";
import {inflateSync} from "node:zlib";
import puppeteer from "puppeteer-core";

const options = {};
for (let i = 2; i < process.argv.length; i += 2)
    options[process.argv[i].replace(/^--/, "")] = process.argv[i + 1];

const ScreenBytes = 4000, RowBytes = 160, HeaderOffset = 12000, RowAreaOffset = 12228;
const PollMs = 5000;
const Banner = ["Tessera 2.05+ - a text-art viewer by the Tessera developers",
    "Thanks for looking. Keep drawing text-mode art!"];
const KeyNames = {Down: "ArrowDown", Up: "ArrowUp", PageDown: "PageDown", PageUp: "PageUp", Home: "Home", End: "End",
    Esc: "Escape", R: "KeyR"};
const Palette = [];
for (let i = 0; i < 16; i++) {
    const light = i & 8 ? 85 : 0;
    Palette.push([(i & 4 ? 170 : 0) + light, i == 6 ? 85 : (i & 2 ? 170 : 0) + light, (i & 1 ? 170 : 0) + light]);
}

const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));
const url = path => pathToFileURL(path).href;

// ---- What the screen should show: the container's sections, row by row --------------
function readSections(path) {
    const bytes = readFileSync(path);
    const count = bytes[HeaderOffset + 2], startRow = entry => bytes.readUInt16LE(HeaderOffset + 3 + 5 * (entry - 1));
    const sections = [];
    for (let section = 1; section <= count; section++) {
        const rows = [];
        for (let row = startRow(section); row < startRow(section + 1); row++)
            rows.push(bytes.subarray(RowAreaOffset + RowBytes * row, RowAreaOffset + RowBytes * (row + 1)));
        sections[section] = rows;
    }
    return sections;
}
const sections = readSections(options.fixture);

// 25 rows of a section from row top (counted from 1); rows past its end are zero,
// as the cleared line pool holds them.
function expectedScreen(section, top) {
    const screen = Buffer.alloc(ScreenBytes);
    for (let line = 0; line < 25; line++) {
        const row = sections[section][top - 1 + line];
        if (row)
            row.copy(screen, line * RowBytes);
    }
    return screen;
}

function firstDifference(screen, expected) {
    for (let i = 0; i < ScreenBytes; i += 2) {
        if (screen[i] != expected[i] || screen[i + 1] != expected[i + 1])
            return `line ${i / RowBytes | 0} column ${(i % RowBytes) / 2}: ` +
                `${hex(screen[i])}/${hex(screen[i + 1])}, expected ${hex(expected[i])}/${hex(expected[i + 1])}`;
    }
    return null;
}
const hex = value => value.toString(16).padStart(2, "0");

// Which section and top the screen shows, or null.
function identify(screen) {
    for (let section = 1; section < sections.length; section++)
        for (let top = 1; top <= sections[section].length; top++)
            if (!firstDifference(screen, expectedScreen(section, top)))
                return {section, top};
    return null;
}

const text = (screen, line) => String.fromCharCode(...screen.filter((_, i) => i % 2 == 0 && i >= line * RowBytes && i < (line + 1) * RowBytes));

// ---- The page -----------------------------------------------------------------------
class Failure extends Error {}

// The state object, read within a bound: a page that stops answering fails the step.
async function readState(page, boundMs = PollMs) {
    const state = page.evaluate(() => window.T && {screen: T.screen, top: T.top, exit: T.exit});
    state.catch(() => {});
    let timer;
    const late = new Promise((_, reject) =>
        timer = setTimeout(() => reject(new Failure(`the page did not answer within ${boundMs} ms`)), boundMs));
    try {
        const result = await Promise.race([state, late]);
        return result && {...result, screen: result.screen && Buffer.from(result.screen)};
    } finally {
        clearTimeout(timer);
    }
}

// Polls until check(state) gives true; else fails with what it last saw.
async function poll(page, what, check) {
    const deadline = Date.now() + PollMs;
    let state;
    for (;;) {
        state = await readState(page);
        if (state && state.screen && check(state))
            return state;
        if (Date.now() > deadline)
            break;
        await sleep(25);
    }
    const shown = state && state.screen ? identify(state.screen) : null;
    throw new Failure(`${what}; the page shows ${shown ? `section ${shown.section} from row ${shown.top}` :
        state && state.screen ? `something else (line 0: "${text(state.screen, 0).trimEnd()}")` : "no screen"}` +
        (state && state.exit != null ? `, exit status ${state.exit}` : ""));
}

async function cellCentre(page, column, row) {
    const box = await (await page.$("canvas")).boundingBox();
    return [box.x + (column + 0.5) * box.width / 80, box.y + (row + 0.5) * box.height / 25];
}

// A file dropped on the page, as a drag from the desktop delivers it.
async function drop(page, path) {
    const bytes = readFileSync(path).toString("base64");
    await page.evaluate((bytes, name) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([Uint8Array.from(atob(bytes), c => c.charCodeAt(0))], name));
        document.body.dispatchEvent(new DragEvent("drop", {dataTransfer: transfer, bubbles: true, cancelable: true}));
    }, bytes, path.split("/").pop());
}

const steps = {
    // The shortest press: the release sent right behind the press. A press held
    // 100 ms would be a hold of three or four passes at the viewer's 30 ms pace (15 ms
    // for Page Up and Page Down). The page runs the core from within the key-down's
    // handler, so the core always sees the press before the release.
    async tap(page, key) {
        await Promise.all([page.keyboard.down(KeyNames[key]), page.keyboard.up(KeyNames[key])]);
    },
    async hold(page, key, ms) {
        await page.keyboard.down(KeyNames[key]);
        await sleep(Number(ms));
        await page.keyboard.up(KeyNames[key]);
    },
    async click(page, column, row, button) {
        await page.mouse.move(...await cellCentre(page, Number(column), Number(row)));
        await page.mouse.down({button});
        await sleep(150);
        await page.mouse.up({button});
    },
    async screen(page, section, top) {
        const expected = expectedScreen(Number(section), Number(top));
        await poll(page, `expected section ${section} from row ${top}`, state => !firstDifference(state.screen, expected));
    },
    // After the release the screen must come to rest: two reads 300 ms apart that
    // agree (a viewer that kept scrolling moves ten rows between them). A release
    // the page handles a few milliseconds after the first read is no fault.
    async moved(page, section, low, high) {
        await poll(page, `expected section ${section} from a row in ${low}..${high}`, state => {
            const shown = identify(state.screen);
            return shown && shown.section == section && shown.top >= low && shown.top <= high;
        });
        await steps.settles(page, section, low, high);
    },
    async exit(page, status) {
        const state = await poll(page, `expected the end with status ${status}`, state => state.exit != null);
        if (state.exit != status)
            throw new Failure(`ended with status ${state.exit}, expected ${status}`);
        for (let line = 0; line < 2; line++)
            if (!text(state.screen, line).startsWith(Banner[line]))
                throw new Failure(`banner line ${line + 1} is "${text(state.screen, line).trimEnd()}"`);
    },
    // The web page's own steps.
    async settles(page, section, low, high) {
        let before = identify((await readState(page)).screen);
        for (let reads = 0; reads < 3; reads++) {
            await sleep(300);
            const now = identify((await readState(page)).screen);
            if (now && before && now.section == before.section && now.top == before.top) {
                if (now.section != section || now.top < low || now.top > high)
                    throw new Failure(`came to rest at section ${now.section} row ${now.top}, ` +
                        `expected section ${section} from a row in ${low}..${high}`);
                return;
            }
            before = now;
        }
        throw new Failure(`still moving after a second (now at ${before ? `row ${before.top}` : "another screen"})`);
    },
    async report(page, status) {
        const state = await poll(page, `expected the end with status ${status}`, state => state.exit != null);
        const wanted = `Runtime error ${String(status).padStart(3, "0")} at 0000:0000.`;
        if (state.exit != status || !text(state.screen, 0).startsWith(wanted))
            throw new Failure(`ended with status ${state.exit} and "${text(state.screen, 0).trimEnd()}", expected ${wanted}`);
    },
    async still(page, ms) {
        const before = await readState(page);
        for (const end = Date.now() + Number(ms); Date.now() < end; await sleep(100)) {
            const now = await readState(page);
            if (now.top != before.top || firstDifference(now.screen, before.screen))
                throw new Failure(`the screen moved by itself (Top ${before.top} -> ${now.top})`);
        }
    },
    async answers(page, ms) {
        const start = Date.now();
        await readState(page, Number(ms));
        console.log(`    the page answered in ${Date.now() - start} ms`);
    },
    async point(page, column, row) {
        if (column != "off")
            return page.mouse.move(...await cellCentre(page, Number(column), Number(row)));
        const box = await (await page.$("canvas")).boundingBox();
        await page.mouse.move(box.x + box.width / 2, box.y > 10 ? box.y - 5 : box.y + box.height + 5);
    },
    async wheel(page, direction) {
        await page.mouse.wheel({deltaY: direction == "up" ? -100 : 100});
    },
    async drop(page, which) {
        await drop(page, options[which]);
    },
    async pick(page, which) {
        await (await page.$("input[type=file]")).uploadFile(options[which]);
    },
};

// ---- Scenarios --------------------------------------------------------------------------
// "scenario NAME [bare]" then one step a line; "#" starts a comment.
function readScenarios(path) {
    const scenarios = [];
    for (const line of readFileSync(path, "utf8").split("\n").map(line => line.replace(/#.*/, "").trim())) {
        const words = line.split(/\s+/);
        if (!line)
            continue;
        if (words[0] == "scenario")
            scenarios.push({name: words[1], bare: words[2] == "bare", steps: []});
        else if (!steps[words[0]])
            throw new Error(`${path}: unknown step "${line}"`);
        else
            scenarios.at(-1).steps.push(words);
    }
    return scenarios;
}

async function runScenario(browser, scenario) {
    const page = await browser.newPage();
    const errors = [];
    page.on("pageerror", error => errors.push(error.message));
    try {
        await page.goto(url(scenario.bare ? options.bare : options.page));
        // The bare page is ready once its script has set up the state object.
        if (scenario.bare)
            await page.waitForFunction(() => window.T, {timeout: PollMs});
        else
            await steps.screen(page, 1, 1);
        for (const [name, ...args] of scenario.steps) {
            try {
                await steps[name](page, ...args);
            } catch (error) {
                throw new Failure(`${[name, ...args].join(" ")}: ${error.message}`);
            }
        }
        if (errors.length)
            throw new Failure(`the page's script failed: ${errors.join("; ")}`);
    } finally {
        await page.close();
    }
}

// ---- The screenshot of the demo page ----------------------------------------------------
// Decodes an 8-bit RGB or RGBA PNG without interlace: rows of [r, g, b].
function decodePng(png) {
    const width = png.readUInt32BE(16), height = png.readUInt32BE(20), type = png[25];
    if (png[24] != 8 || (type != 2 && type != 6) || png[28] != 0)
        throw new Error(`a PNG this decoder does not read (depth ${png[24]}, type ${type})`);
    const chunks = [];
    for (let at = 8; at < png.length; at += 12 + png.readUInt32BE(at))
        if (png.toString("latin1", at + 4, at + 8) == "IDAT")
            chunks.push(png.subarray(at + 8, at + 8 + png.readUInt32BE(at)));
    const data = inflateSync(Buffer.concat(chunks)), channels = type == 6 ? 4 : 3, stride = width * channels;
    const pixels = Buffer.alloc(height * stride);
    for (let y = 0; y < height; y++) {
        const filter = data[y * (stride + 1)];
        for (let x = 0; x < stride; x++) {
            const raw = data[y * (stride + 1) + 1 + x], at = y * stride + x;
            const a = x >= channels ? pixels[at - channels] : 0, b = y ? pixels[at - stride] : 0;
            const c = x >= channels && y ? pixels[at - stride - channels] : 0, p = a + b - c;
            const paeth = Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c) ? a :
                Math.abs(p - b) <= Math.abs(p - c) ? b : c;
            pixels[at] = raw + [0, a, b, (a + b) >> 1, paeth][filter];
        }
    }
    return (x, y) => [...pixels.subarray(y * stride + x * channels, y * stride + x * channels + 3)];
}

// Cells whose colour at the centre does not depend on the font: a full block shows
// its foreground there, a blank its background. Blinking cells are left out.
async function checkScreenshot(browser, path) {
    const page = await browser.newPage();
    try {
        await page.goto(url(path));
        const state = await poll(page, "the demo's first page", state => state.screen.some(byte => byte != 0));
        await sleep(300);  // a frame to draw it
        const box = await (await page.$("canvas")).boundingBox();
        const pixel = decodePng(Buffer.from(await page.screenshot({type: "png"})));
        let checked = 0;
        for (let i = 0; i < 2000; i++) {
            const character = state.screen[2 * i], attribute = state.screen[2 * i + 1];
            const colour = character == 0xDB ? attribute & 15 : [0x00, 0x20, 0xFF].includes(character) ? attribute >> 4 : -1;
            if (colour < 0 || attribute & 0x80)
                continue;
            const [x, y] = [box.x + (i % 80 + 0.5) * box.width / 80, box.y + ((i / 80 | 0) + 0.5) * box.height / 25];
            const seen = pixel(Math.floor(x), Math.floor(y));
            if (seen.join() != Palette[colour].join())
                throw new Failure(`cell ${i % 80},${i / 80 | 0} (${hex(character)}/${hex(attribute)}) shows rgb(${seen}) ` +
                    `at its centre, expected rgb(${Palette[colour]})`);
            checked++;
        }
        const blocks = state.screen.filter((byte, i) => i % 2 == 0 && byte == 0xDB).length;
        if (blocks < 50)
            throw new Failure(`only ${blocks} full blocks on the demo's first page: not a test of anything`);
        console.log(`    ${checked} cells (${blocks} full blocks) show their exact colours`);
    } finally {
        await page.close();
    }
}

// ---- Main -------------------------------------------------------------------------------
const only = options.only ? options.only.split(",") : null;
const scenarios = options.scenarios.split(",").flatMap(readScenarios).filter(scenario => !only || only.includes(scenario.name));
if (only && scenarios.length != only.length)
    throw new Error(`no scenario named ${only.filter(name => !scenarios.some(s => s.name == name)).join(", ")}`);

const firefox = options.browser == "firefox";
const browser = await puppeteer.launch({
    browser: firefox ? "firefox" : "chrome",
    executablePath: options.executable,
    headless: true,
    args: firefox ? [] : ["--no-sandbox", "--disable-gpu"],
    // A page that stops answering fails its step in seconds, not minutes.
    protocolTimeout: 30000,
});
let failures = 0;
try {
    const checks = scenarios.map(scenario => [scenario.name, () => runScenario(browser, scenario)]);
    if (options.demo)
        checks.push(["demo-screenshot", () => checkScreenshot(browser, options.demo)]);
    for (const [name, check] of checks) {
        const start = Date.now();
        try {
            await check();
            console.log(`ok   ${name} (${Date.now() - start} ms)`);
        } catch (error) {
            failures++;
            console.log(`FAIL ${name}: ${error instanceof Failure ? error.message : error.stack}`);
        }
    }
} finally {
    await browser.close();
}
console.log(`${options.browser}: ${failures ? `${failures} failed` : "all passed"}`);
process.exit(failures ? 1 : 0);
