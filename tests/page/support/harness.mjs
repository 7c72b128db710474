// Shared set-up for the page tests: Debian's Chromium through playwright-core, the resource
// server, and a fresh page per test with the test backend in place of the editor.

import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { before, after, beforeEach, afterEach } from "node:test";
import { chromium } from "playwright-core";
import { startServer } from "./server.mjs";
import { installTestBackend } from "./test-backend.mjs";
import { PARAMETERS, NATIVE_FUNCTIONS } from "./parameters.mjs";

export const CHROMIUM = process.env.BQ_CHROMIUM || "/usr/bin/chromium";

// The editor's view size.
export const VIEW = { width: 1000, height: 690 };

export const DEFAULT_PRESETS = {
    list: ["Init Stutter", "Tape Ghost", "My Bass"],
    factory: ["Init Stutter", "Tape Ghost"],
    current: "Tape Ghost",
    values: {},
};

/** Starts the browser, one browser page and the server once per test file. */
export async function startSuite()
{
    const server = await startServer();
    const browser = await chromium.launch({
        executablePath: CHROMIUM,
        headless: true,
        args: ["--no-sandbox", "--disable-background-networking", "--disable-component-update", "--disable-gpu"],
    });
    const context = await browser.newContext({ viewport: VIEW });
    const page = await context.newPage();
    const suite = { server, browser, page, current: null };

    page.on("console", (message) => suite.current?.consoleMessages.push({ type: message.type(), text: message.text() }));
    page.on("pageerror", (error) => suite.current?.pageErrors.push(error));

    suite.close = async () =>
    {
        await browser.close();
        await server.close();
    };

    return suite;
}

/**
 * Opens the page afresh at the resource root with a test backend of its own, and waits until
 * every relay state has had its initial answer and the preset bar is initialised.
 *
 * One browser page serves every test of a file: a new renderer for each test would cost more
 * than the tests themselves. Init scripts pile up over the page's life and run in the order
 * they were added, so each test adds a backend installer with its own settings and the last
 * one, installed over the earlier ones, is the one the page talks to.
 */
export async function openPage(suite, { presets = DEFAULT_PRESETS, withheld = [], overrides = {}, waitReady = true } = {})
{
    const page = suite.page;
    const view = { page, consoleMessages: [], pageErrors: [], close: async () => { suite.current = null; } };
    const parameters = PARAMETERS.map((p) => (p.id in overrides ? { ...p, value: overrides[p.id] } : p));

    await page.addInitScript(installTestBackend, {
        parameters,
        functions: NATIVE_FUNCTIONS,
        presets: structuredClone(presets),
        withheld,
    });

    suite.current = view;
    await page.goto(suite.server.baseUrl + "/");

    if (waitReady)
        await waitForReady(page);

    return view;
}

/**
 * Registers a test file's hooks: one suite for the file, and the page opened with the default
 * backend afresh for each test or, with `perTest` false, once for the whole file. `onOpen`
 * receives each opened view and the suite, and is awaited before the tests go on.
 */
export function usePage(onOpen, { perTest = true } = {})
{
    let suite;
    let view;

    const open = async () =>
    {
        view = await openPage(suite);
        await onOpen(view, suite);
    };

    before(async () =>
    {
        suite = await startSuite();

        if (! perTest)
            await open();
    });

    after(async () =>
    {
        if (! perTest)
            await view.close();

        await suite.close();
    });

    if (perTest)
    {
        beforeEach(open);
        afterEach(() => view.close());
    }
}

export async function waitForReady(page)
{
    await page.waitForFunction(() => window.__testBackend.state.initialUpdates >= 156 && window.presetManager !== undefined);
    await settle(page);
}

/** Waits until every answer the backend has scheduled has reached the page. */
export async function settle(page)
{
    await page.evaluate(() => window.__testBackend.settle());
}

export const param = (page, id) => page.evaluate((i) => window.__testBackend.getParameter(i), id);
export const setParam = async (page, id, value) =>
{
    await page.evaluate(([i, v]) => window.__testBackend.setParameter(i, v), [id, value]);
    await settle(page);
};

export const text = (page, selector) => page.locator(selector).textContent();
export const hasClass = (page, selector, cls) =>
    page.locator(selector).evaluate((el, c) => el.classList.contains(c), cls);

/** Centre of an element in viewport coordinates. */
export async function centreOf(page, selector)
{
    const box = await page.locator(selector).boundingBox();
    return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

/** Where screenshots and other artefacts of a run go. */
export function artifactDir()
{
    const dir = process.env.BQ_PAGE_ARTIFACT_DIR || path.join(os.tmpdir(), "bq-page-artifacts");
    fs.mkdirSync(dir, { recursive: true });
    return dir;
}
