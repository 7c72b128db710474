// Control bindings of the B-Quillabrent page.
//
// Every control is tied to the parameter of the same name through JUCE's relay state objects;
// the page keeps no parameter values of its own. After the bindings, the same module sets up
// the state displays: dimming, the Euclidean preview on the step grid and the progress bars.

import * as Juce from "./juce/index.js";

const LANES = [1, 2, 3, 4];
const STEPS_PER_LANE = 16;

// Texts of the subdivision choices, in the parameter's index order.
const SUBDIVISION_TEXTS = ["1/4", "1/8", "1/16", "1/32", "1/8T", "1/16T"];

// A knob drag covers the whole range in 200 pixels.
const DRAG_SENSITIVITY = 0.005;

// Knob rotation: -135 degrees at the range's start, +135 at its end.
const KNOB_START_ANGLE = -135;
const KNOB_SWEEP = 270;

// Losing focus confirms the text entry after this delay, so that Enter or Escape wins the race.
const BLUR_CONFIRM_DELAY_MS = 10;

// The one knob text entry in progress, or null.
let activeTextInput = null;

//==============================================================================
// Display formatters. Each takes the value in the page range of its knob.

const formatInteger = (v) => String(Math.round(v));
const formatPercentOfUnit = (v) => Math.round(v * 100) + "%";
const formatPercent = (v) => Math.round(v) + "%";
const formatSemitones = (v) => v.toFixed(1) + "st";

/** Whole semitones while the lane's quantize toggle is on, else two decimals. */
function formatPitchRandValue(v, lane)
{
    const quantize = Juce.getToggleState("lane" + lane + "_pitch_rand_quantize");
    return quantize.getValue() ? String(Math.round(v)) : v.toFixed(2);
}

const clamp = (x, lo, hi) => Math.min(hi, Math.max(lo, x));

//==============================================================================
// Knobs

function updateKnobUI(knobElement, valueElement, normalised, min, max, formatter)
{
    knobElement.style.transform = "rotate(" + (KNOB_START_ANGLE + KNOB_SWEEP * normalised) + "deg)";

    if (valueElement)
        valueElement.textContent = formatter(min + normalised * (max - min));
}

/** Binds a knob element to a slider state; min and max are the page's display range. */
function bindKnob(parameterId, min, max, formatter, elementId = parameterId)
{
    const knobElement = document.getElementById(elementId);

    if (! knobElement)
    {
        console.error("[Phase 3.2] Knob element not found: " + elementId);
        return;
    }

    const valueElement = document.getElementById(elementId + "_value");
    const state = Juce.getSliderState(parameterId);
    const draw = (normalised) => updateKnobUI(knobElement, valueElement, normalised, min, max, formatter);

    draw(state.getNormalisedValue());

    knobElement.addEventListener("mousedown", (event) =>
    {
        event.preventDefault();
        let previousY = event.clientY;
        knobElement.style.cursor = "grabbing";

        const onMouseMove = (moveEvent) =>
        {
            const delta = (previousY - moveEvent.clientY) * DRAG_SENSITIVITY;
            previousY = moveEvent.clientY;

            // The state holds the value snapped to the parameter's interval, so small moves on a
            // coarse parameter are absorbed by the snap.
            const normalised = clamp(state.getNormalisedValue() + delta, 0, 1);
            state.setNormalisedValue(normalised);
            draw(normalised);
        };

        const onMouseUp = () =>
        {
            document.removeEventListener("mousemove", onMouseMove);
            document.removeEventListener("mouseup", onMouseUp);
            knobElement.style.cursor = "pointer";
        };

        document.addEventListener("mousemove", onMouseMove);
        document.addEventListener("mouseup", onMouseUp);
    });

    state.valueChangedEvent.addListener(() => draw(state.getNormalisedValue()));

    const onDoubleClick = (event) =>
    {
        event.preventDefault();
        event.stopPropagation();
        startKnobTextInput(knobElement, valueElement, state, min, max, formatter);
    };

    knobElement.addEventListener("dblclick", onDoubleClick);

    if (valueElement)
        valueElement.addEventListener("dblclick", onDoubleClick);
}

//==============================================================================
// Text entry on a knob

