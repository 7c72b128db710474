// The native side of the editor, played inside the page for the tests.
//
// `installTestBackend` runs as an init script before any page script. It sets up
// window.__JUCE__ the way JUCE's web browser component does (initialisation data and a
// postMessage that the page's backend object calls with JSON text), and answers over
// window.__JUCE__.backend.emitByBackend with JSON text, as JUCE's evaluateJavascript does:
// relay events in the attachments' manner, native-function completions, "laneProgress".
// Every answer is delivered in a task of its own, as answers from the native side are.
//
// The function is serialised into the page: it must not reference anything outside itself.

export function installTestBackend(config)
{
    const params = new Map();

    for (const p of config.parameters)
        params.set(p.id, { ...p });

    const fround = Math.fround;

    // JUCE writes a float parameter value widened to double, with up to 15 significant digits.
    const asJuceNumber = (x) => Number(fround(x).toPrecision(15));

    const snap = (p, value) =>
    {
        let v = Math.min(p.max, Math.max(p.min, value));

        if (p.interval > 0)
            v = p.min + p.interval * Math.floor((v - p.min) / p.interval + 0.5);

        return Math.min(p.max, Math.max(p.min, v));
    };

    const state = {
        received: [],          // every message the page posted, parsed
        nativeCalls: [],       // { name, params }
        initialUpdates: 0,
        pending: 0,            // answers scheduled but not delivered yet
        gestures: [],
        presets: {
            list: [...config.presets.list],
            factory: [...config.presets.factory],
            current: config.presets.current,
            values: config.presets.values || {},
        },
        saveDialogAnswers: [], // user choices for the next save dialogs: { cancel } or { name }
        loadDialogAnswers: [], // { cancel } or { name, valid }
        withheld: new Set(config.withheld || []), // native functions that never complete
    };

    const deliver = (eventId, text) =>
    {
        state.pending++;
        setTimeout(() =>
        {
            state.pending--;
            window.__JUCE__.backend.emitByBackend(eventId, text);
        }, config.deliveryDelayMs || 0);
    };

    const emit = (eventId, object) => deliver(eventId, JSON.stringify(object));

    const relayIdentifier = (p) =>
        (p.kind === "slider" ? "__juce__slider" : p.kind === "toggle" ? "__juce__toggle" : "__juce__comboBox") + p.id;

    const normalisedOf = (p) => p.kind === "toggle" ? (p.value ? 1 : 0) : (p.value - p.min) / (p.max - p.min);

    // What the attachment sends for the parameter's current value.
    const sendValue = (p) =>
    {
        let value;

        if (p.kind === "slider")
            value = asJuceNumber(p.value);
        else if (p.kind === "toggle")
            value = !! p.value;
        else
            value = asJuceNumber(normalisedOf(p));

        emit(relayIdentifier(p), { eventType: "valueChanged", value });
    };

    const sendProperties = (p) =>
    {
        const index = config.parameters.findIndex((q) => q.id === p.id);
        let object = { eventType: "propertiesChanged" };

        if (p.kind === "slider")
        {
            object = { ...object, start: p.min, end: p.max, skew: 1, name: p.id, label: "",
                       numSteps: Math.floor((p.max - p.min) / p.interval) + 1,
                       interval: asJuceNumber(p.interval), parameterIndex: index };
        }
        else if (p.kind === "toggle")
        {
            object = { ...object, name: p.id, parameterIndex: index };
        }
        else
        {
            object = { ...object, name: p.id, parameterIndex: index, choices: p.choices };
        }

        emit(relayIdentifier(p), object);
    };

    /** Sets a parameter as the processor would; the attachment tells the page when it changed. */
    const setParameter = (id, value) =>
    {
        const p = params.get(id);

        if (! p)
            throw new Error("unknown parameter " + id);

        const newValue = p.kind === "toggle" ? !! value : snap(p, value);

        if (newValue !== p.value)
        {
            p.value = newValue;
            sendValue(p);
        }
    };

    const handleRelayEvent = (p, payload) =>
    {
        switch (payload.eventType)
        {
            case "requestInitialUpdate":
                state.initialUpdates++;
                sendProperties(p);
                sendValue(p);
                break;

            case "valueChanged":
                if (p.kind === "slider")
                    setParameter(p.id, payload.value);
                else if (p.kind === "toggle")
                    setParameter(p.id, payload.value);
                else
                    setParameter(p.id, Math.round(payload.value * (p.max - p.min)) + p.min);
                break;

            case "sliderDragStarted":
            case "sliderDragEnded":
                state.gestures.push({ id: p.id, eventType: payload.eventType });
                break;

            default:
                break;
        }
    };

    const applyPresetValues = (name) =>
    {
        const values = state.presets.values[name] || {};

        for (const [id, value] of Object.entries(values))
            setParameter(id, value);
    };

    const presets = state.presets;
    const stepFrom = (delta) =>
    {
        if (presets.list.length === 0)
            return "";

        const index = presets.list.indexOf(presets.current);

        if (index < 0)
            return presets.list[0];

        return presets.list[(index + delta + presets.list.length) % presets.list.length];
    };

    const saveUnder = (name) =>
    {
        if (name === "" || presets.factory.includes(name))
            return false;

        if (! presets.list.includes(name))
            presets.list.push(name);

        presets.current = name;
        return true;
    };

    // Each handler gets the arguments array and a completion, like the editor's handlers.
    const nativeFunctions = {
        getPresetList: (args, complete) => complete([...presets.list]),
        getCurrentPreset: (args, complete) => complete(presets.current),
        selectNextPreset: (args, complete) => complete(stepFrom(1)),
        selectPreviousPreset: (args, complete) => complete(stepFrom(-1)),
        isFactoryPreset: (args, complete) => complete(args.length > 0 && presets.factory.includes(String(args[0]))),
        loadPreset: (args, complete) =>
        {
            const name = args.length > 0 ? String(args[0]) : null;

            if (name === null || ! presets.list.includes(name))
                return complete(false);

            applyPresetValues(name);
            presets.current = name;
            complete(true);
        },
        savePreset: (args, complete) => complete(args.length > 0 && saveUnder(String(args[0]))),
        deletePreset: (args, complete) =>
        {
            const name = args.length > 0 ? String(args[0]) : null;

            if (name === null || presets.factory.includes(name) || ! presets.list.includes(name))
                return complete(false);

            presets.list.splice(presets.list.indexOf(name), 1);

            if (presets.current === name)
                presets.current = "Default";

            complete(true);
        },
        savePresetWithDialog: (args, complete) =>
        {
            const choice = state.saveDialogAnswers.shift();

            if (! choice)
                return; // the dialog stays open

            if (choice.cancel)
                return complete({ success: false, name: "" });

            complete({ success: saveUnder(choice.name), name: choice.name });
        },
        loadPresetFromFile: (args, complete) =>
        {
            const choice = state.loadDialogAnswers.shift();

            if (! choice)
                return;

            if (choice.cancel)
                return complete({ success: false, name: "" });

            if (choice.valid)
            {
                for (const [id, value] of Object.entries(choice.values || {}))
                    setParameter(id, value);

                presets.current = choice.name;
            }

            complete({ success: !! choice.valid, name: choice.name });
        },
    };

    const handleInvoke = ({ name, params: args, resultId }) =>
    {
        state.nativeCalls.push({ name, params: args });

        if (state.withheld.has(name) || ! nativeFunctions[name])
            return;

        nativeFunctions[name](args, (result) => emit("__juce__complete", { promiseId: resultId, result }));
    };

    const relayByIdentifier = new Map();

    for (const p of params.values())
        relayByIdentifier.set(relayIdentifier(p), p);

    window.__JUCE__ = {
        initialisationData: {
            __juce__platform: ["linux"],
            __juce__functions: [...config.functions],
            __juce__registeredGlobalEventIds: ["__juce__invoke", ...relayByIdentifier.keys()],
            __juce__sliders: config.parameters.filter((p) => p.kind === "slider").map((p) => p.id),
            __juce__toggles: config.parameters.filter((p) => p.kind === "toggle").map((p) => p.id),
            __juce__comboBoxes: config.parameters.filter((p) => p.kind === "comboBox").map((p) => p.id),
        },
        postMessage: (text) =>
        {
            const message = JSON.parse(text);
            state.received.push(message);

            if (message.eventId === "__juce__invoke")
                handleInvoke(message.payload);
            else if (relayByIdentifier.has(message.eventId))
                handleRelayEvent(relayByIdentifier.get(message.eventId), message.payload);
        },
    };

    // Controls for the tests.
    window.__testBackend = {
        state,
        setParameter,
        getParameter: (id) => params.get(id).value,
        getNormalised: (id) => normalisedOf(params.get(id)),
        emitRaw: (eventId, text) => deliver(eventId, text),
        emit,
        /** Resolves once every scheduled answer has reached the page. */
        settle: () => new Promise((resolve) =>
        {
            const check = () => (state.pending === 0 ? setTimeout(resolve, 0) : setTimeout(check, 1));
            check();
        }),
    };
}
