// glintfx-render: renders the glintfx effects into animated WebP and PNG files.
#include "tools/glintfx-render/run.h"

int main(int argc, char** argv) {
    return glint::render::RunTool(argc, argv);
}
