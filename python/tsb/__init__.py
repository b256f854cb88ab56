"""Read, check, digest and build sensor download files (``.tsb``) from Python.

The package is a thin layer over libtsb, the library the programs Vendrak,
Ostrel and tsbinfo are built on, so a file means the same here as there:
``File.check()`` gives tsbinfo --check's verdict and problem ids,
``File.digests()`` the SHA-256 digests tsbinfo reports, and ``build()`` /
``convert()`` the bytes Vendrak / Ostrel write.

    import tsb
    with tsb.open("network.tsb") as f:
        assert f.check().sound
        print(f.weights.size, f.digests().weights)

Bytes always mean content (a file's bytes), never a name: paths are str or
os.PathLike. Objects handed out (packages, images, ...) are plain read-only
records; their ``data()`` reads bytes through the File, which must still be
open. Opening, checking, digests, data reads and builds run without the GIL;
a File may be shared by threads (its calls take turns).
"""

from __future__ import annotations

import os

from ._errors import (AbsentError, ArgumentError, BuildError, ChangedError, DamagedError,
                      DataError, Error, InputError, InputIsADirectoryError, InputNotFoundError,
                      InputOutputError, InputPermissionError, InternalError, NoMemoryError,
                      OutOfRangeError, ParameterError, ParameterFileError, SpaceError,
                      StateError)
from ._records import (CheckResult, Comparison, Difference, Digests, Headroom, Image, Member,
                       Message, Network, NetworkInfo, Package, Problem, Register,
                       RegisterNetwork, Summary, Tensor, Weights, _TupleRecord)

# typing is imported only by a type checker: ``import tsb`` stays quick.
TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import (IO, Any, Callable, Dict, Iterable, List, Mapping, Optional, Protocol,
                        Tuple, TypeVar, Union, overload)

    T = TypeVar("T")

    StrPath = Union[str, "os.PathLike[str]", "os.PathLike[bytes]"]

    class _Readable(Protocol):
        def read(self, size: int = ...) -> Optional[bytes]: ...

    Source = Union[StrPath, bytes, bytearray, memoryview, int, IO[bytes], _Readable]
    MessageSink = Callable[[Message], object]
    ImageLike = Union["ImageFile", Tuple[Any, ...], Mapping[str, Any]]
    Input = Union[StrPath, bytes, bytearray, memoryview]

    STREAM_OUTPUT: int
    STREAM_ERROR: int
else:
    def overload(function):
        return function

__all__ = [
    "open", "build", "convert", "library_version", "library_version_number",
    "File", "Summary", "Package", "Image", "Weights", "Member", "Register", "Problem",
    "CheckResult", "Digests", "Headroom", "NetworkInfo", "Network", "Tensor", "RegisterNetwork",
    "Comparison", "Difference", "ImageFile", "Message", "STREAM_OUTPUT", "STREAM_ERROR",
    "Error", "ArgumentError", "OutOfRangeError", "InputError", "InputNotFoundError",
    "InputPermissionError", "InputIsADirectoryError", "InputOutputError", "NoMemoryError",
    "StateError", "AbsentError", "DamagedError", "SpaceError", "ChangedError", "BuildError",
    "ParameterError", "ParameterFileError", "DataError", "InternalError",
]

# The extension (and libtsb with it) is loaded at the first use of a name in
# it: until then _tsb stands for it, and importing it puts the module itself
# in its place (the import system sets the package's attribute _tsb).
if TYPE_CHECKING:
    from . import _tsb
else:
    class _Extension:
        __slots__ = ()

        def __getattr__(self, name):
            import sys
            __import__(__name__ + "._tsb")
            return getattr(sys.modules[__name__ + "._tsb"], name)

    _tsb = _Extension()


def __getattr__(name: str) -> Any:
    if name in ("STREAM_OUTPUT", "STREAM_ERROR"):
        return getattr(_tsb, name)
    raise AttributeError(f"module 'tsb' has no attribute {name!r}")


def library_version() -> str:
    """The version of the libtsb that is loaded, as "MAJOR.MINOR.PATCH"."""
    return _tsb.version()


def library_version_number() -> int:
    """The version of the libtsb that is loaded as MAJOR * 10000 + MINOR * 100 + PATCH."""
    return _tsb.version_number()


def _index(value: Any, what: str) -> int:
    try:
        number: int = value.__index__()
    except AttributeError:
        raise TypeError(f"{what} must be an int, not {type(value).__name__}") from None
    return number


