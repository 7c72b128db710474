// Hover help: switching, placement under or above the element, clamping at both edges, hiding,
// pointer pass-through of dimmed areas; and the suppressed context menu.

import { test } from "node:test";
import assert from "node:assert/strict";
import { usePage, settle, hasClass } from "./support/harness.mjs";

let view;
let page;

usePage((opened) => { view = opened; page = opened.page; });

const FRAME_BORDER = 2;
const DECAY_TEXT = "Decay: Volume reduction applied to each successive repeat. Lower values create fading echoes.";
const SECTION_TEXT = "Pattern Sequencer: Click steps to enable (green) or disable (dim). Each row controls one lane. Active steps allow stutter triggers on that beat.";

const box = () => page.evaluate(() =>
{
    const t = document.getElementById("tooltip");
    return {
        text: t.textContent,
        visible: t.classList.contains("visible"),
        top: t.classList.contains("tooltip-top"),
        left: parseFloat(t.style.left),
        y: parseFloat(t.style.top),
        transform: t.style.transform,
    };
});

/** The element's rectangle relative to the frame's outer edge. */
const rectInFrame = (selector) => page.evaluate((s) =>
{
    const r = document.querySelector(s).getBoundingClientRect();
    const f = document.querySelector(".plugin-frame").getBoundingClientRect();
    return { left: r.left - f.left, right: r.right - f.left, top: r.top - f.top, bottom: r.bottom - f.top, width: r.width };
}, selector);

const enable = async () =>
{
    await page.click("#tooltip-toggle");
    assert.equal(await hasClass(page, "#tooltip-toggle", "active"), true);
    assert.equal(await hasClass(page, ".plugin-frame", "tooltips-enabled"), true);
};

test("tooltips start off: pointing shows nothing, the '?' has only its native hint", async () =>
{
    await page.hover("#lane1_decay");
    await page.waitForTimeout(50);
    assert.equal((await box()).visible, false);
    assert.equal(await page.getAttribute("#tooltip-toggle", "title"), "Toggle tooltips");
    assert.equal(await page.getAttribute("#tooltip-toggle", "data-tooltip"), null);
    assert.ok(view.consoleMessages.some((m) => m.text === "[v1.8.0] Tooltip system initialized"));

    await enable();
    await page.hover("#tooltip-toggle");
    assert.equal((await box()).visible, false);
    assert.ok(view.consoleMessages.some((m) => m.text === "[v1.8.0] Tooltips: enabled"));
});

test("a knob's text shows centred 8 px under its whole container", async () =>
{
    await enable();
    await page.hover("#lane2_decay");
    const shown = await box();
    const r = await rectInFrame(".lane2 .knob-container:has(#lane2_decay)");

    assert.equal(shown.text, DECAY_TEXT);
    assert.equal(shown.visible, true);
    assert.equal(shown.top, false);
    assert.ok(Math.abs(shown.left - (r.left + r.width / 2)) < 0.01);
    assert.ok(Math.abs(shown.y - (r.bottom + 8)) < 0.01);
    assert.equal(shown.transform, "translateX(-50%)");

    // The outline marks the element under the pointer.
    const outline = await page.locator(".lane2 .knob-container:has(#lane2_decay)").evaluate((el) => getComputedStyle(el).outlineStyle);
    assert.equal(outline, "dashed");
});

test("near the bottom the box flips above the element", async () =>
{
    await enable();

    for (const selector of ["#saturation", "#mix_wet", "#tape_bypass", "#midi_toggle"])
    {
        await page.hover(selector);
        const shown = await box();
        const r = await rectInFrame("[data-tooltip]:has(" + selector + "), " + selector + "[data-tooltip]");
        assert.equal(shown.top, true, selector);
        assert.ok(Math.abs(shown.y - (r.top - 68)) < 0.01, selector);
    }

    // The sequencer section is placed under itself, though it reaches low.
    await page.hover('.step-button[data-lane="4"][data-step="8"]');
    const shown = await box();
    const section = await rectInFrame(".sequencer-section");
    assert.equal(shown.text, SECTION_TEXT);
    assert.equal(shown.top, false);
    assert.ok(Math.abs(shown.y - (section.bottom + 8)) < 0.01);
    assert.ok(Math.abs(shown.left - (section.left + section.width / 2)) < 0.01);
});

