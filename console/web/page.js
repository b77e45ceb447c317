// The viewer page's script: runs the viewer's core (WebAssembly, carried deflated
// in the page) over an 80x25 text screen drawn on a canvas; hands it key-downs and
// key-ups as scan codes and the pointer as a mouse driver reports it; and gives the
// thread back to the browser whenever the core waits (Asyncify unwinds the core's
// stack in the waiting import and rewinds it when the wait is over). The container
// travels inside the page (element "d", base64), or comes dropped on the page or
// picked with the file chooser. Tests read the state object T.
// The page inflates this script and the core once the document is parsed, and runs
// the script with the core's bytes as `core` (page.html).
"use strict";


// ---- The page state the core shares (console/web/page.h) --------------------
const CURSOR = 4000, CURSOR_SHOWN = 4002, BRIGHT = 4003, POINTER_SHOWN = 4004;
const KEYBOARD_TAKEN = 4005, KEYBOARD_PORT = 4006, BUTTONS = 4007, MOUSE = 4008, NAME = 4012;
// The mouse driver's units: eighths of a cell; the middle is column 40, row 12.
const MIDDLE_X = 320, MIDDLE_Y = 96;
// Where the container's own bytes begin (the viewer stands before them).
const HEADER_OFFSET = 12000;
const LARGEST_DOCUMENT = 1 << 20;
// Asyncify keeps the suspended stack here (SuspendedStack in system/web/system.cpp).
const STACK_BYTES = 4096;

// ---- Keys: KeyboardEvent.code to scan code set 1 (+256: a grey key, sent after E0h)
const KEYS = {NumpadEnter: 0x11C, ControlRight: 0x11D, NumpadDivide: 0x135, AltRight: 0x138,
    IntlBackslash: 0x56, F11: 0x57, F12: 0x58};
("Escape 1 2 3 4 5 6 7 8 9 0 Minus Equal Backspace Tab Q W E R T Y U I O P BracketLeft BracketRight " +
    "Enter ControlLeft A S D F G H J K L Semicolon Quote Backquote ShiftLeft Backslash Z X C V B N M " +
    "Comma Period Slash ShiftRight NumpadMultiply AltLeft Space CapsLock F1 F2 F3 F4 F5 F6 F7 F8 F9 " +
    "F10 NumLock ScrollLock Numpad7 Numpad8 Numpad9 NumpadSubtract Numpad4 Numpad5 Numpad6 NumpadAdd " +
    "Numpad1 Numpad2 Numpad3 Numpad0 NumpadDecimal").split(" ").forEach((name, i) =>
    KEYS[name.length > 1 ? name : (name < "A" ? "Digit" : "Key") + name] = i + 1);
"Home ArrowUp PageUp - ArrowLeft - ArrowRight - End ArrowDown PageDown Insert Delete".split(" ").forEach((name, i) =>
    KEYS[name] = 0x147 + i);
// The keys the viewer acts on (Esc, R, Home, Up, Page Up, End, Down, Page Down):
// the browser does not get them while the viewer has the keyboard.
const VIEWER_KEYS = [0x01, 0x13, 0x47, 0x48, 0x49, 0x4F, 0x50, 0x51];

// ---- The screen: VGA colours and code page 437 ------------------------------------
const PALETTE = [];
for (let i = 0; i < 16; i++) {
    const light = i & 8 ? 85 : 0;
    PALETTE.push(`rgb(${(i & 4 ? 170 : 0) + light},${i == 6 ? 85 : (i & 2 ? 170 : 0) + light},${(i & 1 ? 170 : 0) + light})`);
}
// The glyphs drawn with the font; B0h-DFh (shades, box drawing, blocks) are drawn
// as shapes so that they meet their neighbours without gaps.
let ascii = "";
for (let i = 32; i < 127; i++)
    ascii += String.fromCharCode(i);
const GLYPHS = [..." ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼" + ascii + "⌂ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»" +
    " ".repeat(48) + "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ "].map(glyph => glyph < " " || glyph > "~" ? glyph + "\uFE0E" : glyph);
// Shades B0h-B2h: 4x2 tiles, bit y*4+x set where the foreground shows.
const SHADES = [0x41, 0xA5, 0xBE];
// Box drawing B3h-DAh: the style of the arms up, down, left and right (0 none,
// 1 single, 2 double).
const BOX = ("1100 1110 1120 2210 0210 0120 2220 2200 0220 2020 2010 1020 0110 1001 1011 0111 1101 0011 1111 " +
    "1102 2201 2002 0202 2022 0222 2202 0022 2222 1022 2011 0122 0211 2001 1002 0102 0201 2211 1122 1010 0101").split(" ");
