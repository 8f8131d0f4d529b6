// A library the sound proxy can load but cannot use: it exports something, never the factory.
extern "C" __attribute__((visibility("default"))) int sonabel_not_a_sound_module()
{
    return 0;
}
