// One algorithm, two languages: the page's Euclidean generator against the table that the
// engine's C++ generator writes during the test run (path in BQ_EUCLIDEAN_TABLE), and the
// sequencer preview against the same table.

import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { usePage } from "./support/harness.mjs";

const tablePath = process.env.BQ_EUCLIDEAN_TABLE;
const skipReason = tablePath ? false : "BQ_EUCLIDEAN_TABLE is not set: no table from the engine to compare with";

let page;

usePage((opened) => { page = opened.page; }, { perTest: false });

const asBits = (pattern) => pattern.map((b) => (b ? "1" : "0")).join("");

function readTable()
{
    const table = JSON.parse(fs.readFileSync(tablePath, "utf8"));
    assert.ok(Array.isArray(table));
    assert.equal(table.length, 17 * 17, "one entry per pulses/steps pair from 0 to 16");

    for (const entry of table)
    {
        assert.equal(entry.pattern.length, 16);
        assert.ok(entry.pattern.every((b) => typeof b === "boolean"));
    }

    return table;
}

const pagePatterns = (pairs) => page.evaluate(async (list) =>
{
    const { generateEuclideanPattern } = await import("/js/parameter-bindings.js");
    return list.map(([p, s]) => generateEuclideanPattern(p, s));
}, pairs);

test("the page's generator gives the known patterns", async () =>
{
    const cases = [
        [2, 5, "10100"], [3, 4, "1110"], [3, 8, "10010010"], [5, 8, "10110110"], [2, 8, "10001000"],
        [7, 8, "11111110"], [5, 12, "100101001010"], [1, 16, "1000000000000000"], [3, 16, "1000010000100000"],
        [4, 16, "1000100010001000"], [5, 16, "1001001001001000"], [6, 16, "1001010010010100"],
        [7, 16, "1001010100101010"], [8, 16, "1010101010101010"], [9, 16, "1011010101101010"],
        [11, 16, "1011011011011011"], [13, 16, "1011110111101111"], [15, 16, "1111111111111110"],
        [5, 5, "11111"], [16, 7, "1111111"], [0, 8, ""], [4, 0, ""], [16, 2, "11"],
    ];

    const patterns = await pagePatterns(cases.map(([p, s]) => [p, s]));

    cases.forEach(([p, s, expected], i) =>
        assert.equal(asBits(patterns[i]), expected.padEnd(16, "0"), p + " over " + s));

    // Every pair below the step count: exactly `pulses` hits, the first on step one.
    const pairs = [];

    for (let s = 2; s <= 16; ++s)
        for (let p = 1; p < s; ++p)
            pairs.push([p, s]);

    const all = await pagePatterns(pairs);
    pairs.forEach(([p, s], i) =>
    {
        assert.equal(all[i].filter(Boolean).length, p, p + " over " + s);
        assert.equal(all[i][0], true);
        assert.ok(all[i].slice(s).every((b) => ! b));
    });
});

test("the page's generator equals the engine's for every pair from 0 to 16", { skip: skipReason }, async () =>
{
    const table = readTable();
    const patterns = await pagePatterns(table.map((e) => [e.pulses, e.steps]));
    const mismatches = table.filter((e, i) => asBits(e.pattern) !== asBits(patterns[i]))
                            .map((e) => e.pulses + "/" + e.steps);

    assert.deepEqual(mismatches, []);
});

test("the sequencer preview shows the engine's pattern for every pair the menus offer", { skip: skipReason }, async () =>
{
    const table = readTable().filter((e) => e.pulses >= 1 && e.steps >= 2);

    await page.click("#lane1_euclidean_enabled");

    const mismatches = await page.evaluate(async (entries) =>
    {
        const backend = window.__testBackend;
        const row = () => [...document.querySelectorAll('.step-button[data-lane="1"]')]
            .map((b) => (b.classList.contains("active") ? "1" : "0")).join("");
        const wrong = [];

        for (const e of entries)
        {
            backend.setParameter("lane1_euclidean_pulses", e.pulses);
            backend.setParameter("lane1_euclidean_steps", e.steps);
            await backend.settle();

            if (row() !== e.pattern.map((b) => (b ? "1" : "0")).join(""))
                wrong.push(e.pulses + "/" + e.steps + ": " + row());
        }

        return wrong;
    }, table);

    assert.deepEqual(mismatches, []);
});
