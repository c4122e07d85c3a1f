"""Command-line checks shared by the example drivers: option values that cannot
work, and instance files that cannot be read or used, are refused as argparse
errors (the usage line, the message, exit status 2) before any search runs.
Also how the drivers end when their output is closed."""

import argparse
import os
import sys

# The module takes budgets, seeds and hop limits as 32-bit ints.
INT_MIN, INT_MAX = -(2**31), 2**31 - 1


def whole(low, high=INT_MAX):
    """argparse type: an int from low to high."""
    def parse(text):
        value = int(text)  # argparse reports a ValueError as "invalid int value"
        if not low <= value <= high:
            raise argparse.ArgumentTypeError(f"must be from {low} to {high}, not {value}")
        return value
    parse.__name__ = "int"
    return parse


def positive_seconds(text):
    """argparse type: a number of seconds above 0 (inf allowed, nan not)."""
    value = float(text)
    if not value > 0:
        raise argparse.ArgumentTypeError(f"must be a positive number of seconds, not {text}")
    return value


positive_seconds.__name__ = "float"


def read_instance(parser, read, path):
    """read(path), with an unreadable or malformed instance refused as an
    argument error naming the file's problem, and an instance that does not
    fit in memory ended with one line that says so (exit status 1)."""
    try:
        return read(path)
    except (RuntimeError, ValueError) as error:
        parser.error(f"argument instance: {error}")
    except MemoryError:
        # Ids are taken as written, and an id past the node count extends the
        # instance: one mistyped huge id asks for room for every id below it.
        sys.exit(f"{parser.prog}: error: out of memory reading {path}: the instance makes room "
                 f"for every node id up to the largest one in the file (a mistyped huge id?)")


def check_budget(parser, budget, data):
    """Refuses a budget above the instance's node count as an argument error
    (the graph would take it and remove every node)."""
    if budget > data.num_nodes():
        parser.error(f"argument --budget: must not exceed the number of nodes "
                     f"({data.num_nodes()}), not {budget}")


def create_graph(parser, create, *args):
    """create(*args), with an instance whose node ids are not exactly 0 to n-1
    refused as an argument error (the budget and the hop limit are checked by
    their types before)."""
    try:
        return create(*args)
    except ValueError as error:
        parser.error(f"argument instance: {error}")


def run_driver(main):
    """Runs a driver's main(). When the standard output has been closed (its
    reader, such as `head`, has stopped reading), the driver ends with exit
    status 1 and no traceback, as Python's documentation on SIGPIPE advises.
    A closed output shows only when the driver next writes to it."""
    try:
        try:
            main()
        finally:
            # What is still buffered is written now, so that a closed output
            # shows here and not as an error while the interpreter exits.
            sys.stdout.flush()
    except BrokenPipeError:
        # Python flushes stdout once more as it exits: point it at os.devnull,
        # so that this flush cannot fail.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        sys.exit(1)
