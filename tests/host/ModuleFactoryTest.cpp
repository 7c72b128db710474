// The module as a VST3 host first meets it: its entry points and its factory, read through the
// VST3 SDK's own interfaces, byte for byte; and the controller's answers, read the same way.

#include "ExpectedParameters.h"
#include "HostEnvironment.h"
#include "Vst3Interfaces.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <utility>

using namespace Steinberg;

namespace
{
    using Tuid = std::array<unsigned char, 16>;

    // The SDK lays a class ID out in COM's byte order on Windows and in plain reading order
    // elsewhere; the 32-digit text form is the same on every platform.
   #if COM_COMPATIBLE
    constexpr Tuid componentClassId  { 0x01, 0xEF, 0xCD, 0xAB, 0x82, 0x91, 0xEB, 0xFA, 0x42, 0x72, 0x41, 0x75, 0x42, 0x72, 0x51, 0x6C };
    constexpr Tuid controllerClassId { 0x01, 0xEF, 0xCD, 0xAB, 0x34, 0x12, 0xCD, 0xAB, 0x42, 0x72, 0x41, 0x75, 0x42, 0x72, 0x51, 0x6C };
    constexpr Tuid processorInterfaceId { 0xAB, 0xAB, 0x01, 0x01, 0xCD, 0xAB, 0x01, 0xEF, 0x42, 0x72, 0x41, 0x75, 0x42, 0x72, 0x51, 0x6C };
    constexpr Tuid compatibilityClassId { 0x01, 0xEF, 0xCD, 0xAB, 0x0D, 0xF0, 0xDE, 0xC0, 0x42, 0x72, 0x41, 0x75, 0x42, 0x72, 0x51, 0x6C };
   #else
    constexpr Tuid componentClassId  { 0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB, 0x42, 0x72, 0x41, 0x75, 0x42, 0x72, 0x51, 0x6C };
    constexpr Tuid controllerClassId { 0xAB, 0xCD, 0xEF, 0x01, 0x12, 0x34, 0xAB, 0xCD, 0x42, 0x72, 0x41, 0x75, 0x42, 0x72, 0x51, 0x6C };
    constexpr Tuid processorInterfaceId { 0x01, 0x01, 0xAB, 0xAB, 0xAB, 0xCD, 0xEF, 0x01, 0x42, 0x72, 0x41, 0x75, 0x42, 0x72, 0x51, 0x6C };
    constexpr Tuid compatibilityClassId { 0xAB, 0xCD, 0xEF, 0x01, 0xC0, 0xDE, 0xF0, 0x0D, 0x42, 0x72, 0x41, 0x75, 0x42, 0x72, 0x51, 0x6C };
   #endif

    // The SDK version string is the one of the VST3 SDK inside the JUCE in use (JUCE 8.0.6).
    constexpr const char* expectedSdkVersion = "VST 3.7.12";

    struct ExpectedClass
    {
        const char* category;
        const Tuid* classId;
        const char* textId;
        const char* subCategories;
    };

    // Index 2 is not the plug-in's own: JUCE 8.0.6's VST3 wrapper always registers a class that
    // answers the SDK's compatibility query (for plug-ins that replace older ones).
    const ExpectedClass expectedClasses[] {
        { "Audio Module Class",         &componentClassId,     "ABCDEF019182FAEB427241754272516C", "Fx" },
        { "Component Controller Class", &controllerClassId,    "ABCDEF011234ABCD427241754272516C", "Fx" },
        { "Plugin Compatibility Class", &compatibilityClassId, "ABCDEF01C0DEF00D427241754272516C", "" },
    };

    Tuid toArray (const TUID id)
    {
        Tuid result;
        std::memcpy (result.data(), id, result.size());
        return result;
    }

    const char* asTuid (const Tuid& id) { return reinterpret_cast<const char*> (id.data()); }

    juce::String textFormOf (const TUID id)
    {
        char8 text[40] = {};
        FUID::fromTUID (id).toString (text);
        return text;
    }

