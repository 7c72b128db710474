// The page as served: the requests it makes, the document and its placeholders, the element IDs
// the scripts use, the tooltip texts, the frame's geometry, the two images, and a screenshot.

import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { usePage, artifactDir, VIEW } from "./support/harness.mjs";

let suite;
let view;
let page;

usePage(async (opened, openedSuite) =>
{
    view = opened;
    page = opened.page;
    suite = openedSuite;

    // The served file parsed as a document of its own, in which no script runs: what the markup
    // itself holds, whatever the page's scripts would add or take away. Read from the file the
    // server serves, so that the page's requests stay as the browser made them.
    const source = fs.readFileSync(suite.server.table[0].file, "utf8");
    await page.evaluate((text) => { window.__servedMarkup = new DOMParser().parseFromString(text, "text/html"); }, source);
}, { perTest: false });

const LANE_IDS = (n) =>
{
    const p = "lane" + n + "_";
    const knobs = ["repeats", "decay", "filter", "probability", "volume", "pan", "swing", "pitch", "pitch_rand_min", "pitch_rand_max"];
    return [
        p + "enabled", p + "progress", p + "subdivision",
        ...knobs.flatMap((k) => [p + k, p + k + "_value"]),
        p + "pitch_rand_enabled", p + "pitch_rand_quantize", p + "pingpong", p + "reverse", p + "manual",
        p + "euclidean_enabled", p + "euc_controls", p + "euclidean_pulses", p + "euclidean_steps",
    ];
};

const SCRIPT_IDS = [
    ...[1, 2, 3, 4].flatMap(LANE_IDS),
    ...["saturation", "wow", "flutter", "hiss", "rolloff", "dropout", "mix_dry", "mix_wet"].flatMap((k) => [k, k + "_value"]),
    "tape_bypass", "midi_toggle", "trig_toggle", "seq_toggle",
    "preset-prev", "preset-next", "preset-save", "preset-load", "preset-name-display", "preset-name-text", "preset-dropdown-menu",
    "tooltip-toggle", "tooltip",
];

/** Rectangle of an element relative to the frame's inner box (inside its 2 px border). */
const inner = (selector) => page.evaluate((s) =>
{
    const f = document.querySelector(".plugin-frame").getBoundingClientRect();
    const r = document.querySelector(s).getBoundingClientRect();
    return { left: r.left - f.left - 2, top: r.top - f.top - 2, right: r.right - f.left - 2, bottom: r.bottom - f.top - 2, width: r.width, height: r.height };
}, selector);

test("the page requests its six files once each, after the root, and nothing fails", async () =>
{
    const pageRequests = suite.server.requests.filter((p) => p !== "/favicon.ico");

    assert.equal(pageRequests[0], "/");
    assert.deepEqual([...pageRequests].sort(), [
        "/", "/img/botanical-bug.png", "/img/paper-background.jpg", "/js/juce/check_native_interop.js",
        "/js/juce/index.js", "/js/parameter-bindings.js", "/modules/preset-manager.js",
    ]);
    assert.deepEqual(view.pageErrors, []);

    const problems = view.consoleMessages.filter((m) => (m.type === "error" || m.type === "warning")
                                                        && ! m.text.includes("404"));
    assert.deepEqual(problems, []);
});

test("the served document: head, title, frame order and exactly five scripts", async () =>
{
    const head = await page.evaluate(() =>
    {
        const doc = window.__servedMarkup;
        return {
            lang: doc.documentElement.lang,
            charset: document.characterSet,
            metaCharset: doc.querySelector("meta[charset]").getAttribute("charset"),
            viewport: doc.querySelector('meta[name="viewport"]').content,
            title: doc.title,
            styles: doc.querySelectorAll("style").length,
            frameChildren: [...doc.querySelector(".plugin-frame").children].map((e) => e.className.split(" ")[0]),
            afterFrame: [...doc.body.children].map((e) => e.tagName.toLowerCase()),
            scripts: [...doc.querySelectorAll("script")].map((s) => (s.type || "classic") + ":" + (s.getAttribute("src") || "inline")),
            templates: doc.querySelectorAll("template").length,
            doctype: doc.doctype && doc.doctype.name,
        };
    });

    assert.deepEqual(head, {
        lang: "en",
        charset: "UTF-8",
        metaCharset: "UTF-8",
        viewport: "width=device-width, initial-scale=1.0",
        title: "B-Quillabrent - UI v1.9.1",
        styles: 1,
        frameChildren: ["plugin-title", "tooltip-toggle", "tooltip", "preset-bar", "lanes-section", "seq-header", "sequencer-section", "tape-section"],
        afterFrame: ["div", "script", "script", "script", "script", "script"],
        scripts: ["module:inline", "module:js/parameter-bindings.js", "module:inline", "classic:inline", "classic:inline"],
        templates: 0,
        doctype: "html",
    });
});

