// A module for the dynamic-library tests.
extern "C" __attribute__((visibility("default"))) int DynlibTestAnswer()
{
    return 42;
}
