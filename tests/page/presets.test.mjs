// The preset bar: name box, menu, factory badge, delete with confirmation, previous and next,
// and the save and load dialogs answering success, failure and cancel.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startSuite, openPage, settle, param, text, hasClass, DEFAULT_PRESETS } from "./support/harness.mjs";

let suite;

before(async () => { suite = await startSuite(); });
after(async () => { await suite.close(); });

/** Opens the page, runs the body, and always closes the page. */
async function withPage(options, body)
{
    const view = await openPage(suite, options);

    try
    {
        await body(view.page, view);
    }
    finally
    {
        await view.close();
    }
}

const menuItems = (page) => page.evaluate(() =>
    [...document.querySelectorAll("#preset-dropdown-menu .preset-dropdown-item")].map((item) => ({
        name: item.querySelector(".preset-item-name").textContent,
        selected: item.classList.contains("selected"),
        badge: item.querySelector(".factory-badge")?.textContent ?? null,
        cross: item.querySelector(".delete-btn")?.textContent ?? null,
        crossTitle: item.querySelector(".delete-btn")?.title ?? null,
    })));

const isOpen = (page) => hasClass(page, "#preset-dropdown-menu", "open");

const calls = (page, name) => page.evaluate((n) =>
    window.__testBackend.state.nativeCalls.filter((c) => c.name === n).map((c) => c.params), name);

/** Waits until the menu lists exactly the given names. */
const waitForMenu = (page, names) => page.waitForFunction((expected) =>
    JSON.stringify([...document.querySelectorAll("#preset-dropdown-menu .preset-item-name")].map((e) => e.textContent))
        === JSON.stringify(expected), names);

test("after start-up the bar shows the current preset and the menu lists each name once, in order", async () =>
{
    await withPage({}, async (page) =>
    {
        await waitForMenu(page, DEFAULT_PRESETS.list);
        assert.equal(await text(page, "#preset-name-text"), "Tape Ghost");
        assert.deepEqual(await menuItems(page), [
            { name: "Init Stutter", selected: false, badge: "Factory", cross: null, crossTitle: null },
            { name: "Tape Ghost", selected: true, badge: "Factory", cross: null, crossTitle: null },
            { name: "My Bass", selected: false, badge: null, cross: "×", crossTitle: "Delete preset" },
        ]);
        assert.equal(await isOpen(page), false);
    });
});

test("the name box opens and closes the menu; a click elsewhere closes it", async () =>
{
    await withPage({}, async (page) =>
    {
        await page.click("#preset-name-display");
        assert.equal(await isOpen(page), true);
        await page.click("#preset-name-display");
        assert.equal(await isOpen(page), false);

        await page.click("#preset-name-display");
        await page.mouse.click(500, 30);
        assert.equal(await isOpen(page), false);
    });
});

test("picking a preset from the menu loads it, shows its name and closes the menu", async () =>
{
    const presets = { ...DEFAULT_PRESETS, values: { "My Bass": { lane1_decay: 25, lane2_enabled: false } } };

    await withPage({ presets }, async (page) =>
    {
        await waitForMenu(page, presets.list);
        await page.click("#preset-name-display");
        await page.click("#preset-dropdown-menu .preset-dropdown-item:nth-child(3)");
        await settle(page);
        await page.waitForFunction(() => document.querySelector("#preset-dropdown-menu .selected .preset-item-name")?.textContent === "My Bass");

        assert.deepEqual(await calls(page, "loadPreset"), [["My Bass"]]);
        assert.equal(await text(page, "#preset-name-text"), "My Bass");
        assert.equal(await isOpen(page), false);
        assert.equal(await param(page, "lane1_decay"), 25);
        assert.equal(await text(page, "#lane1_decay_value"), "25%");
        assert.equal(await hasClass(page, ".lane2", "lane-disabled"), true);
    });
});

