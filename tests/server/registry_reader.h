// Reads what a key holds, through the same registry calls as the server, so that
// a test can compare a key's whole contents with what it expects.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace glint::test {

struct RegistryValue {
    std::string name;
    uint32_t type;
    std::string data;  // every byte, terminator included

    bool operator==(const RegistryValue& other) const {
        return name == other.name && type == other.type && data == other.data;
    }
};

struct KeyContents {
    bool exists = false;
    std::vector<std::string> subKeys;   // sorted
    std::vector<RegistryValue> values;  // sorted by name
};

inline KeyContents ReadKey(platform::RegistryRoot root, const std::string& name) {
    KeyContents contents;
    platform::RegistryKey key = nullptr;
    if (platform::RegistryOpenKey(root, name.c_str(), &key) != platform::kRegistryOk)
        return contents;
    contents.exists = true;
    char text[512];
    for (uint32_t i = 0;
         platform::RegistryEnumSubKey(key, i, text, sizeof text) == platform::kRegistryOk; ++i)
        contents.subKeys.push_back(text);
    for (uint32_t i = 0;
         platform::RegistryEnumValue(key, i, text, sizeof text) == platform::kRegistryOk; ++i) {
        RegistryValue value{text, 0, {}};
        char data[1024];
        uint32_t size = sizeof data;
        if (platform::RegistryQueryValue(key, text, &value.type, data, &size) ==
            platform::kRegistryOk)
            value.data.assign(data, size);
        contents.values.push_back(value);
    }
    platform::RegistryCloseKey(key);
    std::sort(contents.subKeys.begin(), contents.subKeys.end());
    std::sort(contents.values.begin(), contents.values.end(),
              [](const RegistryValue& a, const RegistryValue& b) { return a.name < b.name; });
    return contents;
}

inline bool KeyExists(platform::RegistryRoot root, const std::string& name) {
    return ReadKey(root, name).exists;
}

// Deletes a key and everything below it; a missing key is not an error.
inline void DeleteTree(platform::RegistryRoot root, const std::string& name) {
    for (const std::string& sub : ReadKey(root, name).subKeys) DeleteTree(root, name + "\\" + sub);
    platform::RegistryDeleteKey(root, name.c_str());
}

inline bool CreateKey(platform::RegistryRoot root, const std::string& name) {
    platform::RegistryKey key = nullptr;
    if (platform::RegistryCreateKey(root, name.c_str(), &key) != platform::kRegistryOk)
        return false;
    platform::RegistryCloseKey(key);
    return true;
}

inline std::string Terminated(const std::string& text) {
    return text + std::string(1, '\0');
}

}  // namespace glint::test
