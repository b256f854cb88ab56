"""The plain read-only records the package hands out.

Each record's fields are named once, in its class; the extension hands each
record over as a dict keyed by those names, so no field order is shared
between C++ and Python. Plain classes with __slots__ (no dataclasses, no
typing at run time) keep ``import tsb`` quick.
"""

from __future__ import annotations

from operator import itemgetter as _item

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any, Dict, List, Optional, Tuple, Union


class _Record:
    """A read-only record: fields as keyword (or positional, in _fields
    order) arguments; equal to a record of the same class with equal public
    fields. Fields whose names begin with "_" are neither shown nor compared."""

    __slots__ = ()
    _fields: "tuple[str, ...]" = ()

    def __init__(self, *args: object, **fields: object) -> None:
        if len(args) > len(self._fields):
            raise TypeError(f"{type(self).__name__} takes at most {len(self._fields)} fields")
        fields.update(zip(self._fields, args))
        name: str
        for name in self.__slots__:
            try:
                value = fields.pop(name)
            except KeyError:
                raise TypeError(f"{type(self).__name__} needs the field {name!r}") from None
            object.__setattr__(self, name, value)
        if fields:
            raise TypeError(f"{type(self).__name__} has no field {next(iter(fields))!r}")

    def __setattr__(self, name: str, value: object) -> None:
        raise AttributeError(f"{type(self).__name__} is read-only")

    def __delattr__(self, name: str) -> None:
        raise AttributeError(f"{type(self).__name__} is read-only")

    def _values(self) -> Tuple[Any, ...]:
        return tuple(getattr(self, name) for name in self._fields)

    def __eq__(self, other: object) -> bool:
        if type(other) is not type(self):
            return NotImplemented
        same: bool = self._values() == other._values()  # type: ignore[attr-defined]
        return same

    def __hash__(self) -> int:
        return hash(self._values())

    def __repr__(self) -> str:
        shown = ", ".join(f"{name}={getattr(self, name)!r}" for name in self._fields)
        return f"{type(self).__name__}({shown})"


if TYPE_CHECKING:
    _TupleBase = Tuple[Any, ...]
else:
    _TupleBase = tuple


class _TupleRecord(_TupleBase):
    """A record that is also a tuple of its fields, in _fields order."""

    __slots__ = ()
    _fields: "tuple[str, ...]" = ()

    def __repr__(self) -> str:
        shown = ", ".join(f"{name}={value!r}" for name, value in zip(self._fields, self))
        return f"{type(self).__name__}({shown})"

    def __getnewargs__(self) -> Tuple[Any, ...]:
        return tuple(self)

    def _asdict(self) -> Dict[str, Any]:
        return dict(zip(self._fields, self))


class Summary(_Record):
    """What the reader found in the file as a whole.

    file_size; plain (True for a plain package file, .lvq: packages without
    a trailer); package_count; packages_complete (every package could be read
    to its end); packages_end (the offset where the packages end);
    has_trailer; trailer_offset; packet_version (the first package's version
    field as text) and packet_version_raw (all 16 bytes of that field).
    """

    __slots__ = _fields = ("file_size", "plain", "package_count", "packages_complete",
                           "packages_end", "has_trailer", "trailer_offset", "packet_version",
                           "packet_version_raw")
    file_size: int
    plain: bool
    package_count: int
    packages_complete: bool
    packages_end: int
    has_trailer: bool
    trailer_offset: int
    packet_version: str
    packet_version_raw: bytes


class Image(_Record):
    """An image block of a package: a firmware image or a chunk of the weights.

    package and index (its package's index and its place in it, from 0);
    target_id (16, 0x10, for a weights chunk); target_addr; image_size (as
    its header gives it, pad bytes included); version and version_raw;
    data_offset (where its data begins in the file); data_length (the bytes
    of data, without the pad bytes); chunk_index (the weights chunk's number
    from 0, None for a firmware image); whole (its data can be read).
    """

    __slots__ = ("package", "index", "target_id", "target_addr", "image_size", "version",
                 "version_raw", "data_offset", "data_length", "chunk_index", "whole", "_file")
    _fields = __slots__[:-1]
    package: int
    index: int
    target_id: int
    target_addr: int
    image_size: int
    version: str
    version_raw: bytes
    data_offset: int
    data_length: int
    chunk_index: Optional[int]
    whole: bool
    _file: Any

    @property
    def is_weights(self) -> bool:
        """Whether the block is a chunk of the weights."""
        return self.chunk_index is not None

    def data(self) -> bytes:
        """The image's bytes in plain byte order, without pad bytes.

        Raises DamagedError when the image is not whole, StateError when the
        File is closed.
        """
        return self._file._handle.read_image(self.package, self.index)  # type: ignore


