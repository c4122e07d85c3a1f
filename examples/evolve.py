"""Runs the dual-population memetic search on an instance under a time limit.

    python examples/evolve.py                          # bundled instance, CNP, 5 s
    python examples/evolve.py path/to/graph.txt --budget 50 --seconds 20
    python examples/evolve.py --dcnp 2                 # distance-based variant, 2 hops
    python examples/evolve.py data/stars_3x9.txt --budget 3   # converges at once

The module `_zentrik` must be importable: `bash scripts/demo.sh` builds it;
otherwise install it first with `pip install .`.

The main population holds solutions of `budget` nodes, the auxiliary one
solutions of `--aux-budget` nodes (default: the budget less 5%). The driver
advances one generation at a time until the time limit has passed. It prints
each new best objective, each HPC step that improved the best, and a status
line (elapsed time, generations, best objective) at least every `--progress`
seconds, also while a long call runs. When a population has converged to a
single solution no parents can be drawn, so the search ends there; the driver
then prints the best solution as at the end of a normal run.
"""

import argparse
import pathlib
import sys
import threading
import time

import _zentrik as zentrik

DEFAULT_INSTANCE = pathlib.Path(__file__).resolve().parent.parent / "data" / "pa_n250_m2.txt"

# What advance_one_generation raises when a population has fewer than two members.
CONVERGED = "Cannot select two parents"


class Progress:
    """Prints time-stamped lines, and from a thread of its own a status line
    whenever `interval` seconds have passed without one. The search releases
    the interpreter lock inside its long calls, so the status keeps coming
    while initialize or a generation runs."""

    def __init__(self, interval, out=sys.stdout, prefix=""):
        self.interval = interval
        self.out = out
        self.prefix = prefix
        self.began = self.last = time.monotonic()
        self.stage = "starting"
        self.generation = 0
        self.best = None
        self.lock = threading.Lock()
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
            self.last = time.monotonic()
            print(f"{self.prefix}{self.last - self.began:8.1f} s  {text}", file=self.out, flush=True)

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
                self.say(status)


def generations(count):
    return f"{count} generation{'' if count == 1 else 's'}"


def advance(search):
    """One generation. False when none could be bred because a population has
    converged to a single solution (fewer than two members to draw parents from)."""
    try:
        search.advance_one_generation()
    except RuntimeError as error:
        if not str(error).startswith(CONVERGED):
            raise
        return False
    return True


def evolve(search, seconds, progress):
    """Fills the populations and advances generations until `seconds` have
    passed since the search was constructed (its max_runtime) or a population
    has converged. Returns the initial best objective and whether it converged."""
    progress.update("building the initial populations")
    _, initial = search.initialize()
    size = search.get_main_population_size()
    progress.update("evolving", 0, initial)
    progress.say(f"initial best {initial} (main population {size} "
                 f"member{'' if size == 1 else 's'})")
    best, elapsed = initial, 0.0
    while elapsed < seconds:
        if not advance(search):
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
    progress.say(f"time limit reached after {generations(search.get_main_generation_count())}")
    return initial, False


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("instance", nargs="?", default=str(DEFAULT_INSTANCE),
                        help="adjacency-list file (default: %(default)s)")
    parser.add_argument("--budget", type=int, default=25, help="nodes to remove (default: 25)")
    parser.add_argument("--aux-budget", type=int, help="auxiliary budget (default: 95%% of budget)")
    parser.add_argument("--seconds", type=float, default=5.0, help="time limit (default: 5)")
    parser.add_argument("--seed", type=int, default=1, help="base seed (default: 1)")
    parser.add_argument("--dcnp", type=int, metavar="DISTANCE",
                        help="solve the distance-based variant with this hop limit")
    parser.add_argument("--progress", type=float, default=2.0, metavar="SECONDS",
                        help="longest quiet time between progress lines (default: 2)")
    args = parser.parse_args()

    with Progress(args.progress) as progress:
        data = zentrik.ProblemData.read_from_adjacency_list_file(args.instance)
        config = zentrik.SolverConfig()
        config.seed = args.seed
        config.max_runtime = args.seconds
        aux_budget = args.aux_budget or max(
            1, round(args.budget * (1 - config.relaxation_coefficient)))
        if args.dcnp is None:
            variant = "CNP"
            graph = data.create_original_graph(args.budget, args.seed)
            search = zentrik.DualPopulation(graph, args.budget, aux_budget, config)
        else:
            variant = f"DCNP (distance {args.dcnp})"
            graph = data.create_original_dcnp_graph(args.budget, args.dcnp, args.seed)
            search = zentrik.DCNPDualPopulation(graph, args.budget, aux_budget, config)
        progress.say(f"{variant} on {args.instance}: {data.num_nodes()} nodes, budget "
                     f"{args.budget} (auxiliary {aux_budget}), {args.seconds:g} s, seed {args.seed}")
        evolve(search, args.seconds, progress)

    solution, objective = search.get_best_solution()
    print(f"best solution  {sorted(solution)}")
    print(f"objective      {objective} with {len(solution)} nodes removed after "
          f"{generations(search.get_main_generation_count())}")


if __name__ == "__main__":
    main()
