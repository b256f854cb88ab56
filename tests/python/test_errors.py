"""What the module raises: one class per libtsb code, input errors as the
OSError their errno calls for, numbers out of range refused by tsb itself,
bytes refused where a path is meant, and a File closed alike in every part
once it is closed or its file changed."""

import errno
import os
import shutil

import pytest

import tsb
from conftest import run

CODES = [
    ("E_ARGUMENT", tsb.ArgumentError, ValueError),
    ("E_INPUT", tsb.InputError, OSError),
    ("E_IO", tsb.InputOutputError, OSError),
    ("E_NOMEM", tsb.NoMemoryError, MemoryError),
    ("E_STATE", tsb.StateError, ValueError),
    ("E_ABSENT", tsb.AbsentError, LookupError),
    ("E_DAMAGED", tsb.DamagedError, tsb.Error),
    ("E_SPACE", tsb.SpaceError, tsb.Error),
    ("E_CHANGED", tsb.ChangedError, tsb.Error),
    ("E_PARAMETER", tsb.ParameterError, tsb.BuildError),
    ("E_PARAMETER_FILE", tsb.ParameterFileError, tsb.BuildError),
    ("E_DATA", tsb.DataError, tsb.BuildError),
    ("E_INTERNAL", tsb.InternalError, tsb.BuildError),
]


@pytest.mark.parametrize("name, cls, base", CODES, ids=[c[0] for c in CODES])
def test_each_code_has_its_own_class(name, cls, base):
    code = getattr(tsb._tsb, name)
    error = tsb._errors.error_from(code, "what went wrong")
    assert type(error) is cls and isinstance(error, base)
    assert error.code == cls.code == code
    assert str(error) == error.message == "what went wrong"
    assert [c for _, c, _ in CODES].count(cls) == 1


@pytest.mark.parametrize("found, cls, base", [
    (errno.ENOENT, tsb.InputNotFoundError, FileNotFoundError),
    (errno.EACCES, tsb.InputPermissionError, PermissionError),
    (errno.EPERM, tsb.InputPermissionError, PermissionError),
    (errno.EISDIR, tsb.InputIsADirectoryError, IsADirectoryError),
    (errno.EFBIG, tsb.InputError, OSError),
    (0, tsb.InputError, OSError),
])
def test_an_input_error_is_the_oserror_of_its_errno(found, cls, base):
    error = tsb._errors.error_from(tsb._tsb.E_INPUT, "f: cannot open", errno=found,
                                   filename="f")
    assert type(error) is cls and isinstance(error, base) and isinstance(error, tsb.InputError)
    assert error.errno == (found or None)
    assert (error.filename, str(error)) == ("f", "f: cannot open")


def test_opening_what_cannot_be_used_raises_the_matching_oserror(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "folder").mkdir()
    cases = [
        ("missing.tsb", tsb.InputNotFoundError, errno.ENOENT, "missing.tsb"),
        ("folder", tsb.InputIsADirectoryError, errno.EISDIR, "folder"),
        (bytes(64 * 1024 * 1024 + 1), tsb.InputError, errno.EFBIG, None),
    ]
    for source, cls, found, filename in cases:
        with pytest.raises(OSError) as raised:
            tsb.open(source)
        error = raised.value
        assert type(error) is cls, source[:20]
        assert (error.errno, error.filename, error.code) == (found, filename, tsb._tsb.E_INPUT)
        assert str(error).startswith(filename or "(memory)")

    # What a caller writes: the standard exception catches it.
    try:
        tsb.open("missing.tsb")
    except FileNotFoundError as error:
        assert "missing.tsb: cannot open: No such file or directory" == str(error)
    else:
        pytest.fail("a missing file opened")


@pytest.mark.skipif(os.geteuid() == 0, reason="root reads any file")
def test_an_unreadable_file_raises_permission_error(sets, tmp_path):
    locked = tmp_path / "locked.tsb"
    shutil.copy(sets.example, locked)
    locked.chmod(0)
    with pytest.raises(PermissionError) as raised:
        tsb.open(locked)
    assert isinstance(raised.value, tsb.InputPermissionError)
    assert raised.value.errno == errno.EACCES


def test_a_descriptor_that_is_not_open_raises_with_its_errno(tmp_path):
    fd = os.open(tmp_path, os.O_RDONLY)
    os.close(fd)
    with pytest.raises(tsb.InputError) as raised:
        tsb.open(fd)
    assert raised.value.errno == errno.EBADF