test("centres past either edge are clamped to 880 and 120", async () =>
{
    await enable();

    const cases = [
        { selector: "#lane4_filter", expected: 880 },
        { selector: "#lane4_decay", expected: 880 },
        { selector: "#preset-load", expected: 880 },
        { selector: "#trig_toggle", expected: 880 },
        { selector: "#lane1_subdivision", expected: 120 },
        { selector: "#lane1_repeats", expected: 120 },
        { selector: "#lane1_probability", expected: 120 },
    ];

    // Lane 4 starts off; switch it on so that its knobs take the pointer.
    await page.click("#lane4_enabled");
    await settle(page);

    for (const c of cases)
    {
        await page.hover(c.selector);
        assert.equal((await box()).left, c.expected, c.selector);
    }

    // A clamped box keeps its full width inside the frame and does not grow over the element.
    await page.hover("#trig_toggle");
    const clamped = await page.evaluate(() => document.getElementById("tooltip").getBoundingClientRect().toJSON());
    const trig = await rectInFrame("#trig_toggle");
    assert.equal(Math.round(clamped.width), 220);
    assert.ok(clamped.right <= 1000 && clamped.left >= 0);
    assert.ok(clamped.bottom <= trig.top, "the box above TRIG ends at " + clamped.bottom + ", TRIG starts at " + trig.top);

    // A centre well inside stays where it is.
    await page.hover("#lane2_filter");
    const r = await rectInFrame(".lane2 .knob-container:has(#lane2_filter)");
    assert.ok(Math.abs((await box()).left - (r.left + r.width / 2)) < 0.01);
});

test("inner texts win, dimmed areas pass the pointer through, leaving hides after 100 ms", async () =>
{
    await enable();

    await page.hover("#lane1_euclidean_enabled");
    assert.equal((await box()).text, "Euclidean: Replace manual step pattern with auto-generated Euclidean rhythm.");

    // Faint (dimmed) Euclidean menus show the section's text.
    await page.hover("#lane1_euclidean_pulses", { force: true });
    assert.equal((await box()).text, SECTION_TEXT);

    // A disabled lane's knob shows nothing of its own; its header shows its text.
    await page.mouse.move(700, 400);
    await page.hover("#lane3_enabled");
    assert.equal((await box()).text, "Enable or disable this stutter lane. When off, this lane won't process audio.");
    await page.hover("#lane3_decay", { force: true });
    assert.notEqual((await box()).text, DECAY_TEXT);

    // An area without text: the box hides once the delay has run.
    await page.hover("#lane2_decay");
    assert.equal((await box()).visible, true);
    await page.evaluate(() =>
    {
        const tooltip = document.getElementById("tooltip");
        window.__leftAt = null;
        window.__hiddenAt = null;
        document.querySelector(".plugin-frame").addEventListener("mouseout", () => { window.__leftAt ??= performance.now(); });
        new MutationObserver(() =>
        {
            if (! tooltip.classList.contains("visible"))
                window.__hiddenAt ??= performance.now();
        }).observe(tooltip, { attributes: true, attributeFilter: ["class"] });
    });
    await page.mouse.move(500, 30);
    await page.waitForFunction(() => window.__hiddenAt !== null, null, { timeout: 2000 });
    const delay = await page.evaluate(() => window.__hiddenAt - window.__leftAt);
    assert.ok(delay >= 95 && delay < 1000, "hidden " + delay + " ms after leaving");

    // Switching off hides at once and stops reacting.
    await page.hover("#lane2_decay");
    await page.click("#tooltip-toggle");
    assert.equal((await box()).visible, false);
    assert.equal(await hasClass(page, ".plugin-frame", "tooltips-enabled"), false);
    await page.hover("#lane2_pan");
    assert.equal((await box()).visible, false);
    assert.ok(view.consoleMessages.some((m) => m.text === "[v1.8.0] Tooltips: disabled"));
});

test("tooltip texts are put in as text", async () =>
{
    await enable();
    await page.evaluate(() => document.getElementById("lane2_swing").parentElement.setAttribute("data-tooltip", "<b>x</b> & y"));
    await page.hover("#lane2_swing");
    assert.equal((await box()).text, "<b>x</b> & y");
    assert.equal(await page.locator("#tooltip b").count(), 0);
});

test("no context menu opens anywhere, whatever the tooltip state", async () =>
{
    await page.evaluate(() =>
    {
        window.__contextMenus = [];
        window.addEventListener("contextmenu", (e) => window.__contextMenus.push(e.defaultPrevented));
    });

    await page.click("#lane1_decay", { button: "right" });
    await page.dblclick("#lane1_decay");
    await page.click(".knob-value-input", { button: "right" });
    await page.keyboard.press("Escape");
    await enable();
    await page.click("#lane1_euclidean_enabled", { button: "right" });
    await page.mouse.click(500, 30, { button: "right" });

    assert.deepEqual(await page.evaluate(() => window.__contextMenus), [true, true, true, true]);
});