test("the markup holds every ID the scripts look up once; tooltip texts are 102 on 39 texts", async () =>
{
    const counts = await page.evaluate((ids) => ids.map((id) => window.__servedMarkup.querySelectorAll("#" + CSS.escape(id)).length), SCRIPT_IDS);
    assert.equal(SCRIPT_IDS.length, 157);
    assert.deepEqual(counts, SCRIPT_IDS.map(() => 1));

    const tips = await page.evaluate(() => [...window.__servedMarkup.querySelectorAll("[data-tooltip]")].map((e) => e.getAttribute("data-tooltip")));
    assert.equal(tips.length, 102);
    assert.equal(new Set(tips).size, 39);

    const steps = await page.evaluate(() => [...window.__servedMarkup.querySelectorAll(".step-button")].map((b) => b.dataset.lane + ":" + b.dataset.step));
    assert.deepEqual(steps, [1, 2, 3, 4].flatMap((l) => Array.from({ length: 16 }, (_, i) => l + ":" + (i + 1))));
});

test("the markup's placeholders show the parameter defaults", async () =>
{
    const placeholders = await page.evaluate(() =>
    {
        const doc = window.__servedMarkup;
        const t = (id) => doc.getElementById(id).textContent;
        return {
            subdivisions: [1, 2, 3, 4].map((n) => t("lane" + n + "_subdivision")),
            headers: [1, 2, 3, 4].map((n) => t("lane" + n + "_enabled") + (doc.getElementById("lane" + n + "_enabled").classList.contains("active") ? "+" : "")),
            values: ["lane1_repeats", "lane1_decay", "lane1_filter", "lane1_probability", "lane1_volume", "lane1_pan", "lane1_swing",
                     "lane1_pitch", "lane1_pitch_rand_min", "lane1_pitch_rand_max", "saturation", "mix_dry", "mix_wet"].map((id) => t(id + "_value")),
            activeSteps: doc.querySelectorAll(".step-button.active").length,
            activeToggles: [...doc.querySelectorAll(".active")].filter((e) => ! e.classList.contains("step-button")).map((e) => e.id),
            selects: [...doc.querySelectorAll(".euc-dropdown")].map((s) => s.value),
            presetName: t("preset-name-text"),
        };
    });

    assert.deepEqual(placeholders, {
        subdivisions: ["1/16", "1/8", "1/8T", "1/32"],
        headers: ["LANE 1+", "LANE 2+", "LANE 3", "LANE 4"],
        values: ["4", "90%", "0", "100%", "100%", "0", "0%", "0st", "0", "0", "0%", "50%", "100%"],
        activeSteps: 64,
        activeToggles: ["lane1_enabled", "lane2_enabled", "seq_toggle"],
        selects: ["4", "16", "4", "16", "4", "16", "4", "16"],
        presetName: "Default",
    });
});