def _number(value: Any, what: str) -> int:
    """A 32-bit unsigned field's value, refused by name when out of range."""
    number = _index(value, what)
    if not 0 <= number <= 0xFFFFFFFF:
        raise OutOfRangeError(f"{what} {number} is out of range (0 to 0xFFFFFFFF)")
    return number


def _path(value: Any, what: str) -> bytes:
    """A path as the bytes of the file system's encoding; bytes are refused,
    since bytes mean a file's content."""
    if isinstance(value, (bytes, bytearray, memoryview)):
        raise TypeError(f"{what} takes a path (str or os.PathLike); bytes would be a file's "
                        "content, which it does not take")
    if not isinstance(value, (str, os.PathLike)):
        raise TypeError(f"{what} takes a path (str or os.PathLike), not {type(value).__name__}")
    return os.fsencode(os.fspath(value))


def _optional_path(value: Any, what: str) -> Optional[bytes]:
    return None if value is None else _path(value, what)


def _input(value: Any, what: str) -> Optional[Tuple[str, bytes]]:
    """A build input as _given_input gives it; None for None."""
    return None if value is None else _given_input(value, what)


def _given_input(value: Any, what: str) -> Tuple[str, bytes]:
    """A build input: ("data", the content) for bytes, bytearray or
    memoryview, ("path", the name's bytes) for a path."""
    if isinstance(value, (bytes, bytearray, memoryview)):
        return ("data", bytes(value))
    if not isinstance(value, (str, os.PathLike)):
        raise TypeError(f"{what} takes a path (str or os.PathLike) or the file's bytes, not "
                        f"{type(value).__name__}")
    return ("path", os.fsencode(os.fspath(value)))


def _text_arg(value: Any, what: str) -> Optional[bytes]:
    if value is None:
        return None
    if not isinstance(value, str):
        raise TypeError(f"{what} must be a str, not {type(value).__name__}")
    return value.encode("utf-8")


def _descriptor(source: Any) -> Optional[int]:
    """The descriptor a file object reads, or None when it has none."""
    fileno = getattr(source, "fileno", None)
    if fileno is None:
        return None
    try:
        fd: int = fileno()
        return fd
    except OSError:  # io.UnsupportedOperation: BytesIO and the like
        return None


