// The sequencer's Euclidean preview as a user sees it: pulses and steps chosen in lane 1's
// menus, the lit step cells read back. Checked against known rhythms, against what every
// Euclidean pattern must be, and against the table that the engine's C++ generator writes
// during the test run (path in BQ_EUCLIDEAN_TABLE), so the preview shows what the lane plays.

import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { usePage, settle } from "./support/harness.mjs";

const tablePath = process.env.BQ_EUCLIDEAN_TABLE;
const skipReason = tablePath ? false : "BQ_EUCLIDEAN_TABLE is not set: no table from the engine to compare with";

const STEPS = 16;

let page;

usePage((opened) => { page = opened.page; }, { perTest: false });

const key = (pulses, steps) => pulses + "/" + steps;
const asBits = (pattern) => pattern.map((b) => (b ? "1" : "0")).join("");

let shown = null;

/**
 * The lit cells of lane 1's row, as a string of 16 bits, for every pair the menus offer (pulses
 * 1 to 16, steps 2 to 16), chosen through the menus with Euclidean mode on. Walked once per file.
 */
async function previewOfEveryPair()
{
    if (shown !== null)
        return shown;

    await page.click("#lane1_euclidean_enabled");
    await settle(page);
    assert.equal(await page.locator("#lane1_euc_controls").evaluate((e) => e.classList.contains("visible")), true);

    // Once the plug-in's answer to the choice has reached the page, as the preview follows it.
    const readRow = () => page.evaluate(async () =>
    {
        await window.__testBackend.settle();
        return [...document.querySelectorAll('.step-button[data-lane="1"]')]
            .map((b) => (b.classList.contains("active") ? "1" : "0")).join("");
    });

    shown = new Map();

    for (let steps = 2; steps <= STEPS; ++steps)
    {
        await page.selectOption("#lane1_euclidean_steps", String(steps));

        for (let pulses = 1; pulses <= STEPS; ++pulses)
        {
            await page.selectOption("#lane1_euclidean_pulses", String(pulses));
            shown.set(key(pulses, steps), await readRow());
        }
    }

    return shown;
}

function readTable()
{
    const table = JSON.parse(fs.readFileSync(tablePath, "utf8"));
    assert.ok(Array.isArray(table));
    assert.equal(table.length, 17 * 17, "one entry per pulses/steps pair from 0 to 16");

    for (const entry of table)
    {
        assert.equal(entry.pattern.length, STEPS);
        assert.ok(entry.pattern.every((b) => typeof b === "boolean"));
    }

    return table;
}

test("choosing pulses and steps lights the known Euclidean rhythms", async () =>
{
    const cases = [
        [2, 5, "10100"], [3, 4, "1110"], [3, 8, "10010010"], [5, 8, "10110110"], [2, 8, "10001000"],
        [7, 8, "11111110"], [5, 12, "100101001010"], [1, 16, "1000000000000000"], [3, 16, "1000010000100000"],
        [4, 16, "1000100010001000"], [5, 16, "1001001001001000"], [6, 16, "1001010010010100"],
        [7, 16, "1001010100101010"], [8, 16, "1010101010101010"], [9, 16, "1011010101101010"],
        [11, 16, "1011011011011011"], [13, 16, "1011110111101111"], [15, 16, "1111111111111110"],
        [5, 5, "11111"], [16, 7, "1111111"], [16, 2, "11"],
    ];

    const preview = await previewOfEveryPair();

    for (const [pulses, steps, expected] of cases)
        assert.equal(preview.get(key(pulses, steps)), expected.padEnd(STEPS, "0"), pulses + " over " + steps);
});

test("every pair lights min(pulses, steps) cells, the first on step one, none past the steps", async () =>
{
    const preview = await previewOfEveryPair();
    assert.equal(preview.size, 16 * 15);

    for (const [pair, bits] of preview)
    {
        const [pulses, steps] = pair.split("/").map(Number);
        assert.equal([...bits].filter((b) => b === "1").length, Math.min(pulses, steps), pair);
        assert.equal(bits[0], "1", pair);
        assert.equal(bits.slice(steps), "0".repeat(STEPS - steps), pair);
    }
});

test("every pair lights exactly the pattern the engine plays", { skip: skipReason }, async () =>
{
    const preview = await previewOfEveryPair();
    const offered = readTable().filter((e) => preview.has(key(e.pulses, e.steps)));
    assert.equal(offered.length, preview.size, "the engine's table covers every pair the menus offer");

    const mismatches = offered
        .filter((e) => preview.get(key(e.pulses, e.steps)) !== asBits(e.pattern))
        .map((e) => key(e.pulses, e.steps) + ": page " + preview.get(key(e.pulses, e.steps)) + ", engine " + asBits(e.pattern));

    assert.deepEqual(mismatches, []);
});

test("the bindings module keeps its generator to itself", async () =>
{
    const exported = await page.evaluate(async () => Object.keys(await import("/js/parameter-bindings.js")));
    assert.deepEqual(exported, []);
});
