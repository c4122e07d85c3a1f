"""Runs the dual-population memetic search on an instance under a time limit.

    python examples/evolve.py                          # bundled instance, CNP, 5 s
    python examples/evolve.py path/to/graph.txt --budget 50 --seconds 20
    python examples/evolve.py --dcnp 2                 # distance-based variant, 2 hops
    python examples/evolve.py data/stars_3x9.txt --budget 3   # converges at once

The module `_zentrik` must be importable: `bash scripts/demo.sh` builds it into
`.venv`, so run `.venv/bin/python examples/evolve.py`; otherwise install it
first with `pip install .`.

The main population holds solutions of `budget` nodes, the auxiliary one
solutions of `--aux-budget` nodes (default: the budget less 5%). The driver
advances one generation at a time until the time limit has passed. It prints
each new best objective, each HPC step that improved the best, and a status
line (elapsed time, generations, best objective) at least every `--progress`
seconds, also while a long call runs. When a population has converged to a
single solution no parents can be drawn, so the search ends there; the driver
then prints the best solution as at the end of a normal run.

Ctrl-C ends the run with exit status 130. The driver says at once that it saw
the interrupt and what a second one does; the running call (initialize or a
generation) cannot be cut short, so once it has returned the driver says after
how many generations it was interrupted and prints the best solution found so
far. A second Ctrl-C ends the run at once, also with exit status 130: the
result of the running call is lost, and the driver prints one line with the
best objective it had seen before that call. A closed output (a reader such as
`head` has stopped reading) is noticed when the driver next writes a line, and
a status line comes at least every --progress seconds, also while a call runs;
the run then ends once the running call has returned, with exit status 1 and
nothing more printed.
"""

import argparse
import errno
import os
import pathlib
import queue
import signal
import sys
import threading
import time

import _zentrik as zentrik
from arguments import (INT_MIN, check_budget, create_graph, positive_seconds, read_instance,
                       run_driver, whole)

DEFAULT_INSTANCE = pathlib.Path(__file__).resolve().parent.parent / "data" / "pa_n250_m2.txt"

# What advance_one_generation raises when a population has fewer than two members.
CONVERGED = "Cannot select two parents"

# Exit status of a run ended by Ctrl-C, as a shell reports a process ended by SIGINT.
INTERRUPTED = 130


class Interrupt:
    """Turns Ctrl-C (SIGINT) into a request that the driver reads between calls.
    A flag, unlike KeyboardInterrupt, cannot break into the driver's own
    bookkeeping or printing.

    Python runs signal handlers on the main thread, and only between its own
    steps: not while that thread is inside a call of the search (the long calls
    do not poll signals). So `run` makes the call on a worker thread and keeps
    the main thread waiting on a queue, where the handler reaches it at once.
    The handler only sets the flag and puts a wake-up on a SimpleQueue, whose
    put may safely interrupt a get on the same thread.

    A second Ctrl-C calls `at_once` (when set) with the name of the running
    call, None between calls; it ends the process without waiting for that
    call."""

    # Longest wait on the queue. A signal that arrives just as the wait begins
    # does not end it; its handler then runs when the wait times out.
    RECHECK = 0.5

    def __init__(self):
        self.requested = False
        self.running = None  # the name of the call that `run` makes, if any
        self.at_once = None
        self.wakeups = queue.SimpleQueue()
        signal.signal(signal.SIGINT, self._request)

    def _request(self, signum, frame):
        if self.requested and self.at_once is not None:
            self.at_once(self.running)
        self.requested = True
        self.wakeups.put(None)

    def run(self, name, call, seen):
        """Returns call() or raises what it raised, with call() run on a worker
        thread. An interrupt while it runs calls seen() at once (once per call),
        on this thread; call() itself runs on to its end, also when seen()
        raises. `name` names the call to a second interrupt."""
        finished = object()
        outcome = {}

        def work():
            try:
                outcome["result"] = call()
            except BaseException as error:  # handed to the waiting thread
                outcome["error"] = error
            finally:
                self.wakeups.put(finished)

        worker = threading.Thread(target=work, name="search call")
        worker.start()
        self.running = name
        announced = False
        try:
            while True:
                try:
                    if self.wakeups.get(timeout=self.RECHECK) is finished:
                        break
                except queue.Empty:
                    pass
                if self.requested and not announced:
                    announced = True
                    seen()
        finally:
            worker.join()
            self.running = None
        if "error" in outcome:
            raise outcome["error"]
        return outcome["result"]


