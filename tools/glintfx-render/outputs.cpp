#include "tools/glintfx-render/outputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "tools/glintfx-render/errors.h"

namespace glint::render {
namespace {

struct Identity {
    std::string resolved;  // resolved folder + "/" + name
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
};

std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Resolved(const std::string& folder) {
    char buffer[PATH_MAX];
    return realpath(folder.c_str(), buffer) != nullptr ? std::string(buffer) : folder;
}

struct Folder {
    std::string resolved;
    int writeError = 0;  // errno of the write check, 0 when writable
};

// Folders already checked: a sequence of many frames usually has one.
using FolderCache = std::map<std::string, Folder>;

Identity CheckWritable(const std::string& path, FolderCache& folders) {
    if (path.empty() || path.back() == '/') throw Failure(path + ": not a file name");
    const std::string folder = FolderOf(path);
    auto known = folders.find(folder);
    if (known == folders.end()) {
        struct stat st;
        if (stat(folder.c_str(), &st) != 0) throw Failure(path + ": " + std::strerror(errno));
        if (!S_ISDIR(st.st_mode)) throw Failure(path + ": " + std::strerror(ENOTDIR));
        Folder f;
        f.resolved = Resolved(folder);
        f.writeError = access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
        known = folders.emplace(folder, f).first;
    }
    Identity id;
    id.resolved = known->second.resolved + "/" + NameOf(path);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        // A new file: the folder must take it.
        if (known->second.writeError != 0) {
            throw Failure(path + ": the folder " + folder + " is not writable (" +
                          std::strerror(known->second.writeError) + ")");
        }
    } else {
        if (S_ISDIR(st.st_mode)) throw Failure(path + ": is a folder, not a file");
        if (access(path.c_str(), W_OK) != 0) {
            throw Failure(path + ": cannot be overwritten (" + std::string(std::strerror(errno)) +
                          ")");
        }
        id.exists = true;
        id.device = st.st_dev;
        id.inode = st.st_ino;
    }
    return id;
}

bool Same(const Identity& a, const Identity& b) {
    if (a.resolved == b.resolved) return true;
    return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

}  // namespace

void CheckOutputFiles(const std::vector<NamedFile>& outputs, const std::vector<NamedFile>& inputs) {
    FolderCache folders;
    std::map<std::string, size_t> byName;  // resolved name -> index in `outputs`
    std::map<std::pair<dev_t, ino_t>, size_t> byInode;
    std::vector<Identity> ids;
    ids.reserve(outputs.size());
    for (size_t k = 0; k < outputs.size(); ++k) {
        ids.push_back(CheckWritable(outputs[k].path, folders));
        const Identity& id = ids.back();
        auto clash = byName.find(id.resolved);
        if (clash == byName.end() && id.exists) {
            auto inode = byInode.find({id.device, id.inode});
            if (inode != byInode.end()) clash = byName.find(ids[inode->second].resolved);
        }
        if (clash != byName.end()) {
            const NamedFile& first = outputs[clash->second];
            throw UsageError(first.option + " " + first.path + " and " + outputs[k].option + " " +
                             outputs[k].path + " are the same file; one would overwrite the other");
        }
        byName.emplace(id.resolved, k);
        if (id.exists) byInode.emplace(std::make_pair(id.device, id.inode), k);
    }
    for (const NamedFile& input : inputs) {
        if (input.path.empty()) continue;
        Identity in;
        struct stat st;
        in.resolved = Resolved(FolderOf(input.path)) + "/" + NameOf(input.path);
        if (stat(input.path.c_str(), &st) == 0) {
            in.exists = true;
            in.device = st.st_dev;
            in.inode = st.st_ino;
        }
        for (size_t k = 0; k < outputs.size(); ++k) {
            if (Same(ids[k], in)) {
                throw UsageError(outputs[k].option + " " + outputs[k].path +
                                 " would overwrite the " + input.option + " picture");
            }
        }
    }
}

}  // namespace glint::render
