"""The exceptions of the package tsb, one class per family of libtsb's codes."""

from __future__ import annotations

from typing import List, NamedTuple, Optional

from . import _tsb

STREAM_OUTPUT: int = _tsb.STREAM_OUTPUT
STREAM_ERROR: int = _tsb.STREAM_ERROR


class Message(NamedTuple):
    """One line a build printed, line break included, and its stream."""

    stream: int
    """STREAM_OUTPUT (the program's standard output) or STREAM_ERROR."""
    text: str

    @property
    def is_error(self) -> bool:
        """Whether the program prints it on standard error."""
        return self.stream == STREAM_ERROR


class Error(Exception):
    """A failed call of libtsb: ``code`` is its negative error code, ``str()`` its message."""

    code: int = 0

    @property
    def message(self) -> str:
        """The one-line message of the failure."""
        return str(self.args[0]) if self.args else ""

    def __str__(self) -> str:
        return self.message


class ArgumentError(Error, ValueError):
    """A value libtsb refuses (an index out of range, a string too long)."""

    code = _tsb.E_ARGUMENT


class InputError(Error, OSError):
    """The input cannot be used: missing, a directory, not a regular file, too large."""

    code = _tsb.E_INPUT


class InputOutputError(Error, OSError):
    """A read or a write failed."""

    code = _tsb.E_IO


class NoMemoryError(Error, MemoryError):
    """libtsb ran out of memory."""

    code = _tsb.E_NOMEM


class StateError(Error, ValueError):
    """The file is closed (or no file is open on the handle)."""

    code = _tsb.E_STATE


class AbsentError(Error, LookupError):
    """The file has no such part."""

    code = _tsb.E_ABSENT


class DamagedError(Error):
    """The part is there but cannot be given whole (a damaged image, weights or member)."""

    code = _tsb.E_DAMAGED


class ChangedError(Error):
    """The file changed while it was read; nothing is said of the new bytes."""

    code = _tsb.E_CHANGED


class BuildError(Error):
    """A refused build or conversion.

    ``verdict`` is the program's verdict ("Parameter Error", ...), ``messages``
    every line the run printed, in order (a list of Message), and ``str()`` its
    first diagnostic.
    """

    messages: List[Message]

    @property
    def verdict(self) -> str:
        """The program's verdict for the code, as it prints it."""
        return _tsb.strerror(self.code)


class ParameterError(BuildError):
    """The run refused its options ("Parameter Error")."""

    code = _tsb.E_PARAMETER


class ParameterFileError(BuildError):
    """The run refused its parameter file ("Parameter File Error")."""

    code = _tsb.E_PARAMETER_FILE


class DataError(BuildError):
    """The run refused its input data ("Data Error")."""

    code = _tsb.E_DATA


class InternalError(BuildError):
    """The run failed for a reason of the machine ("Internal Error")."""

    code = _tsb.E_INTERNAL


_CLASSES = {
    cls.code: cls
    for cls in (
        ArgumentError,
        InputError,
        InputOutputError,
        NoMemoryError,
        StateError,
        AbsentError,
        DamagedError,
        ChangedError,
        ParameterError,
        ParameterFileError,
        DataError,
        InternalError,
    )
}


# Shown as the package names them (tsb.DataError), not by this file.
for _cls in (Message, Error, *_CLASSES.values()):
    _cls.__module__ = "tsb"
del _cls


def error_from(code: int, message: str, messages: Optional[list] = None) -> Error:
    """The exception for a libtsb code and message (called by the extension)."""
    cls = _CLASSES.get(code, Error)
    # One argument only: OSError takes two as (errno, strerror).
    error = cls(message)
    error.code = code
    if issubclass(cls, BuildError) or messages is not None:
        error.messages = [Message(stream, text) for stream, text in (messages or [])]
    return error
