/*
 * Checks the names of the output files, then keeps unfinished files away from their final names.
 * CheckOutputFiles refuses names that cannot be written, or that stand for the same file as
 * another output or an input. PendingOutputs holds a temporary file beside each ordinary target:
 * Add makes it, WriteName tells where to write, and Commit renames them all into place, while the
 * destructor deletes what was not renamed. The signal handler has its own table of the temporary
 * names, so the steps that change files and table together run with signals blocked.
 */
#include "tools/glintfx-render/outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "tools/glintfx-render/signals.h"

namespace glint::render {
namespace {

// Tells whether two paths are one file. The resolved name works for files that do not exist yet;
// device and inode catch hard and symbolic links, and mean something only when exists is true.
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
        // Kept, not thrown: this function needs the folder's permission only for a file that does
        // not exist yet.
        f.writeError = access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
        known = folders.emplace(folder, f).first;
    }
    Identity id;
    id.resolved = known->second.resolved + "/" + NameOf(path);
    struct stat st;
    const bool found = stat(path.c_str(), &st) == 0;
    // Saved at once, because the lstat below may change errno. stat follows links and lstat does
    // not, so a link that only lstat finds has a target that cannot be reached.
    const int error = errno;
    if (!found && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // Writing would replace the link by a file; the user meant its target.
        std::string target(PATH_MAX, '\0');
        const ssize_t n = readlink(path.c_str(), &target[0], target.size());
        target.resize(n > 0 ? static_cast<size_t>(n) : 0);
        throw Failure(path + ": a symbolic link to " + target +
                      (error == ENOENT ? ", which does not exist"
                                       : " (" + std::string(std::strerror(error)) + ")") +
                      "; name the file itself, or remove the link");
    }
    if (!found) {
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

// Maps find a clash between outputs without comparing every pair, which counts for a sequence of
// many frames; each input is then compared with every output. An input that does not exist is
// still compared by name and not reported here.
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
        // A new name may still lead to a known file, as a hard link does. The inode gives the
        // index of the earlier output, whose resolved name is in byName, so both kinds of clash
        // end in the same message.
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

namespace {

constexpr char kTempMark[] = ".tmp-XXXXXX";
constexpr size_t kTempMarkLength = sizeof kTempMark - 1;

// "dir/name.ext" -> "dir/name.tmp-XXXXXX.ext"; returns the extension's length.
// The name is shortened (at a UTF-8 character's start) to stay within the
// folder's limit on names, so that an output of any allowed name has one.
size_t TempPattern(const std::string& path, std::string& pattern) {
    const std::string name = NameOf(path);
    const size_t slash = path.size() - name.size();
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) dot = name.size();
    std::string stem = name.substr(0, dot);
    std::string ext = name.substr(dot);
    const long limit = pathconf(FolderOf(path).c_str(), _PC_NAME_MAX);
    const size_t maxName = limit > 0 ? static_cast<size_t>(limit) : NAME_MAX;
    if (stem.size() + kTempMarkLength + ext.size() > maxName) {
        if (kTempMarkLength + ext.size() >= maxName) ext.clear();  // an extension of ~250 bytes
        // With a limit of 255 and ".webp", 255 - 11 - 5 leaves 239 bytes for the stem. stem[keep]
        // is the first byte cut off; while it is a UTF-8 continuation byte the cut moves back, so
        // no character is split.
        size_t keep = maxName - kTempMarkLength - ext.size();
        while (keep > 0 && keep < stem.size() &&
               (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80)
            --keep;
        stem.resize(keep < stem.size() ? keep : stem.size());
    }
    pattern = path.substr(0, slash) + stem + kTempMark + ext;
    return ext.size();
}

}  // namespace

PendingOutputs::~PendingOutputs() {
    SignalsBlocked blocked;
    for (const Entry& e : entries_) {
        if (!e.temp.empty()) unlink(e.temp.c_str());
    }
    ForgetTemporaryFiles();
}

void PendingOutputs::Add(const std::string& path) {
    if (byPath_.count(path) != 0) return;
    Entry e;
    e.path = path;
    e.target = path;
    struct stat st;
    bool exists = false;
    // For a symbolic link the target is the file behind it: the rename then replaces that file and
    // the link stays. The temporary file goes into the target's folder, since rename does not work
    // across file systems.
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char buffer[PATH_MAX];
        if (realpath(path.c_str(), buffer) != nullptr) e.target = buffer;
    }
    if (stat(e.target.c_str(), &st) == 0) {
        exists = true;
        // A device such as /dev/null must not be replaced by a file, so it gets an entry without a
        // temporary name and is written directly.
        if (!S_ISREG(st.st_mode)) {
            byPath_.emplace(path, entries_.size());
            entries_.push_back(e);
            return;
        }
    }
    std::string pattern;
    const size_t extLength = TempPattern(e.target, pattern);
    // Created and entered in the signal handler's table as one step.
    SignalsBlocked blocked;
    const int fd = mkstemps(&pattern[0], static_cast<int>(extLength));
    if (fd < 0) {
        throw Failure(path + ": cannot create a temporary file next to it (" +
                      std::strerror(errno) + ")");
    }
    // The destructor has no entry for this file yet, so a failure here must delete it on the spot.
    try {
        AddTemporaryFile(pattern);
    } catch (...) {
        close(fd);
        unlink(pattern.c_str());
        throw;
    }
    // mkstemps makes the file private; give it the mode a new or the old file has.
    mode_t mode = 0;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        // The mask can be read only by setting it, so it is set to 0 and put back. With a mask of
        // 022 a new file gets 0666 & ~022, that is 0644.
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);
    close(fd);
    e.temp = pattern;
    byPath_.emplace(path, entries_.size());
    entries_.push_back(e);
}

// Gives the temporary name until Commit has renamed the file; afterwards, and for a path written
// directly or not added, the path itself. The reference may be to the argument or to an entry, so
// it must not outlive either.
const std::string& PendingOutputs::WriteName(const std::string& path) const {
    auto it = byPath_.find(path);
    if (it == byPath_.end()) return path;
    const Entry& e = entries_[it->second];
    return e.temp.empty() ? e.path : e.temp;
}

void PendingOutputs::Commit() {
    // A signal now would leave some outputs new and some old: it waits.
    SignalsBlocked blocked;
    for (Entry& e : entries_) {
        if (e.temp.empty()) continue;
        // Within one folder rename replaces the old file in one step. When it fails, the entries
        // not yet renamed keep their temporary names, and the destructor deletes those files.
        if (rename(e.temp.c_str(), e.target.c_str()) != 0) {
            throw Failure(e.path + ": " + std::strerror(errno));
        }
        e.temp.clear();
    }
    ForgetTemporaryFiles();
}

// Puts the user's path where a message names a temporary file, and keeps the exit status. The
// search goes on behind the inserted path, so that text is not searched again. Entries that Commit
// has renamed are skipped, their temporary names being gone.
ToolError PendingOutputs::Explain(const ToolError& e) const {
    std::string message = e.what();
    for (const Entry& entry : entries_) {
        if (entry.temp.empty()) continue;
        for (size_t at = message.find(entry.temp); at != std::string::npos;
             at = message.find(entry.temp, at + entry.path.size())) {
            message.replace(at, entry.temp.size(), entry.path);
        }
    }
    return ToolError(e.exitStatus(), message);
}

}  // namespace glint::render
