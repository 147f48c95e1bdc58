// The registry calls natively: a store in memory, one per process, with the Win32
// rules that registration relies on (see registry.h).
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace glint::platform {

namespace {

// A value keeps the spelling of its name from the first write, since later writes under another
// case reuse the entry.
struct Value {
    std::string name;
    uint32_t type;
    std::vector<unsigned char> data;
};

// Shared ownership lets a node outlive its place in the tree: the parent's list holds one
// reference and each open handle another, so a deleted key stays readable memory until its last
// handle closes.
struct Node {
    std::string name;  // as created
    std::vector<std::shared_ptr<Node>> children;
    std::vector<Value> values;
    bool deleted = false;
};

// Folds only ASCII letters, so "Clsid" equals "CLSID" while bytes above 0x7F must match exactly,
// whatever the locale.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Callers hold the store's mutex. At most one child can match, because a key is only added after
// this search has failed.
std::shared_ptr<Node> FindChild(const Node& node, const std::string& name) {
    for (const auto& child : node.children)
        if (SameName(child->name, name)) return child;
    return nullptr;
}

// Splits a key path at '\', skipping empty components as the system does; false
// when nothing is left.
bool SplitPath(const char* path, std::vector<std::string>* parts) {
    if (!path) return false;
    std::string part;
    // The loop needs no end condition because the terminator is handled as a last separator:
    // "\A\\B\" yields A and B, while "" or "\\" yields nothing and returns false.
    for (const char* c = path;; ++c) {
        if (*c == '\\' || *c == '\0') {
            if (!part.empty()) parts->push_back(part);
            part.clear();
            if (*c == '\0') return !parts->empty();
        } else {
            part += *c;
        }
    }
}

// The one mutex guards both trees and every node reached through a handle. The trees are
// unrelated: a key made under one root never shows up under the other.
struct Store {
    std::mutex mutex;
    std::shared_ptr<Node> classesRoot = std::make_shared<Node>();
    std::shared_ptr<Node> localMachine = std::make_shared<Node>();

    std::shared_ptr<Node> Root(RegistryRoot root) {
        return root == RegistryRoot::ClassesRoot ? classesRoot : localMachine;
    }
};

// The language makes the first call construct the store exactly once, even when several threads
// arrive together.
Store& TheStore() {
    static Store store;
    return store;
}

}  // namespace

struct RegistryKeyHandle {
    std::shared_ptr<Node> node;
};

// Walks down from the root and adds each missing component, so one call can create a whole chain.
// An existing key is opened with its values intact, and the caller isn't told which case occurred.
RegistryStatus RegistryCreateKey(RegistryRoot root, const char* subKey, RegistryKey* key) {
    *key = nullptr;
    std::vector<std::string> parts;
    if (!SplitPath(subKey, &parts)) return kRegistryInvalidParameter;
    Store& store = TheStore();
    std::lock_guard<std::mutex> hold(store.mutex);
    std::shared_ptr<Node> node = store.Root(root);
    for (const std::string& part : parts) {
        std::shared_ptr<Node> child = FindChild(*node, part);
        if (!child) {
            child = std::make_shared<Node>();
            child->name = part;
            node->children.push_back(child);
        }
        node = child;
    }
    *key = new RegistryKeyHandle{node};
    return kRegistryOk;
}

// The same walk as in RegistryCreateKey, but the first missing component ends it and the tree
// stays unchanged.
RegistryStatus RegistryOpenKey(RegistryRoot root, const char* subKey, RegistryKey* key) {
    *key = nullptr;
    std::vector<std::string> parts;
    if (!SplitPath(subKey, &parts)) return kRegistryInvalidParameter;
    Store& store = TheStore();
    std::lock_guard<std::mutex> hold(store.mutex);
    std::shared_ptr<Node> node = store.Root(root);
    for (const std::string& part : parts) {
        node = FindChild(*node, part);
        if (!node) return kRegistryNotFound;
    }
    *key = new RegistryKeyHandle{node};
    return kRegistryOk;
}

// Frees the handle, not the key. If the key was deleted meanwhile, the last handle to close also
// frees its node.
RegistryStatus RegistryCloseKey(RegistryKey key) {
    if (!key) return kRegistryInvalidHandle;
    delete key;
    return kRegistryOk;
}

// Stores exactly byteCount bytes and adds no terminator, so a caller who wants one stored must
// count it.
RegistryStatus RegistrySetString(RegistryKey key, const char* valueName, const char* data,
                                 uint32_t byteCount) {
    if (!key) return kRegistryInvalidHandle;
    if (!data && byteCount != 0) return kRegistryInvalidParameter;
    // A null name and an empty one both address the same unnamed value.
    const std::string name = valueName ? valueName : "";
    Store& store = TheStore();
    std::lock_guard<std::mutex> hold(store.mutex);
    Node& node = *key->node;
    // Checked under the lock, since RegistryDeleteKey sets the flag under the same lock.
    if (node.deleted) return kRegistryKeyDeleted;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    // Overwriting in place keeps names unique and leaves the value's enumeration index unchanged.
    for (Value& value : node.values) {
        if (SameName(value.name, name)) {
            value.type = kRegistryString;
            value.data.assign(bytes, bytes + byteCount);
            return kRegistryOk;
        }
    }
    node.values.push_back(Value{name, kRegistryString, {bytes, bytes + byteCount}});
    return kRegistryOk;
}

RegistryStatus RegistryDeleteKey(RegistryRoot root, const char* subKey) {
    std::vector<std::string> parts;
    if (!SplitPath(subKey, &parts)) return kRegistryInvalidParameter;
    Store& store = TheStore();
    std::lock_guard<std::mutex> hold(store.mutex);
    std::shared_ptr<Node> parent = store.Root(root);
    // Stops one component short, because the parent's list is what must change: for "A\B\C" it
    // walks A and B and leaves C to the search below. With a single component the parent is the
    // root itself.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        parent = FindChild(*parent, parts[i]);
        if (!parent) return kRegistryNotFound;
    }
    auto& siblings = parent->children;
    for (auto it = siblings.begin(); it != siblings.end(); ++it) {
        if (!SameName((*it)->name, parts.back())) continue;
        // Subkeys block the deletion, so a tree has to be removed from its leaves upwards. Values
        // don't block it.
        if (!(*it)->children.empty()) return kRegistryAccessDenied;
        (*it)->deleted = true;  // open handles to it refuse further writes
        // Drops the tree's reference. The iterator is invalid afterwards, hence the immediate
        // return.
        siblings.erase(it);
        return kRegistryOk;
    }
    return kRegistryNotFound;
}

