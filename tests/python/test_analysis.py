"""The analysis tsbinfo reports, through the module: headroom, the network
and its tensors, the register groups and network, and the comparison of two
files, each against tsbinfo --json on the same files."""

import json

import pytest

import tsb
from conftest import SET_NAMES, run, tsbinfo_json


def fields(record, names):
    return {name: getattr(record, name) for name in names}


def network_info_as_tsbinfo_shows_it(info):
    """A NetworkInfo in tsbinfo --json's shape, the keys as it names them."""
    if info is None:
        return None
    shown = {
        "networkID": info.network_id, "apParamSize": info.ap_param_size,
        "networks": [{
            "dnn_header_size": network.dnn_header_size,
            "input": {"width": network.width, "height": network.height,
                      "aligned_width": network.aligned_width,
                      "aligned_height": network.aligned_height, "format": network.format,
                      "format_code": network.format_code, "size": network.input_size},
            "outputs": [fields(tensor, ("dimension_size", "padding", "bytes_per_element",
                                        "size")) for tensor in network.outputs],
        } for network in info.networks],
    }
    for key, raw in (("networkID", info.network_id_raw), ("apParamSize", info.ap_param_size_raw)):
        shown[key + "_hex"] = None if raw is None else raw.hex()
    return shown


@pytest.mark.parametrize("name", SET_NAMES)
def test_the_analysis_is_tsbinfos(sets, name):
    report = tsbinfo_json(sets.path(name))
    with tsb.open(sets.path(name)) as f:
        headroom = f.headroom()
        assert fields(headroom, headroom._fields) == report["headroom"]
        shown = report.get("network_info")
        mine = network_info_as_tsbinfo_shows_it(f.network_info())
        if shown is not None:
            shown = {key: shown.get(key) for key in mine}
        assert mine == shown
        registers = report.get("registers") or []
        assert f.register_groups() == [r["group"] for r in registers]
        assert [(r.address, r.size, r.value) for r in f.registers] == [
            (r["address"], r["width"], r["value"]) for r in registers]
        network = f.register_network()
        assert (None if network is None else fields(network, network._fields)) == \
            report.get("network")


def difference_as_tsbinfo_shows_it(difference):
    shown = {"what": difference.what}
    if difference.target is not None:
        shown["target"] = difference.target
    if difference.index is not None:
        shown.update(index=difference.index, addr=difference.addr, group=difference.group)
    if difference.key is not None:
        shown.update(key=difference.key, key_hex=difference.key_raw.hex())
    for name in ("occurrence", "offset"):
        if getattr(difference, name) is not None:
            shown[name] = getattr(difference, name)
    for side in ("a", "b"):
        raw = getattr(difference, side + "_raw")
        shown[side] = getattr(difference, side)
        shown[side + "_hex"] = None if raw is None else raw.hex()
    return shown


@pytest.mark.parametrize("a, b", [
    ("example", "example"), ("example", "ostrel"), ("example", "weights_only"),
    ("example", "damaged"), ("truncated", "example"), ("hostile", "example"),
    ("lvq", "example"),
])
def test_a_comparison_is_tsbinfo_diffs(sets, a, b):
    done = run("tsbinfo", "--diff", "--json", sets.path(a), sets.path(b), check=False)
    assert done.returncode in (0, 1), done.stderr
    report = json.loads(done.stdout)
    with tsb.open(sets.path(a)) as file_a, tsb.open(sets.path(b)) as file_b:
        comparison = file_a.compare(file_b)
    assert comparison.same == report["same"] == (done.returncode == 0)
    assert [difference_as_tsbinfo_shows_it(d) for d in comparison.differences] == \
        report["differences"]
    for side, damaged in (("a", comparison.damaged_a), ("b", comparison.damaged_b)):
        shown = report["damaged"][side]
        assert (None if damaged is None else damaged._asdict()) == shown
    data_a, data_b = sets.path(a).read_bytes(), sets.path(b).read_bytes()
    if data_a == data_b:
        assert comparison.first_byte is None
    else:
        assert data_a[:comparison.first_byte] == data_b[:comparison.first_byte]


def test_a_file_compared_with_itself_is_the_same(sets):
    with tsb.open(sets.example) as f:
        assert f.compare(f).same
        with pytest.raises(TypeError):
            f.compare(str(sets.example))
