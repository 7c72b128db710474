// The plug-in's parameters as the test backend presents them to the page: IDs, kinds, ranges,
// defaults and the relay order in which the editor lists them in the page's initialisation data.
// This is the test's own oracle of the native side, written from the plug-in's parameter layout.

const LANES = [1, 2, 3, 4];

const laneEnabledDefault = { 1: true, 2: true, 3: false, 4: false };
const laneSubdivisionDefault = { 1: 2, 2: 1, 3: 4, 4: 3 };

export const SUBDIVISION_CHOICES = ["1/4", "1/8", "1/16", "1/32", "1/8T", "1/16T"];

const slider = (id, min, max, interval, value) => ({ id, kind: "slider", min, max, interval, value });
const toggle = (id, value) => ({ id, kind: "toggle", value });
const combo = (id, value) => ({ id, kind: "comboBox", min: 0, max: 5, value, choices: SUBDIVISION_CHOICES });

/** The twenty relays of one lane, in relay order. */
function laneRelays(n)
{
    const p = "lane" + n + "_";
    return [
        slider(p + "repeats", 1, 16, 1, 4),
        slider(p + "decay", 0, 100, 0.1, 90),
        slider(p + "pitch", -12, 12, 0.1, 0),
        slider(p + "filter", -100, 100, 0.1, 0),
        slider(p + "probability", 0, 100, 0.1, 100),
        slider(p + "volume", 0, 100, 0.1, 100),
        slider(p + "pan", -100, 100, 0.1, 0),
        slider(p + "swing", 0, 100, 0.1, 0),
        toggle(p + "enabled", laneEnabledDefault[n]),
        toggle(p + "pingpong", false),
        toggle(p + "reverse", false),
        toggle(p + "manual_time_enabled", false),
        combo(p + "subdivision", laneSubdivisionDefault[n]),
        toggle(p + "pitch_rand_enabled", false),
        slider(p + "pitch_rand_min", -12, 12, 0.01, 0),
        slider(p + "pitch_rand_max", -12, 12, 0.01, 0),
        toggle(p + "pitch_rand_quantize", true),
        toggle(p + "euclidean_enabled", false),
        slider(p + "euclidean_pulses", 1, 16, 1, 4),
        slider(p + "euclidean_steps", 2, 16, 1, 16),
    ];
}

const globalRelays = [
    slider("tape_saturation", 0, 100, 0.1, 0),
    slider("tape_wow", 0, 100, 0.1, 0),
    slider("tape_flutter", 0, 100, 0.1, 0),
    slider("tape_hiss", 0, 100, 0.1, 0),
    slider("tape_rolloff", 0, 100, 0.1, 0),
    slider("tape_dropout", 0, 100, 0.1, 0),
    toggle("tape_bypass", false),
    slider("mix_dry", 0, 100, 0.1, 50),
    slider("mix_wet", 0, 100, 0.1, 100),
    toggle("midi_enabled", false),
    toggle("manual_trigger", false),
    toggle("sequencer_enabled", true),
];

const stepRelays = LANES.flatMap((n) =>
    Array.from({ length: 16 }, (_, k) => toggle("pattern_lane" + n + "_step" + (k + 1), true)));

/** All 156 parameters in relay order. */
export const PARAMETERS = [...LANES.flatMap(laneRelays), ...globalRelays, ...stepRelays];

/** The ten native functions, in the editor's registration order. */
export const NATIVE_FUNCTIONS = [
    "savePreset",
    "savePresetWithDialog",
    "loadPreset",
    "loadPresetFromFile",
    "getPresetList",
    "getCurrentPreset",
    "selectNextPreset",
    "selectPreviousPreset",
    "deletePreset",
    "isFactoryPreset",
];

export const relayNames = (kind) => PARAMETERS.filter((p) => p.kind === kind).map((p) => p.id);