test("each lane column and sequencer row holds its controls in the designed order", async () =>
{
    // One line per element: tag, classes, ID, inline place, and its children or its text.
    const outline = await page.evaluate(() =>
    {
        const describe = (e) =>
        {
            const place = e.style.left ? " @" + parseFloat(e.style.left) + "," + parseFloat(e.style.top) : "";
            const name = [e.tagName.toLowerCase(), ...e.classList].join(".") + (e.id ? "#" + e.id : "") + place;

            if (e.children.length > 0)
                return name + " [" + [...e.children].map(describe).join(", ") + "]";

            return e.textContent.trim() ? name + ' "' + e.textContent.trim() + '"' : name;
        };

        const doc = window.__servedMarkup;
        return {
            lanes: [1, 2, 3, 4].map((n) => [...doc.querySelector(".lanes-section > .lane-container.lane" + n).children].map(describe)),
            lanesSection: [...doc.querySelector(".lanes-section").children].map((e) => e.className),
            grid: [...doc.querySelector(".sequencer-section > .pattern-container > .pattern-grid").children].map(describe),
        };
    });

    const subdivisions = ["1/16", "1/8", "1/8T", "1/32"];
    const laneColumn = (n) =>
    {
        const p = "lane" + n + "_";
        const knob = (key, label, value, left, top, mini = false) =>
            `div.knob-container${mini ? ".mini-knob" : ""} @${left},${top} [div.knob-label "${label}", div.knob#${p}${key}, div.knob-value#${p}${key}_value "${value}"]`;

        return [
            `div.lane-header${n <= 2 ? ".active" : ""}#${p}enabled "LANE ${n}"`,
            "div.bug-lane",
            `div.progress-bar [div.progress-fill#${p}progress]`,
            `div.combo-container @10,55 [div.combo-label "SUBDIV", div.combo-box#${p}subdivision "${subdivisions[n - 1]}"]`,
            knob("repeats", "REPS", "4", 68, 55),
            knob("decay", "DECAY", "90%", 126, 55),
            knob("filter", "FILTR", "0", 184, 55),
            knob("probability", "PROB", "100%", 10, 130),
            knob("volume", "VOL", "100%", 68, 130),
            knob("pan", "PAN", "0", 126, 130),
            knob("swing", "SWING", "0%", 184, 130),
            knob("pitch", "PITCH", "0st", 10, 205),
            `div.toggle-button.pitch-rand-toggle#${p}pitch_rand_enabled @68,218 "RND"`,
            knob("pitch_rand_min", "MIN", "0", 104, 205, true),
            knob("pitch_rand_max", "MAX", "0", 150, 205, true),
            `div.toggle-button.pitch-rand-toggle#${p}pitch_rand_quantize @196,218 "ST"`,
            `div.toggle-row @20,280 [div.toggle-button#${p}pingpong "PING", div.toggle-button#${p}reverse "REV", div.toggle-button#${p}manual "MAN"]`,
        ];
    };

    const options = (first) => Array.from({ length: 17 - first }, (_, i) => `option "${first + i}"`).join(", ");
    const sequencerRow = (n) =>
    {
        const p = "lane" + n + "_";
        return [
            `div.seq-euc-toggle#${p}euclidean_enabled "EUC"`,
            `div.euc-controls#${p}euc_controls [div.euc-dropdown-container [select.euc-dropdown#${p}euclidean_pulses [${options(1)}]], `
                + `div.euc-dropdown-container [select.euc-dropdown#${p}euclidean_steps [${options(2)}]]]`,
            `div.lane-label "L${n}"`,
            ...Array(16).fill("div.step-button.active"),
        ];
    };

    assert.deepEqual(outline, {
        lanes: [1, 2, 3, 4].map(laneColumn),
        lanesSection: [1, 2, 3, 4].map((n) => "lane-container lane" + n),
        grid: [
            "div.euc-column-header-spacer",
            'div.euc-column-headers [span.euc-column-header "PULSES", span.euc-column-header "STEPS"]',
            "div.euc-column-header-spacer",
            ...[1, 2, 3, 4].flatMap(sequencerRow),
        ],
    });
});

test("the frame fills the editor's view and its sections sit where designed", async () =>
{
    const frame = await page.locator(".plugin-frame").boundingBox();
    assert.deepEqual(frame, { x: 0, y: 0, width: VIEW.width, height: VIEW.height });

    const expect = async (selector, want) =>
    {
        const r = await inner(selector);

        for (const [key, value] of Object.entries(want))
            assert.ok(Math.abs(r[key] - value) < 0.01, selector + " " + key + ": " + r[key] + " != " + value);
    };

    await expect(".lanes-section", { left: 0, top: 60, width: 996, height: 400 });
    await expect(".lane4", { left: 750, width: 250 });
    await expect(".sequencer-section", { left: 70, top: 375, width: 926, height: 185 });
    await expect(".tape-section", { left: 0, top: 575, width: 996, height: 115 });
    await expect(".seq-header", { left: 10, top: 445 });
    await expect(".preset-bar", { right: 976, top: 15 });
    await expect("#tooltip-toggle", { left: 959, right: 981, top: 649, bottom: 671 });

    // Lane 2's controls, offset by its column.
    await expect("#lane2_enabled", { left: 270, top: 75, width: 60, height: 20 });
    await expect(".lane2 .progress-bar", { left: 270, top: 100, width: 210, height: 6 });
    await expect(".lane2 .bug-lane", { left: 340, top: 45, width: 56, height: 70 });
    await expect("#lane2_subdivision", { width: 42, height: 42 });
    await expect(".lane2 .knob-container:has(#lane2_repeats)", { left: 318, top: 115, height: 72 });
    await expect(".lane2 .knob-container:has(#lane2_pitch)", { left: 260, top: 265 });
    await expect("#lane2_pitch_rand_enabled", { left: 318, top: 278, width: 32, height: 20 });
    await expect(".lane2 .mini-knob:has(#lane2_pitch_rand_min)", { left: 354, width: 40 });
    await expect("#lane2_pitch_rand_min", { width: 32, height: 32 });
    await expect("#lane2_pingpong", { left: 270, top: 340, width: 40, height: 18 });
    await expect("#lane2_reverse", { left: 315 });

    // The grid: 16 step columns of 43.625 px, rows of 28 px.
    await expect('.step-button[data-lane="1"][data-step="1"]', { width: 43.625, height: 28 });
    await expect("#lane1_euclidean_enabled", { width: 26, height: 28 });
    await expect("#lane1_euclidean_pulses", { width: 34, height: 26 });

    // The tape strip: six knobs from 30 to 520, the right-hand group from 666 to 976.
    await expect(".tape-knob-container:has(#saturation)", { left: 30, top: 613 });
    await expect(".tape-knob-container:has(#dropout)", { right: 520 });
    await expect(".tape-right-controls", { left: 666, right: 976, top: 603 });
    await expect("#tape_bypass", { left: 175, top: 582, width: 60, height: 30 });
    await expect("#trig_toggle", { width: 60, height: 30 });
});