    juce::String fromUtf16 (const char16* text)
    {
        return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));
    }

    /** A fixed-size text field holds the text and then only zero bytes. */
    template <size_t size, typename Char>
    ::testing::AssertionResult isZeroPadded (const Char (&field)[size])
    {
        size_t i = 0;

        while (i < size && field[i] != 0)
            ++i;

        for (; i < size; ++i)
            if (field[i] != 0)
                return ::testing::AssertionFailure() << "non-zero byte at " << i << " after the text";

        return ::testing::AssertionSuccess();
    }

    /** A component and its controller, created from the factory, initialised and connected the
        way a host does it; disconnected, terminated and released again when this goes. */
    struct ConnectedInstance
    {
        explicit ConnectedInstance (IPluginFactory& factory)
        {
            if (factory.createInstance (asTuid (componentClassId), Vst::IComponent::iid, reinterpret_cast<void**> (&component)) != kResultOk
                || factory.createInstance (asTuid (controllerClassId), Vst::IEditController::iid, reinterpret_cast<void**> (&controller)) != kResultOk)
                return;

            componentInitialised = component->initialize (nullptr) == kResultOk;
            controllerInitialised = controller->initialize (nullptr) == kResultOk;

            if (! componentInitialised || ! controllerInitialised
                || component->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&componentPoint)) != kResultOk
                || controller->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&controllerPoint)) != kResultOk)
                return;

            componentPoint->connect (controllerPoint);
            controllerPoint->connect (componentPoint);
            connected = true;
        }

        ~ConnectedInstance()
        {
            if (connected)
            {
                controllerPoint->disconnect (componentPoint);
                componentPoint->disconnect (controllerPoint);
            }

            for (auto* point : { controllerPoint, componentPoint })
                if (point != nullptr)
                    point->release();

            if (controllerInitialised)
                controller->terminate();

            if (componentInitialised)
                component->terminate();

            if (controller != nullptr)
                controller->release();

            if (component != nullptr)
                component->release();
        }

        bool isValid() const noexcept { return connected; }

        Vst::IComponent* component = nullptr;
        Vst::IEditController* controller = nullptr;

    private:
        Vst::IConnectionPoint* componentPoint = nullptr;
        Vst::IConnectionPoint* controllerPoint = nullptr;
        bool componentInitialised = false, controllerInitialised = false, connected = false;

        JUCE_DECLARE_NON_COPYABLE (ConnectedInstance)
    };
}

/** Loads the module the way a host does on this platform and gets its factory. */
class ModuleFactory : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const auto& binary = HostEnvironment::get().getModuleBinary();
        if (library == nullptr)
            library = new juce::DynamicLibrary();

        if (! library->open (binary.getFullPathName()))
            return;

       #if JUCE_WINDOWS
        if (auto* initDll = reinterpret_cast<bool (*)()> (library->getFunction ("InitDll")))
            entered = initDll();
       #elif JUCE_LINUX || JUCE_BSD
        if (auto* moduleEntry = reinterpret_cast<bool (*) (void*)> (library->getFunction ("ModuleEntry")))
            entered = moduleEntry (library->getNativeHandle());
       #endif

        if (auto* getFactory = reinterpret_cast<IPluginFactory* (PLUGIN_API*)()> (library->getFunction ("GetPluginFactory")))
            factory = getFactory();
    }

    static void TearDownTestSuite()
    {
        if (factory != nullptr)
            factory->release();

        factory = nullptr;

        if (entered)
        {
           #if JUCE_WINDOWS
            if (auto* exitDll = reinterpret_cast<bool (*)()> (library->getFunction ("ExitDll")))
                exitDll();
           #elif JUCE_LINUX || JUCE_BSD
            if (auto* moduleExit = reinterpret_cast<bool (*)()> (library->getFunction ("ModuleExit")))
                moduleExit();
           #endif
        }

        entered = false;
    }

    void SetUp() override
    {
        ASSERT_TRUE (entered) << "the module's entry function failed or is missing";
        ASSERT_NE (factory, nullptr) << "GetPluginFactory is missing or returned nothing";
    }

    template <typename Interface>
    static IPtr<Interface> query()
    {
        Interface* result = nullptr;

        if (factory->queryInterface (Interface::iid, reinterpret_cast<void**> (&result)) != kResultOk)
            return {};

        return owned (result);
    }

    // Never destroyed, since that would unload the module while JUCE inside it may still hold
    // message-thread resources; kept reachable from here, so it is no leak either.
    static inline juce::DynamicLibrary* library = nullptr;
    static inline IPluginFactory* factory = nullptr;
    static inline bool entered = false;
};

