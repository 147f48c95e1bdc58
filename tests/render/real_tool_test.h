// The fixture of the suites that run the built glintfx-render against the built
// library: each test in a fresh folder, the last command line and its result
// kept for the failure messages.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/render/run_tool.h"
#include "tests/render/temp_dir.h"

namespace glint::render {

class RealToolTest : public testing::Test {
  protected:
    ToolResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--library", RENDER_LIBRARY});
        ToolResult r = RunTool(args, dir_.path());
        last_ = Describe(args, r);
        return r;
    }
    std::string File(const std::string& name) const { return dir_.File(name); }

    TempDir dir_;
    std::string last_;  // the last Run's command line and result
};

}  // namespace glint::render