test("the open preset menu is drawn above the lane columns", async () =>
{
    await page.click("#preset-name-display");
    const item = await page.locator("#preset-dropdown-menu .preset-dropdown-item").first().boundingBox();
    const hit = await page.evaluate(([x, y]) => document.elementFromPoint(x, y).closest(".preset-dropdown-item") !== null,
                                    [item.x + 5, item.y + item.height / 2]);
    assert.equal(hit, true);
    assert.ok(item.y + item.height > 60, "the menu reaches down into the lanes");
    await page.mouse.click(500, 30);
});

test("the two images load at their drawn sizes; the insect is cut out on transparency", async () =>
{
    const images = await page.evaluate(async () =>
    {
        const load = (src) => new Promise((resolve, reject) =>
        {
            const img = new Image();
            img.onload = () => resolve(img);
            img.onerror = reject;
            img.src = src;
        });

        const paper = await load("img/paper-background.jpg");
        const bug = await load("img/botanical-bug.png");
        const canvas = document.createElement("canvas");
        canvas.width = bug.naturalWidth;
        canvas.height = bug.naturalHeight;
        const ctx = canvas.getContext("2d");
        ctx.drawImage(bug, 0, 0);
        const data = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
        let transparent = 0;

        for (let i = 3; i < data.length; i += 4)
            if (data[i] === 0)
                ++transparent;

        // Cream: the paper's mean colour is light and warm.
        const pc = document.createElement("canvas");
        pc.width = 32;
        pc.height = 20;
        const pctx = pc.getContext("2d");
        pctx.drawImage(paper, 0, 0, 32, 20);
        const pd = pctx.getImageData(0, 0, 32, 20).data;
        let r = 0, g = 0, b = 0;

        for (let i = 0; i < pd.length; i += 4)
        {
            r += pd[i];
            g += pd[i + 1];
            b += pd[i + 2];
        }

        const n = pd.length / 4;
        return {
            paper: [paper.naturalWidth, paper.naturalHeight],
            bug: [bug.naturalWidth, bug.naturalHeight],
            transparentShare: transparent / (data.length / 4),
            paperMean: [r / n, g / n, b / n],
        };
    });

    assert.deepEqual(images.paper, [964, 598]);
    assert.deepEqual(images.bug, [642, 544]);
    assert.ok(images.transparentShare > 0.65 && images.transparentShare < 0.9, "transparent share " + images.transparentShare);
    const [r, g, b] = images.paperMean;
    assert.ok(r > 200 && r > g && g > b, "paper colour " + images.paperMean);

    // A baseline JPEG: its frame header is SOF0, and it has no progressive SOF2.
    const jpeg = fs.readFileSync(path.join(suite.server.table[0].file, "..", "img", "paper-background.jpg"));
    const markers = [];

    for (let i = 2; i + 3 < jpeg.length && jpeg[i] === 0xff;)
    {
        const marker = jpeg[i + 1];
        markers.push(marker);

        if (marker === 0xda)
            break;

        i += 2 + jpeg.readUInt16BE(i + 2);
    }

    assert.ok(markers.includes(0xc0) && ! markers.includes(0xc2));
});

test("a screenshot of the page is kept as an artefact", async () =>
{
    const file = path.join(artifactDir(), "page.png");
    await page.mouse.move(990, 5);
    await page.screenshot({ path: file });
    assert.ok(fs.statSync(file).size > 10000);
});