// A character blinks 16 frames on and 16 off, the cursor 8 and 8, at the VGA's
// 70 frames a second: one tick is 8 frames.
const BLINK_TICK_MS = 114;

const $ = id => document.getElementById(id);
const canvas = $("s"), bar = $("b"), message = $("m"), chooser = $("f");
const g = canvas.getContext("2d", {alpha: false});
let W = 8, H = 16, drawn = new Int32Array(2000), frame = 0, phase = 0, ticking = 0;
const patterns = {};

// ---- The core and its waits -------------------------------------------------------
let module, X, state = new Uint8Array(4076), stack = 0, suspended = 0, rewinding = false;
let timer = 0, sliceStart = 0, exitCode = null, lastByte = 0, wheelKey = 0, wheelRows = 0;
const held = new Set();
const WAITING_FOR_EVENT = 1;

const imports = {env: {
    WaitForEvent() {
        if (!rewound())
            suspend(WAITING_FOR_EVENT);
    },
    Sleep(milliseconds) {
        if (rewound())
            return;
        endWheelNotch();
        suspend(2);
        timer = setTimeout(resume, milliseconds);
    },
    // The core has drawn: show it at the next frame. After 15 ms of work without a
    // wait (Home, End or R held redraw back to back), let the browser run.
    ScreenChanged() {
        if (rewound())
            return;
        request();
        if (performance.now() - sliceStart > 15) {
            suspend(3);
            timer = setTimeout(resume, 0);
        }
    },
    // The status a parent process would see: the code modulo 256 (666 is 154).
    Ended(code) {
        exitCode = code & 255;
        say(`The viewer has ended (exit status ${exitCode}). Drop a container on the page or open one:`);
    },
}};

// In a waiting import: true (and the rewind over) when the core is being resumed.
function rewound() {
    if (!rewinding)
        return false;
    rewinding = false;
    X.asyncify_stop_rewind();
    return true;
}

function suspend(how) {
    new Int32Array(X.memory.buffer, stack, 2).set([stack + 8, stack + 8 + STACK_BYTES]);
    X.asyncify_start_unwind(stack);
    suspended = how;
}

function resume() {
    suspended = 0;
    rewinding = true;
    X.asyncify_start_rewind(stack);
    run();
}

// Runs the core until it waits or ends (EndProgram traps once the end is recorded).
function run() {
    sliceStart = performance.now();
    try {
        X.Start();
    } catch (error) {
        if (exitCode == null)
            say(`The viewer failed: ${error}`);
        return;
    }
    X.asyncify_stop_unwind();
}

async function start(documentBytes, name) {
    clearTimeout(timer);
    suspended = 0;
    rewinding = false;
    exitCode = null;
    X = (await WebAssembly.instantiate(module, imports)).exports;
    stack = X.SuspendedStack.value;
    state = new Uint8Array(X.memory.buffer, X.Page.value, 4076);
    const at = X.DocumentBuffer(documentBytes.length);
    new Uint8Array(X.memory.buffer).set(documentBytes, at);
    state.set(new TextEncoder().encode(name).slice(0, 63), NAME);
    drawn.fill(-1);
    say(name);
    run();
}

// ---- Keyboard and mouse -------------------------------------------------------------
function wake() {
    if (suspended == WAITING_FOR_EVENT)
        resume();
}

// One key's bytes, each latched by the core's KeyboardHandler; then the core may look.
function send(code) {
    if (code & 256) {
        state[KEYBOARD_PORT] = 0xE0;
        X.KeyboardHandler();
    }
    state[KEYBOARD_PORT] = lastByte = code & 255;
    X.KeyboardHandler();
    wake();
}

function onKey(event) {
    const code = KEYS[event.code], release = event.type == "keyup" ? 128 : 0;
    if (!code || !state[KEYBOARD_TAKEN])
        return;
    if (VIEWER_KEYS.includes(code & 255) && !event.ctrlKey && !event.altKey && !event.metaKey)
        event.preventDefault();
    if (event.repeat)
        return;
    release ? held.delete(code) : held.add(code);
    send(code | release);
}