TEST_F (ModuleFactory, FactoryInformationNamesTheVendorWithNoAddresses)
{
    PFactoryInfo info {};
    ASSERT_EQ (factory->getFactoryInfo (&info), kResultOk);

    EXPECT_STREQ (info.vendor, "Brindlow Audio");
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, 16) << "the classes come as Unicode class information too";
    EXPECT_TRUE (isZeroPadded (info.vendor));
}

TEST_F (ModuleFactory, ClassTableHoldsComponentThenControllerWithTheirIds)
{
    ASSERT_EQ (factory->countClasses(), (int32) std::size (expectedClasses));

    auto factory2 = query<IPluginFactory2>();
    auto factory3 = query<IPluginFactory3>();
    ASSERT_TRUE (factory2 != nullptr);
    ASSERT_TRUE (factory3 != nullptr);

    for (int32 index = 0; index < (int32) std::size (expectedClasses); ++index)
    {
        SCOPED_TRACE ("class " + std::to_string (index));
        const auto& expected = expectedClasses[index];

        PClassInfo info {};
        ASSERT_EQ (factory->getClassInfo (index, &info), kResultOk);
        EXPECT_EQ (toArray (info.cid), *expected.classId);
        EXPECT_EQ (textFormOf (info.cid), expected.textId);
        EXPECT_EQ (info.cardinality, 0x7FFFFFFF);
        EXPECT_STREQ (info.category, expected.category);
        EXPECT_STREQ (info.name, "B-Quillabrent");

        PClassInfo2 info2 {};
        ASSERT_EQ (factory2->getClassInfo2 (index, &info2), kResultOk);
        EXPECT_EQ (toArray (info2.cid), *expected.classId);
        EXPECT_EQ (info2.cardinality, 0x7FFFFFFF);
        EXPECT_STREQ (info2.category, expected.category);
        EXPECT_STREQ (info2.name, "B-Quillabrent");
        EXPECT_EQ (info2.classFlags, 0u);
        EXPECT_STREQ (info2.subCategories, expected.subCategories);
        EXPECT_STREQ (info2.vendor, "Brindlow Audio");
        EXPECT_STREQ (info2.version, "1.12.2");
        EXPECT_STREQ (info2.sdkVersion, expectedSdkVersion);

        EXPECT_TRUE (isZeroPadded (info2.category));
        EXPECT_TRUE (isZeroPadded (info2.name));
        EXPECT_TRUE (isZeroPadded (info2.subCategories));
        EXPECT_TRUE (isZeroPadded (info2.vendor));
        EXPECT_TRUE (isZeroPadded (info2.version));
        EXPECT_TRUE (isZeroPadded (info2.sdkVersion));

        PClassInfoW infoW {};
        ASSERT_EQ (factory3->getClassInfoUnicode (index, &infoW), kResultOk);
        EXPECT_EQ (toArray (infoW.cid), *expected.classId);
        EXPECT_EQ (infoW.cardinality, 0x7FFFFFFF);
        EXPECT_STREQ (infoW.category, expected.category);
        EXPECT_EQ (infoW.classFlags, 0u);
        EXPECT_STREQ (infoW.subCategories, expected.subCategories);
        EXPECT_EQ (fromUtf16 (infoW.name), "B-Quillabrent");
        EXPECT_EQ (fromUtf16 (infoW.vendor), "Brindlow Audio");
        EXPECT_EQ (fromUtf16 (infoW.version), "1.12.2");
        EXPECT_EQ (fromUtf16 (infoW.sdkVersion), expectedSdkVersion);
        EXPECT_TRUE (isZeroPadded (infoW.name));
        EXPECT_TRUE (isZeroPadded (infoW.sdkVersion));
    }
}

TEST_F (ModuleFactory, ControllerIdDiffersFromComponentIdOnlyInItsSecondWord)
{
    for (size_t i = 0; i < componentClassId.size(); ++i)
    {
        if (i >= 4 && i < 8)
            EXPECT_NE (componentClassId[i], controllerClassId[i]) << "byte " << i;
        else
            EXPECT_EQ (componentClassId[i], controllerClassId[i]) << "byte " << i;
    }

    PClassInfo component {}, controller {};
    ASSERT_EQ (factory->getClassInfo (0, &component), kResultOk);
    ASSERT_EQ (factory->getClassInfo (1, &controller), kResultOk);
    EXPECT_EQ (std::memcmp (component.cid, controller.cid, 4), 0);
    EXPECT_EQ (std::memcmp (component.cid + 8, controller.cid + 8, 8), 0);
    EXPECT_NE (std::memcmp (component.cid + 4, controller.cid + 4, 4), 0);
}