class File:
    """An open ``.tsb`` or ``.lvq`` file (see :func:`open`).

    A damaged file opens: what is wrong with it is what :meth:`check` says.
    Use it as a context manager, or call :meth:`close`. Once closed (by
    close(), or because the file changed after the open: ChangedError), every
    property and call raises the same StateError; the records it handed out
    stay readable, their ``data()`` does not.
    """

    __slots__ = ("_handle", "name", "_cache", "__weakref__")

    def __init__(self, source: Source, *, size_limit: Optional[int] = None,
                 wait_ms: Optional[int] = None, helper_thread: bool = False) -> None:
        """Opens source as :func:`open` does."""
        self._cache: Dict[str, Any] = {}
        self._handle = _tsb.Handle()
        if size_limit is not None and not 0 <= _index(size_limit, "size_limit") < 2**64:
            raise OutOfRangeError(f"size_limit {size_limit} is out of range (0 to 2**64 - 1)")
        if wait_ms is not None and not -1 <= _index(wait_ms, "wait_ms") <= 0x7FFFFFFF:
            raise OutOfRangeError(f"wait_ms {wait_ms} is out of range (-1 to 2**31 - 1)")
        self._handle.configure(size_limit, wait_ms, bool(helper_thread))
        if isinstance(source, bool):
            raise TypeError("tsb.open takes a path, bytes or a descriptor, not a bool")
        if isinstance(source, int):
            self.name = f"<descriptor {source}>"
            if source > 0x7FFFFFFF:
                raise OutOfRangeError(f"descriptor {source} is out of range")
            self._handle.open_fd(source)
        elif isinstance(source, (bytes, bytearray, memoryview)):
            self.name = "<memory>"
            self._handle.open_memory(source)
        elif isinstance(source, (str, os.PathLike)):
            self.name = os.fsdecode(os.fspath(source))
            try:
                self._handle.open_path(os.fsencode(os.fspath(source)))
            except InputError as error:
                error.filename = self.name
                raise
        elif hasattr(source, "read") or hasattr(source, "fileno"):
            self.name = str(getattr(source, "name", "<stream>"))
            fd = _descriptor(source)
            if fd is not None:
                self._handle.open_fd(fd)
            else:
                self._handle.open_stream(source)
        else:
            raise TypeError(
                "tsb.open takes a path, bytes, bytearray, memoryview, a descriptor or a "
                f"file object, not {type(source).__name__}")

    def __repr__(self) -> str:
        state = "closed" if self.closed else "open"
        return f"<tsb.File {self.name!r} {state}>"

    def __enter__(self) -> File:
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def close(self) -> None:
        """Frees the library's handle; later reads raise StateError. Idempotent."""
        self._handle.close()

    @property
    def closed(self) -> bool:
        """Whether the file is closed (by close(), or because it changed)."""
        closed: bool = self._handle.closed
        return closed

    def _cached(self, key: str, make: Callable[[], T]) -> T:
        # Asked every time, so that a closed File refuses alike whatever
        # it read before.
        self._handle.ensure_open()
        try:
            cached: T = self._cache[key]
            return cached
        except KeyError:
            made = self._cache[key] = make()
            return made

    @property
    def summary(self) -> Summary:
        """What the reader found in the file as a whole."""
        return self._cached("summary", lambda: Summary(**self._handle.summary()))

    @property
    def file_size(self) -> int:
        """The file's size in bytes."""
        return self.summary.file_size

    @property
    def plain(self) -> bool:
        """True for a plain package file (.lvq)."""
        return self.summary.plain

    @property
    def packet_version(self) -> str:
        """The first package's version field as text ("" when there is none)."""
        return self.summary.packet_version

    @property
    def has_trailer(self) -> bool:
        """Whether a trailer archive follows the packages."""
        return self.summary.has_trailer

    def _make_packages(self) -> List[Package]:
        packages = []
        for fields in self._handle.packages():
            images = tuple(Image(_file=self, **image) for image in fields.pop("images"))
            packages.append(Package(_file=self, images=images, **fields))
        return packages

    @property
    def packages(self) -> List[Package]:
        """The packages the reader found, in order, with their image blocks."""
        return self._cached("packages", self._make_packages)

    @property
    def images(self) -> List[Image]:
        """Every image block of every package, in the file's order."""
        return [image for package in self.packages for image in package.images]

    def _make_weights(self) -> Optional[Weights]:
        fields = self._handle.weights()
        return None if fields is None else Weights(_file=self, **fields)

    @property
    def weights(self) -> Optional[Weights]:
        """The weights, or None for a set without weights."""
        return self._cached("weights", self._make_weights)

    @property
    def members(self) -> List[Member]:
        """The trailer's members in order; empty without a trailer."""
        return self._cached(
            "members", lambda: [Member(_file=self, **m) for m in self._handle.members()])

    def member(self, name: str) -> Optional[Member]:
        """The first trailer member of that name, or None."""
        return next((member for member in self.members if member.name == name), None)

    @property
    def registers(self) -> List[Register]:
        """The register-write records of the trailer: 56 in a sound file."""
        return self._cached(
            "registers", lambda: [Register(**r) for r in self._handle.registers()])

    def check(self) -> CheckResult:
        """Checks the file as tsbinfo --check does: the verdict, and the problems
        and warnings with the same offsets, ids and messages."""
        fields = self._handle.check()
        return CheckResult(sound=fields["sound"],
                           problems=[Problem(**p) for p in fields["problems"]],
                           warnings=[Problem(**w) for w in fields["warnings"]])

    def headroom(self) -> Headroom:
        """How much the set may grow, as tsbinfo reports it (checks the file
        first when check() has not run)."""
        return Headroom(**self._handle.headroom())

    def network_info(self) -> Optional[NetworkInfo]:
        """What the embedded network_info.txt describes, as tsbinfo --json's
        "network_info"; None when the file carries none the loader takes."""
        fields = self._handle.network_info()
        if fields is None:
            return None
        networks = [
            Network(outputs=[Tensor(**tensor) for tensor in network.pop("outputs")], **network)
            for network in fields.pop("networks")]
        return NetworkInfo(networks=networks, **fields)

    def register_groups(self) -> List[str]:
        """Each register record's group in the project's register list ("?"
        where its slot does not match), in the order of registers."""
        return self._handle.register_groups()

    def register_network(self) -> Optional[RegisterNetwork]:
        """The network the register records imply (tsbinfo --json's
        "network"); None unless the mode record and both size records are there."""
        fields = self._handle.register_network()
        return None if fields is None else RegisterNetwork(**fields)

    def compare(self, other: File) -> Comparison:
        """Compares this file (a) with other (b) as tsbinfo --diff A B does."""
        if not isinstance(other, File):
            raise TypeError(f"compare takes a tsb.File, not {type(other).__name__}")
        fields = self._handle.compare(other._handle)
        fields["differences"] = [Difference(**d) for d in fields["differences"]]
        for side in ("damaged_a", "damaged_b"):
            if fields[side] is not None:
                fields[side] = Problem(**fields[side])
        return Comparison(**fields)

    def package_file(self) -> bytes:
        """The plain package file (.lvq) of the file: every package in plain
        byte order, the file tsbinfo --extract writes as packages.lvq and
        :func:`convert` takes. Raises AbsentError without packages,
        DamagedError when a package cannot be read to its end."""
        return self._handle.read_package_file()

    def digests(self) -> Digests:
        """The SHA-256 digests tsbinfo reports (each kind worked out at its first call)."""
        return Digests(**self._handle.digests())


