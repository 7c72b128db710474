// A tiny HTTP server that answers the browser exactly as the plug-in's resource table does:
// eight fixed paths, compared whole and case-sensitively, each with its MIME type. JUCE's two
// front-end scripts come from the JUCE in use, the rest from the page folder.

import http from "node:http";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const REPO_ROOT = path.resolve(here, "../../..");
export const PAGE_DIR = path.join(REPO_ROOT, "Resources", "web");

export function juceJsDir()
{
    const dir = process.env.BQ_JUCE_JS_DIR;

    if (! dir)
        throw new Error("BQ_JUCE_JS_DIR is not set: point it at the javascript folder of the JUCE tree that "
                        + "scripts/fetch-juce.sh prepared (ctest sets it)");

    if (! fs.existsSync(path.join(dir, "index.js")) || ! fs.existsSync(path.join(dir, "check_native_interop.js")))
        throw new Error("JUCE's front-end scripts not found in " + dir);

    return dir;
}

/** The served paths, in look-up order, with their files and MIME types. */
export function resourceTable()
{
    const juce = juceJsDir();

    return [
        { path: "/", file: path.join(PAGE_DIR, "index.html"), mimeType: "text/html" },
        { path: "/index.html", file: path.join(PAGE_DIR, "index.html"), mimeType: "text/html" },
        { path: "/js/juce/index.js", file: path.join(juce, "index.js"), mimeType: "text/javascript" },
        { path: "/js/juce/check_native_interop.js", file: path.join(juce, "check_native_interop.js"), mimeType: "text/javascript" },
        { path: "/js/parameter-bindings.js", file: path.join(PAGE_DIR, "js", "parameter-bindings.js"), mimeType: "text/javascript" },
        { path: "/modules/preset-manager.js", file: path.join(PAGE_DIR, "modules", "preset-manager.js"), mimeType: "text/javascript" },
        { path: "/img/paper-background.jpg", file: path.join(PAGE_DIR, "img", "paper-background.jpg"), mimeType: "image/jpeg" },
        { path: "/img/botanical-bug.png", file: path.join(PAGE_DIR, "img", "botanical-bug.png"), mimeType: "image/png" },
    ];
}

/**
 * Starts the server on 127.0.0.1 with an ephemeral port. `requests` records every request path
 * in arrival order. Paths outside the table get a 404 (the plug-in leaves them unanswered; a
 * hanging request would only slow the tests down).
 */
export async function startServer()
{
    const table = resourceTable();
    const requests = [];

    const server = http.createServer((req, res) =>
    {
        const requestPath = req.url;    // raw: no decoding, no query stripping, no normalising
        requests.push(requestPath);

        const entry = table.find((e) => e.path === requestPath);

        if (! entry)
        {
            res.writeHead(404);
            res.end();
            return;
        }

        const body = fs.readFileSync(entry.file);
        res.writeHead(200, { "Content-Type": entry.mimeType, "Content-Length": body.length, "Cache-Control": "no-store" });
        res.end(body);
    });

    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    const { port } = server.address();

    return {
        baseUrl: "http://127.0.0.1:" + port,
        requests,
        table,
        close: () => new Promise((resolve) => server.close(resolve)),
    };
}