@pytest.mark.parametrize("number", [-1, 2**32, 2**40])
@pytest.mark.parametrize("field", [1, 2], ids=["target_id", "target_addr"])
def test_numbers_out_of_range_are_refused_by_name(field, number):
    image = ["fw_main.bin", 4, 0x100000, "V"]
    image[field] = number
    with pytest.raises(tsb.OutOfRangeError) as raised:
        tsb.build(images=[("fw_dsp.bin", 8, 0, None), tuple(image)])
    error = raised.value
    assert isinstance(error, ValueError) and isinstance(error, OverflowError)
    name = ["target_id", "target_addr"][field - 1]
    assert str(error) == f"image 1's {name} {number} is out of range (0 to 0xFFFFFFFF)"


def test_a_descriptor_out_of_range_is_refused_by_tsb():
    with pytest.raises(OverflowError) as raised:
        tsb.open(2**40)
    assert isinstance(raised.value, tsb.OutOfRangeError)
    assert str(raised.value) == f"descriptor {2**40} is out of range"


@pytest.mark.parametrize("arguments, named", [
    ({"params": "params.txt", "output": b"out.tsb"}, "build(output=...)"),
    ({"params": "params.txt", "base_dir": b"."}, "build(base_dir=...)"),
])
def test_bytes_are_content_and_not_taken_as_a_path(work, arguments, named):
    # Where a name is all that can be meant (an output, a folder), bytes are refused.
    with pytest.raises(TypeError) as raised:
        tsb.build(network_info="network_info.txt", **arguments)
    assert str(raised.value).startswith(f"{named} takes a path (str or os.PathLike); bytes")
    assert not (work / "out.tsb").exists()
    # Where an input is meant, bytes are its content, never the name of a file
    # that holds it, though one by that name is at hand.
    with pytest.raises(tsb.BuildError):
        tsb.build(b"params.txt", network_info="network_info.txt")
    with pytest.raises(tsb.BuildError):
        tsb.build(images=[(b"fw_main.bin", 4, 0x100000, None)], network_info=b"network_info.txt")
    with pytest.raises(tsb.BuildError):
        tsb.convert(b"packages.lvq", network_info="network_info.txt")


def test_a_missing_parameter_file_is_a_file_not_found_naming_it(work):
    program = run("Vendrak", "-r", "network_info.txt", "-o", "out", "nothere.txt", cwd=work,
                  check=False)
    assert program.stdout == "Internal Error\n" and "nothere.txt" not in program.stderr
    heard = []
    with pytest.raises(FileNotFoundError) as raised:
        tsb.build("nothere.txt", network_info="network_info.txt", messages=heard.append)
    error = raised.value
    assert isinstance(error, tsb.InputNotFoundError)
    assert (error.errno, error.filename) == (errno.ENOENT, "nothere.txt")
    assert str(error) == "nothere.txt: cannot open: No such file or directory"
    assert heard == error.messages
    for stream, printed in ((tsb.STREAM_OUTPUT, program.stdout),
                            (tsb.STREAM_ERROR, program.stderr)):
        assert "".join(m.text for m in heard if m.stream == stream) == printed


def properties_of(f):
    """Each property and call of a File, by name."""
    return {
        "summary": lambda: f.summary, "file_size": lambda: f.file_size,
        "plain": lambda: f.plain, "packet_version": lambda: f.packet_version,
        "has_trailer": lambda: f.has_trailer, "packages": lambda: f.packages,
        "images": lambda: f.images, "weights": lambda: f.weights,
        "members": lambda: f.members, "member": lambda: f.member("network_info.txt"),
        "registers": lambda: f.registers, "check": f.check, "digests": f.digests,
        "package_file": f.package_file,
    }


def assert_closed_alike(f, message):
    assert f.closed and "closed" in repr(f)
    for name, call in properties_of(f).items():
        with pytest.raises(tsb.StateError) as raised:
            call()
        assert str(raised.value) == message, name


def test_a_file_that_changed_is_closed_in_every_part(sets, tmp_path):
    path = tmp_path / "changing.tsb"
    shutil.copy(sets.example, path)
    f = tsb.open(path)
    # Records read before the change, whose data is refused after it as well.
    weights, package = f.weights, f.packages[0]
    assert len(f.registers) == 56 and f.members
    with open(path, "r+b") as stream:
        stream.seek(100)
        stream.write(b"changed")
    with pytest.raises(tsb.ChangedError):
        f.check()
    assert_closed_alike(
        f, "the file is closed: it changed after it was opened, and nothing more is read from it")
    for call in (weights.data, package.data):
        with pytest.raises(tsb.StateError):
            call()


def test_a_closed_file_is_closed_in_every_part(sets):
    with tsb.open(sets.example) as f:
        assert all(call() is not None for call in properties_of(f).values())
    assert_closed_alike(f, "the file is closed")