test("a preset name holding markup characters is shown literally", async () =>
{
    const nasty = '<img src=x onerror="window.__owned=1"><b>Bold</b> & "Co"';
    const presets = { list: ["Plain", nasty], factory: [], current: nasty, values: {} };

    await withPage({ presets }, async (page) =>
    {
        await waitForMenu(page, presets.list);
        assert.equal(await text(page, "#preset-name-text"), nasty);
        assert.equal((await menuItems(page))[1].name, nasty);
        assert.equal(await page.locator("#preset-dropdown-menu img, #preset-dropdown-menu b, .preset-bar img").count(), 0);
        assert.equal(await page.evaluate(() => window.__owned), undefined);
    });
});

test("the delete cross asks first: no keeps the preset, yes deletes it and rebuilds the menu", async () =>
{
    await withPage({}, async (page) =>
    {
        await waitForMenu(page, DEFAULT_PRESETS.list);
        await page.click("#preset-name-display");

        const item = page.locator("#preset-dropdown-menu .preset-dropdown-item:nth-child(3)");
        await item.hover();
        assert.equal(await item.locator(".delete-btn").evaluate((el) => getComputedStyle(el).transitionDuration), "0.2s");

        const messages = [];
        page.once("dialog", (dialog) => { messages.push(dialog.message()); dialog.dismiss(); });
        await item.locator(".delete-btn").click();
        await settle(page);

        assert.deepEqual(messages, ['Delete preset "My Bass"?']);
        assert.deepEqual(await calls(page, "deletePreset"), []);
        assert.equal(await isOpen(page), true);
        assert.equal((await menuItems(page)).length, 3);

        page.once("dialog", (dialog) => dialog.accept());
        await item.locator(".delete-btn").click();
        await settle(page);
        await waitForMenu(page, ["Init Stutter", "Tape Ghost"]);

        assert.deepEqual(await calls(page, "deletePreset"), [["My Bass"]]);
        assert.equal(await isOpen(page), true);
        assert.equal(await text(page, "#preset-name-text"), "Tape Ghost");
    });
});

test("previous and next load the name the plug-in answers; an empty answer does nothing", async () =>
{
    await withPage({}, async (page) =>
    {
        await page.click("#preset-next");
        await settle(page);
        await page.waitForFunction(() => document.getElementById("preset-name-text").textContent === "My Bass");

        // At the end of the list the plug-in wraps round.
        await page.click("#preset-next");
        await settle(page);
        await page.waitForFunction(() => document.getElementById("preset-name-text").textContent === "Init Stutter");

        await page.click("#preset-prev");
        await settle(page);
        await page.waitForFunction(() => document.getElementById("preset-name-text").textContent === "My Bass");
        assert.deepEqual(await calls(page, "loadPreset"), [["My Bass"], ["Init Stutter"], ["My Bass"]]);
    });

    await withPage({ presets: { list: [], factory: [], current: "", values: {} } }, async (page) =>
    {
        assert.equal(await text(page, "#preset-name-text"), "Default");
        await page.click("#preset-next");
        await page.click("#preset-prev");
        await settle(page);
        assert.equal((await calls(page, "selectNextPreset")).length, 1);
        assert.equal((await calls(page, "selectPreviousPreset")).length, 1);
        assert.deepEqual(await calls(page, "loadPreset"), []);
        assert.equal(await text(page, "#preset-name-text"), "Default");
    });
});

test("save through the dialog: success shows the new name once, failure and cancel change nothing", async () =>
{
    await withPage({}, async (page) =>
    {
        await page.evaluate(() => window.__testBackend.state.saveDialogAnswers.push(
            { cancel: true }, { name: "Init Stutter" }, { name: "New Groove" }));

        await page.click("#preset-save");           // cancelled
        await settle(page);
        assert.equal(await text(page, "#preset-name-text"), "Tape Ghost");

        await page.click("#preset-save");           // a factory name: the plug-in refuses
        await settle(page);
        assert.equal(await text(page, "#preset-name-text"), "Tape Ghost");

        await page.click("#preset-save");
        await settle(page);
        await waitForMenu(page, ["Init Stutter", "Tape Ghost", "My Bass", "New Groove"]);
        assert.equal(await text(page, "#preset-name-text"), "New Groove");
        assert.deepEqual((await menuItems(page)).filter((i) => i.selected).map((i) => i.name), ["New Groove"]);
        assert.equal((await calls(page, "savePresetWithDialog")).length, 3);
    });
});

