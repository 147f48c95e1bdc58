// Runs one fuzz harness on input files without libFuzzer, for a build that has no
// libFuzzer (the 32-bit Windows build under Wine) or another compiler's
// sanitizers:
//     fuzz_replay palette_fuzzer|displacement_fuzzer|server_fuzzer FILE...
// Prints each file before running it; a failed check aborts with its message.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" int glintfx_palette_fuzzer_input(const uint8_t* data, size_t size);
extern "C" int glintfx_displacement_fuzzer_input(const uint8_t* data, size_t size);
extern "C" int glintfx_server_fuzzer_input(const uint8_t* data, size_t size);
extern "C" int glintfx_server_fuzzer_init(int* argc, char*** argv);

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s HARNESS FILE...\n", argv[0]);
        return 2;
    }
    int (*entry)(const uint8_t*, size_t) = nullptr;
    if (std::strcmp(argv[1], "palette_fuzzer") == 0) entry = glintfx_palette_fuzzer_input;
    if (std::strcmp(argv[1], "displacement_fuzzer") == 0) entry = glintfx_displacement_fuzzer_input;
    if (std::strcmp(argv[1], "server_fuzzer") == 0) {
        glintfx_server_fuzzer_init(&argc, &argv);
        entry = glintfx_server_fuzzer_input;
    }
    if (!entry) {
        std::fprintf(stderr, "unknown harness %s\n", argv[1]);
        return 2;
    }
    int ran = 0;
    for (int i = 2; i < argc; ++i) {
        std::FILE* f = std::fopen(argv[i], "rb");
        if (!f) {
            std::fprintf(stderr, "cannot open %s\n", argv[i]);
            return 2;
        }
        std::vector<uint8_t> data;
        for (int c; (c = std::fgetc(f)) != EOF;) data.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
        std::fprintf(stderr, "%s\n", argv[i]);
        entry(data.data(), data.size());
        ++ran;
    }
    std::printf("%d inputs passed\n", ran);
    return 0;
}
