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

Objects handed out (packages, images, ...) are plain read-only records; their
``data()`` reads bytes through the File, which must still be open. Opening,
checking, digests, data reads and builds run without the GIL; a File may be
shared by threads (its calls take turns).
"""

from __future__ import annotations

import functools
import os
from dataclasses import dataclass, field
from typing import (Any, Callable, Iterable, List, Mapping, NamedTuple, Optional,
                    Sequence, Tuple, Union)

from . import _tsb
from ._errors import (STREAM_ERROR, STREAM_OUTPUT, AbsentError, ArgumentError, BuildError,
                      ChangedError, DamagedError, DataError, Error, InputError,
                      InputOutputError, InternalError, Message, NoMemoryError,
                      ParameterError, ParameterFileError, StateError)

__all__ = [
    "open", "build", "convert", "library_version",
    "File", "Summary", "Package", "Image", "Weights", "Member", "Register", "Problem",
    "CheckResult", "Digests", "ImageFile", "Message", "STREAM_OUTPUT", "STREAM_ERROR",
    "Error", "ArgumentError", "InputError", "InputOutputError", "NoMemoryError",
    "StateError", "AbsentError", "DamagedError", "ChangedError", "BuildError",
    "ParameterError", "ParameterFileError", "DataError", "InternalError",
]

StrPath = Union[str, "os.PathLike[str]", "os.PathLike[bytes]", bytes]
Source = Union[str, "os.PathLike[str]", "os.PathLike[bytes]", bytes, bytearray, memoryview,
               int, Any]


def library_version() -> str:
    """The version of the libtsb that is loaded, as "MAJOR.MINOR.PATCH"."""
    return _tsb.version()


def _text(raw: bytes) -> str:
    """A text field as tsbinfo --json gives it: up to its last byte that is not
    NUL, each maximal part of a sequence that is not valid UTF-8 as one U+FFFD
    (Python's own "replace")."""
    return raw.rstrip(b"\0").decode("utf-8", "replace")


def _fsname(name: StrPath) -> bytes:
    return os.fsencode(os.fspath(name))


@dataclass(frozen=True)
class Summary:
    """What the reader found in the file as a whole."""

    file_size: int
    plain: bool
    """True for a plain package file (.lvq): packages without a trailer."""
    package_count: int
    packages_complete: bool
    """True when every package could be read to its end."""
    packages_end: int
    """The offset where the packages end."""
    has_trailer: bool
    trailer_offset: int
    packet_version: str
    """The first package's version field as text."""
    packet_version_raw: bytes
    """All 16 bytes of that field."""


@dataclass(frozen=True)
class Image:
    """An image block of a package: a firmware image or a chunk of the weights."""

    package: int
    """The index of its package, from 0."""
    index: int
    """Its place in the package, from 0."""
    target_id: int
    """16 (0x10) for a weights chunk."""
    target_addr: int
    image_size: int
    """As its header gives it, pad bytes included."""
    version: str
    version_raw: bytes
    data_offset: int
    """Where its data begins in the file."""
    data_length: int
    """The bytes of data, without the pad bytes."""
    chunk_index: Optional[int]
    """The weights chunk's number from 0; None for a firmware image."""
    whole: bool
    """Whether its data can be read (its image_size leads to the next record)."""
    _file: "File" = field(repr=False, compare=False)

    @property
    def is_weights(self) -> bool:
        """Whether the block is a chunk of the weights."""
        return self.chunk_index is not None

    def data(self) -> bytes:
        """The image's bytes in plain byte order, without pad bytes.

        Raises DamagedError when the image is not whole, StateError when the
        File is closed.
        """
        return self._file._handle.read_image(self.package, self.index)


@dataclass(frozen=True)
class Package:
    """A download package, in the file's order."""

    index: int
    """From 0."""
    offset: int
    """In the file."""
    length: int
    """Its bytes in the file."""
    download_size: int
    current_num: int
    total_num: int
    flag: int
    """The header's hdr_flag."""
    images: Tuple[Image, ...]


@dataclass(frozen=True)
class Weights:
    """The network weights, put together from their chunks."""

    chunk_count: int
    size: int
    """Bytes of weights, all chunks together."""
    version: str
    version_raw: bytes
    whole: bool
    """Whether every chunk is there and sound."""
    _file: "File" = field(repr=False, compare=False)

    def data(self) -> bytes:
        """The weights' bytes (as weights.bin). Raises DamagedError unless whole."""
        return self._file._handle.read_weights()


@dataclass(frozen=True)
class Member:
    """A member of the trailer archive."""

    index: int
    name: str
    name_raw: bytes
    size: int
    mode: int
    """File type and permission bits."""
    data_offset: int
    readable: bool
    """Whether data() gives its bytes."""
    _file: "File" = field(repr=False, compare=False)

    def data(self) -> bytes:
        """The member's bytes. Raises DamagedError unless readable."""
        return self._file._handle.read_member(self.index)


class Register(NamedTuple):
    """A register-write record of the trailer."""

    address: int
    size: int
    """The access width in bytes."""
    value: int


class Problem(NamedTuple):
    """A problem or warning of the check, as tsbinfo --check reports it."""

    offset: int
    """In the file."""
    id: str
    """The stable name of its kind (tsbinfo --json's "id"); key on this."""
    message: str


@dataclass(frozen=True)
class CheckResult:
    """The check's verdict: sound, or the problems that make the file unsound."""

    sound: bool
    problems: List[Problem]
    """Sorted by offset."""
    warnings: List[Problem]
    """Sorted by offset; they do not make the file unsound."""


@dataclass(frozen=True)
class Digests:
    """SHA-256 digests (64 lower-case hex digits) as tsbinfo reports them, each
    what sha256sum prints for the file tsbinfo --extract writes for that part;
    None where tsbinfo gives none."""

    file: Optional[str]
    """The whole file."""
    package_set: Optional[str]
    """All packages in plain byte order (packages.lvq)."""
    packages: List[Optional[str]]
    """Each package's part of packages.lvq."""
    images: List[List[Optional[str]]]
    """Per package, each image without pad bytes."""
    weights: Optional[str]
    """weights.bin."""
    members: List[Optional[str]]
    """Each trailer member."""


class File:
    """An open ``.tsb`` or ``.lvq`` file (see :func:`open`).

    A damaged file opens: what is wrong with it is what :meth:`check` says.
    Use it as a context manager, or call :meth:`close`; the records it handed
    out stay readable, their ``data()`` does not.
    """

    def __init__(self, source: Source) -> None:
        """Opens source as :func:`open` does."""
        self._handle = _tsb.Handle()
        if isinstance(source, bool):
            raise TypeError("tsb.open takes a path, bytes or a descriptor, not a bool")
        if isinstance(source, int):
            self.name = f"<descriptor {source}>"
            self._handle.open_fd(source)
        elif isinstance(source, (bytes, bytearray, memoryview)):
            self.name = "<memory>"
            self._handle.open_memory(source)
        elif isinstance(source, (str, os.PathLike)):
            self.name = os.fsdecode(os.fspath(source))
            self._handle.open_path(_fsname(source))
        elif hasattr(source, "fileno"):
            self.name = str(getattr(source, "name", "<file object>"))
            self._handle.open_fd(source.fileno())
        else:
            raise TypeError(
                "tsb.open takes a path, bytes, bytearray, memoryview, a descriptor or a "
                f"file object, not {type(source).__name__}")

    def __repr__(self) -> str:
        state = "closed" if self.closed else "open"
        return f"<tsb.File {self.name!r} {state}>"

    def __enter__(self) -> "File":
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def close(self) -> None:
        """Frees the library's handle; later reads raise StateError. Idempotent."""
        self._handle.close()

    @property
    def closed(self) -> bool:
        """Whether the file was closed."""
        return self._handle.closed

    @functools.cached_property
    def summary(self) -> Summary:
        """What the reader found in the file as a whole."""
        (file_size, plain, package_count, complete, packages_end, has_trailer, trailer_offset,
         version) = self._handle.summary()
        return Summary(file_size, plain, package_count, complete, packages_end, has_trailer,
                       trailer_offset, _text(version), version)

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

    @functools.cached_property
    def packages(self) -> List[Package]:
        """The packages the reader found, in order, with their image blocks."""
        packages = []
        for index, offset, length, download_size, current, total, flag, images in (
                self._handle.packages()):
            blocks = tuple(
                Image(index, position, target_id, target_addr, image_size, _text(version),
                      version, data_offset, data_length, chunk if chunk >= 0 else None, whole,
                      self)
                for position, (target_id, target_addr, image_size, version, data_offset,
                               data_length, chunk, whole) in enumerate(images))
            packages.append(
                Package(index, offset, length, download_size, current, total, flag, blocks))
        return packages

    @property
    def images(self) -> List[Image]:
        """Every image block of every package, in the file's order."""
        return [image for package in self.packages for image in package.images]

    @functools.cached_property
    def weights(self) -> Optional[Weights]:
        """The weights, or None for a set without weights."""
        found = self._handle.weights()
        if found is None:
            return None
        chunk_count, size, version, whole = found
        return Weights(chunk_count, size, _text(version), version, whole, self)

    @functools.cached_property
    def members(self) -> List[Member]:
        """The trailer's members in order; empty without a trailer."""
        return [
            Member(index, _text(name), name, size, mode, data_offset, readable, self)
            for index, (name, size, mode, data_offset, readable) in enumerate(
                self._handle.members())
        ]

    def member(self, name: str) -> Optional[Member]:
        """The first trailer member of that name, or None."""
        return next((member for member in self.members if member.name == name), None)

    @functools.cached_property
    def registers(self) -> List[Register]:
        """The register-write records of the trailer: 56 in a sound file."""
        return [Register(*record) for record in self._handle.registers()]

    def check(self) -> CheckResult:
        """Checks the file as tsbinfo --check does: the verdict, and the problems
        and warnings with the same offsets, ids and messages."""
        sound, problems, warnings = self._handle.check()
        return CheckResult(sound, [Problem(*p) for p in problems],
                           [Problem(*w) for w in warnings])

    def digests(self) -> Digests:
        """The SHA-256 digests tsbinfo reports (worked out at the first call)."""
        return Digests(*self._handle.digests())


def open(source: Source) -> File:  # noqa: A001 - tsb.open, as gzip.open
    """Opens a ``.tsb`` or ``.lvq`` file and reads its structure, as tsbinfo does.

    source is a path (str or os.PathLike), the file's bytes (bytes, bytearray,
    memoryview: copied; up to 64 MiB), a descriptor (int: read through a
    duplicate from its start; a pipe is read whole, up to 64 MiB) or a binary
    file object with fileno(). A bytes path can be given as
    ``os.fsdecode(path)``.

    Raises InputError (missing, a directory, too large: an OSError),
    InputOutputError, ChangedError, NoMemoryError.
    """
    return File(source)


class ImageFile(NamedTuple):
    """An image for :func:`build`, as a parameter file's [IMAGE_FILE] section names it."""

    path: StrPath
    target_id: int
    """16 (0x10) for the weights."""
    target_addr: int
    version: Optional[str] = None
    """The version_str (up to 16 bytes); None for none."""


ImageLike = Union[ImageFile, Tuple[Any, ...], Mapping[str, Any]]
MessageSink = Callable[[Message], object]


def _image_entry(image: ImageLike) -> Tuple[bytes, int, int, Optional[bytes]]:
    if isinstance(image, Mapping):
        image = ImageFile(**image)
    elif not isinstance(image, ImageFile):
        image = ImageFile(*image)
    version = None if image.version is None else image.version.encode("utf-8")
    return (_fsname(image.path), int(image.target_id), int(image.target_addr), version)


def _optional_name(name: Optional[StrPath]) -> Optional[bytes]:
    return None if name is None else _fsname(name)


def _finish(result: Tuple[Optional[bytes], list], output: Optional[StrPath],
            messages: Optional[MessageSink]) -> Union[bytes, str]:
    built, lines = result
    if messages is not None:
        for stream, text in lines:
            messages(Message(stream, text))
    return built if output is None else os.fsdecode(os.fspath(output))


def _run(call: Callable[[], Tuple[Optional[bytes], list]],
         messages: Optional[MessageSink]) -> Tuple[Optional[bytes], list]:
    try:
        return call()
    except Error as error:
        if messages is not None:
            for message in getattr(error, "messages", []):
                messages(message)
        raise


def build(params: Optional[StrPath] = None, *, images: Optional[Iterable[ImageLike]] = None,
          network_info: Optional[StrPath] = None, version: Optional[str] = None,
          output: Optional[StrPath] = None,
          messages: Optional[MessageSink] = None) -> Union[bytes, str]:
    """Builds a ``.tsb`` file as Vendrak does.

    The inputs are either params, a parameter file (image paths in it are
    taken relative to the current directory, as Vendrak takes them), or images,
    a list of ImageFile (or (path, target_id, target_addr, version) tuples, or
    dicts of those keys). network_info is the network_info.txt file (Vendrak's
    -r), version the packet version (-v).

    With output None the file's bytes are returned. With output (a path
    ending in ".tsb"), the file is written whole (it takes the name only once
    every byte is written; an earlier file is kept otherwise) and its path is
    returned.

    messages, when given, is called with each Message the run printed, in
    order, once the run ends (also when it fails). A refused run raises a
    BuildError subclass (ParameterError, ParameterFileError, DataError,
    InternalError) with ``verdict`` and every line on ``messages``; a value
    no run could take (both params and images, a version of more than 16
    bytes, a name too long) raises ArgumentError, a ValueError.
    Builds on different threads run at the same time; each has its own
    messages, inputs and files.
    """
    if (params is None) == (images is None):
        raise ArgumentError("build takes either params or images")
    entries = [] if images is None else [_image_entry(image) for image in images]
    if images is not None and not entries:
        raise ArgumentError("build needs at least one image")
    version_bytes = None if version is None else version.encode("utf-8")
    result = _run(lambda: _tsb.run_build(_optional_name(params), entries,
                                         _optional_name(network_info), version_bytes,
                                         _optional_name(output)), messages)
    return _finish(result, output, messages)


def convert(package_file: StrPath, *, network_info: Optional[StrPath] = None,
            output: Optional[StrPath] = None,
            messages: Optional[MessageSink] = None) -> Union[bytes, str]:
    """Converts a plain package file (.lvq) into a ``.tsb`` file as Ostrel does.

    network_info is the network_info.txt file (Ostrel's -r). output, messages
    and the errors are as for :func:`build`: bytes are returned without
    output, the path with it.
    """
    result = _run(lambda: _tsb.run_convert(_fsname(package_file), _optional_name(network_info),
                                           _optional_name(output)), messages)
    return _finish(result, output, messages)
