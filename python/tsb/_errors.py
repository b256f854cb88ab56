"""The exceptions of the package tsb: one class per libtsb error code, and
the input errors as the OSError subclass their errno calls for."""

import errno as _errno

from ._records import Message

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any

    def _code(name: str) -> int: ...
else:
    class _code:
        """A class's libtsb error code, taken from the extension when first
        asked for: importing tsb does not load libtsb."""

        __slots__ = ("name",)

        def __init__(self, name):
            self.name = name

        def __get__(self, instance, owner):
            from . import _tsb
            return getattr(_tsb, self.name)


class Error(Exception):
    """A failed call of libtsb: ``code`` is its negative error code, ``str()`` its message."""

    code: int = 0
    messages: "list[Message]"
    """A build's printed lines, in order (on BuildError and the errors of a build)."""

    @property
    def message(self) -> str:
        """The one-line message of the failure."""
        return self._message

    def __init__(self, message: str = "") -> None:
        Exception.__init__(self, message)
        self._message = message

    def __str__(self) -> str:
        return self._message


class ArgumentError(Error, ValueError):
    """A value libtsb refuses (an index out of range, a string too long)."""

    code = _code("E_ARGUMENT")


class OutOfRangeError(ArgumentError, OverflowError):
    """A number outside what its field holds (a negative target address, one
    of 2**32 or more): both a ValueError and an OverflowError."""


class _OSError(Error, OSError):
    """An Error that is an OSError: ``errno`` as the C library reported it
    (None when it reported none), ``filename`` the file it concerns."""

    def __init__(self, message: str = "", errno: "int | None" = None,
                 filename: "str | None" = None) -> None:
        if errno:
            OSError.__init__(self, errno, message)
        else:
            OSError.__init__(self, message)
        self._message = message
        self.filename = filename

    def __str__(self) -> str:
        return self._message


class InputError(_OSError):
    """The input cannot be used: missing, a directory, not a regular file,
    too large. Raised as InputNotFoundError, InputPermissionError or
    InputIsADirectoryError where its errno says so."""

    code = _code("E_INPUT")


class InputNotFoundError(InputError, FileNotFoundError):
    """The input does not exist (ENOENT)."""


class InputPermissionError(InputError, PermissionError):
    """The input may not be read (EACCES, EPERM)."""


class InputIsADirectoryError(InputError, IsADirectoryError):
    """The input is a directory (EISDIR)."""


class InputOutputError(_OSError):
    """A read or a write failed."""

    code = _code("E_IO")


class NoMemoryError(Error, MemoryError):
    """libtsb ran out of memory."""

    code = _code("E_NOMEM")


class StateError(Error, ValueError):
    """The file is closed (by close(), or because it changed after the open)."""

    code = _code("E_STATE")


class AbsentError(Error, LookupError):
    """The file has no such part."""

    code = _code("E_ABSENT")


class DamagedError(Error):
    """The part is there but cannot be given whole (a damaged image, weights or member)."""

    code = _code("E_DAMAGED")


class SpaceError(Error):
    """A buffer was too small for the data (the package sizes its own; this
    shows only a fault of the package)."""

    code = _code("E_SPACE")


class ChangedError(Error):
    """The file changed while it was read; nothing is said of the new bytes,
    and the File is closed."""

    code = _code("E_CHANGED")


class BuildError(Error):
    """A refused build or conversion.

    ``verdict`` is the program's verdict ("Parameter Error", ...), ``messages``
    every line the run printed, in order (a list of Message), and ``str()`` its
    first diagnostic.
    """

    @property
    def verdict(self) -> str:
        """The program's verdict for the code, as it prints it."""
        from . import _tsb
        return _tsb.strerror(self.code)


class ParameterError(BuildError):
    """The run refused its options ("Parameter Error")."""

    code = _code("E_PARAMETER")


class ParameterFileError(BuildError):
    """The run refused its parameter file ("Parameter File Error")."""

    code = _code("E_PARAMETER_FILE")


class DataError(BuildError):
    """The run refused its input data ("Data Error")."""

    code = _code("E_DATA")


class InternalError(BuildError):
    """The run failed for a reason of the machine ("Internal Error")."""

    code = _code("E_INTERNAL")


# One class per code.
_CODED: "tuple[type[Error], ...]" = (ArgumentError, InputError, InputOutputError, NoMemoryError, StateError, AbsentError,
          DamagedError, SpaceError, ChangedError, ParameterError, ParameterFileError, DataError,
          InternalError)
_CLASSES: "dict[int, type[Error]]" = {}

_INPUT_CLASSES = {
    _errno.ENOENT: InputNotFoundError,
    _errno.EACCES: InputPermissionError,
    _errno.EPERM: InputPermissionError,
    _errno.EISDIR: InputIsADirectoryError,
}

# Shown as the package names them (tsb.DataError), not by this file.
for _cls in (Error, OutOfRangeError, InputNotFoundError, InputPermissionError,
             InputIsADirectoryError, *_CODED):
    _cls.__module__ = "tsb"
del _cls


def error_from(code: int, message: str, messages: "list[dict[str, Any]] | None" = None,
               errno: int = 0,
               filename: "str | None" = None) -> Error:
    """The exception for a libtsb failure (called by the extension): its code,
    message, the build's (stream, text) lines, the errno and the file."""
    if not _CLASSES:
        _CLASSES.update((coded.code, coded) for coded in _CODED)
    cls = _CLASSES.get(code, Error)
    if cls is InputError:
        cls = _INPUT_CLASSES.get(errno, InputError)
    if issubclass(cls, _OSError):
        error: Error = cls(message, errno or None, filename)
    else:
        error = cls(message)
    error.code = code
    if issubclass(cls, BuildError) or messages is not None:
        error.messages = [Message(**line) for line in (messages or [])]
    return error