class Progress:
    """Prints time-stamped lines, and from a thread of its own a status line
    whenever `interval` seconds have passed without one. The search releases
    the interpreter lock inside its long calls, so the status keeps coming
    while initialize or a generation runs.

    A line that cannot be written because the output has been closed raises
    BrokenPipeError, and so does every later one. The progress thread then
    stops; the main thread learns of it from check(), between calls."""

    def __init__(self, interval, out=sys.stdout, prefix=""):
        self.interval = interval
        self.out = out
        self.prefix = prefix
        self.began = self.last = time.monotonic()
        self.stage = "starting"
        self.generation = 0
        self.best = None
        self.closed = False
        # Re-entrant: the handler of a second Ctrl-C prints with it on the main
        # thread, which may be holding it already.
        self.lock = threading.RLock()
        self.done = threading.Event()
        self.thread = threading.Thread(target=self._watch, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.done.set()
        self.thread.join()

    def say(self, text):
        with self.lock:
            self.check()
            self.last = time.monotonic()
            try:
                print(f"{self.prefix}{self.last - self.began:8.1f} s  {text}", file=self.out,
                      flush=True)
            except BrokenPipeError:
                self.closed = True
                raise

    def check(self):
        """Raises BrokenPipeError if a line found the output closed."""
        if self.closed:
            raise BrokenPipeError(errno.EPIPE, os.strerror(errno.EPIPE))

    def update(self, stage, generation=None, best=None):
        with self.lock:
            self.stage = stage
            if generation is not None:
                self.generation = generation
            if best is not None:
                self.best = best

    def _watch(self):
        while not self.done.wait(min(self.interval, 0.5)):
            with self.lock:
                quiet = time.monotonic() - self.last >= self.interval
                best = "-" if self.best is None else self.best
                status = f"{self.stage}, generation {self.generation}, best {best}"
            if quiet:
                try:
                    self.say(status)
                except BrokenPipeError:
                    return


def generations(count):
    return f"{count} generation{'' if count == 1 else 's'}"


def end_at_once(progress, running):
    """Ends the process on a second Ctrl-C, with exit status 130 and one line.
    The running call (None between calls) can neither be cut short nor its
    thread joined, so its result is lost; the line gives the best objective
    seen before it."""
    best = "none yet" if progress.best is None else progress.best
    if running is None:
        line = f"second interrupt: the run ends now; best objective so far: {best}"
    else:
        line = (f"second interrupt: the run ends now, the result of the running call ({running}) "
                f"is lost; best objective before it: {best}")
    # A line of the progress thread that waits on a full pipe holds the lock:
    # end without this one then.
    if progress.lock.acquire(timeout=1):
        try:
            progress.say(line)
        except (OSError, RuntimeError):  # closed, or interrupted inside a write to it
            pass
    os._exit(INTERRUPTED)


def advance(search, run=lambda call: call()):
    """One generation, made by run(search.advance_one_generation). False when
    none could be bred because a population has converged to a single solution
    (fewer than two members to draw parents from)."""
    try:
        run(search.advance_one_generation)
    except RuntimeError as error:
        if not str(error).startswith(CONVERGED):
            raise
        return False
    return True


def evolve(search, seconds, progress, interrupt=None):
    """Fills the populations and advances generations until `seconds` have
    passed since the search was constructed (its max_runtime), a population
    has converged or `interrupt` is requested. Returns the initial best
    objective (None when interrupted before initialize) and whether it converged."""
    def interrupted():
        return interrupt is not None and interrupt.requested

    def running(name):
        """Makes a call of the search through the interrupt, which reports a
        Ctrl-C while the call runs. Once a line has found the output closed
        (also one of the progress thread), no call starts: check() raises."""
        def seen():
            progress.update(f"interrupted, waiting for {name} to return")
            progress.say(f"interrupt seen: the run ends once the running call ({name}) has "
                         f"returned, with the best solution so far; a second Ctrl-C ends it at "
                         f"once and loses that call's result")

        def run(call):
            progress.check()
            return call() if interrupt is None else interrupt.run(name, call, seen)
        return run

    if interrupted():
        return None, False
    progress.update("building the initial populations")
    _, initial = running("initialize")(search.initialize)
    size = search.get_main_population_size()
    progress.update("evolving", 0, initial)
    progress.say(f"initial best {initial} (main population {size} "
                 f"member{'' if size == 1 else 's'})")
    best, elapsed = initial, 0.0
    generation = running("advance_one_generation")
    while elapsed < seconds:
        if interrupted():
            return initial, False
        if not advance(search, generation):
            progress.say(f"the {'' if size < 2 else 'auxiliary '}population converged to a "
                         f"single solution after {generations(search.get_main_generation_count())}"
                         ": no parents to draw, the search ends here")
            return initial, True
        for event in search.drain_hpc_events():
            if event.report.improved_main_best:
                progress.say(f"generation {event.iteration:6d}  HPC step: the auxiliary best, "
                             f"completed to the full budget, improved the best to "
                             f"{event.report.candidate_obj_value}")
        for event in search.drain_iteration_events():
            elapsed = event.elapsed
            progress.update("evolving", event.iteration, event.best_objective)
            if event.best_objective < best:
                best = event.best_objective
                progress.say(f"generation {event.iteration:6d}  best {best}")
    if interrupted():  # during the last generation
        return initial, False
    progress.say(f"time limit reached after {generations(search.get_main_generation_count())}")
    return initial, False


def start_search(args, parser, progress, interrupt):
    """Reads the instance and builds the population; None when interrupted
    while the file was read."""
    data = read_instance(parser, zentrik.ProblemData.read_from_adjacency_list_file, args.instance)
    check_budget(parser, args.budget, data)
    if interrupt.requested:
        return None
    config = zentrik.SolverConfig()
    config.seed = args.seed
    config.max_runtime = args.seconds
    aux_budget = args.aux_budget
    if aux_budget is None:
        aux_budget = min(args.budget,
                         max(1, round(args.budget * (1 - config.relaxation_coefficient))))
    if args.dcnp is None:
        variant = "CNP"
        graph = create_graph(parser, data.create_original_graph, args.budget, args.seed)
        search = zentrik.DualPopulation(graph, args.budget, aux_budget, config)
    else:
        variant = f"DCNP (distance {args.dcnp})"
        graph = create_graph(parser, data.create_original_dcnp_graph, args.budget, args.dcnp,
                             args.seed)
        search = zentrik.DCNPDualPopulation(graph, args.budget, aux_budget, config)
    progress.say(f"{variant} on {args.instance}: {data.num_nodes()} nodes, budget "
                 f"{args.budget} (auxiliary {aux_budget}), {args.seconds:g} s, seed {args.seed}")
    return search


def main():
    interrupt = Interrupt()
    # The docstring's last paragraph: how a run ends early.
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                     epilog=__doc__.split("\n\n")[-1])
    parser.add_argument("instance", nargs="?", default=str(DEFAULT_INSTANCE),
                        help="adjacency-list file (default: %(default)s)")
    parser.add_argument("--budget", type=whole(0), default=25, help="nodes to remove (default: 25)")
    parser.add_argument("--aux-budget", type=whole(0),
                        help="auxiliary budget, at most the budget (default: 95%% of budget)")
    parser.add_argument("--seconds", type=positive_seconds, default=5.0,
                        help="time limit (default: 5; inf for none)")
    parser.add_argument("--seed", type=whole(INT_MIN), default=1, help="base seed (default: 1)")
    parser.add_argument("--dcnp", type=whole(1), metavar="DISTANCE",
                        help="solve the distance-based variant with this hop limit")
    parser.add_argument("--progress", type=positive_seconds, default=2.0, metavar="SECONDS",
                        help="longest quiet time between progress lines (default: 2)")
    args = parser.parse_args()
    # The HPC step completes the auxiliary best to the main budget, which fails
    # for a larger auxiliary solution.
    if args.aux_budget is not None and args.aux_budget > args.budget:
        parser.error(f"argument --aux-budget: must not exceed --budget ({args.budget}), "
                     f"not {args.aux_budget}")

    with Progress(args.progress) as progress:
        interrupt.at_once = lambda running: end_at_once(progress, running)
        search = start_search(args, parser, progress, interrupt)
        if search is not None:
            evolve(search, args.seconds, progress, interrupt)

    # The progress thread has stopped: nothing prints after these lines.
    if interrupt.requested and (search is None or search.get_main_population_size() == 0):
        progress.say("interrupted before the search began: no solution to show")
        sys.exit(INTERRUPTED)
    count = generations(search.get_main_generation_count())
    if interrupt.requested:
        progress.say(f"interrupted after {count}")
    solution, objective = search.get_best_solution()
    print(f"best solution  {sorted(solution)}")
    print(f"objective      {objective} with {len(solution)} nodes removed after {count}")
    if interrupt.requested:
        sys.exit(INTERRUPTED)


if __name__ == "__main__":
    run_driver(main)