TEST_F (ModuleFactory, CreatesOnlyRegisteredClassesAndRefusesAnEmptyInterfaceId)
{
    void* object = reinterpret_cast<void*> (1);

    // The processor interface is handed out by the component; no class is registered under it.
    EXPECT_EQ (factory->createInstance (asTuid (processorInterfaceId), Vst::IComponent::iid, &object), kNoInterface);
    EXPECT_EQ (object, nullptr);

    const TUID noInterface {};
    object = reinterpret_cast<void*> (1);
    EXPECT_EQ (factory->createInstance (asTuid (componentClassId), noInterface, &object), kInvalidArgument);
    EXPECT_EQ (object, nullptr);
}

TEST_F (ModuleFactory, ComponentNamesItsControllerAndHandsOutTheProcessorInterface)
{
    Vst::IComponent* component = nullptr;
    ASSERT_EQ (factory->createInstance (asTuid (componentClassId), Vst::IComponent::iid,
                                        reinterpret_cast<void**> (&component)), kResultOk);
    ASSERT_NE (component, nullptr);

    TUID controllerId {};
    EXPECT_EQ (component->getControllerClassId (controllerId), kResultOk);
    EXPECT_EQ (toArray (controllerId), controllerClassId);

    FUnknown* processorObject = nullptr;
    EXPECT_EQ (component->queryInterface (asTuid (processorInterfaceId), reinterpret_cast<void**> (&processorObject)), kResultOk);
    EXPECT_NE (processorObject, nullptr);

    if (processorObject != nullptr)
        processorObject->release();

    component->release();
}

TEST_F (ModuleFactory, EveryProgramTheControllerListsHasAName)
{
    // What the format owner's validator walks: component and controller created, initialised and
    // connected the way a host does it, then the root unit's program list, program by program.
    ConnectedInstance instance (*factory);
    ASSERT_TRUE (instance.isValid());
    auto* controller = instance.controller;

    Vst::IUnitInfo* units = nullptr;
    ASSERT_EQ (controller->queryInterface (Vst::IUnitInfo::iid, reinterpret_cast<void**> (&units)), kResultOk);

    Vst::UnitInfo root {};
    ASSERT_EQ (units->getUnitInfo (0, root), kResultTrue);
    EXPECT_EQ (root.id, Vst::kRootUnitId);
    ASSERT_EQ (units->getProgramListCount(), 1);

    Vst::ProgramListInfo list {};
    ASSERT_EQ (units->getProgramListInfo (0, list), kResultTrue);
    EXPECT_EQ (list.id, root.programListId);
    EXPECT_EQ (fromUtf16 (list.name).toStdString(), "Factory Presets");
    ASSERT_EQ (list.programCount, 1);

    for (int32 program = 0; program < list.programCount; ++program)
    {
        Vst::String128 name {};
        ASSERT_EQ (units->getProgramName (list.id, program, name), kResultTrue);
        EXPECT_EQ (fromUtf16 (name).toStdString(), "B-Quillabrent") << "program " << program;
    }

    units->release();
}

TEST_F (ModuleFactory, ControllerKeepsEachValueWhenTheHostSendsNoNumber)
{
    // A host shows and automates what the controller answers. After NaN or an infinity the
    // controller still answers with the value the parameter had: for the plug-in's own
    // parameters, the bypass and the MIDI controllers alike.
    ConnectedInstance instance (*factory);
    ASSERT_TRUE (instance.isValid());
    auto& controller = *instance.controller;

    constexpr auto infinity = std::numeric_limits<double>::infinity();
    const double badValues[] { std::numeric_limits<double>::quiet_NaN(), infinity, -infinity };
    juce::Random random (20250314);
    std::map<Vst::ParamID, double> values;

    for (const auto& p : ExpectedParameters::all())
        values[ExpectedParameters::vst3ParameterIdFor (p.id)] = (double) p.randomNormalisedOnGrid (random);

    ASSERT_EQ (controller.getParameterCount(), ExpectedParameters::numHostParameters);

    for (int32 index = 0; index < controller.getParameterCount(); ++index)
    {
        Vst::ParameterInfo info {};
        ASSERT_EQ (controller.getParameterInfo (index, info), kResultOk);
        const auto id = info.id;

        // Every listed parameter takes 1: the bypass is a switch, a MIDI controller any level.
        const auto value = values.count (id) > 0 ? values[id] : 1.0;
        ASSERT_EQ (controller.setParamNormalized (id, value), kResultOk) << id;

        for (auto bad : badValues)
        {
            controller.setParamNormalized (id, bad);
            EXPECT_EQ (controller.getParamNormalized (id), value) << id << " after " << bad;
        }
    }
}

