// A shared library that is not a glintfx server: it has no DllGetClassObject.
extern "C" __attribute__((visibility("default"))) int NotAGlintfxLibrary() {
    return 0;
}
