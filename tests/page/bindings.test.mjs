// Control bindings driven with mouse and keyboard: knob drags, text entry, toggles, the
// subdivision box and the Euclidean number menus, each checked against the backend's parameter.

import { test } from "node:test";
import assert from "node:assert/strict";
import { usePage, settle, param, setParam, text, hasClass, centreOf } from "./support/harness.mjs";

let view;
let page;

usePage((opened) => { view = opened; page = opened.page; });

/** Drags vertically from the knob's centre in equal mousemoves; negative dy moves up. */
async function dragKnob(id, moves, dyPerMove)
{
    const { x, y } = await centreOf(page, "#" + id);
    await page.mouse.move(x, y);
    await page.mouse.down();

    for (let i = 1; i <= moves; ++i)
        await page.mouse.move(x, y + dyPerMove * i, { steps: 1 });

    await page.mouse.up();
    await settle(page);
}

async function typeIntoKnob(id, typed, key = "Enter")
{
    await page.dblclick("#" + id);
    const input = page.locator(".knob-value-input");
    await input.fill(typed);
    await input.press(key);
    await settle(page);
}

test("the page binds every control from the backend's initial values and asks once per relay", async () =>
{
    const requests = await page.evaluate(() => window.__testBackend.state.received
        .filter((m) => m.payload && m.payload.eventType === "requestInitialUpdate").map((m) => m.eventId));

    assert.equal(requests.length, 156);
    assert.equal(new Set(requests).size, 156);

    assert.equal(await text(page, "#lane1_decay_value"), "90%");
    assert.equal(await text(page, "#lane1_repeats_value"), "4");
    assert.equal(await text(page, "#lane1_pitch_value"), "0.0st");
    assert.equal(await text(page, "#mix_dry_value"), "50%");
    assert.equal(await text(page, "#lane3_subdivision"), "1/8T");
    assert.equal(await hasClass(page, "#lane3_enabled", "active"), false);
    assert.equal(await hasClass(page, "#seq_toggle", "active"), true);

    // 0.9 of the way round: -135 + 270 * 0.9 = 108 degrees.
    const transform = await page.locator("#lane1_decay").evaluate((el) => el.style.transform);
    assert.match(transform, /^rotate\(108(\.0+\d*)?deg\)$|^rotate\(107\.99\d*deg\)$/);
    assert.deepEqual(view.pageErrors, []);
});

test("dragging a float knob follows each pixel, upwards increasing, and sends no gestures", async () =>
{
    await dragKnob("lane1_decay", 60, 1);
    assert.ok(Math.abs((await param(page, "lane1_decay")) - 60) < 0.051);
    assert.equal(await text(page, "#lane1_decay_value"), "60%");

    await dragKnob("lane1_decay", 20, -1);
    assert.ok(Math.abs((await param(page, "lane1_decay")) - 70) < 0.051);

    const gestures = await page.evaluate(() => window.__testBackend.state.gestures.length);
    assert.equal(gestures, 0);
});

test("the repeats knob ignores slow drags and steps by one for a 7-pixel move", async () =>
{
    // 3 pixels per move for 201 pixels: every move is absorbed by the integer snap.
    await dragKnob("lane1_repeats", 67, -3);
    assert.equal(await param(page, "lane1_repeats"), 4);
    assert.equal(await text(page, "#lane1_repeats_value"), "4");

    await dragKnob("lane1_repeats", 1, -7);
    assert.equal(await param(page, "lane1_repeats"), 5);
    assert.equal(await text(page, "#lane1_repeats_value"), "5");
});

test("the pitch knob moves by one interval per pixel on slow drags", async () =>
{
    await dragKnob("lane2_pitch", 10, -1);
    assert.ok(Math.abs((await param(page, "lane2_pitch")) - 1.0) < 1e-4);
    assert.equal(await text(page, "#lane2_pitch_value"), "1.0st");
});

