// A library of one function: what the first-open benchmark's peer loads in place of the
// plug-in's bundle, so the peer pays a fresh process and a library load and nothing more.
extern "C" __attribute__((visibility("default"))) int TrivialAnswer()
{
    return 42;
}
