"""Runs the dual-population memetic search on an instance for a few seconds.

    python examples/evolve.py                          # bundled instance, CNP, 5 s
    python examples/evolve.py path/to/graph.txt --budget 50 --seconds 20
    python examples/evolve.py --dcnp 2                 # distance-based variant, 2 hops

The main population holds solutions of `budget` nodes, the auxiliary one
solutions of `--aux-budget` nodes (default: the budget less the config's
relaxation coefficient, 5%). The driver
advances one generation at a time and prints progress as the best improves.
"""

import argparse
import pathlib

import _zentrik as zentrik

DEFAULT_INSTANCE = pathlib.Path(__file__).resolve().parent.parent / "data" / "pa_n250_m2.txt"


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
    args = parser.parse_args()
    data = zentrik.ProblemData.read_from_adjacency_list_file(args.instance)
    config = zentrik.SolverConfig()
    config.seed = args.seed
    config.max_runtime = args.seconds
    aux_budget = args.aux_budget or max(1, round(args.budget * (1 - config.relaxation_coefficient)))
    if args.dcnp is None:
        graph = data.create_original_graph(args.budget, args.seed)
        search = zentrik.DualPopulation(graph, args.budget, aux_budget, config)
    else:
        graph = data.create_original_dcnp_graph(args.budget, args.dcnp, args.seed)
        search = zentrik.DCNPDualPopulation(graph, args.budget, aux_budget, config)

    _, best = search.initialize()
    print(f"initial best {best}")
    elapsed = 0.0
    while elapsed < args.seconds:
        search.advance_one_generation()
        for event in search.drain_iteration_events():
            elapsed = event.elapsed
            if event.best_objective < best:
                best = event.best_objective
                print(f"generation {event.iteration:6d}  {event.elapsed:7.2f} s  best {best}")
        for event in search.drain_hpc_events():
            if event.report.improved_main_best:
                print(f"generation {event.iteration:6d}  path relinking improved the best")

    solution, objective = search.get_best_solution()
    print(f"objective {objective} with {len(solution)} nodes removed after "
          f"{search.get_main_generation_count()} generations")


if __name__ == "__main__":
    main()