class Package(_Record):
    """A download package, in the file's order.

    index (from 0); offset and length (in the file); download_size,
    current_num, total_num and flag (the header's hdr_flag) as its header
    gives them; images (its image blocks, a tuple of Image).
    """

    __slots__ = ("index", "offset", "length", "download_size", "current_num", "total_num",
                 "flag", "images", "_file")
    _fields = __slots__[:-1]
    index: int
    offset: int
    length: int
    download_size: int
    current_num: int
    total_num: int
    flag: int
    images: Tuple[Image, ...]
    _file: Any

    def data(self, order: str = "plain") -> bytes:
        """The package's bytes: order "plain" in plain byte order (its part
        of the plain package file, .lvq), "stored" as the file stores them.

        Raises DamagedError for a package that cannot be read to its end,
        StateError when the File is closed.
        """
        if order not in ("plain", "stored"):
            raise ValueError(f'order is "plain" or "stored", not {order!r}')
        data: bytes = self._file._handle.read_package(self.index, order == "plain")
        return data


class Weights(_Record):
    """The network weights, put together from their chunks.

    chunk_count; size (bytes of weights, all chunks together); version and
    version_raw; whole (every chunk is there and sound).
    """

    __slots__ = ("chunk_count", "size", "version", "version_raw", "whole", "_file")
    _fields = __slots__[:-1]
    chunk_count: int
    size: int
    version: str
    version_raw: bytes
    whole: bool
    _file: Any

    def data(self) -> bytes:
        """The weights' bytes (as weights.bin). Raises DamagedError unless whole."""
        return self._file._handle.read_weights()  # type: ignore


class Member(_Record):
    """A member of the trailer archive.

    index; name and name_raw; size; mode (file type and permission bits);
    data_offset; readable (whether data() gives its bytes).
    """

    __slots__ = ("index", "name", "name_raw", "size", "mode", "data_offset", "readable",
                 "_file")
    _fields = __slots__[:-1]
    index: int
    name: str
    name_raw: bytes
    size: int
    mode: int
    data_offset: int
    readable: bool
    _file: Any

    def data(self) -> bytes:
        """The member's bytes. Raises DamagedError unless readable."""
        return self._file._handle.read_member(self.index)  # type: ignore


class CheckResult(_Record):
    """The check's verdict: sound, or the problems (sorted by offset) that make
    the file unsound, and the warnings (sorted by offset) that do not."""

    __slots__ = _fields = ("sound", "problems", "warnings")
    sound: bool
    problems: List[Problem]
    warnings: List[Problem]


class Digests(_Record):
    """SHA-256 digests (64 lower-case hex digits) as tsbinfo reports them, each
    what sha256sum prints for the file tsbinfo --extract writes for that part;
    None where tsbinfo gives none.

    file (the whole file); package_set (all packages in plain byte order,
    packages.lvq); packages (each package's part of it); images (per package,
    each image without pad bytes); weights (weights.bin); members (each
    trailer member).
    """

    __slots__ = _fields = ("file", "package_set", "packages", "images", "weights", "members")
    file: Optional[str]
    package_set: Optional[str]
    packages: List[Optional[str]]
    images: List[List[Optional[str]]]
    weights: Optional[str]
    members: List[Optional[str]]


class Headroom(_Record):
    """How much the set may grow before the packager, rebuilding it with
    larger inputs, needs one more package or refuses it, as tsbinfo reports
    it: weights (more weights bytes the set's packages take), weights_edge
    ("one more package" or "refused"), weights_to_limit (more weights bytes
    before the set is full), firmware and firmware_edge (more firmware bytes
    the first package takes); None where not given, note saying why."""

    __slots__ = _fields = ("weights", "weights_edge", "weights_to_limit", "firmware",
                           "firmware_edge", "note")
    weights: Optional[int]
    weights_edge: Optional[str]
    weights_to_limit: Optional[int]
    firmware: Optional[int]
    firmware_edge: Optional[str]
    note: Optional[str]


class Tensor(_Record):
    """An output tensor of a network: size is (dimension_size + padding) *
    bytes_per_element."""

    __slots__ = _fields = ("dimension_size", "padding", "bytes_per_element", "size")
    dimension_size: int
    padding: int
    bytes_per_element: int
    size: int


class Network(_Record):
    """A network of the embedded network_info.txt: its input tensor (width,
    height, aligned_width, aligned_height, format and format_code, input_size
    in bytes), dnn_header_size and its output tensors."""

    __slots__ = _fields = ("width", "height", "aligned_width", "aligned_height", "format",
                           "format_code", "input_size", "dnn_header_size", "outputs")
    width: int
    height: int
    aligned_width: int
    aligned_height: int
    format: str
    format_code: int
    input_size: int
    dnn_header_size: int
    outputs: List[Tensor]