function startKnobTextInput(knobElement, valueElement, state, min, max, formatter)
{
    if (activeTextInput)
        cancelTextInput();

    if (! valueElement)
        return;

    const startN = state.getNormalisedValue();
    const startValue = min + startN * (max - min);
    const match = formatter(startValue).match(/-?\d+\.?\d*/);

    const input = document.createElement("input");
    input.type = "text";
    input.className = "knob-value-input";
    input.value = match ? match[0] : String(Math.round(startValue));

    valueElement.style.display = "none";
    valueElement.insertAdjacentElement("afterend", input);

    activeTextInput = { input, valueElement, knobElement, state, min, max, formatter, startN };

    input.addEventListener("keydown", (event) =>
    {
        if (event.key === "Enter")
        {
            event.preventDefault();
            confirmTextInput();
        }
        else if (event.key === "Escape")
        {
            event.preventDefault();
            cancelTextInput();
        }
    });

    input.addEventListener("blur", () =>
    {
        setTimeout(() =>
        {
            if (activeTextInput && activeTextInput.input === input)
                confirmTextInput();
        }, BLUR_CONFIRM_DELAY_MS);
    });

    input.focus();
    input.select();
}

function confirmTextInput()
{
    if (! activeTextInput)
        return;

    const { input, knobElement, valueElement, state, min, max, formatter } = activeTextInput;
    let x = parseFloat(input.value.trim());

    if (Number.isNaN(x))
    {
        cancelTextInput();
        return;
    }

    // Knobs shown through a 0..1 range take the typed number as a percentage.
    if (min === 0 && max === 1)
        x = x / 100;

    x = clamp(x, min, max);
    const normalised = (x - min) / (max - min);

    state.setNormalisedValue(normalised);
    updateKnobUI(knobElement, valueElement, normalised, min, max, formatter);
    cleanupTextInput();
}

function cancelTextInput()
{
    if (! activeTextInput)
        return;

    const { knobElement, valueElement, min, max, formatter, startN } = activeTextInput;
    updateKnobUI(knobElement, valueElement, startN, min, max, formatter);
    cleanupTextInput();
}

function cleanupTextInput()
{
    if (! activeTextInput)
        return;

    const { input, valueElement } = activeTextInput;
    activeTextInput = null;

    input.remove();
    valueElement.style.display = "";
}

//==============================================================================
// Toggles and step buttons

function updateToggleUI(element, isOn)
{
    element.classList.toggle("active", !! isOn);
}

function bindToggleElement(element, state)
{
    updateToggleUI(element, state.getValue());

    element.addEventListener("click", () =>
    {
        const newValue = ! state.getValue();
        state.setValue(newValue);
        updateToggleUI(element, newValue);
    });

    state.valueChangedEvent.addListener(() => updateToggleUI(element, state.getValue()));
}

function bindToggle(parameterId, elementId = parameterId)
{
    const element = document.getElementById(elementId);

    if (! element)
    {
        console.error("[Phase 3.2] Toggle element not found: " + elementId);
        return;
    }

    bindToggleElement(element, Juce.getToggleState(parameterId));
}

function findStepButton(lane, step)
{
    return document.querySelector('.step-button[data-lane="' + lane + '"][data-step="' + step + '"]');
}

function updateStepButtonUI(element, isOn)
{
    updateToggleUI(element, isOn);
}

function bindPatternStep(lane, step)
{
    const element = findStepButton(lane, step);

    if (! element)
    {
        console.error("[Phase 3.3] Step button not found: lane " + lane + " step " + step);
        return;
    }

    bindToggleElement(element, Juce.getToggleState("pattern_lane" + lane + "_step" + step));
}

//==============================================================================
// Subdivision combo box

function updateComboBoxUI(element, state)
{
    const text = SUBDIVISION_TEXTS[state.getChoiceIndex()];
    element.textContent = text !== undefined ? text : "—";
}

function bindComboBox(parameterId)
{
    const element = document.getElementById(parameterId);

    if (! element)
    {
        console.error("[Phase 3.2] ComboBox element not found: " + parameterId);
        return;
    }

    const state = Juce.getComboBoxState(parameterId);
    updateComboBoxUI(element, state);

    element.addEventListener("click", () =>
    {
        const next = (state.getChoiceIndex() + 1) % SUBDIVISION_TEXTS.length;
        state.setChoiceIndex(next);
        element.textContent = SUBDIVISION_TEXTS[next];
    });

    state.valueChangedEvent.addListener(() => updateComboBoxUI(element, state));
}

//==============================================================================
// Euclidean number menus

function bindDropdown(parameterId, min, max)
{
    const element = document.getElementById(parameterId);

    if (! element)
    {
        console.error("[v1.11.0] Dropdown element not found: " + parameterId);
        return;
    }

    const state = Juce.getSliderState(parameterId);
    const draw = () =>
    {
        element.value = String(Math.round(min + state.getNormalisedValue() * (max - min)));
    };

    draw();

    element.addEventListener("change", () =>
    {
        state.setNormalisedValue((parseInt(element.value, 10) - min) / (max - min));
    });

    state.valueChangedEvent.addListener(draw);
}

//==============================================================================
// Groupings, in the order the page binds them