test("a drag stops at both ends of the range, wherever the pointer goes", async () =>
{
    await dragKnob("mix_wet", 10, -20);      // far above the knob and the frame's top area
    assert.equal(await param(page, "mix_wet"), 100);

    await dragKnob("mix_wet", 25, 12);       // 300 pixels down, off the frame
    assert.equal(await param(page, "mix_wet"), 0);
    assert.equal(await text(page, "#mix_wet_value"), "0%");

    // After the mouseup the knob no longer follows the pointer.
    await page.mouse.move(10, 10);
    await settle(page);
    assert.equal(await param(page, "mix_wet"), 0);
    assert.equal(await page.locator("#mix_wet").evaluate((el) => el.style.cursor), "pointer");
});

test("text entry: Enter confirms, percent knobs take percentages, values are clamped", async () =>
{
    const cases = [
        { id: "lane1_decay", typed: "150", parameter: "lane1_decay", expected: 100, shown: "100%" },
        { id: "lane1_decay", typed: "-5", parameter: "lane1_decay", expected: 0, shown: "0%" },
        { id: "mix_dry", typed: "50", parameter: "mix_dry", expected: 50, shown: "50%" },
        { id: "lane2_volume", typed: "50", parameter: "lane2_volume", expected: 50, shown: "50%" },
        { id: "lane1_repeats", typed: "7.6", parameter: "lane1_repeats", expected: 8, shown: "8" },
        { id: "lane2_pan", typed: " -250 ", parameter: "lane2_pan", expected: -100, shown: "-100" },
        { id: "saturation", typed: "33.3", parameter: "tape_saturation", expected: 33.3, shown: "33%" },
    ];

    for (const c of cases)
    {
        await typeIntoKnob(c.id, c.typed);
        assert.ok(Math.abs((await param(page, c.parameter)) - c.expected) < 1e-3, c.id + " " + c.typed);
        assert.equal(await text(page, "#" + c.id + "_value"), c.shown, c.id + " " + c.typed);
        assert.equal(await page.locator(".knob-value-input").count(), 0);
        assert.equal(await page.locator("#" + c.id + "_value").isVisible(), true);
    }
});

test("text entry starts from the shown number and selects it", async () =>
{
    await setParam(page, "lane1_pitch", -1.5);
    await page.dblclick("#lane1_pitch_value");
    const input = page.locator(".knob-value-input");

    assert.equal(await input.inputValue(), "-1.5");
    assert.equal(await input.evaluate((el) => document.activeElement === el && el.selectionStart === 0 && el.selectionEnd === el.value.length), true);
    assert.equal(await page.locator("#lane1_pitch_value").isVisible(), false);
    assert.equal(await input.evaluate((el) => el.previousElementSibling.id), "lane1_pitch_value");
});

test("text entry: Escape and non-numbers restore the value, blur confirms", async () =>
{
    await typeIntoKnob("lane1_decay", "12", "Escape");
    assert.equal(await param(page, "lane1_decay"), 90);
    assert.equal(await text(page, "#lane1_decay_value"), "90%");

    await typeIntoKnob("lane1_decay", "abc");
    assert.equal(await param(page, "lane1_decay"), 90);
    assert.equal(await text(page, "#lane1_decay_value"), "90%");
    assert.equal(await page.locator(".knob-value-input").count(), 0);

    await page.dblclick("#lane1_decay");
    await page.locator(".knob-value-input").fill("25");
    await page.mouse.click(500, 30);          // empty part of the frame
    await page.waitForFunction(() => document.querySelector(".knob-value-input") === null);
    await settle(page);
    assert.ok(Math.abs((await param(page, "lane1_decay")) - 25) < 1e-3);
    assert.equal(await text(page, "#lane1_decay_value"), "25%");
});