// A wheel notch holds Up or Down for one pass of the core: the release follows
// the core's next pause (Sleep), one row per notch.
function onWheel(event) {
    event.preventDefault();
    const code = event.deltaY < 0 ? 0x48 : 0x50;
    if (!state[KEYBOARD_TAKEN] || !event.deltaY)
        return;
    wheelRows = (wheelKey == code ? wheelRows : 0) + 1;
    wheelKey = code;
    send(code);
}

function endWheelNotch() {
    if (wheelRows && !--wheelRows && lastByte == wheelKey) {
        state[KEYBOARD_PORT] = lastByte = wheelKey | 128;
        X.KeyboardHandler();
    }
}

function setPointer(x, y) {
    new Uint16Array(state.buffer, state.byteOffset + MOUSE, 2).set([x, y]);
    wake();
}

// The pointer over the picture in the driver's units; off the picture, the middle.
function onPointer(event) {
    const box = canvas.getBoundingClientRect();
    const x = Math.floor((event.clientX - box.left) * 640 / box.width), y = Math.floor((event.clientY - box.top) * 200 / box.height);
    const inside = x >= 0 && x < 640 && y >= 0 && y < 200;
    setPointer(inside ? x : MIDDLE_X, inside ? y : MIDDLE_Y);
}

function buttonBit(event) {
    return event.button == 0 ? 1 : event.button == 2 ? 2 : 0;
}

// ---- Drawing --------------------------------------------------------------------
// Cells of W x H device pixels, the largest whole size that fits the window.
function layout() {
    const ratio = devicePixelRatio || 1;
    W = Math.max(2, Math.floor(Math.min(innerWidth * ratio / 80, (innerHeight - bar.offsetHeight) * ratio / 50)));
    H = 2 * W;
    canvas.width = 80 * W;
    canvas.height = 25 * H;
    canvas.style.width = `${80 * W / ratio}px`;
    canvas.style.height = `${25 * H / ratio}px`;
    g.font = `${Math.round(H * 0.8)}px monospace`;
    g.textAlign = "center";
    g.textBaseline = "middle";
    drawn.fill(-1);
    request();
}

function request() {
    frame ||= requestAnimationFrame(draw);
}

// Draws the cells that changed since the last frame; keeps the blink ticking while
// a blinking cell or the cursor is on the screen.
function draw() {
    frame = 0;
    const bright = state[BRIGHT], cursor = state[CURSOR_SHOWN] && !(phase & 1) ? (state[CURSOR + 1] - 1) * 80 + state[CURSOR] - 1 : -1;
    let blinking = state[CURSOR_SHOWN];
    for (let i = 0; i < 2000; i++) {
        const character = state[2 * i], attribute = state[2 * i + 1];
        let foreground = attribute & 15, background = bright ? attribute >> 4 : attribute >> 4 & 7;
        if (attribute > 127 && !bright) {
            blinking = 1;
            if (phase & 2)
                foreground = background;
        }
        const key = character | foreground << 8 | background << 12 | (i == cursor) << 16;
        if (drawn[i] == key)
            continue;
        drawn[i] = key;
        const x = i % 80 * W, y = (i - i % 80) / 80 * H;
        g.fillStyle = PALETTE[background];
        g.fillRect(x, y, W, H);
        g.fillStyle = PALETTE[foreground];
        drawGlyph(character, x, y, foreground);
        if (i == cursor)
            g.fillRect(x, y + (H * 5 >> 3), W, H >> 2);
    }
    canvas.style.cursor = state[POINTER_SHOWN] ? "default" : "none";
    if (blinking && !ticking)
        ticking = setTimeout(() => {
            ticking = 0;
            phase++;
            request();
        }, BLINK_TICK_MS);
}

function drawGlyph(character, x, y, foreground) {
    const shape = character - 0xB0, halfW = W >> 1, halfH = H >> 1;
    if (shape < 0 || shape > 47)
        g.fillText(GLYPHS[character], x + halfW, y + halfH, W);
    else if (shape < 3) {
        g.fillStyle = shadePattern(shape, foreground);
        g.fillRect(x, y, W, H);
    } else if (shape < 43)
        drawBox(BOX[shape - 3], x, y);
    else
        g.fillRect(...[[x, y, W, H], [x, y + halfH, W, H - halfH], [x, y, halfW, H], [x + halfW, y, W - halfW, H], [x, y, W, halfH]][shape - 43]);
}