function bindLaneParameters(lane)
{
    const id = (suffix) => "lane" + lane + "_" + suffix;
    const pitchRand = (v) => formatPitchRandValue(v, lane);

    bindKnob(id("repeats"), 1, 16, formatInteger);
    bindKnob(id("decay"), 0, 1, formatPercentOfUnit);
    bindKnob(id("pitch"), -12, 12, formatSemitones);
    bindKnob(id("filter"), -100, 100, formatInteger);
    bindKnob(id("probability"), 0, 1, formatPercentOfUnit);
    bindKnob(id("volume"), 0, 1, formatPercentOfUnit);
    bindKnob(id("pan"), -100, 100, formatInteger);
    bindKnob(id("swing"), 0, 1, formatPercentOfUnit);
    bindKnob(id("pitch_rand_min"), -12, 12, pitchRand);
    bindKnob(id("pitch_rand_max"), -12, 12, pitchRand);

    bindToggle(id("enabled"));
    bindToggle(id("pingpong"));
    bindToggle(id("reverse"));
    bindToggle(id("manual_time_enabled"), id("manual"));
    bindToggle(id("pitch_rand_enabled"));
    bindToggle(id("pitch_rand_quantize"));
    bindToggle(id("euclidean_enabled"));

    bindDropdown(id("euclidean_pulses"), 1, 16);
    bindDropdown(id("euclidean_steps"), 2, 16);

    bindComboBox(id("subdivision"));
}

function bindAllLaneParameters()
{
    LANES.forEach(bindLaneParameters);
}

function bindTapeParameters()
{
    bindKnob("tape_saturation", 0, 1, formatPercentOfUnit, "saturation");
    bindKnob("tape_wow", 0, 1, formatPercentOfUnit, "wow");
    bindKnob("tape_flutter", 0, 1, formatPercentOfUnit, "flutter");
    bindKnob("tape_hiss", 0, 1, formatPercentOfUnit, "hiss");
    bindKnob("tape_rolloff", 0, 1, formatPercentOfUnit, "rolloff");
    bindKnob("tape_dropout", 0, 1, formatPercentOfUnit, "dropout");
    bindToggle("tape_bypass");
}

function bindMixParameters()
{
    bindKnob("mix_dry", 0, 100, formatPercent);
    bindKnob("mix_wet", 0, 100, formatPercent);
}

function bindGlobalToggles()
{
    bindToggle("sequencer_enabled", "seq_toggle");
    bindToggle("midi_enabled", "midi_toggle");
    bindToggle("manual_trigger", "trig_toggle");
}

function bindPatternSteps()
{
    for (const lane of LANES)
        for (let step = 1; step <= STEPS_PER_LANE; ++step)
            bindPatternStep(lane, step);
}

//==============================================================================
// Dimming

/**
 * Keeps `className` on the element that `selector` finds while the toggle `parameterId` stands
 * at `dimmedValue`, from now on; warns with `missingMessage` when there is no such element.
 */
function dimWithToggle(selector, parameterId, dimmedValue, className, missingMessage)
{
    const element = document.querySelector(selector);

    if (! element)
    {
        console.warn(missingMessage);
        return;
    }

    const state = Juce.getToggleState(parameterId);
    const apply = () => element.classList.toggle(className, !! state.getValue() === dimmedValue);
    apply();
    state.valueChangedEvent.addListener(apply);
}

function setupLaneDimming()
{
    for (const lane of LANES)
        dimWithToggle(".lane" + lane, "lane" + lane + "_enabled", false, "lane-disabled",
                      "[Phase 3.3] Lane container not found: lane" + lane);
}

function setupSequencerDimming()
{
    dimWithToggle(".sequencer-section", "sequencer_enabled", false, "seq-disabled", "[v1.1.4] Sequencer section not found");
}

function setupTapeBypassDimming()
{
    dimWithToggle(".tape-knobs-row", "tape_bypass", true, "tape-bypassed", "[v1.6.5] Tape knobs row not found");
}

//==============================================================================
// Euclidean rhythm: the same grouping algorithm as the engine's, so that the preview shows
// exactly the pattern the lane plays.

/** Returns 16 booleans: `pulses` hits spread as evenly as possible over the first `steps` steps. */
function generateEuclideanPattern(pulses, steps)
{
    const pattern = new Array(STEPS_PER_LANE).fill(false);

    if (steps <= 0 || pulses <= 0)
        return pattern;

    if (pulses >= steps)
    {
        for (let i = 0; i < Math.min(steps, STEPS_PER_LANE); ++i)
            pattern[i] = true;

        return pattern;
    }

    const sequences = [];

    for (let i = 0; i < pulses; ++i)
        sequences.push([true]);

    for (let i = 0; i < steps - pulses; ++i)
        sequences.push([false]);

    let a = pulses;
    let b = steps - pulses;
    let total = steps;

    while (b > 1)
    {
        const m = Math.min(a, b);

        for (let k = 0; k < m; ++k)
            sequences[k] = sequences[k].concat(sequences[a + k]);

        const remainder = total - 2 * m;

        // Unpaired B sequences move up behind the paired ones; unpaired A sequences already
        // stand there.
        if (b > a)
            for (let k = 0; k < remainder; ++k)
                sequences[m + k] = sequences[a + m + k];

        total = m + remainder;
        a = m;
        b = remainder;
    }

    let position = 0;

    for (let i = 0; i < total && position < STEPS_PER_LANE; ++i)
        for (const hit of sequences[i])
        {
            if (position >= STEPS_PER_LANE)
                break;

            pattern[position++] = hit;
        }

    return pattern;
}