test("a second double-click on another knob cancels the open entry", async () =>
{
    await page.dblclick("#lane1_decay");
    await page.locator(".knob-value-input").fill("12");
    await page.dblclick("#lane2_pan");
    await settle(page);

    assert.equal(await page.locator(".knob-value-input").count(), 1);
    assert.equal(await page.locator(".knob-value-input").evaluate((el) => el.previousElementSibling.id), "lane2_pan_value");
    assert.equal(await param(page, "lane1_decay"), 90);
    assert.equal(await page.locator("#lane1_decay_value").isVisible(), true);
    assert.equal(await text(page, "#lane1_decay_value"), "90%");
});

test("toggles latch their parameter and follow changes from the plug-in", async () =>
{
    const toggles = [
        ["#lane1_pingpong", "lane1_pingpong"],
        ["#lane2_reverse", "lane2_reverse"],
        ["#lane1_manual", "lane1_manual_time_enabled"],
        ["#lane2_pitch_rand_enabled", "lane2_pitch_rand_enabled"],
        ["#tape_bypass", "tape_bypass"],
        ["#midi_toggle", "midi_enabled"],
        ["#trig_toggle", "manual_trigger"],
        ['.step-button[data-lane="2"][data-step="5"]', "pattern_lane2_step5"],
    ];

    for (const [selector, id] of toggles)
    {
        const before = await param(page, id);
        await page.click(selector);
        await settle(page);
        assert.equal(await param(page, id), ! before, id);
        assert.equal(await hasClass(page, selector, "active"), ! before, id);

        await page.click(selector);
        await settle(page);
        assert.equal(await param(page, id), before, id);
    }

    await setParam(page, "lane3_reverse", true);
    assert.equal(await hasClass(page, "#lane3_reverse", "active"), true);
    await setParam(page, "pattern_lane4_step16", false);
    assert.equal(await hasClass(page, '.step-button[data-lane="4"][data-step="16"]', "active"), false);
});

test("the subdivision box cycles through the six choices and wraps to 1/4", async () =>
{
    const seen = [];

    for (let i = 0; i < 6; ++i)
    {
        await page.click("#lane1_subdivision");
        await settle(page);
        seen.push([await text(page, "#lane1_subdivision"), await param(page, "lane1_subdivision")]);
    }

    assert.deepEqual(seen, [["1/32", 3], ["1/8T", 4], ["1/16T", 5], ["1/4", 0], ["1/8", 1], ["1/16", 2]]);

    await setParam(page, "lane2_subdivision", 5);
    assert.equal(await text(page, "#lane2_subdivision"), "1/16T");
});

test("the Euclidean number menus send their numbers and show the plug-in's", async () =>
{
    await page.click("#lane1_euclidean_enabled");
    await settle(page);

    await page.selectOption("#lane1_euclidean_pulses", "3");
    await page.selectOption("#lane1_euclidean_steps", "8");
    await settle(page);
    assert.equal(await param(page, "lane1_euclidean_pulses"), 3);
    assert.equal(await param(page, "lane1_euclidean_steps"), 8);

    await setParam(page, "lane1_euclidean_steps", 12);
    assert.equal(await page.inputValue("#lane1_euclidean_steps"), "12");
    await setParam(page, "lane1_euclidean_pulses", 16);
    assert.equal(await page.inputValue("#lane1_euclidean_pulses"), "16");
});

test("pitch randomisation texts follow the quantize toggle when they are drawn", async () =>
{
    await page.click("#lane1_pitch_rand_quantize");        // off
    await settle(page);
    await setParam(page, "lane1_pitch_rand_min", 1.234);
    assert.equal(await text(page, "#lane1_pitch_rand_min_value"), "1.23");

    // Switching quantize alone leaves the text as drawn; the next value change redraws it.
    await page.click("#lane1_pitch_rand_quantize");        // on
    await settle(page);
    assert.equal(await text(page, "#lane1_pitch_rand_min_value"), "1.23");

    await setParam(page, "lane1_pitch_rand_min", 1.5);
    assert.equal(await text(page, "#lane1_pitch_rand_min_value"), "2");
});
