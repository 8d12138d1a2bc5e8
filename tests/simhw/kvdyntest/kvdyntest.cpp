// A library the run-time binding tests load: one entry point.
extern "C" __attribute__((visibility("default"))) int kv_dyntest_answer(int x)
{
    return x + 41;
}
