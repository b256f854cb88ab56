"""Builds and conversions through the module, against the real Vendrak and
Ostrel run on the same inputs: the same bytes, the same messages on the same
streams, the same verdict when refused."""

import pytest

import tsb
from conftest import run


def printed(messages, stream):
    return "".join(m.text for m in messages if m.stream == stream)


def test_a_build_gives_vendraks_bytes_and_messages(sets, work):
    program = run("Vendrak", "-r", "network_info.txt", "-v", "EXAMPLE-1", "-o", "by_vendrak",
                  "params.txt", cwd=work)
    expected = (work / "by_vendrak.tsb").read_bytes()
    assert expected == sets.example.read_bytes()

    heard = []
    built = tsb.build("params.txt", network_info="network_info.txt", version="EXAMPLE-1",
                      messages=heard.append)
    assert built == expected
    assert printed(heard, tsb.STREAM_OUTPUT) == program.stdout
    assert printed(heard, tsb.STREAM_ERROR) == program.stderr
    assert tsb.open(built).check().sound

    images = [
        tsb.ImageFile("fw_main.bin", 4, 0x00100000, "MAIN-1.0.3"),
        ("fw_dsp.bin", 8, 0x20000000, "DSP-2.1"),
        {"path": work / "weights.bin", "target_id": 0x10, "target_addr": 0x80000000,
         "version": "NET-2026.12"},
    ]
    assert tsb.build(images=images, network_info="network_info.txt",
                     version="EXAMPLE-1") == expected

    written = tsb.build("params.txt", network_info="network_info.txt", version="EXAMPLE-1",
                        output=work / "out.tsb")
    assert written == str(work / "out.tsb")
    assert (work / "out.tsb").read_bytes() == expected


def test_a_conversion_gives_ostrels_bytes_and_messages(sets, work):
    program = run("Ostrel", "-r", "network_info.txt", "-o", "by_ostrel.tsb", sets.lvq, cwd=work)
    expected = (work / "by_ostrel.tsb").read_bytes()
    heard = []
    assert tsb.convert(sets.lvq, network_info="network_info.txt",
                       messages=heard.append) == expected
    assert printed(heard, tsb.STREAM_OUTPUT) == program.stdout
    assert printed(heard, tsb.STREAM_ERROR) == program.stderr
    assert tsb.convert(sets.lvq, network_info="network_info.txt",
                       output="converted.tsb") == "converted.tsb"
    assert (work / "converted.tsb").read_bytes() == expected


REFUSED = [
    ("missing image", ["Vendrak", "-r", "network_info.txt", "-o", "out", "missing.txt"],
     lambda m: tsb.build("missing.txt", network_info="network_info.txt", output="out.tsb",
                         messages=m)),
    ("not a package file", ["Ostrel", "-r", "network_info.txt", "-o", "out.tsb", "params.txt"],
     lambda m: tsb.convert("params.txt", network_info="network_info.txt", output="out.tsb",
                           messages=m)),
]


@pytest.mark.parametrize("name, command, call", REFUSED, ids=[case[0] for case in REFUSED])
def test_a_refused_run_raises_the_programs_verdict(work, name, command, call):
    (work / "missing.txt").write_text(
        "[IMAGE_FILE]\ntarget_id: 4\nfile_name: missing.bin\ntarget_addr: 0x100\n")
    (work / "out.tsb").write_bytes(b"earlier output")
    program = run(*command, cwd=work, check=False)
    assert program.returncode != 0
    assert (work / "out.tsb").read_bytes() == b"earlier output"

    heard = []
    with pytest.raises(tsb.BuildError) as raised:
        call(heard.append)
    error = raised.value
    assert heard == error.messages
    assert error.verdict == program.stdout.splitlines()[-1]
    assert printed(error.messages, tsb.STREAM_OUTPUT) == program.stdout
    assert printed(error.messages, tsb.STREAM_ERROR) == program.stderr
    assert str(error)
    assert (work / "out.tsb").read_bytes() == b"earlier output"


def test_arguments_a_build_cannot_take_raise_value_errors(work):
    # Vendrak refuses the version with a "Parameter Error"; here it is the
    # caller's value that is wrong, before anything runs.
    program = run("Vendrak", "-r", "network_info.txt", "-v", "V" * 17, "params.txt", cwd=work,
                  check=False)
    assert program.stdout.splitlines()[-1] == "Parameter Error"
    for arguments in ({}, {"params": "params.txt", "images": [("weights.bin", 16, 0, None)]},
                      {"images": []}, {"params": "params.txt", "version": "V" * 17},
                      {"images": [("weights.bin", 16, 0, "V" * 17)]}):
        with pytest.raises(tsb.ArgumentError) as raised:
            tsb.build(network_info="network_info.txt", **arguments)
        assert isinstance(raised.value, ValueError)


def content(path, kind):
    """A file's bytes as bytes, bytearray or memoryview."""
    data = path.read_bytes()
    return {"bytes": data, "bytearray": bytearray(data), "memoryview": memoryview(data)}[kind]


