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
