// The page around the menu: it owns the canvas, the keyboard and game pads, the audio
// context and the card between runs, and starts a run of the program (gantrova.js, made
// with MODULARIZE) for each menu: the first, and one after each hand-off or stop, which
// resumes the menu where it was.
"use strict";

function gantrovaPageStart() {
    const params = new URLSearchParams(location.search);
    const canvas = document.getElementById("screen");
    const notice = document.getElementById("notice");
    const drawing = canvas.getContext("2d");
    if (params.get("scale") === "1") canvas.classList.add("exact");
    document.getElementById("fullscreen").onclick = () => document.documentElement.requestFullscreen();

    // The console's buttons, as src/platform/pad.h numbers them (ButtonMask).
    const B = {
        L2: 0x0001, R2: 0x0002, L1: 0x0004, R1: 0x0008, TRIANGLE: 0x0010, CIRCLE: 0x0020, CROSS: 0x0040,
        SQUARE: 0x0080, SELECT: 0x0100, L3: 0x0200, R3: 0x0400, START: 0x0800, UP: 0x1000, RIGHT: 0x2000,
        DOWN: 0x4000, LEFT: 0x8000,
    };
    // The window's keys (KeyboardEvent.key, letters in small case).
    const KEYS = {
        ArrowUp: B.UP, ArrowDown: B.DOWN, ArrowLeft: B.LEFT, ArrowRight: B.RIGHT, Enter: B.CROSS, x: B.CROSS,
        Backspace: B.CIRCLE, c: B.CIRCLE, s: B.SQUARE, t: B.TRIANGLE, q: B.L1, e: B.R1, "1": B.L2, "3": B.R2,
        Tab: B.SELECT, " ": B.START,
    };
    // The Gamepad API's standard layout, button by button (A, B, X, Y, shoulders, triggers,
    // Back, Start, sticks, pad), as SDL's layout maps them in the window.
    const PAD = [B.CROSS, B.CIRCLE, B.SQUARE, B.TRIANGLE, B.L1, B.R1, B.L2, B.R2, B.SELECT, B.START, B.L3, B.R3,
        B.UP, B.DOWN, B.LEFT, B.RIGHT];

    let keysHeld = 0;
    let pressedSinceRead = 0;  // a key pressed and let go between two reads still counts once
    let heldAtStart = 0;  // keys held when a run started (the one that brought the menu back): not seen until let go
    let waitingForButton = null;  // after a hand-off: what any button does

    function keyButton(event) {
        const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
        return KEYS[key] || 0;
    }
    function padButtons() {
        let held = 0;
        for (const pad of navigator.getGamepads ? navigator.getGamepads() : []) {
            if (!pad) continue;
            pad.buttons.forEach((button, i) => {
                if (i < PAD.length && (button.pressed || button.value > 0.5)) held |= PAD[i];
            });
        }
        return held;
    }

    // ---- Sound: Web Audio, from the first key or click (browsers start audio only then).
    let audio = null;
    let rate = 48000, channels = 2, nextTime = 0;
    function startAudio() {
        const Context = window.AudioContext || window.webkitAudioContext;
        if (!audio && Context) audio = new Context({sampleRate: 48000});
        if (audio && audio.state === "suspended") audio.resume();
    }
    const sound = {
        start: () => !!(window.AudioContext || window.webkitAudioContext),
        open: (streamRate, streamChannels) => { rate = streamRate; channels = streamChannels; return true; },
        // Until the audio runs the stream is let go, so that it does not pile up.
        queue(heap16, first, count) {
            if (!audio || audio.state !== "running" || count < channels) return true;
            const frames = Math.floor(count / channels);
            const buffer = audio.createBuffer(channels, frames, rate);
            for (let c = 0; c < channels; ++c) {
                const out = buffer.getChannelData(c);
                for (let i = 0; i < frames; ++i) out[i] = heap16[first + i * channels + c] / 32768;
            }
            const source = audio.createBufferSource();
            source.buffer = buffer;
            source.connect(audio.destination);
            const at = Math.max(nextTime, audio.currentTime + 0.05);
            source.start(at);
            nextTime = at + frames / rate;
            return true;
        },
        queuedBytes: () => audio && audio.state === "running"
            ? Math.max(0, nextTime - audio.currentTime) * rate * channels * 2 : 0,
    };

    function anyInput() {
        startAudio();
        if (waitingForButton) {
            const go = waitingForButton;
            waitingForButton = null;
            notice.hidden = true;
            go();
        }
    }
    window.addEventListener("keydown", (event) => {
        const button = keyButton(event);
        if (button) event.preventDefault();
        keysHeld |= button;
        pressedSinceRead |= button;
        anyInput();
    });
    window.addEventListener("keyup", (event) => {
        keysHeld &= ~keyButton(event);
        heldAtStart &= ~keyButton(event);
    });
    window.addEventListener("blur", () => { keysHeld = 0; });
    window.addEventListener("pointerdown", anyInput);
    // A game pad's button also goes back to the menu after a hand-off.
    setInterval(() => { if (waitingForButton && padButtons()) anyInput(); }, 100);

    // ---- The card between runs: each run is a fresh program, the card's files go on.
    let card = [];
    function saveCard(fs, path = "/card") {
        if (path === "/card") card = [];
        let names = [];
        try { names = fs.readdir(path); } catch (e) { return; }
        for (const name of names) {
            if (name === "." || name === "..") continue;
            const full = path + "/" + name;
            if (fs.isDir(fs.stat(full).mode)) { card.push({path: full}); saveCard(fs, full); }
            else card.push({path: full, bytes: fs.readFile(full)});
        }
    }
    function restoreCard(fs) {
        fs.mkdirTree("/card");
        for (const entry of card) {
            if (entry.bytes) fs.writeFile(entry.path, entry.bytes);
            else fs.mkdirTree(entry.path);
        }
    }

    // ---- Runs
    const language = params.get("language") || ((navigator.language || "").startsWith("es") ? "es" : "en");
    const video = params.get("video") || "pal";
    let image = null;
    let lastHandOff = null;

    const page = {
        showFrame(heap, pixels, width, height, pitch) {
            if (canvas.width !== width || canvas.height !== height) {
                canvas.width = width;
                canvas.height = height;
                image = null;
            }
            if (!image) image = drawing.createImageData(width, height);
            const out = image.data;
            // 0x00BBGGRR little-endian is R, G, B, 0: the alpha byte is made opaque.
            for (let y = 0; y < height; ++y) out.set(heap.subarray(pixels + y * pitch * 4, pixels + (y * pitch + width) * 4), y * width * 4);
            for (let i = 3; i < out.length; i += 4) out[i] = 255;
            drawing.putImageData(image, 0, 0);
        },
        heldButtons() {
            const held = ((keysHeld | pressedSinceRead) & ~heldAtStart) | padButtons();
            pressedSinceRead = 0;
            return held;
        },
        soundStart: sound.start,
        soundOpen: sound.open,
        soundQueue: sound.queue,
        soundQueuedBytes: sound.queuedBytes,
        soundClose() {},
        handOff(what) { lastHandOff = what; },
        stopped(what) { lastHandOff = Object.assign({failed: true}, what); },
        runEnded(status) {},
    };

    function say(text, then) {
        notice.textContent = text;
        notice.hidden = false;
        waitingForButton = then;
    }

    function start(resume) {
        lastHandOff = null;
        heldAtStart = keysHeld;
        pressedSinceRead = 0;
        const module = {
            arguments: ["--disc", "/disc", "--card", "/card", "--language", language, "--video", video],
            gantrovaPage: page,
            gantrovaResume: resume,
            print: (line) => console.log(line),
            printErr: (line) => { console.warn(line); said.push(line); },
        };
        const said = [];  // the run's standard error: the serial log and the host's messages
        module.preRun = [() => restoreCard(module.FS)];
        page.runEnded = (status) => {
            saveCard(module.FS);
            const what = lastHandOff;
            if (what && what.failed) {
                say(`${what.why || "The program could not be started."}\n\nAny key or button goes back to the menu.`,
                    () => start(what.resume));
            } else if (what) {
                const names = ["", "the resident loader (method 1)", "LoadExecPS2 (method 2)", "a thread of the menu (method 3)"];
                say(`The menu would now start ${what.devicePath}\n(${what.hostPath}: ${what.kind})\n` +
                    `by ${names[what.method] || "method " + what.method}, with the arguments:\n  ` +
                    what.arguments.split("\n").join("\n  ") + "\n\nAny key or button goes back to the menu.",
                    () => start(what.resume));
            } else {
                // The host's own messages ("gantrova: ..."), a usage error among them, say why.
                const why = said.filter((line) => line.startsWith("gantrova: ")).join("\n");
                say(`The menu has ended (status ${status}).${why ? "\n" + why : ""}\n\n` +
                    "Any key or button starts it again.", () => start(null));
            }
        };
        createGantrova(module).catch((error) => say(`The menu could not be started: ${error}`, null));
    }
    start(null);
}