function setupEuclideanModeForLane(lane)
{
    const prefix = "lane" + lane;
    const modeState = Juce.getToggleState(prefix + "_euclidean_enabled");
    const pulsesState = Juce.getSliderState(prefix + "_euclidean_pulses");
    const stepsState = Juce.getSliderState(prefix + "_euclidean_steps");
    const controls = document.getElementById(prefix + "_euc_controls");

    if (! controls)
    {
        console.warn("[v1.9.0] Euclidean elements missing for lane " + lane);
        return;
    }

    const stepButtons = [];

    for (let step = 1; step <= STEPS_PER_LANE; ++step)
        stepButtons.push(findStepButton(lane, step));

    const updateEuclideanPatternPreview = () =>
    {
        const pulses = Math.round(1 + pulsesState.getNormalisedValue() * 15);
        const steps = Math.round(2 + stepsState.getNormalisedValue() * 14);
        const pattern = generateEuclideanPattern(pulses, steps);

        stepButtons.forEach((button, i) =>
        {
            if (button)
                button.classList.toggle("active", pattern[i]);
        });
    };

    const updateEuclideanUI = () =>
    {
        if (modeState.getValue())
        {
            controls.classList.add("visible");
            stepButtons.forEach((button) => button && button.classList.add("euc-locked"));
            updateEuclideanPatternPreview();
        }
        else
        {
            controls.classList.remove("visible");

            // Bring back the hand-set pattern that the preview drew over.
            stepButtons.forEach((button, i) =>
            {
                if (! button)
                    return;

                button.classList.remove("euc-locked");
                const stepState = Juce.getToggleState("pattern_" + prefix + "_step" + (i + 1));
                updateStepButtonUI(button, stepState.getValue());
            });
        }
    };

    updateEuclideanUI();
    modeState.valueChangedEvent.addListener(updateEuclideanUI);

    const redrawPreviewIfOn = () =>
    {
        if (modeState.getValue())
            updateEuclideanPatternPreview();
    };

    pulsesState.valueChangedEvent.addListener(redrawPreviewIfOn);
    stepsState.valueChangedEvent.addListener(redrawPreviewIfOn);
}

function setupEuclideanMode()
{
    LANES.forEach(setupEuclideanModeForLane);
}

//==============================================================================
// Progress bars, drawn from the editor's "laneProgress" event

function setupLaneProgressListener()
{
    const fills = {};
    const missing = [];

    for (const lane of LANES)
    {
        const key = "lane" + lane;
        const fill = document.getElementById(key + "_progress");

        if (fill)
            fills[key] = { fill, bar: fill.parentElement };
        else
            missing.push(key);
    }

    if (missing.length > 0)
        console.warn("[v1.5.0] Progress bar fill elements not found: " + missing.join(", "));

    const backend = window.__JUCE__ && window.__JUCE__.backend;

    if (! backend)
    {
        console.warn("[v1.5.0] JUCE backend not available - progress bars will not animate");
        return;
    }

    backend.addEventListener("laneProgress", (payload) =>
    {
        try
        {
            const data = typeof payload === "string" ? JSON.parse(payload) : payload;

            for (const key of Object.keys(fills))
            {
                if (! data || ! Object.prototype.hasOwnProperty.call(data, key))
                    continue;

                const { fill, bar } = fills[key];
                const laneData = data[key];
                const isActive = !! laneData.active;

                fill.style.width = Math.round(laneData.progress * 100) + "%";
                bar.classList.toggle("progress-active", isActive);
                bar.classList.toggle("progress-inactive", ! isActive);
            }
        }
        catch (error)
        {
            console.error("[v1.5.0] Error parsing lane progress data:", error);
        }
    });
}

//==============================================================================

document.addEventListener("DOMContentLoaded", () =>
{
    bindAllLaneParameters();
    bindTapeParameters();
    bindMixParameters();
    bindGlobalToggles();
    bindPatternSteps();

    setupLaneDimming();
    setupSequencerDimming();
    setupTapeBypassDimming();
    setupEuclideanMode();
    setupLaneProgressListener();
});
