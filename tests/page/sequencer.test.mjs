// The sequencer grid's Euclidean preview and locking, the three dimmings with their pointer
// blocking, and the progress bars driven by "laneProgress" events.

import { test } from "node:test";
import assert from "node:assert/strict";
import { usePage, settle, param, setParam, hasClass, centreOf } from "./support/harness.mjs";

let view;
let page;

usePage((opened) => { view = opened; page = opened.page; });

const step = (lane, s) => '.step-button[data-lane="' + lane + '"][data-step="' + s + '"]';

/** The lane's row as a string of 1 (active) and 0, steps 1 to 16. */
const row = (lane) => page.evaluate((l) =>
    [...document.querySelectorAll('.step-button[data-lane="' + l + '"]')]
        .map((b) => (b.classList.contains("active") ? "1" : "0")).join(""), lane);

const lockedCount = (lane) => page.evaluate((l) =>
    document.querySelectorAll('.step-button[data-lane="' + l + '"].euc-locked').length, lane);

/** Whether the element itself (or something inside it) takes the pointer at its centre. */
const takesPointer = async (selector) =>
{
    const { x, y } = await centreOf(page, selector);
    return page.evaluate(([s, px, py]) => document.querySelector(s).contains(document.elementFromPoint(px, py)), [selector, x, y]);
};

test("Euclidean mode previews the rhythm, locks the row and restores the hand-set steps", async () =>
{
    // A hand-set pattern to come back to.
    await page.click(step(1, 2));
    await page.click(step(1, 9));
    await settle(page);
    const handSet = await row(1);
    assert.equal(handSet, "1011111101111111");

    await setParam(page, "lane1_euclidean_pulses", 3);
    await setParam(page, "lane1_euclidean_steps", 8);
    await page.click("#lane1_euclidean_enabled");
    await settle(page);

    assert.equal(await row(1), "1001001000000000");
    assert.equal(await lockedCount(1), 16);
    assert.equal(await hasClass(page, "#lane1_euc_controls", "visible"), true);
    assert.equal(await lockedCount(2), 0);

    // Locked steps take no clicks: the pointer goes to the section beneath.
    assert.equal(await takesPointer(step(1, 1)), false);
    assert.equal(await takesPointer(step(2, 1)), true);
    await page.mouse.click(...Object.values(await centreOf(page, step(1, 3))));
    await settle(page);
    assert.equal(await param(page, "pattern_lane1_step3"), true);

    await page.click("#lane1_euclidean_enabled");
    await settle(page);
    assert.equal(await row(1), handSet);
    assert.equal(await lockedCount(1), 0);
    assert.equal(await hasClass(page, "#lane1_euc_controls", "visible"), false);
});

test("the preview follows the numbers the plug-in reports", async () =>
{
    await page.click("#lane2_euclidean_enabled");
    await settle(page);
    assert.equal(await row(2), "1000100010001000");   // the defaults, 4 over 16

    const cases = [
        { pulses: 5, steps: 8, expected: "1011011000000000" },
        { pulses: 16, steps: 2, expected: "1100000000000000" },
        { pulses: 7, steps: 16, expected: "1001010100101010" },
        { pulses: 5, steps: 12, expected: "1001010010100000" },
    ];

    for (const c of cases)
    {
        await page.selectOption("#lane2_euclidean_pulses", String(c.pulses));
        await page.selectOption("#lane2_euclidean_steps", String(c.steps));
        await settle(page);
        assert.equal(await row(2), c.expected, c.pulses + " over " + c.steps);
    }
});

test("a step parameter change while locked redraws that step; the preview returns on the next change", async () =>
{
    await page.click("#lane3_enabled");
    await page.click("#lane3_euclidean_enabled");
    await settle(page);
    assert.equal(await row(3), "1000100010001000");

    await setParam(page, "pattern_lane3_step2", false);
    await setParam(page, "pattern_lane3_step2", true);
    assert.equal(await hasClass(page, step(3, 2), "active"), true);

    await setParam(page, "lane3_euclidean_pulses", 2);
    assert.equal(await row(3), "1000000010000000");
});

test("a lane that is off is dimmed and blocks the pointer except on its header", async () =>
{
    assert.equal(await hasClass(page, ".lane3", "lane-disabled"), true);

    // Neither a drag nor a click reaches the controls of a lane that is off.
    const { x, y } = await centreOf(page, "#lane3_decay");
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x, y - 40, { steps: 4 });
    await page.mouse.up();
    await page.mouse.click(...Object.values(await centreOf(page, "#lane3_reverse")));
    await settle(page);
    assert.equal(await param(page, "lane3_decay"), 90);
    assert.equal(await param(page, "lane3_reverse"), false);
    assert.equal(await takesPointer("#lane3_decay"), false);

    // The header stays clickable and switches the lane on; undimming is immediate.
    await page.click("#lane3_enabled");
    await settle(page);
    assert.equal(await param(page, "lane3_enabled"), true);
    assert.equal(await hasClass(page, ".lane3", "lane-disabled"), false);
    assert.equal(await page.locator(".lane3").evaluate((el) => getComputedStyle(el).transitionDuration), "0s");
    assert.equal(await takesPointer("#lane3_decay"), true);

    // Dimming fades in over 300 ms.
    await page.click("#lane1_enabled");
    await settle(page);
    assert.equal(await hasClass(page, ".lane1", "lane-disabled"), true);
    assert.equal(await page.locator(".lane1").evaluate((el) => getComputedStyle(el).transitionDuration), "0.3s");
    await page.waitForFunction(() => getComputedStyle(document.querySelector(".lane1 .bug-lane")).opacity === "0.5",
                               null, { timeout: 2000 });
});

