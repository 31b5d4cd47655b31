// A shared library in a proper bundle that exports none of the VST3 entry points, so the
// loader's refusal of it can be tested.
#define KESTROVA_TEST_EXPORT extern "C" __attribute__((visibility("default")))

KESTROVA_TEST_EXPORT int KestrovaTestNotAModule()
{
    return 1;
}
