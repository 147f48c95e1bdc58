#include "tools/glintfx-render/library.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "tools/glintfx-render/errors.h"

namespace glint::render {

namespace {
const char kLibraryName[] = "libglintfx.so";
// The name programs linked with -lglintfx load, which the runtime package
// provides (the unversioned name comes with the development files only), and
// the installed library folder as seen from the program's own.
#ifndef GLINTFX_RENDER_SONAME
#define GLINTFX_RENDER_SONAME "libglintfx.so.1"
#endif
#ifndef GLINTFX_RENDER_LIBDIR_FROM_BINDIR
#define GLINTFX_RENDER_LIBDIR_FROM_BINDIR "../lib"
#endif
const char kSoname[] = GLINTFX_RENDER_SONAME;

bool FileExists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

bool SameFolder(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}
}  // namespace

std::string ExecutableDir() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return "";
    std::string path(buffer, static_cast<size_t>(n));
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::vector<std::string> LibraryCandidates(const std::string& executableDir) {
    std::vector<std::string> candidates;
    if (!executableDir.empty()) {
        candidates.push_back(executableDir + "/" + kLibraryName);
        candidates.push_back(executableDir + "/" GLINTFX_RENDER_LIBDIR_FROM_BINDIR "/" + kSoname);
    }
#if defined(GLINTFX_RENDER_BUILD_LIBRARY) && defined(GLINTFX_RENDER_BUILD_DIR)
    // Only the program in its own build folder falls back on the library it was
    // built with: an installed copy must never load a stale build tree's library.
    if (!executableDir.empty() && SameFolder(executableDir, GLINTFX_RENDER_BUILD_DIR))
        candidates.push_back(GLINTFX_RENDER_BUILD_LIBRARY);
#endif
    candidates.push_back(kSoname);
    return candidates;
}

GlintLibrary::GlintLibrary(const std::string& path) {
    if (!path.empty()) {
        // A bare name that exists here is this file, not a name for the
        // loader's search, which never looks in the current folder.
        Open(path.find('/') == std::string::npos && FileExists(path) ? "./" + path : path);
        return;
    }
    // Named by the environment: that one or none, like --library.
    const char* fromEnvironment = std::getenv("GLINTFX_LIBRARY");
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') {
        std::string named = fromEnvironment;
        Open(named.find('/') == std::string::npos && FileExists(named) ? "./" + named : named);
        return;
    }
    std::vector<std::string> candidates = LibraryCandidates(ExecutableDir());
    std::string tried;
    for (const std::string& candidate : candidates) {
        // A path that exists but does not load is reported, not skipped: a
        // broken library should not silently give way to another one.
        if (candidate.find('/') != std::string::npos) {
            if (FileExists(candidate)) {
                Open(candidate);
                return;
            }
        } else if (void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            dlclose(handle);
            Open(candidate);
            return;
        }
        tried += (tried.empty() ? "" : ", ") + candidate;
    }
    throw Failure("cannot find " + std::string(kSoname) + " (tried " + tried +
                  "); give its path with --library");
}

void GlintLibrary::Open(const std::string& path) {
    path_ = path;
    std::string failure = server_.Load(path);
    if (!failure.empty()) throw Failure(failure);
}

std::string KernelLine(const std::string& path) {
    try {
        GlintLibrary library(path);
        const std::string report = library.server().KernelReport();
        if (report.empty()) return "kernel: not reported by " + library.path() + "\n";
        return "kernel: " + report + "\n";
    } catch (const ToolError& e) {
        return std::string("kernel: unknown (") + e.what() + ")\n";
    }
}

}  // namespace glint::render