test("the sequencer off dims and blocks the whole grid; the SEQ toggle stays clickable", async () =>
{
    await page.click("#lane1_euclidean_enabled");
    await page.click("#seq_toggle");
    await settle(page);
    assert.equal(await param(page, "sequencer_enabled"), false);
    assert.equal(await hasClass(page, ".sequencer-section", "seq-disabled"), true);

    for (const selector of [step(1, 4), step(2, 4), "#lane2_euclidean_enabled", "#lane1_euclidean_pulses", "#lane1_euclidean_steps"])
        assert.equal(await takesPointer(selector), false, selector + " took the pointer");

    assert.equal(await takesPointer("#seq_toggle"), true);

    await page.mouse.click(...Object.values(await centreOf(page, step(1, 4))));
    await page.mouse.click(...Object.values(await centreOf(page, "#lane2_euclidean_enabled")));
    await settle(page);
    assert.equal(await param(page, "pattern_lane1_step4"), true);
    assert.equal(await param(page, "lane2_euclidean_enabled"), false);

    await page.click("#seq_toggle");
    await settle(page);
    assert.equal(await hasClass(page, ".sequencer-section", "seq-disabled"), false);
    await page.click(step(2, 4));
    await settle(page);
    assert.equal(await param(page, "pattern_lane2_step4"), false);
    assert.equal(await takesPointer("#lane1_euclidean_pulses"), true);
    assert.equal(await takesPointer("#lane2_euclidean_pulses"), false);
});

test("tape bypass dims the six tape knobs only", async () =>
{
    await page.click("#tape_bypass");
    await settle(page);
    assert.equal(await hasClass(page, ".tape-knobs-row", "tape-bypassed"), true);
    assert.equal(await takesPointer("#wow"), false);
    assert.equal(await takesPointer("#mix_dry"), true);
    assert.equal(await takesPointer("#midi_toggle"), true);
    assert.equal(await takesPointer("#tape_bypass"), true);

    await page.click("#tape_bypass");
    await settle(page);
    assert.equal(await hasClass(page, ".tape-knobs-row", "tape-bypassed"), false);
    assert.equal(await takesPointer("#wow"), true);
});

test("progress bars follow the laneProgress event", async () =>
{
    const bar = (lane) => page.evaluate((l) =>
    {
        const fill = document.getElementById("lane" + l + "_progress");
        const b = fill.parentElement;
        return {
            width: fill.style.width,
            drawn: Math.round(fill.getBoundingClientRect().width),
            active: b.classList.contains("progress-active"),
            inactive: b.classList.contains("progress-inactive"),
        };
    }, lane);

    const drawnWidth = (lane, px) => page.waitForFunction(([l, w]) =>
        Math.round(document.getElementById("lane" + l + "_progress").getBoundingClientRect().width) === w, [lane, px], { timeout: 2000 });

    // Exactly the line the editor's timer sends.
    await page.evaluate(() => window.__testBackend.emitRaw("laneProgress",
        '{"lane1": {"progress": 0.25, "active": true}, "lane2": {"progress": 0.0, "active": false}, '
        + '"lane3": {"progress": 0.0, "active": false}, "lane4": {"progress": 0.0, "active": false}}'));
    await settle(page);
    await drawnWidth(1, 53);   // the width animates over 33 ms

    assert.deepEqual(await bar(1), { width: "25%", drawn: 53, active: true, inactive: false });
    assert.deepEqual(await bar(2), { width: "0%", drawn: 0, active: false, inactive: true });

    // A lane in its last repeat: progress advances but the bar shows nothing.
    await page.evaluate(() => window.__testBackend.emit("laneProgress",
        { lane1: { progress: 0.456, active: true }, lane2: { progress: 0.300000011920929, active: false }, lane4: { progress: 1.0, active: true } }));
    await settle(page);
    await drawnWidth(1, 97);

    assert.equal((await bar(1)).width, "46%");
    assert.deepEqual(await bar(2), { width: "30%", drawn: 0, active: false, inactive: true });
    assert.equal((await bar(4)).width, "100%");
    // Lane 3 was missing from the payload and keeps its state.
    assert.deepEqual(await bar(3), { width: "0%", drawn: 0, active: false, inactive: true });

    // A payload that arrives as JSON text is parsed; one that cannot be parsed is reported.
    await page.evaluate(() => window.__testBackend.emitRaw("laneProgress",
        JSON.stringify(JSON.stringify({ lane3: { progress: 0.5, active: true } }))));
    await page.evaluate(() => window.__testBackend.emitRaw("laneProgress", JSON.stringify("{not json")));
    await settle(page);

    assert.equal((await bar(3)).width, "50%");
    assert.ok(view.consoleMessages.some((m) => m.type === "error" && m.text.startsWith("[v1.5.0] Error parsing lane progress data:")));

    // A lane that is off still follows the events.
    assert.equal(await hasClass(page, ".lane4", "lane-disabled"), true);
    assert.equal((await bar(4)).active, true);
});