def open(source: Source, *, size_limit: Optional[int] = None,  # noqa: A001 - as gzip.open
         wait_ms: Optional[int] = None, helper_thread: bool = False) -> File:
    """Opens a ``.tsb`` or ``.lvq`` file and reads its structure, as tsbinfo does.

    source is a path (str or os.PathLike), the file's bytes (bytes, bytearray,
    memoryview: copied), a descriptor (int: read through a duplicate; a
    regular file from its start, a pipe or a socket whole from where it
    stands), a binary file object with a descriptor (fileno()), or any
    object with readinto() or read() giving bytes (io.BytesIO: read whole
    from where it stands; an exception it raises is raised as it is). A
    bytes path can be given as ``os.fsdecode(path)``.

    size_limit is the most bytes any input may hold (64 MiB unless given);
    wait_ms how long a descriptor the caller set non-blocking is waited for
    (10 s unless given; -1 without end); helper_thread lets the digests use
    a second thread for large parts (none is started otherwise).

    Raises InputError, an OSError carrying errno and filename (as
    InputNotFoundError, a FileNotFoundError, for a missing file;
    InputPermissionError; InputIsADirectoryError), InputOutputError,
    ChangedError, NoMemoryError.
    """
    return File(source, size_limit=size_limit, wait_ms=wait_ms, helper_thread=helper_thread)


class ImageFile(_TupleRecord):
    """An image for :func:`build`, as a parameter file's [IMAGE_FILE] section
    names it: (path, target_id, target_addr, version); path the image file's
    path (str or os.PathLike) or its bytes; target_id 16 (0x10)
    for the weights; version the version_str (up to 16 bytes), None for
    none."""

    __slots__ = ()
    _fields = ("path", "target_id", "target_addr", "version")

    def __new__(cls, path: Input, target_id: int, target_addr: int,
                version: Optional[str] = None) -> ImageFile:
        return tuple.__new__(cls, (path, target_id, target_addr, version))

    @property
    def path(self) -> Input:
        """The image file's path, or its bytes."""
        value: Input = self[0]
        return value

    @property
    def target_id(self) -> int:
        """16 (0x10) for the weights."""
        value: int = self[1]
        return value

    @property
    def target_addr(self) -> int:
        """The target address."""
        value: int = self[2]
        return value

    @property
    def version(self) -> Optional[str]:
        """The version_str; None for none."""
        value: Optional[str] = self[3]
        return value


ImageFile.__module__ = "tsb"


def _image_entry(position: int, image: ImageLike) -> Dict[str, Any]:
    if isinstance(image, ImageFile):
        entry = image
    elif isinstance(image, tuple):
        entry = ImageFile(*image)
    else:
        entry = ImageFile(**image)
    what = f"image {position}"
    return {"path": _input(entry.path, f"{what}'s path"),
            "target_id": _number(entry.target_id, f"{what}'s target_id"),
            "target_addr": _number(entry.target_addr, f"{what}'s target_addr"),
            "version": _text_arg(entry.version, f"{what}'s version")}


def _run(call: Callable[[], Dict[str, Any]], output: Any,
         messages: Optional[MessageSink]) -> Union[bytes, str]:
    """Runs a build or conversion, hands its messages to the sink (also when
    it fails) and gives the bytes built, or the output's path."""
    try:
        result = call()
    except Error as error:
        if messages is not None:
            for message in getattr(error, "messages", []):
                messages(message)
        raise
    if messages is not None:
        for line in result["messages"]:
            messages(Message(**line))
    if output is None:
        built: bytes = result["output"]
        return built
    return os.fsdecode(os.fspath(output))


@overload
def build(params: Optional[Input] = None, *, images: Optional[Iterable[ImageLike]] = None,
          network_info: Optional[Input] = None, version: Optional[str] = None,
          output: None = None, base_dir: Optional[StrPath] = None,
          messages: Optional[MessageSink] = None) -> bytes: ...


