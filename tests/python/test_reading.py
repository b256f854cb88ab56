"""Reading, checking and digests through the module, against what tsbinfo
says of the same files."""

import errno
import hashlib
import io
import os
import pathlib
import socket
import subprocess
import threading

import pytest

import tsb
from conftest import SET_NAMES, tsbinfo_json


def problems_of(report, key):
    return [(p["offset"], p["id"], p["message"]) for p in report[key]]


@pytest.mark.parametrize("name", SET_NAMES)
def test_the_file_reads_as_tsbinfo_reads_it(sets, name):
    path = sets.path(name)
    report = tsbinfo_json(path)
    with tsb.open(path) as f:
        result = f.check()
        assert result.sound == report["sound"]
        assert [tuple(p) for p in result.problems] == problems_of(report, "problems")
        assert [tuple(w) for w in result.warnings] == problems_of(report, "warnings")

        assert f.file_size == report["file_size"] == path.stat().st_size
        assert f.plain == (report["kind"] == ".lvq")
        info = report["package_info"]
        assert f.packet_version == (info["packet_version"] if info else "")

        assert len(f.packages) == len(report["packages"])
        for package, shown in zip(f.packages, report["packages"]):
            assert package.index + 1 == shown["number"]
            assert (package.offset, package.length, package.download_size, package.current_num,
                    package.total_num, package.flag) == (
                        shown["offset"], shown["length"], shown["download_size"],
                        shown["current_num"], shown["total_num"], shown["hdr_flag"])
            assert len(package.images) == len(shown["images"])
            for image, block in zip(package.images, shown["images"]):
                assert (image.target_id, image.target_addr, image.image_size, image.data_length,
                        image.version, image.version_raw.hex()) == (
                            block["target_id"], block["target_addr"], block["image_size"],
                            block["data_length"], block["version"], block["version_hex"])
                assert image.is_weights == (block["weights_chunk"] is not None)

        if report["weights"] is None:
            assert f.weights is None
        else:
            shown = report["weights"]
            assert (f.weights.size, f.weights.chunk_count, f.weights.version) == (
                shown["size"], shown["chunks"], shown["version"])

        members = report["trailer"]["members"] if report.get("trailer") else []
        assert [(m.name, m.size, m.mode) for m in f.members] == [
            (m["name"], m["size"], m["mode"]) for m in members]
        assert [(r.address, r.size, r.value) for r in f.registers] == [
            (r["address"], r["width"], r["value"]) for r in report.get("registers") or []]

        digests = f.digests()
        assert digests.file == report["sha256"]
        assert digests.package_set == report["packages_sha256"]
        assert digests.packages == [p["sha256"] for p in report["packages"]]
        assert digests.images == [[i["sha256"] for i in p["images"]] for p in report["packages"]]
        assert digests.weights == (report["weights"] or {}).get("sha256")
        assert digests.members == [m["sha256"] for m in members]


def test_text_fields_that_are_not_utf8_read_as_tsbinfo_shows_them(sets):
    # The table above compares them with tsbinfo; here, that the fixture is
    # hostile: each byte that begins no sequence is a U+FFFD of its own, so is
    # a sequence cut short (one for the whole) and each byte of a sequence not
    # allowed; well-formed sequences are kept.
    with tsb.open(sets.hostile) as f:
        assert f.packet_version == "V\ufffd\ufffd\ufffdZ"
        image = f.images[0]
        assert image.version == "A\ufffd\ufffdB\ufffd\ufffd\ufffd\u00e9\U0001f600"
        assert image.version_raw.startswith(b"A\xff\xe2\x82B")


def sha256sum(path):
    done = subprocess.run(["sha256sum", str(path)], check=True, capture_output=True, text=True)
    return done.stdout.split()[0]


