// The plug-in's relays as the test backend presents them to the page: IDs, kinds, ranges,
// intervals, defaults and the relay order in which the editor lists them in the page's
// initialisation data, plus the editor's native function names.
//
// None of it is written here: the table comes from the plug-in's own code, written during the
// test run by relay_table_writer (ctest "editor.relay_table") to the file named by BQ_RELAY_TABLE.
// Slider and combo-box values are plain (a combo box's is the choice index); numbers are the
// parameters' float values in their shortest decimal form.

import fs from "node:fs";

function loadTable()
{
    const file = process.env.BQ_RELAY_TABLE;

    if (! file)
        throw new Error("BQ_RELAY_TABLE is not set: it names the relay table that relay_table_writer writes "
                        + "(ctest -R 'editor.relay_table|page' runs it first)");

    let table;

    try
    {
        table = JSON.parse(fs.readFileSync(file, "utf8"));
    }
    catch (error)
    {
        throw new Error("cannot read the relay table " + file + ": " + error.message);
    }

    if (! Array.isArray(table.relays) || table.relays.length === 0 || ! Array.isArray(table.nativeFunctions))
        throw new Error("the relay table " + file + " holds no relays or no native functions");

    return table;
}

const table = loadTable();

/** All parameters in relay order: { id, kind, value } plus min, max, interval and choices by kind. */
export const PARAMETERS = table.relays;

/** The native functions, in the editor's registration order. */
export const NATIVE_FUNCTIONS = table.nativeFunctions;

/** The subdivision choice texts, as the combo-box relays send them. */
export const SUBDIVISION_CHOICES = PARAMETERS.find((p) => p.kind === "comboBox").choices;

export const relayNames = (kind) => PARAMETERS.filter((p) => p.kind === kind).map((p) => p.id);