// byteCount must not be null: it brings in the buffer's capacity and takes back the value's size.
// When no value matches, neither it nor type is written.
RegistryStatus RegistryQueryValue(RegistryKey key, const char* valueName, uint32_t* type,
                                  void* data, uint32_t* byteCount) {
    if (!key) return kRegistryInvalidHandle;
    const std::string name = valueName ? valueName : "";
    Store& store = TheStore();
    std::lock_guard<std::mutex> hold(store.mutex);
    const Node& node = *key->node;
    if (node.deleted) return kRegistryKeyDeleted;
    for (const Value& value : node.values) {
        if (!SameName(value.name, name)) continue;
        if (type) *type = value.type;
        const uint32_t size = static_cast<uint32_t>(value.data.size());
        // The capacity has to be read before the size overwrites it. A 10-byte value queried with
        // room for 4 returns kRegistryMoreData, sets *byteCount to 10 and leaves the buffer
        // untouched.
        const uint32_t room = *byteCount;
        *byteCount = size;
        // Without a buffer the call is a size query and succeeds whatever capacity was passed.
        if (!data) return kRegistryOk;
        if (size > room) return kRegistryMoreData;
        // An empty vector may have a null data pointer, which memcpy must not be given.
        if (size) std::memcpy(data, value.data.data(), size);
        return kRegistryOk;
    }
    return kRegistryNotFound;
}

namespace {

// The capacity includes the terminator: "abc" needs 4. A name that doesn't fit is not copied in
// part.
RegistryStatus CopyName(const std::string& text, char* name, uint32_t capacity) {
    if (text.size() + 1 > capacity) return kRegistryMoreData;
    std::memcpy(name, text.c_str(), text.size() + 1);
    return kRegistryOk;
}

}  // namespace

// The index is a position in creation order. Deleting a subkey moves the later ones down by one,
// so a loop that deletes as it goes must ask for the same index again.
RegistryStatus RegistryEnumSubKey(RegistryKey key, uint32_t index, char* name, uint32_t capacity) {
    if (!key) return kRegistryInvalidHandle;
    Store& store = TheStore();
    std::lock_guard<std::mutex> hold(store.mutex);
    const Node& node = *key->node;
    if (node.deleted) return kRegistryKeyDeleted;
    if (index >= node.children.size()) return kRegistryNoMoreItems;
    return CopyName(node.children[index]->name, name, capacity);
}

// Indices follow the order in which the values were first set, and the unnamed value is returned
// as an empty string.
RegistryStatus RegistryEnumValue(RegistryKey key, uint32_t index, char* name, uint32_t capacity) {
    if (!key) return kRegistryInvalidHandle;
    Store& store = TheStore();
    std::lock_guard<std::mutex> hold(store.mutex);
    const Node& node = *key->node;
    if (node.deleted) return kRegistryKeyDeleted;
    if (index >= node.values.size()) return kRegistryNoMoreItems;
    return CopyName(node.values[index].name, name, capacity);
}

}  // namespace glint::platform
