#!/usr/bin/env node
// Writes the markup of the four lane columns and the four sequencer rows into the page, so that
// the served index.html holds every control written out while the lanes have one source here.
//
//   node scripts/write-page-markup.mjs           rewrites Resources/web/index.html
//   node scripts/write-page-markup.mjs --check   exits 1 when the file is not what this writes
//
// Each region stands between a begin and an end comment in index.html; everything outside the
// regions is the page's own and is left as it is. The output is ASCII only, a character beyond
// it written as a numeric reference: the page is served as "text/html" with no charset, and
// WebKitGTK must show the same characters whichever encoding it settles on.

import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const PAGE = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "Resources", "web", "index.html");
const INDENT = "    ";
const STEPS = 16;

// What each lane shows before the plug-in's first answer: the parameter defaults.
const LANES = [
    { subdivision: "1/16", enabled: true },
    { subdivision: "1/8", enabled: true },
    { subdivision: "1/8T", enabled: false },
    { subdivision: "1/32", enabled: false },
];

const EUCLIDEAN_DEFAULTS = { pulses: 4, steps: 16 };

const TIPS = {
    header: "Enable or disable this stutter lane. When off, this lane won't process audio.",
    progress: "Shows playback position within the current repeat cycle.",
    subdivision: "Subdivision: Sets the rhythmic length of each stutter slice, synced to host tempo.",
    repeats: "Repeats: Number of times the captured audio slice plays back (1-16).",
    decay: "Decay: Volume reduction applied to each successive repeat. Lower values create fading echoes.",
    filter: "Filter: Applies low-pass (negative) or high-pass (positive) filtering to repeats.",
    probability: "Probability: Chance that this lane triggers on each beat. 100% = always, 50% = half the time.",
    volume: "Volume: Output level of this lane's stutters in the mix.",
    pan: "Pan: Stereo position of the stutters. -100 = full left, +100 = full right.",
    swing: "Swing: Adds rhythmic shuffle to repeat timing. Higher values create more groove.",
    pitch: "Pitch: Transpose the stutters up or down in semitones (-12 to +12).",
    random: "Random: Enable random pitch variation on each repeat within the MIN/MAX range.",
    pitch_rand_min: "Min: Minimum pitch offset for randomization (added to base pitch).",
    pitch_rand_max: "Max: Maximum pitch offset for randomization (added to base pitch).",
    semitone: "Semitone: When ON, random pitch snaps to whole semitones. When OFF, allows microtonal intervals.",
    pingpong: "Ping-Pong: Alternates playback direction between forward and reverse on each repeat.",
    reverse: "Reverse: Plays all repeats backwards.",
    manual: "Manual: Ignores beat-sync timing. Use with TRIG button for one-shot stutters.",
    euclidean: "Euclidean: Replace manual step pattern with auto-generated Euclidean rhythm.",
    pulses: "Pulses: Number of active hits (1-16).",
    steps: "Steps: Total steps in pattern (2-16).",
};

// The lane column's knobs in document order: ID suffix, label, placeholder, place in the column.
const KNOBS = [
    { key: "repeats", label: "REPS", value: "4", left: 68, top: 55 },
    { key: "decay", label: "DECAY", value: "90%", left: 126, top: 55 },
    { key: "filter", label: "FILTR", value: "0", left: 184, top: 55 },
    { key: "probability", label: "PROB", value: "100%", left: 10, top: 130 },
    { key: "volume", label: "VOL", value: "100%", left: 68, top: 130 },
    { key: "pan", label: "PAN", value: "0", left: 126, top: 130 },
    { key: "swing", label: "SWING", value: "0%", left: 184, top: 130 },
    { key: "pitch", label: "PITCH", value: "0st", left: 10, top: 205 },
];

const MINI_KNOBS = [
    { key: "pitch_rand_min", label: "MIN", value: "0", left: 104, top: 205 },
    { key: "pitch_rand_max", label: "MAX", value: "0", left: 150, top: 205 },
];

//==============================================================================
// A small element writer: an element with only elements inside spans several lines, one
// with text or nothing inside stays on one.

const el = (tag, attributes = {}, content = []) => ({ tag, attributes, content });

const escapeText = (s) => String(s).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
                                   .replace(/[^\x00-\x7f]/gu, (c) => "&#" + c.codePointAt(0) + ";");
