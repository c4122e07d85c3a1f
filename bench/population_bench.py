"""DualPopulation with default settings and a time limit on standard CNP instances.

For each instance: create the graph with the instance's usual budget K, build a
DualPopulation (main budget K, auxiliary budget K x (1 - relaxation_coefficient)
rounded, at least 1 and at most K; default SolverConfig with max_runtime = the
limit and the given seed), and run it with the loop of examples/evolve.py:
initialize, then advance generations until the limit has passed. A run whose
population converged to a single solution (no parents to draw) stops there and
is marked with '*'. Prints the best objective against the best known value and
against one L2NS run (default L2NSConfig) from a random full-budget start with
the same seed. Progress lines of the running instance go to stderr.

    python bench/population_bench.py                   # 6 instances, 10 s each
    python bench/population_bench.py --limit 30 BA500 FF500

The instance files are read from --dir (default: ../shared/bench/cnp next to
this repository), in place; they are not part of this repository.
"""

import argparse
import pathlib
import sys

import _zentrik as zentrik
from l2ns_bench import DEFAULT_DIR, INSTANCES, instance_paths

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "examples"))
from evolve import Progress, evolve  # noqa: E402

DEFAULT_SUBSET = ["BA500", "ER466", "FF500", "WS500", "Circuit", "USAir97"]


def run_instance(path, budget, limit, seed, progress):
    data = zentrik.ProblemData.read_from_adjacency_list_file(str(path))
    original = data.create_original_graph(budget, 0)

    start = original.get_random_full_budget_graph(seed)
    single = zentrik.run_l2ns(start, seed, zentrik.L2NSConfig()).obj_value

    config = zentrik.SolverConfig()
    config.max_runtime = limit
    config.seed = seed
    auxiliary = min(budget, max(1, round(budget * (1.0 - config.relaxation_coefficient))))
    population = zentrik.DualPopulation(original, budget, auxiliary, config)
    initial, converged = evolve(population, limit, progress)
    best = population.get_best_solution()[1]
    generations = population.get_main_generation_count()
    return data.num_nodes(), single, initial, best, generations, converged


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", default=str(DEFAULT_DIR),
                        help="folder of the standard CNP instances (default: %(default)s)")
    parser.add_argument("--limit", type=float, default=10.0,
                        help="seconds per instance (default: 10)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--progress", type=float, default=5.0, metavar="SECONDS",
                        help="longest quiet time between progress lines (default: 5)")
    parser.add_argument("instances", nargs="*", help=f"instance names (default: {DEFAULT_SUBSET})")
    args = parser.parse_args()

    names = args.instances or DEFAULT_SUBSET
    table = {name: (file, budget, bkv) for name, file, budget, bkv in INSTANCES}
    unknown = [n for n in names if n not in table]
    if unknown:
        parser.error(f"unknown instances: {', '.join(unknown)}")
    paths = instance_paths(args.dir, [table[name][0] for name in names])

    print(f"DualPopulation, default settings, {args.limit:g} s per instance, seed {args.seed}, "
          f"{zentrik.get_max_threads()} threads")
    header = f"{'instance':<12}{'n':>6}{'K':>5}{'BKV':>9}{'L2NS':>9}{'init':>9}{'best':>9}" \
             f"{'gap %':>8}{'gens':>7}"
    print(header)
    print("-" * len(header))
    any_converged = False
    for name, path in zip(names, paths):
        _, budget, bkv = table[name]
        with Progress(args.progress, out=sys.stderr, prefix=f"  {name:<12}") as progress:
            n, single, initial, best, gens, converged = run_instance(
                path, budget, args.limit, args.seed, progress)
        any_converged |= converged
        gap = 100.0 * (best - bkv) / bkv
        mark = "*" if converged else ""
        print(f"{name:<12}{n:>6}{budget:>5}{bkv:>9}{single:>9}{initial:>9}{best:>9}"
              f"{gap:>8.1f}{gens:>7}{mark}", flush=True)
    if any_converged:
        print("* the population converged to a single solution; the run stopped there")


if __name__ == "__main__":
    main()