@overload
def build(params: Optional[Input] = None, *, images: Optional[Iterable[ImageLike]] = None,
          network_info: Optional[Input] = None, version: Optional[str] = None,
          output: StrPath, base_dir: Optional[StrPath] = None,
          messages: Optional[MessageSink] = None) -> str: ...


def build(params: Optional[Input] = None, *, images: Optional[Iterable[ImageLike]] = None,
          network_info: Optional[Input] = None, version: Optional[str] = None,
          output: Optional[StrPath] = None, base_dir: Optional[StrPath] = None,
          messages: Optional[MessageSink] = None) -> Union[bytes, str]:
    """Builds a ``.tsb`` file as Vendrak does.

    The inputs are either params, a parameter file (image paths in it are
    taken relative to base_dir, else to the current directory, as Vendrak
    takes them), or images, a list of ImageFile (or (path, target_id,
    target_addr, version) tuples, or dicts of those keys). network_info is
    the network_info.txt file (Vendrak's -r), version the packet version
    (-v). Each input is a path (str or os.PathLike) or the file's content
    (bytes, bytearray or memoryview, copied at the call): the same bytes are
    built either way; messages name content by what it is ("(parameter file
    in memory)", "(image 0x10 in memory)", "(network information in
    memory)"). base_dir (str or os.PathLike), when given, is the folder
    relative names (inputs and output) are taken from; one that is no folder
    raises InputError.

    With output None the file's bytes are returned. With output (a path
    ending in ".tsb"), the file is written whole (it takes the name only once
    every byte is written; an earlier file is kept otherwise) and its path is
    returned.

    messages, when given, is called with each Message the run printed, in
    order, once the run ends (also when it fails). A refused run raises a
    BuildError subclass (ParameterError, ParameterFileError, DataError,
    InternalError) with ``verdict`` and every line on ``messages``; a
    parameter file that cannot be opened raises InputError for its errno
    (InputNotFoundError, a FileNotFoundError, when missing), naming it, with
    the run's ``messages``. A value no run could take (both params and
    images, a version of more than 16 bytes, a name too long) raises
    ArgumentError, a ValueError; a target or address outside 0 to 0xFFFFFFFF
    OutOfRangeError, both a ValueError and an OverflowError.
    Builds on different threads run at the same time; each has its own
    messages, inputs and files.
    """
    if (params is None) == (images is None):
        raise ArgumentError("build takes either params or images")
    params_input = _input(params, "build(params=...)")
    entries = [] if images is None else [
        _image_entry(position, image) for position, image in enumerate(images)]
    if images is not None and not entries:
        raise ArgumentError("build needs at least one image")
    network_input = _input(network_info, "build(network_info=...)")
    version_bytes = _text_arg(version, "build(version=...)")
    output_name = _optional_path(output, "build(output=...)")
    base_name = _optional_path(base_dir, "build(base_dir=...)")
    return _run(lambda: _tsb.run_build(params_input, entries, network_input, version_bytes,
                                       output_name, base_name), output, messages)


@overload
def convert(package_file: Input, *, network_info: Optional[Input] = None,
            output: None = None, base_dir: Optional[StrPath] = None,
            messages: Optional[MessageSink] = None) -> bytes: ...


@overload
def convert(package_file: Input, *, network_info: Optional[Input] = None,
            output: StrPath, base_dir: Optional[StrPath] = None,
            messages: Optional[MessageSink] = None) -> str: ...


def convert(package_file: Input, *, network_info: Optional[Input] = None,
            output: Optional[StrPath] = None, base_dir: Optional[StrPath] = None,
            messages: Optional[MessageSink] = None) -> Union[bytes, str]:
    """Converts a plain package file (.lvq) into a ``.tsb`` file as Ostrel does.

    package_file and network_info (the network_info.txt file, Ostrel's -r)
    are each a path (str or os.PathLike) or the file's content (bytes,
    bytearray or memoryview; the package named "(package file in memory)" in
    messages). output, base_dir, messages and the errors are as for
    :func:`build`: bytes are returned without output, the path with it.
    """
    package_input = _given_input(package_file, "convert(package_file=...)")
    network_input = _input(network_info, "convert(network_info=...)")
    output_name = _optional_path(output, "convert(output=...)")
    base_name = _optional_path(base_dir, "convert(base_dir=...)")
    return _run(lambda: _tsb.run_convert(package_input, network_input, output_name, base_name),
                output, messages)