namespace
{
    /** A text as a host hands it to the controller. */
    struct HostText
    {
        explicit HostText (const juce::String& text)
        {
            text.copyToUTF16 (reinterpret_cast<juce::CharPointer_UTF16::CharType*> (chars), sizeof (chars));
        }

        Vst::String128 chars {};
    };
}

TEST_F (ModuleFactory, ControllerRefusesATextThatGivesNoNumber)
{
    // A host that turns a typed text into a value asks the controller; a text that reads as no
    // finite number must come back as a failure, never as a value, for every listed parameter. A
    // number outside the range comes back as a normalised value. Asking changes no value.
    ConnectedInstance instance (*factory);
    ASSERT_TRUE (instance.isValid());
    auto& controller = *instance.controller;

    // An exponent past a 32-bit int's range still writes a number beyond a double's.
    const char* const noNumberTexts[] { "nan", "NaN", "-nan", "inf", "-inf", "+inf", "infinity", "-Infinity",
                                        "1e999", "-1e400", "inf %", "1e4294967297", "1e2147483648", "-1e4294967296" };
    const char* const outOfRangeTexts[] { "7.5", "-3", "1.0000001", "1e30" };

    ASSERT_EQ (controller.getParameterCount(), ExpectedParameters::numHostParameters);
    int answeredAsValue = 0, answeredNoNumber = 0, answeredOutsideTheRange = 0, changed = 0;
    std::string firstAsValue, firstOutside;

    const auto note = [] (std::string& firstFew, int count, Vst::ParamID id, const char* text, double answer)
    {
        if (count <= 5)
            firstFew += std::to_string (id) + " \"" + text + "\" answered " + std::to_string (answer) + "; ";
    };

    for (int32 index = 0; index < controller.getParameterCount(); ++index)
    {
        Vst::ParameterInfo info {};
        ASSERT_EQ (controller.getParameterInfo (index, info), kResultOk);
        const auto before = controller.getParamNormalized (info.id);

        for (auto* text : noNumberTexts)
        {
            HostText string (text);
            Vst::ParamValue answer = 0.25;

            if (controller.getParamValueByString (info.id, string.chars, answer) != kResultFalse)
            {
                note (firstAsValue, ++answeredAsValue, info.id, text, answer);
                answeredNoNumber += std::isfinite (answer) ? 0 : 1;
            }
        }

        for (auto* text : outOfRangeTexts)
        {
            HostText string (text);
            Vst::ParamValue answer = 0.25;

            if (controller.getParamValueByString (info.id, string.chars, answer) == kResultOk && ! (answer >= 0.0 && answer <= 1.0))
                note (firstOutside, ++answeredOutsideTheRange, info.id, text, answer);
        }

        if (controller.getParamNormalized (info.id) != before)
            ++changed;
    }

    EXPECT_EQ (answeredAsValue, 0) << "texts that give no number not refused: " << firstAsValue;
    EXPECT_EQ (answeredNoNumber, 0) << "of them answered as NaN or an infinity";
    EXPECT_EQ (answeredOutsideTheRange, 0) << "answers outside 0..1: " << firstOutside;
    EXPECT_EQ (changed, 0) << "parameters changed by asking";

    // Texts that give a number still get their value.
    const struct
    {
        Vst::ParamID id;
        const char* text;
        double expected;
    } numbers[] {
        { ExpectedParameters::vst3ParameterIdFor ("mix_dry"), "25", 0.25 },
        { ExpectedParameters::vst3ParameterIdFor ("lane1_subdivision"), "1/8", 0.2 },
        { ExpectedParameters::vst3ParameterIdFor ("lane1_pitch"), "-12", 0.0 },
        { ExpectedParameters::firstMidiControllerVst3Id + 7, "0.5", 0.5 },
        { ExpectedParameters::firstMidiControllerVst3Id + 7, "7.5", 1.0 },
    };

    for (const auto& n : numbers)
    {
        HostText string (n.text);
        Vst::ParamValue answer = -1.0;
        EXPECT_EQ (controller.getParamValueByString (n.id, string.chars, answer), kResultOk) << n.id << " " << n.text;
        EXPECT_NEAR (answer, n.expected, 1.0e-6) << n.id << " " << n.text;
    }

    // The plug-in's own parameters read a hexadecimal text as 0; a MIDI controller reads this one
    // as an infinity, and refuses it.
    HostText hexadecimal ("0x1p99999");
    Vst::ParamValue answer = 0.25;
    EXPECT_EQ (controller.getParamValueByString (ExpectedParameters::firstMidiControllerVst3Id + 7, hexadecimal.chars, answer), kResultFalse);
}

