// Preset handling for the page's preset bar.
//
// All preset work happens in the plug-in: this class calls the editor's native functions and
// caches what they answer (the current name and the list) for the bar to show.

const BACKEND_POLL_INTERVAL_MS = 50;
const DEFAULT_PRESET_NAME = "Default";
const LOADED_FROM_FILE_NAME = "Loaded Preset";

const NATIVE_FUNCTION_NAMES = [
    "savePreset",
    "savePresetWithDialog",
    "loadPreset",
    "loadPresetFromFile",
    "getPresetList",
    "getCurrentPreset",
    "selectNextPreset",
    "selectPreviousPreset",
    "deletePreset",
    "isFactoryPreset"
];

const noop = () => {};

const failedDialogAnswer = () => ({ success: false, name: "" });

function waitForBackend()
{
    const isReady = () => typeof window.__JUCE__ !== "undefined" && typeof window.__JUCE__.backend !== "undefined";

    if (isReady())
        return Promise.resolve();

    return new Promise((resolve) =>
    {
        const timer = setInterval(() =>
        {
            if (isReady())
            {
                clearInterval(timer);
                resolve();
            }
        }, BACKEND_POLL_INTERVAL_MS);
    });
}

/**
 * Talks to the plug-in's preset functions and keeps the bar's name text up to date.
 *
 * Every element is optional; getNativeFunction (JUCE's) is required for anything to work.
 */
export class PresetManager
{
    constructor({ displayElement = null,
                  prevButton = null,
                  nextButton = null,
                  saveButton = null,
                  loadButton = null,
                  getNativeFunction = null,
                  onPresetChanged = noop,
                  onPresetListUpdated = noop } = {})
    {
        this.displayElement = displayElement;
        this.prevButton = prevButton;
        this.nextButton = nextButton;
        this.saveButton = saveButton;
        this.loadButton = loadButton;
        this.getNativeFunction = getNativeFunction;
        this.onPresetChanged = onPresetChanged;
        this.onPresetListUpdated = onPresetListUpdated;

        this.currentPreset = DEFAULT_PRESET_NAME;
        this.presetList = [];
        this.isInitialized = false;
        this.native = {};
    }

    /** Connects to the plug-in, binds the buttons and reads the current name and list. */
    async initialize()
    {
        if (this.isInitialized)
            return;

        await waitForBackend();

        if (typeof this.getNativeFunction !== "function")
        {
            console.error("[PresetManager] getNativeFunction not provided - native functions unavailable");
            return;
        }

        for (const name of NATIVE_FUNCTION_NAMES)
            this.native[name] = this.getNativeFunction(name);

        this.prevButton?.addEventListener("click", () => this.selectPrevious());
        this.nextButton?.addEventListener("click", () => this.selectNext());
        this.saveButton?.addEventListener("click", () => this.saveWithDialog());
        this.loadButton?.addEventListener("click", () => this.loadFromFile());

        await this.refresh();
        this.isInitialized = true;
    }

    /** Reads the current name and the list from the plug-in. */
    async refresh()
    {
        try
        {
            const current = await this.native.getCurrentPreset();
            this.currentPreset = current ? String(current) : DEFAULT_PRESET_NAME;

            const list = await this.native.getPresetList();
            this.presetList = Array.isArray(list) ? list.map(String) : [];

            this.updateDisplay();
            this.onPresetListUpdated(this.getPresetList());
        }
        catch (error)
        {
            console.error("[PresetManager] Refresh failed:", error);
        }
    }

    async loadPreset(name)
    {
        try
        {
            const loaded = await this.native.loadPreset(name);

            if (loaded === true)
            {
                this.currentPreset = name;
                this.updateDisplay();
                this.onPresetChanged(name);
            }

            return loaded;
        }
        catch (error)
        {
            console.error("[PresetManager] Load failed:", error);
            return false;
        }
    }

    async selectNext()
    {
        return this.loadNeighbour("selectNextPreset", "selectNext");
    }

    async selectPrevious()
    {
        return this.loadNeighbour("selectPreviousPreset", "selectPrevious");
    }

    /** Asks the plug-in (through `functionName`) which preset comes next in one direction, and loads it. */
    async loadNeighbour(functionName, action)
    {
        try
        {
            const name = await this.native[functionName]();
            return name ? await this.loadPreset(name) : false;
        }
        catch (error)
        {
            console.error(`[PresetManager] ${action} failed:`, error);
            return false;
        }
    }

    async savePreset(name)
    {
        if (typeof name !== "string" || name.trim() === "")
        {
            console.warn("[PresetManager] Empty preset name");
            return false;
        }

        try
        {
            const trimmed = name.trim();
            const saved = await this.native.savePreset(trimmed);

            if (saved === true)
            {
                this.currentPreset = trimmed;
                await this.refresh();
                this.onPresetChanged(trimmed);
            }

            return saved;
        }
        catch (error)
        {
            console.error("[PresetManager] Save failed:", error);
            return false;
        }
    }

    async saveWithDialog()
    {
        return this.runFileDialog("savePresetWithDialog", "saveWithDialog", (answer) => String(answer.name));
    }

    async loadFromFile()
    {
        return this.runFileDialog("loadPresetFromFile", "loadFromFile",
                                  (answer) => (answer.name ? String(answer.name) : LOADED_FROM_FILE_NAME));
    }

    /**
     * Runs one of the plug-in's file dialogs (through `functionName`); when it succeeded, the
     * preset that `nameOf` reads from its answer becomes the current one.
     */
    async runFileDialog(functionName, action, nameOf)
    {
        try
        {
            const answer = await this.native[functionName]();

            if (answer && answer.success === true)
            {
                this.currentPreset = nameOf(answer);
                this.updateDisplay();
                await this.refresh();
                this.onPresetChanged(this.currentPreset);
                return answer;
            }

            return failedDialogAnswer();
        }
        catch (error)
        {
            console.error(`[PresetManager] ${action} failed:`, error);
            return failedDialogAnswer();
        }
    }

    async deletePreset(name)
    {
        try
        {
            if (await this.native.isFactoryPreset(name))
            {
                console.warn("[PresetManager] Cannot delete factory presets");
                return false;
            }

            const deleted = await this.native.deletePreset(name);

            if (deleted === true)
                await this.refresh();

            return deleted;
        }
        catch (error)
        {
            console.error("[PresetManager] Delete failed:", error);
            return false;
        }
    }

    async isFactoryPreset(name)
    {
        try
        {
            return (await this.native.isFactoryPreset(name)) === true;
        }
        catch (error)
        {
            console.error("[PresetManager] isFactoryPreset failed:", error);
            return false;
        }
    }

    /** The cached current name. */
    getCurrentPreset()
    {
        return this.currentPreset;
    }

    /** A copy of the cached list. */
    getPresetList()
    {
        return [...this.presetList];
    }

    /** Shows the current name as text, never as markup. */
    updateDisplay()
    {
        if (this.displayElement)
            this.displayElement.textContent = this.currentPreset;
    }
}