def test_the_data_is_what_went_in_and_what_the_digests_name(sets):
    with tsb.open(sets.example) as f:
        assert f.check().sound
        assert len(f.registers) == 56
        digests = f.digests()
        assert digests.file == sha256sum(sets.example)
        assert digests.package_set == sha256sum(sets.lvq)
        assert digests.weights == sha256sum(sets.unpacked / "weights.bin")

        weights = f.weights.data()
        assert weights == (sets.example_dir / "weights.bin").read_bytes()
        assert hashlib.sha256(weights).hexdigest() == digests.weights

        firmware = [image for image in f.images if not image.is_weights]
        assert [image.data() for image in firmware] == [
            (sets.example_dir / name).read_bytes() for name in ("fw_main.bin", "fw_dsp.bin")]
        assert [image.chunk_index for image in f.images if image.is_weights] == [0, 1]

        info = f.member("network_info.txt")
        assert info.readable
        assert info.data() == (sets.example_dir / "network_info.txt").read_bytes()
        assert [hashlib.sha256(m.data()).hexdigest() for m in f.members] == digests.members


def test_every_kind_of_source_opens_the_same_file(sets):
    data = sets.example.read_bytes()
    expected = tsb.open(data).digests()
    with open(sets.example, "rb") as stream:
        sources = [str(sets.example), pathlib.Path(sets.example), bytearray(data),
                   memoryview(data), stream.fileno(), stream]
        for source in sources:
            with tsb.open(source) as f:
                assert f.digests() == expected, source
    # Objects with read() alone: read whole from where they stand.
    class Trickle:
        """A stream that gives at most 1000 bytes a read."""

        def __init__(self, data):
            self.stream = io.BytesIO(data)

        def read(self, size=-1):
            return self.stream.read(min(size, 1000) if size >= 0 else 1000)

    positioned = io.BytesIO(b"leading bytes" + data)
    positioned.seek(len(b"leading bytes"))
    sender, receiver = socket.socketpair()
    with sender, receiver, receiver.makefile("rb") as socket_file:
        threading.Thread(target=lambda: (sender.sendall(data), sender.shutdown(socket.SHUT_WR)),
                         daemon=True).start()
        for source in (io.BytesIO(data), positioned, Trickle(data), socket_file):
            with tsb.open(source) as f:
                assert f.digests() == expected, source
    read, write = os.pipe()
    with os.fdopen(write, "wb") as pipe_end:
        pipe_end.write(data[:60000])
    try:
        truncated = tsb.open(read)
    finally:
        os.close(read)
    assert not truncated.check().sound
    assert truncated.file_size == 60000


def test_damaged_parts_raise_and_the_rest_reads(sets):
    with tsb.open(sets.damaged) as f:
        first, second = f.packages[0].images[:2]
        assert not first.whole
        with pytest.raises(tsb.DamagedError) as raised:
            first.data()
        assert raised.value.code == tsb._tsb.E_DAMAGED
        assert "damaged" in str(raised.value)
        assert f.digests().images[0][0] is None
    with tsb.open(sets.truncated) as f:
        assert f.weights is not None and not f.weights.whole
        with pytest.raises(tsb.DamagedError):
            f.weights.data()
        assert f.digests().weights is None
        assert f.members == [] and f.registers == []
    with tsb.open(sets.not_tsb) as f:
        assert f.packages == [] and f.weights is None
        assert [p.id for p in f.check().problems] == ["file.not_tsb"]


class Endless:
    """A stream that never ends."""

    def read(self, size=-1):
        return bytes(max(size, 1))


class NotYet:
    """A non-blocking stream with nothing to read now."""

    def read(self, size=-1):
        return None


class Text:
    def read(self, size=-1):
        return "text"


class Failing:
    def read(self, size=-1):
        raise ConnectionResetError("the peer went away")


@pytest.mark.parametrize("name, source, error, base", [
    ("stream over 64 MiB", lambda: Endless(), tsb.InputError, OSError),
    ("stream with no data now", lambda: NotYet(), tsb.InputOutputError, OSError),
    ("text stream", lambda: Text(), TypeError, TypeError),
    ("failing stream", lambda: Failing(), ConnectionResetError, OSError),
    ("missing", lambda: "missing.tsb", tsb.InputError, OSError),
    ("directory", lambda: ".", tsb.InputError, OSError),
    ("over 64 MiB", lambda: bytes(64 * 1024 * 1024 + 1), tsb.InputError, OSError),
    ("NUL in the path", lambda: "with\0nul", ValueError, ValueError),
    ("negative descriptor", lambda: -1, tsb.ArgumentError, ValueError),
    ("float", lambda: 3.5, TypeError, TypeError),
    ("bool", lambda: True, TypeError, TypeError),
])
def test_what_cannot_be_opened_raises(tmp_path, monkeypatch, name, source, error, base):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(error) as raised:
        tsb.open(source())
    assert isinstance(raised.value, base)
    if isinstance(raised.value, tsb.Error):
        assert raised.value.code < 0 and str(raised.value)