const escapeAttribute = (s) => escapeText(s).replace(/"/g, "&quot;");

function writeAttributes(attributes)
{
    return Object.entries(attributes)
        .filter(([, value]) => value !== false && value !== undefined)
        .map(([name, value]) => (value === true ? " " + name : " " + name + '="' + escapeAttribute(value) + '"'))
        .join("");
}

function write(node, depth)
{
    const pad = INDENT.repeat(depth);
    const open = pad + "<" + node.tag + writeAttributes(node.attributes) + ">";
    const close = "</" + node.tag + ">";

    if (! Array.isArray(node.content))
        return [open + escapeText(node.content) + close];

    if (node.content.length === 0)
        return [open + close];

    return [open, ...node.content.flatMap((child) => write(child, depth + 1)), pad + close];
}

const place = (left, top) => "left: " + left + "px; top: " + top + "px;";

//==============================================================================
// The lane column and the sequencer row of lane `n`

function knob(prefix, { key, label, value, left, top }, mini)
{
    const id = prefix + key;

    return el("div", { class: "knob-container" + (mini ? " mini-knob" : ""), style: place(left, top), "data-tooltip": TIPS[key] }, [
        el("div", { class: "knob-label" }, label),
        el("div", { class: "knob", id }),
        el("div", { class: "knob-value", id: id + "_value" }, value),
    ]);
}

const pitchRandomToggle = (id, left, tip, text) =>
    el("div", { class: "toggle-button pitch-rand-toggle", id,
                style: "position: absolute; " + place(left, 218) + " width: 32px; height: 20px; font-size: 8px;",
                "data-tooltip": tip }, text);

function laneColumn(n)
{
    const prefix = "lane" + n + "_";
    const lane = LANES[n - 1];

    return el("div", { class: "lane-container lane" + n }, [
        el("div", { class: "lane-header" + (lane.enabled ? " active" : ""), id: prefix + "enabled", "data-tooltip": TIPS.header }, "LANE " + n),
        el("div", { class: "bug-lane" }),
        el("div", { class: "progress-bar", "data-tooltip": TIPS.progress }, [
            el("div", { class: "progress-fill", id: prefix + "progress" }),
        ]),
        el("div", { class: "combo-container", style: place(10, 55), "data-tooltip": TIPS.subdivision }, [
            el("div", { class: "combo-label" }, "SUBDIV"),
            el("div", { class: "combo-box", id: prefix + "subdivision" }, lane.subdivision),
        ]),
        ...KNOBS.map((k) => knob(prefix, k, false)),
        pitchRandomToggle(prefix + "pitch_rand_enabled", 68, TIPS.random, "RND"),
        ...MINI_KNOBS.map((k) => knob(prefix, k, true)),
        pitchRandomToggle(prefix + "pitch_rand_quantize", 196, TIPS.semitone, "ST"),
        el("div", { class: "toggle-row", style: place(20, 280) }, [
            el("div", { class: "toggle-button", id: prefix + "pingpong", "data-tooltip": TIPS.pingpong }, "PING"),
            el("div", { class: "toggle-button", id: prefix + "reverse", "data-tooltip": TIPS.reverse }, "REV"),
            el("div", { class: "toggle-button", id: prefix + "manual", "data-tooltip": TIPS.manual }, "MAN"),
        ]),
    ]);
}

function numberMenu(id, first, chosen, tip)
{
    const options = [];

    for (let i = first; i <= STEPS; ++i)
        options.push(el("option", { value: String(i), selected: i === chosen }, String(i)));

    return el("div", { class: "euc-dropdown-container", "data-tooltip": tip }, [
        el("select", { class: "euc-dropdown", id }, options),
    ]);
}

function sequencerRow(n)
{
    const prefix = "lane" + n + "_";
    const steps = [];

    for (let step = 1; step <= STEPS; ++step)
        steps.push(el("div", { class: "step-button active", "data-lane": String(n), "data-step": String(step) }));

    return [
        el("div", { class: "seq-euc-toggle", id: prefix + "euclidean_enabled", "data-tooltip": TIPS.euclidean }, "EUC"),
        el("div", { class: "euc-controls", id: prefix + "euc_controls" }, [
            numberMenu(prefix + "euclidean_pulses", 1, EUCLIDEAN_DEFAULTS.pulses, TIPS.pulses),
            numberMenu(prefix + "euclidean_steps", 2, EUCLIDEAN_DEFAULTS.steps, TIPS.steps),
        ]),
        el("div", { class: "lane-label" }, "L" + n),
        ...steps,
    ];
}

const lanes = (make) => LANES.flatMap((_, i) => make(i + 1));

const REGIONS = [
    { name: "lane columns", nodes: () => lanes(laneColumn) },
    { name: "sequencer rows", nodes: () => lanes(sequencerRow) },
];

//==============================================================================

const escapeRegExp = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

/** The page with every region between its marker comments written anew. */
function writeRegions(page)
{
    let result = page;

    for (const region of REGIONS)
    {
        const begin = "<!-- begin " + region.name + ": written by scripts/write-page-markup.mjs -->";
        const end = "<!-- end " + region.name + " -->";
        const pattern = new RegExp("^([ \\t]*)" + escapeRegExp(begin) + "\\n[\\s\\S]*?^[ \\t]*" + escapeRegExp(end) + "$", "m");
        const match = result.match(pattern);

        if (! match)
            throw new Error("index.html has no region \"" + region.name + "\": expected a line " + begin + " and a line " + end);

        const indent = match[1];
        const depth = indent.length / INDENT.length;
        const body = region.nodes().flatMap((node) => write(node, depth));
        const replacement = [indent + begin, ...body, indent + end].join("\n");
        result = result.slice(0, match.index) + replacement + result.slice(match.index + match[0].length);
    }

    return result;
}

const current = fs.readFileSync(PAGE, "utf8");
const wanted = writeRegions(current);

if (wanted === current)
{
    console.log("index.html is up to date");
}
else if (process.argv.includes("--check"))
{
    console.error(path.relative(process.cwd(), PAGE) + " is out of date: run node scripts/write-page-markup.mjs and commit the result");
    process.exit(1);
}
else
{
    fs.writeFileSync(PAGE, wanted);
    console.log("wrote " + PAGE);
}
