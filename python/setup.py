"""Builds glintfx._glintfx by running the project's CMake.

The extension and the library it loads are CMake targets of the glintfx project
(python/CMakeLists.txt takes the project in as a subproject); this file only runs
that build into the folder that setuptools packs, so no source is listed twice.
"""

import os
import re
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
PROJECT = HERE.parent
# What setuptools writes (its build folder, the CMake build inside it, the
# .egg-info metadata) goes below the project's build folder, never into the
# sources: a build leaves the checkout as it was, and a second one finds no
# stray generated file there. `--build-option=--build-base=...` moves it.
BUILD_BASE = PROJECT / "build" / "python"


def project_version():
    text = (PROJECT / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"project\(\s*glintfx\s+VERSION\s+([0-9][0-9.]*)", text)
    if not match:
        raise RuntimeError("no project(glintfx VERSION ...) in " + str(PROJECT / "CMakeLists.txt"))
    return match.group(1)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        output_dir = Path(self.get_ext_fullpath(ext.name)).resolve().parent
        build_dir = Path(self.build_temp).resolve() / "cmake"
        build_dir.mkdir(parents=True, exist_ok=True)
        config = os.environ.get("GLINTFX_PYTHON_BUILD_TYPE", "Release")
        configure = [
            "cmake", "-S", str(HERE), "-B", str(build_dir),
            "-DCMAKE_BUILD_TYPE=" + config,
            "-DGLINTFX_PYTHON_OUTPUT_DIR=" + str(output_dir),
            "-DPython3_EXECUTABLE=" + sys.executable,
        ]
        if not (build_dir / "CMakeCache.txt").exists() and _have("ninja"):
            configure += ["-G", "Ninja"]
        subprocess.run(configure, check=True)
        # CMAKE_BUILD_PARALLEL_LEVEL in the environment sets the job count.
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "_glintfx"], check=True)


def _have(program):
    return any(
        os.access(os.path.join(folder, program), os.X_OK)
        for folder in os.environ.get("PATH", "").split(os.pathsep)
    )


BUILD_BASE.mkdir(parents=True, exist_ok=True)
setup(
    version=project_version(),
    ext_modules=[CMakeExtension("glintfx._glintfx")],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": str(BUILD_BASE)}, "egg_info": {"egg_base": str(BUILD_BASE)}},
    zip_safe=False,
)