test("load from a file: success, failure, cancel, and success without a name", async () =>
{
    await withPage({}, async (page) =>
    {
        await page.evaluate(() => window.__testBackend.state.loadDialogAnswers.push(
            { cancel: true },
            { name: "broken", valid: false },
            { name: "Found Sound", valid: true, values: { mix_wet: 40 } },
            { name: "", valid: true }));

        await page.click("#preset-load");
        await settle(page);
        assert.equal(await text(page, "#preset-name-text"), "Tape Ghost");

        await page.click("#preset-load");
        await settle(page);
        assert.equal(await text(page, "#preset-name-text"), "Tape Ghost");

        await page.click("#preset-load");
        await settle(page);
        await page.waitForFunction(() => document.getElementById("preset-name-text").textContent === "Found Sound");
        assert.equal(await text(page, "#mix_wet_value"), "40%");

        // Without a name the bar shows "Loaded Preset" until the refresh that follows brings the
        // plug-in's own current name.
        await page.evaluate(() =>
        {
            window.__shownNames = [];
            new MutationObserver(() => window.__shownNames.push(document.getElementById("preset-name-text").textContent))
                .observe(document.getElementById("preset-name-text"), { childList: true, characterData: true, subtree: true });
        });
        await page.click("#preset-load");
        await settle(page);
        await page.waitForFunction(() => window.__shownNames.length >= 2);
        assert.deepEqual(await page.evaluate(() => window.__shownNames.slice(0, 2)), ["Loaded Preset", "Default"]);
    });
});

test("a native function that never answers leaves the bar usable", async () =>
{
    await withPage({ withheld: ["selectNextPreset"] }, async (page) =>
    {
        await page.click("#preset-next");
        await settle(page);
        assert.equal(await text(page, "#preset-name-text"), "Tape Ghost");

        await page.click("#preset-name-display");
        await page.click("#preset-dropdown-menu .preset-dropdown-item:nth-child(1)");
        await settle(page);
        await page.waitForFunction(() => document.getElementById("preset-name-text").textContent === "Init Stutter");
    });
});

test("failed native calls are logged and answered with neutral results", async () =>
{
    await withPage({}, async (page, view) =>
    {
        const results = await page.evaluate(async () =>
        {
            const { PresetManager } = await import("/modules/preset-manager.js");
            const failing = () => () => Promise.reject(new Error("boom"));
            const manager = new PresetManager({ getNativeFunction: failing });
            await manager.initialize();

            return {
                initialized: manager.isInitialized,
                load: await manager.loadPreset("x"),
                next: await manager.selectNext(),
                previous: await manager.selectPrevious(),
                save: await manager.savePreset("x"),
                emptySave: await manager.savePreset("   "),
                saveDialog: await manager.saveWithDialog(),
                loadFile: await manager.loadFromFile(),
                remove: await manager.deletePreset("x"),
                factory: await manager.isFactoryPreset("x"),
                current: manager.getCurrentPreset(),
            };
        });

        assert.deepEqual(results, {
            initialized: true, load: false, next: false, previous: false, save: false, emptySave: false,
            saveDialog: { success: false, name: "" }, loadFile: { success: false, name: "" },
            remove: false, factory: false, current: "Default",
        });

        const logged = view.consoleMessages.map((m) => m.text);
        for (const prefix of ["[PresetManager] Refresh failed:", "[PresetManager] Load failed:",
                              "[PresetManager] selectNext failed:", "[PresetManager] selectPrevious failed:",
                              "[PresetManager] Save failed:", "[PresetManager] saveWithDialog failed:",
                              "[PresetManager] loadFromFile failed:", "[PresetManager] Delete failed:",
                              "[PresetManager] isFactoryPreset failed:", "[PresetManager] Empty preset name"])
            assert.ok(logged.some((line) => line.startsWith(prefix)), prefix);

        const unbound = await page.evaluate(async () =>
        {
            const { PresetManager } = await import("/modules/preset-manager.js");
            const manager = new PresetManager({});
            await manager.initialize();
            return manager.isInitialized;
        });

        assert.equal(unbound, false);
        assert.ok(view.consoleMessages.some((m) => m.text === "[PresetManager] getNativeFunction not provided - native functions unavailable"));
    });
});