TEST_F (ModuleFactory, ControllerReadsAVanishingNumberAsZero)
{
    // A number too small for a double is 0, however long its exponent, and the controller answers
    // for it what it answers for "0". The int and bool parameters (and the bypass, a bool) read a
    // text's leading whole number and nothing after it, so they answer what that number gives.
    ConnectedInstance instance (*factory);
    ASSERT_TRUE (instance.isValid());
    auto& controller = *instance.controller;

    const struct
    {
        const char* text;
        const char* sameAsNumber;
        const char* sameAsWholeNumber;
    } vanishingTexts[] {
        { "5e-4294967296", "0", "5" },
        { "1e-2147483649", "0", "1" },
        { "-5e-4294967296", "0", "-5" },
        { "0.5e-4294967296", "0", "0" },
        { "0e999", "0", "0" },
    };

    std::map<Vst::ParamID, ExpectedParameters::Kind> kinds;

    for (const auto& p : ExpectedParameters::all())
        kinds[ExpectedParameters::vst3ParameterIdFor (p.id)] = p.kind;

    const auto readsWholeNumbers = [&kinds] (Vst::ParamID id)
    {
        if (id == ExpectedParameters::bypassVst3Id)
            return true;

        const auto kind = kinds.find (id);
        return kind != kinds.end() && (kind->second == ExpectedParameters::Kind::integer || kind->second == ExpectedParameters::Kind::boolean);
    };

    const auto ask = [&controller] (Vst::ParamID id, const char* text)
    {
        HostText string (text);
        Vst::ParamValue answer = 0.25;
        const auto result = controller.getParamValueByString (id, string.chars, answer);
        return std::make_pair (result, result == kResultOk ? answer : -1.0);
    };

    ASSERT_EQ (controller.getParameterCount(), ExpectedParameters::numHostParameters);
    int answeredOtherwise = 0, referencesAnswered = 0;
    std::string firstOtherwise;

    for (int32 index = 0; index < controller.getParameterCount(); ++index)
    {
        Vst::ParameterInfo info {};
        ASSERT_EQ (controller.getParameterInfo (index, info), kResultOk);

        for (const auto& v : vanishingTexts)
        {
            const auto* sameAs = readsWholeNumbers (info.id) ? v.sameAsWholeNumber : v.sameAsNumber;
            const auto expected = ask (info.id, sameAs);
            const auto answered = ask (info.id, v.text);
            referencesAnswered += expected.first == kResultOk ? 1 : 0;

            if (answered != expected && ++answeredOtherwise <= 5)
                firstOtherwise += std::to_string (info.id) + " \"" + v.text + "\" answered " + std::to_string (answered.second)
                                  + " (result " + std::to_string (answered.first) + "), \"" + sameAs + "\" "
                                  + std::to_string (expected.second) + " (result " + std::to_string (expected.first) + "); ";
        }
    }

    EXPECT_EQ (answeredOtherwise, 0) << firstOtherwise;

    // Every listed parameter takes its reference texts as values, so the comparison above was
    // between values and not between two refusals.
    EXPECT_EQ (referencesAnswered, ExpectedParameters::numHostParameters * (int) std::size (vanishingTexts));
}
