# SPDX-License-Identifier: BSD-3-Clause
"""The exception and warning classes of the package, each with the identifier of
the module error or warning it stands for (``"Velkor:shortV"``, ...)."""


class VelkorError(ValueError):
    """Bad input to velkor.select or velkor.filter_dominated.

    ``identifier`` is the module's identifier, ``"<Module>:<reason>"`` (Velkor for
    select, Quastel for filter_dominated); ``str(error)`` is its message.
    """

    def __init__(self, identifier, message):
        super().__init__(message)
        self.identifier = identifier


class VelkorMemoryError(VelkorError, MemoryError):
    """The working storage of a call could not be had (``"<Module>:outOfMemory"``)."""


class VelkorWarning(UserWarning):
    """A call that goes on, but whose input looks unintended; ``identifier`` is
    ``"<Module>:transposedInput"``, ``"<Module>:vShape"``,
    ``"<Module>:nanObjective"`` (feasible solutions with a NaN objective),
    ``"<Module>:nanViolation"`` (a NaN V) or ``"<Module>:noObjectives"`` (F
    without columns); ``help(velkor.rules)`` says when each comes."""

    def __init__(self, identifier, message):
        super().__init__(message)
        self.identifier = identifier
