"""The package as a user's tools see it: the build tree's package is the
installed one, a type checker accepts a user's script in strict mode, and
``import tsb`` leaves the heavy modules (and libtsb) unloaded."""

import os
import shutil
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

import tsb

SOURCE = Path(__file__).resolve().parents[2] / "python" / "tsb"
PACKAGE = Path(tsb.__file__).resolve().parent


def test_the_build_trees_package_holds_every_file_the_install_holds():
    shipped = sorted(p.name for p in SOURCE.iterdir() if p.is_file())
    assert {"py.typed", "_tsb.pyi", "__init__.py"} <= set(shipped)
    for name in shipped:
        assert (PACKAGE / name).read_bytes() == (SOURCE / name).read_bytes(), name


USER_SCRIPT = '''
import io
from typing import List, Optional

import tsb

raw: bytes = tsb.build("params.txt", network_info="network_info.txt", version="V-1")
path: str = tsb.build(images=[tsb.ImageFile("fw.bin", 4, 0x100000, "MAIN")],
                      output="out.tsb")
converted: bytes = tsb.convert("packages.lvq")
written: str = tsb.convert("packages.lvq", output="converted.tsb")

with tsb.open(raw) as f:
    sound: bool = f.check().sound
    ids: List[str] = [problem.id for problem in f.check().problems]
    first: bytes = f.packages[0].images[0].data()
    weights: Optional[tsb.Weights] = f.weights
    size: int = f.file_size
    digest: Optional[str] = f.digests().file
    widths: List[int] = [register.size for register in f.registers]
with tsb.open(io.BytesIO(raw)) as streamed:
    pass
try:
    tsb.open("missing.tsb")
except FileNotFoundError as error:
    number: Optional[int] = error.errno
except tsb.BuildError as refused:
    verdict: str = refused.verdict
'''


def mypy(tmp_path, script=None):
    """mypy --strict on a script, or on the package itself."""
    if script is None:
        target = ["-p", "tsb"]
    else:
        (tmp_path / "user.py").write_text(textwrap.dedent(script))
        target = ["user.py"]
    env = dict(os.environ, MYPY_CACHE_DIR=str(tmp_path / "cache"))
    return subprocess.run(
        [shutil.which("mypy"), "--strict", "--python-executable", sys.executable, *target],
        cwd=tmp_path, env=env, capture_output=True, text=True)


@pytest.mark.skipif(shutil.which("mypy") is None, reason="mypy is not installed (test-deps)")
def test_mypy_strict_accepts_a_users_script_and_sees_the_types(tmp_path):
    checked = mypy(tmp_path, USER_SCRIPT)
    assert checked.returncode == 0, checked.stdout + checked.stderr
    # The types are seen, not taken as Any: a wrong one is refused.
    wrong = mypy(tmp_path, "import tsb\nraw: str = tsb.build('params.txt')\n"
                           "path: bytes = tsb.build('params.txt', output='x.tsb')\n")
    assert wrong.returncode == 1
    assert wrong.stdout.count("Incompatible types in assignment") == 2, wrong.stdout
    # The package's own annotations hold too.
    itself = mypy(tmp_path)
    assert itself.returncode == 0, itself.stdout + itself.stderr


def test_import_tsb_loads_neither_libtsb_nor_the_heavy_modules():
    # -S: without site, which on some machines imports typing itself.
    shown = subprocess.run(
        [sys.executable, "-S", "-c",
         "import sys; before = set(sys.modules); import tsb; "
         "print(' '.join(sorted(set(sys.modules) - before)))"],
        check=True, capture_output=True, text=True).stdout.split()
    assert "tsb" in shown
    loaded = set(shown) & {"tsb._tsb", "typing", "dataclasses", "inspect", "re", "functools",
                           "collections", "enum"}
    assert not loaded
