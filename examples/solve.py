"""Runs one L2NS local search on an instance and prints what it found.

    python examples/solve.py                         # bundled instance, CNP
    python examples/solve.py path/to/graph.txt --budget 50 --seed 3
    python examples/solve.py --dcnp 3                # distance-based variant, 3 hops

The module `_zentrik` must be importable: `bash scripts/demo.sh` builds it into
`.venv` and runs this script, so run `.venv/bin/python examples/solve.py`;
otherwise install it first with `pip install .`.

The instance is an adjacency-list file (node count, then "u: v1 v2 ..." lines).
The search starts from a random removal set of `budget` nodes (at most the
instance's node count) and stops after too many iterations without improvement.
The driver writes its lines once the search has ended. If its output has been
closed by then (a reader such as `head` has stopped reading), it ends with exit
status 1 and no traceback; a reader that is still there takes all the lines,
so `solve.py | head -2` exits 0.
"""

import argparse
import pathlib
import time

import _zentrik as zentrik
from arguments import INT_MIN, check_budget, create_graph, read_instance, run_driver, whole

DEFAULT_INSTANCE = pathlib.Path(__file__).resolve().parent.parent / "data" / "pa_n250_m2.txt"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("instance", nargs="?", default=str(DEFAULT_INSTANCE),
                        help="adjacency-list file (default: %(default)s)")
    parser.add_argument("--budget", type=whole(0), default=25, help="nodes to remove (default: 25)")
    parser.add_argument("--seed", type=whole(INT_MIN), default=1, help="random seed (default: 1)")
    parser.add_argument("--dcnp", type=whole(1), metavar="DISTANCE",
                        help="solve the distance-based variant with this hop limit")
    args = parser.parse_args()

    data = read_instance(parser, zentrik.ProblemData.read_from_adjacency_list_file, args.instance)
    check_budget(parser, args.budget, data)
    if args.dcnp is None:
        graph = create_graph(parser, data.create_original_graph, args.budget, args.seed)
        search = zentrik.run_l2ns
    else:
        graph = create_graph(parser, data.create_original_dcnp_graph, args.budget, args.dcnp,
                             args.seed)
        search = zentrik.run_dcnp_l2ns

    start = graph.get_random_full_budget_graph(seed=args.seed)
    start_objective = start.get_objective_value()
    began = time.perf_counter()
    result = search(start, args.seed, zentrik.L2NSConfig())
    elapsed = time.perf_counter() - began

    variant = "CNP" if args.dcnp is None else f"DCNP (distance {args.dcnp})"
    print(f"instance        {args.instance}")
    print(f"problem         {variant}, {data.num_nodes()} nodes, budget {args.budget}")
    print(f"start objective {start_objective}")
    print(f"objective       {result.obj_value}")
    print(f"removed nodes   {len(result.solution)}")
    print(f"time            {elapsed:.3f} s")


if __name__ == "__main__":
    run_driver(main)