class NetworkInfo(_Record):
    """What the embedded network_info.txt describes (tsbinfo --json's
    "network_info"): network_id and ap_param_size as written (None without
    the key; their bytes in the _raw fields) and the networks."""

    __slots__ = _fields = ("network_id", "network_id_raw", "ap_param_size", "ap_param_size_raw",
                           "networks")
    network_id: Optional[str]
    network_id_raw: Optional[bytes]
    ap_param_size: Optional[str]
    ap_param_size_raw: Optional[bytes]
    networks: List[Network]


class RegisterNetwork(_Record):
    """The network the register records imply (tsbinfo --json's "network"):
    sequence ("three-channel", "single-channel", "Bayer" or "unknown"), mode,
    input_units and output_units of unit_size bytes."""

    __slots__ = _fields = ("sequence", "mode", "input_units", "output_units", "unit_size")
    sequence: str
    mode: int
    input_units: int
    output_units: int
    unit_size: int


class Difference(_Record):
    """One difference of two files in tsbinfo --diff --json's terms: what
    (the item and field, "image.sha256", "file", ...); target (an image's
    target id); index, addr and group (a register record's number from 1,
    address and group); key and occurrence (a network_info.txt key and which
    of its occurrences, from 1); offset (the first differing byte); a and b
    (each side's value: a number, a text, a digest, or None where the item is
    absent; a text's bytes in a_raw, b_raw). Fields that do not apply are None.
    """

    __slots__ = _fields = ("what", "target", "index", "addr", "group", "key", "key_raw",
                           "occurrence", "offset", "a", "a_raw", "b", "b_raw")
    what: str
    target: Optional[int]
    index: Optional[int]
    addr: Optional[int]
    group: Optional[str]
    key: Optional[str]
    key_raw: Optional[bytes]
    occurrence: Optional[int]
    offset: Optional[int]
    a: Union[int, str, None]
    a_raw: Optional[bytes]
    b: Union[int, str, None]
    b_raw: Optional[bytes]


class Comparison(_Record):
    """Two files compared as tsbinfo --diff does, by what they carry: same
    (no difference), first_byte (the first offset where the bytes differ,
    None when they are the same bytes), the differences, and for a side the
    check finds damaged its first problem (damaged_a, damaged_b; None when
    sound)."""

    __slots__ = _fields = ("same", "first_byte", "differences", "damaged_a", "damaged_b")
    same: bool
    first_byte: Optional[int]
    differences: List[Difference]
    damaged_a: Optional[Problem]
    damaged_b: Optional[Problem]


class Register(_TupleRecord):
    """A register-write record of the trailer: (address, size, value), size
    being the access width in bytes."""

    __slots__ = ()
    _fields = ("address", "size", "value")

    def __new__(cls, address: int, size: int, value: int) -> "Register":
        return tuple.__new__(cls, (address, size, value))

    if TYPE_CHECKING:
        address: int
        size: int
        value: int
    else:
        address = property(_item(0), doc="The register's address.")
        size = property(_item(1), doc="The access width in bytes.")
        value = property(_item(2), doc="The value written.")


class Problem(_TupleRecord):
    """A problem or warning of the check, as tsbinfo --check reports it:
    (offset, id, message); key on id, the stable name of its kind."""

    __slots__ = ()
    _fields = ("offset", "id", "message")

    def __new__(cls, offset: int, id: str, message: str) -> "Problem":  # noqa: A002
        return tuple.__new__(cls, (offset, id, message))

    if TYPE_CHECKING:
        offset: int
        id: str
        message: str
    else:
        offset = property(_item(0), doc="In the file.")
        id = property(_item(1), doc="The stable name of its kind (tsbinfo --json's \"id\").")
        message = property(_item(2), doc="The message, as tsbinfo gives it.")


class Message(_TupleRecord):
    """One line a build printed, line break included, and its stream:
    (stream, text), stream being STREAM_OUTPUT (the program's standard
    output) or STREAM_ERROR."""

    __slots__ = ()
    _fields = ("stream", "text")

    def __new__(cls, stream: int, text: str) -> "Message":
        return tuple.__new__(cls, (stream, text))

    if TYPE_CHECKING:
        stream: int
        text: str
    else:
        stream = property(_item(0), doc="STREAM_OUTPUT or STREAM_ERROR.")
        text = property(_item(1), doc="The line, line break included.")

    @property
    def is_error(self) -> bool:
        """Whether the program prints it on standard error."""
        from . import _tsb
        return self.stream == _tsb.STREAM_ERROR


for _cls in (Summary, Image, Package, Weights, Member, CheckResult, Digests, Headroom, Tensor,
             Network, NetworkInfo, RegisterNetwork, Difference, Comparison, Register, Problem,
             Message):
    _cls.__module__ = "tsb"
del _cls
