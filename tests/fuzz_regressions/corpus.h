// The seed inputs of the fuzz harnesses, built into the test program.
#pragma once

#include <cstddef>

namespace glint::test {

struct CorpusInput {
    const char* harness;  // the folder under fuzz/corpus/
    const char* name;
    const unsigned char* data;
    size_t size;
};

extern const CorpusInput kCorpus[];
extern const size_t kCorpusSize;

}  // namespace glint::test