function shadePattern(shade, foreground) {
    const key = shade * 16 + foreground;
    if (!patterns[key]) {
        const tile = document.createElement("canvas");
        tile.width = 4;
        tile.height = 2;
        const t = tile.getContext("2d");
        t.fillStyle = PALETTE[foreground];
        for (let bit = 0; bit < 8; bit++)
            if (SHADES[shade] >> bit & 1)
                t.fillRect(bit & 3, bit >> 2, 1, 1);
        patterns[key] = g.createPattern(tile, "repeat");
    }
    return patterns[key];
}

// A single line runs through the middle of the cell, a double line's two lines
// stand d pixels either side of it. Each line of an arm runs from the cell's edge
// to where it meets the lines across it: to the near one at a T, the far one at an
// outer corner, the centre where the arm goes on straight.
function drawBox(arms, x, y) {
    const style = [...arms].map(Number), thick = Math.max(1, W >> 3), half = thick >> 1, d = 2 * thick;
    const offset = s => s > 1 ? d : 0, middle = [x + (W >> 1), y + (H >> 1)];
    style.forEach((s, arm) => {
        if (!s)
            return;
        const vertical = arm < 2, sign = arm & 1 ? 1 : -1;
        const p = style[vertical ? 2 : 0], q = style[vertical ? 3 : 1], far = Math.max(offset(p), offset(q));
        // [the line's offset across the arm, where it ends, from the centre towards the arm]
        const lines = s < 2 ? [[0, style[arm ^ 1] ? 0 : p && q ? far : -far]] : [[-d, p ? offset(p) : -offset(q)], [d, q ? offset(q) : -offset(p)]];
        for (const [across, end] of lines) {
            const along = middle[+vertical] + sign * end, edge = vertical ? y : x, size = vertical ? H : W;
            const from = sign > 0 ? along - half : edge, to = sign > 0 ? edge + size : along - half + thick;
            const at = middle[+!vertical] + across - half;
            vertical ? g.fillRect(at, from, thick, to - from) : g.fillRect(from, at, to - from, thick);
        }
    });
}

// ---- The container: inside the page, dropped or picked ------------------------------------
function say(text) {
    message.textContent = text;
}

const fromBase64 = text => Uint8Array.from(atob(text), c => c.charCodeAt(0));

// A container's bytes from offset 12000 on; a web container carries them as base64.
async function open(file) {
    let bytes = new Uint8Array(await file.arrayBuffer());
    const text = new TextDecoder("latin1").decode(bytes);
    if (/^<!doctype html/i.test(text)) {
        const embedded = /<script id=d type=text\/x-tessera>([^<]*)<\/script>/.exec(text);
        bytes = embedded ? fromBase64(embedded[1].replace(/\s/g, "")) : new Uint8Array(0);
    } else
        bytes = bytes.subarray(HEADER_OFFSET);
    if (bytes.length > LARGEST_DOCUMENT)
        return say(`${file.name} is too large to be a Tessera container.`);
    start(bytes, file.name);
}

window.T = {
    get screen() {
        return X ? [...state.subarray(0, 4000)] : null;
    },
    get top() {
        return X ? new Int32Array(X.memory.buffer, X.Top.value, 1)[0] : null;
    },
    get exit() {
        return exitCode;
    },
};

addEventListener("keydown", onKey);
addEventListener("keyup", onKey);
addEventListener("blur", () => {
    held.forEach(code => send(code | 128));
    held.clear();
});
canvas.onmousemove = onPointer;
canvas.onmouseleave = () => setPointer(MIDDLE_X, MIDDLE_Y);
canvas.onmousedown = event => {
    state[BUTTONS] |= buttonBit(event);
    onPointer(event);
};
addEventListener("mouseup", event => {
    state[BUTTONS] &= ~buttonBit(event);
    wake();
});
canvas.oncontextmenu = event => event.preventDefault();
canvas.onwheel = onWheel;
addEventListener("dragover", event => event.preventDefault());
addEventListener("drop", event => {
    event.preventDefault();
    if (event.dataTransfer.files[0])
        open(event.dataTransfer.files[0]);
});
chooser.onchange = () => chooser.files[0] && open(chooser.files[0]);
addEventListener("resize", layout);

layout();
module = await WebAssembly.compile(core);
const embedded = $("d");
if (embedded)
    start(fromBase64(embedded.textContent.replace(/\s/g, "")), decodeURIComponent(location.pathname.split("/").pop()));
else
    say("Drop a Tessera container on the page or open one:");