# Each case builds the example from some inputs handed over as their bytes
# (the rest by name, relative to the current directory or to base_dir).
FROM_BYTES = [
    ("params as bytes", lambda w: {"params": content(w / "params.txt", "bytes")}),
    ("params and network_info as bytearray",
     lambda w: {"params": content(w / "params.txt", "bytearray"),
                "network_info": content(w / "network_info.txt", "bytearray")}),
    ("every image as memoryview",
     lambda w: {"params": None, "images": [
         (content(w / "fw_main.bin", "memoryview"), 4, 0x00100000, "MAIN-1.0.3"),
         tsb.ImageFile(content(w / "fw_dsp.bin", "bytes"), 8, 0x20000000, "DSP-2.1"),
         {"path": content(w / "weights.bin", "bytearray"), "target_id": 0x10,
          "target_addr": 0x80000000, "version": "NET-2026.12"}]}),
    ("images by name and by bytes mixed",
     lambda w: {"params": None, "images": [
         ("fw_main.bin", 4, 0x00100000, "MAIN-1.0.3"),
         (content(w / "fw_dsp.bin", "bytes"), 8, 0x20000000, "DSP-2.1"),
         ("weights.bin", 0x10, 0x80000000, "NET-2026.12")],
                "network_info": content(w / "network_info.txt", "bytes")}),
    ("names taken from base_dir", lambda w: {"params": "params.txt", "base_dir": w}),
    ("params bytes naming images in base_dir",
     lambda w: {"params": content(w / "params.txt", "memoryview"), "base_dir": str(w)}),
]


@pytest.mark.parametrize("name, inputs", FROM_BYTES, ids=[case[0] for case in FROM_BYTES])
def test_a_build_from_bytes_equals_the_build_from_files(work, tmp_path, monkeypatch, name,
                                                        inputs):
    expected = tsb.build("params.txt", network_info="network_info.txt", version="EXAMPLE-1")
    arguments = {"network_info": "network_info.txt", **inputs(work)}
    if "base_dir" in arguments:
        # Relative names must come from base_dir, not from the current directory.
        elsewhere = tmp_path / "elsewhere"
        elsewhere.mkdir()
        monkeypatch.chdir(elsewhere)
        if isinstance(arguments["network_info"], str):
            arguments["network_info"] = "network_info.txt"
    params = arguments.pop("params")
    assert tsb.build(params, version="EXAMPLE-1", **arguments) == expected
    if "base_dir" in arguments:
        written = tsb.build(params, version="EXAMPLE-1", output="out.tsb", **arguments)
        assert written == "out.tsb"
        assert (work / "out.tsb").read_bytes() == expected
        assert not (tmp_path / "elsewhere" / "out.tsb").exists()


def test_a_conversion_from_bytes_equals_the_conversion_from_files(sets, work):
    expected = tsb.convert(sets.lvq, network_info="network_info.txt")
    for kind in ("bytes", "bytearray", "memoryview"):
        assert tsb.convert(content(sets.lvq, kind),
                           network_info=content(work / "network_info.txt", kind)) == expected
    assert tsb.convert(content(sets.lvq, "bytes"), network_info="network_info.txt",
                       base_dir=work, output="converted.tsb") == "converted.tsb"
    assert (work / "converted.tsb").read_bytes() == expected


def test_a_build_from_bytes_says_what_a_build_from_files_says(work):
    heard = []
    tsb.build(content(work / "params.txt", "bytes"),
              network_info=content(work / "network_info.txt", "bytes"), messages=heard.append)
    by_name = []
    tsb.build("params.txt", network_info="network_info.txt", messages=by_name.append)
    assert [m.stream for m in heard] == [m.stream for m in by_name]
    assert heard


BAD_INPUTS = [
    ("an int as params", TypeError, lambda w: tsb.build(3, network_info="network_info.txt")),
    ("an int as an image", TypeError,
     lambda w: tsb.build(images=[(7, 16, 0, None)], network_info="network_info.txt")),
    ("None as the package file", TypeError, lambda w: tsb.convert(None)),
    ("bytes as base_dir", TypeError,
     lambda w: tsb.build("params.txt", network_info="network_info.txt", base_dir=b".")),
    ("bytes as output", TypeError,
     lambda w: tsb.build("params.txt", network_info="network_info.txt", output=b"x.tsb")),
    ("a file as base_dir", tsb.InputError,
     lambda w: tsb.build("params.txt", network_info="network_info.txt",
                         base_dir=w / "params.txt")),
    ("a missing base_dir", tsb.InputError,
     lambda w: tsb.convert("packages.lvq", base_dir=w / "missing")),
]


@pytest.mark.parametrize("name, error, call", BAD_INPUTS, ids=[case[0] for case in BAD_INPUTS])
def test_inputs_a_build_cannot_take_are_refused(work, name, error, call):
    with pytest.raises(error):
        call(work)
    assert not (work / "x.tsb").exists()
