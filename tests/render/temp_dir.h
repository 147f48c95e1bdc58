// A fresh directory per test, removed with everything in it afterwards.
#ifndef GLINTFX_TESTS_RENDER_TEMP_DIR_H
#define GLINTFX_TESTS_RENDER_TEMP_DIR_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Owns one directory. If it cannot be made, the test is marked as failed but goes on with an empty
// path.
class TempDir {
  public:
    TempDir() {
        std::string base = testing::TempDir();
        if (base.empty() || base.back() != '/') base += '/';
        std::string pattern = base + "glintfx-render-XXXXXX";
        // mkdtemp fills in the X characters within pattern and returns a pointer into it, so the
        // name is copied to path_.
        char* made = mkdtemp(&pattern[0]);
        if (made == nullptr) {
            ADD_FAILURE() << "mkdtemp failed in " << base;
        } else {
            path_ = made;
        }
    }
    ~TempDir() {
        if (!path_.empty()) {
            std::string command = "rm -rf '" + path_ + "'";
            if (std::system(command.c_str()) != 0) ADD_FAILURE() << "could not remove " << path_;
        }
    }
    // Two copies would both try to remove the same directory.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

#endif