def test_package_bytes_are_what_tsbinfo_extracts(sets):
    stored = sets.example.read_bytes()
    report = tsbinfo_json(sets.example)
    with tsb.open(sets.example) as f:
        assert f.package_file() == sets.lvq.read_bytes()
        plain = [package.data() for package in f.packages]
        assert b"".join(plain) == sets.lvq.read_bytes()
        assert [hashlib.sha256(data).hexdigest() for data in plain] == [
            p["sha256"] for p in report["packages"]]
        for package, shown in zip(f.packages, report["packages"]):
            assert package.data("stored") == stored[shown["offset"]:][:shown["length"]]
            assert package.data("stored") != package.data("plain")
        with pytest.raises(ValueError):
            f.packages[0].data("reversed")
    with tsb.open(sets.lvq) as f:
        assert [p.data("stored") for p in f.packages] == [p.data() for p in f.packages]
        assert f.package_file() == sets.lvq.read_bytes()
    with tsb.open(sets.truncated) as f:
        with pytest.raises(tsb.DamagedError):
            f.package_file()
        # The package cut short is not listed; those listed read whole.
        listed = b"".join(package.data() for package in f.packages)
        assert listed and len(listed) < len(sets.lvq.read_bytes())
        assert sets.lvq.read_bytes().startswith(listed)
    with tsb.open(sets.not_tsb) as f:
        with pytest.raises(tsb.AbsentError):
            f.package_file()


def test_the_open_settings_reach_the_library(sets):
    with pytest.raises(tsb.InputError) as raised:
        tsb.open(sets.example, size_limit=1000)
    assert raised.value.errno == errno.EFBIG
    with tsb.open(sets.example, size_limit=sets.example.stat().st_size,
                  helper_thread=True) as f:
        assert f.digests() == tsb.open(sets.example).digests()
    # A non-blocking pipe whose writer writes nothing is waited for as long
    # as asked, no longer.
    read, write = os.pipe()
    os.set_blocking(read, False)
    try:
        with pytest.raises(tsb.InputError) as raised:
            tsb.open(read, wait_ms=50)
        assert raised.value.errno == errno.ETIMEDOUT
    finally:
        os.close(read)
        os.close(write)
    for arguments in ({"size_limit": -1}, {"size_limit": 2**64}, {"wait_ms": -2},
                      {"wait_ms": 2**31}):
        with pytest.raises(tsb.OutOfRangeError):
            tsb.open(sets.example, **arguments)


def test_a_closed_file_refuses_reads_but_keeps_its_records(sets):
    f = tsb.open(sets.example)
    image = f.packages[0].images[0]
    weights = f.weights
    with f:
        pass
    assert f.closed
    assert image.target_id == 4
    for call in (image.data, f.check, f.digests, weights.data):
        with pytest.raises(tsb.StateError) as raised:
            call()
        assert isinstance(raised.value, ValueError)
    f.close()


def test_a_file_changed_after_opening_is_not_reported_on(sets, tmp_path):
    path = tmp_path / "changing.tsb"
    path.write_bytes(sets.example.read_bytes())
    f = tsb.open(path)
    with open(path, "r+b") as stream:
        stream.seek(100)
        stream.write(b"changed")
    with pytest.raises(tsb.ChangedError):
        f.check()


def test_threads_share_a_file_and_use_their_own(sets):
    shared = tsb.open(sets.example)
    expected = (tsb.open(sets.example).digests(), tsb.open(sets.damaged).check())
    results = []

    def work():
        for _ in range(5):
            own = tsb.open(sets.damaged)
            results.append((shared.digests(), own.check()))
            shared.weights.data()

    threads = [threading.Thread(target=work) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == [expected] * 20
