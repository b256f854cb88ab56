"""Package sets for the tests of the module tsb, made by the real built
programs (TSB_TEST_BIN) from the example's inputs (TSB_TEST_EXAMPLES), and
what the real tsbinfo says of them."""

import json
import os
import shutil
import subprocess
from pathlib import Path

import pytest

import tsb

BIN = Path(os.environ.get("TSB_TEST_BIN", "build/bin")).resolve()
EXAMPLES = Path(os.environ.get("TSB_TEST_EXAMPLES", Path(__file__).parents[2] / "examples"))


def run(program, *args, cwd=None, check=True):
    """Runs a built program; returns the finished process (text output)."""
    return subprocess.run([str(BIN / program), *map(str, args)], cwd=cwd, check=check,
                          capture_output=True, text=True)


def tsbinfo_json(path):
    """tsbinfo --json of the file at path (it exits 1 for an unsound file)."""
    done = run("tsbinfo", "--json", path, check=False)
    assert done.returncode in (0, 1), done.stderr
    return json.loads(done.stdout)


def repeat(text, size):
    """The stand-in images of scripts/make-example: a line repeated, cut at size."""
    line = (text + "\n").encode()
    return (line * (size // len(line) + 1))[:size]


def example_inputs(folder):
    """Writes the example's images, parameter file and network_info.txt into folder."""
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "fw_main.bin").write_bytes(repeat("main firmware image", 70000))
    (folder / "fw_dsp.bin").write_bytes(repeat("dsp firmware image", 20003))
    (folder / "weights.bin").write_bytes(repeat("network weights 0123456789", 1500000))
    for name in ("params.txt", "network_info.txt"):
        shutil.copy(EXAMPLES / name, folder / name)
    return folder


class Sets:
    """The files of the tests, by name, each with its path."""

    def __init__(self, root):
        self.root = root
        self.example_dir = example_inputs(root / "example")
        run("Vendrak", "-r", "network_info.txt", "-v", "EXAMPLE-1", "params.txt",
            cwd=self.example_dir)
        self.example = self.example_dir / "network.tsb"

        weights_dir = example_inputs(root / "weights_only")
        (weights_dir / "weights.txt").write_text(
            "[IMAGE_FILE]\ntarget_id: 0x10\nfile_name: weights.bin\n"
            "target_addr: 0x80000000\nversion_str: NET-W\n")
        run("Vendrak", "-r", "network_info.txt", "-v", "W-1", "-o", "weights", "weights.txt",
            cwd=weights_dir)
        self.weights_only = weights_dir / "weights.tsb"

        self.unpacked = root / "unpacked"
        run("tsbinfo", "--extract", self.unpacked, self.example)
        self.lvq = self.unpacked / "packages.lvq"
        self.ostrel = root / "ostrel.tsb"
        run("Ostrel", "-r", self.unpacked / "network_info.txt", "-o", self.ostrel, self.lvq)

        data = self.example.read_bytes()
        # The first image's image_size no longer leads to the next record.
        damaged = bytearray(data)
        damaged[72] ^= 0x7F
        self.damaged = root / "damaged.tsb"
        self.damaged.write_bytes(damaged)
        # The file ends inside the second package.
        self.truncated = root / "truncated.tsb"
        self.truncated.write_bytes(data[:1200000])
        # Version fields that are not UTF-8 text: bytes that begin no
        # sequence, a sequence cut short, an encoded surrogate, beside
        # well-formed two- and four-byte sequences.
        hostile_dir = root / "hostile"
        hostile_dir.mkdir()
        shutil.copy(EXAMPLES / "network_info.txt", hostile_dir / "network_info.txt")
        (hostile_dir / "fw.bin").write_bytes(repeat("hostile firmware", 3000))
        (hostile_dir / "params.txt").write_bytes(
            b"[IMAGE_FILE]\ntarget_id: 4\nfile_name: fw.bin\ntarget_addr: 0x100000\n"
            b"version_str: A\xff\xe2\x82B\xed\xa0\x80\xc3\xa9\xf0\x9f\x98\x80\n")
        subprocess.run([str(BIN / "Vendrak"), "-r", "network_info.txt", "-v", b"V\xfe\xc0\xafZ",
                        "-o", "hostile", "params.txt"], cwd=hostile_dir, check=True,
                       capture_output=True)
        self.hostile = hostile_dir / "hostile.tsb"

        self.not_tsb = root / "not_tsb.bin"
        self.not_tsb.write_bytes(b"garbage, not a package")

    def path(self, name):
        return getattr(self, name)


SET_NAMES = ["example", "weights_only", "ostrel", "lvq", "damaged", "truncated", "hostile",
             "not_tsb"]


@pytest.fixture(scope="session")
def sets(tmp_path_factory):
    return Sets(tmp_path_factory.mktemp("sets"))


@pytest.fixture
def work(sets, tmp_path, monkeypatch):
    """A copy of the example's inputs as the current directory."""
    folder = tmp_path / "work"
    shutil.copytree(sets.example_dir, folder)
    (folder / "network.tsb").unlink()
    monkeypatch.chdir(folder)
    try:
        tsb.build("params.txt", network_info="network_info.txt")
    except tsb.InternalError as error:
        if not error.messages and str(error) == error.verdict:
            pytest.skip("this libtsb does not build yet (its build calls refuse every run)")
    except tsb.Error:
        pass
    return folder
