"""L2NS with default settings on the standard CNP benchmark instances.

For each instance and seed: create the graph with the instance's usual budget,
start from a random full-budget removal set (drawn with the seed), run one
local search with default L2NSConfig, and record the objective and the time.
Prints, per instance, the median objective over the seeds, the best known
value from the literature and the median time.

    python bench/l2ns_bench.py              # all 29, 10 seeds (~25 s)
    python bench/l2ns_bench.py --quick      # 10 small instances (~2 s)
    python bench/l2ns_bench.py BA500 H1000 --seeds 30

The instance files are read from --dir (default: ../shared/bench/cnp next to
this repository), in place; they are not part of this repository.
"""

import argparse
import pathlib
import statistics
import sys
import time

import _zentrik as zentrik

DEFAULT_DIR = pathlib.Path(__file__).resolve().parents[2] / "shared" / "bench" / "cnp"

# name, file, budget K, best known objective (literature).
INSTANCES = [
    ("BA500", "synthetic/BarabasiAlbert_n500m1.txt", 50, 195),
    ("BA1000", "synthetic/BarabasiAlbert_n1000m1.txt", 75, 558),
    ("BA2500", "synthetic/BarabasiAlbert_n2500m1.txt", 100, 3704),
    ("BA5000", "synthetic/BarabasiAlbert_n5000m1.txt", 150, 10196),
    ("ER235", "synthetic/ErdosRenyi_n235.txt", 50, 295),
    ("ER466", "synthetic/ErdosRenyi_n466.txt", 80, 1524),
    ("ER941", "synthetic/ErdosRenyi_n941.txt", 140, 5012),
    ("ER2344", "synthetic/ErdosRenyi_n2344.txt", 200, 902498),
    ("FF250", "synthetic/ForestFire_n250.txt", 50, 194),
    ("FF500", "synthetic/ForestFire_n500.txt", 110, 257),
    ("FF1000", "synthetic/ForestFire_n1000.txt", 150, 1260),
    ("FF2000", "synthetic/ForestFire_n2000.txt", 200, 4545),
    ("WS250", "synthetic/WattsStrogatz_n250.txt", 70, 3083),
    ("WS500", "synthetic/WattsStrogatz_n500.txt", 125, 2072),
    ("WS1000", "synthetic/WattsStrogatz_n1000.txt", 200, 109677),
    ("WS1500", "synthetic/WattsStrogatz_n1500.txt", 265, 13098),
    ("Bovine", "realworld/Bovine.txt", 3, 268),
    ("Circuit", "realworld/Circuit.txt", 25, 2099),
    ("Ecoli", "realworld/Ecoli.txt", 15, 806),
    ("USAir97", "realworld/USAir97.txt", 33, 4336),
    ("humanDiseasome", "realworld/humanDiseasome.txt", 52, 1115),
    ("Treni_Roma", "realworld/Treni_Roma.txt", 26, 918),
    ("EU_flights", "realworld/EU_flights.txt", 119, 348268),
    ("openflights", "realworld/openflights.txt", 186, 26783),
    ("yeast1", "realworld/yeast1.txt", 202, 1412),
    ("H1000", "realworld/Hamilton1000.txt", 100, 306349),
    ("H2000", "realworld/Hamilton2000.txt", 200, 1236887),
    ("powergrid", "realworld/powergrid.txt", 494, 15862),
    ("grqc", "realworld/grqc.txt", 524, 13590),
]

# A quick subset: one of each synthetic family plus the small real-world graphs.
QUICK_SUBSET = ["BA500", "ER466", "FF500", "WS500", "Bovine", "Circuit", "Ecoli",
                "USAir97", "humanDiseasome", "Treni_Roma"]


def instance_paths(folder, files, expected="../shared/bench/cnp"):
    """The paths of the instance files in `folder`. Exits with a message that
    says what is missing and where it was expected when any file is not there."""
    folder = pathlib.Path(folder)
    if not folder.is_dir():
        sys.exit(f"The standard instances are not there: the folder {folder} does not exist.\n"
                 f"They are expected in {expected} next to this repository (files such as "
                 f"{files[0]} in it); point --dir at that folder. They are not part of the "
                 f"repository: the README's Testing section says where the sets come from.")
    paths = [folder / file for file in files]
    missing = [str(path) for path in paths if not path.is_file()]
    if missing:
        sys.exit(f"{len(missing)} of the standard instance files are missing from {folder}:\n  "
                 + "\n  ".join(missing))
    return paths


def run_instance(path, budget, seeds):
    data = zentrik.ProblemData.read_from_adjacency_list_file(str(path))
    original = data.create_original_graph(budget, 0)
    config = zentrik.L2NSConfig()
    objectives, times = [], []
    for seed in seeds:
        graph = original.get_random_full_budget_graph(seed)
        began = time.perf_counter()
        result = zentrik.run_l2ns(graph, seed, config)
        times.append(time.perf_counter() - began)
        objectives.append(result.obj_value)
    return data.num_nodes(), objectives, times


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", default=str(DEFAULT_DIR),
                        help="folder of the standard CNP instances (default: %(default)s)")
    parser.add_argument("--quick", action="store_true",
                        help=f"the {len(QUICK_SUBSET)} small instances {', '.join(QUICK_SUBSET)}")
    parser.add_argument("--seeds", type=int, default=10, help="seeds per instance (default: 10)")
    parser.add_argument("instances", nargs="*", help="instance names (default: all)")
    args = parser.parse_args()

    names = args.instances or (QUICK_SUBSET if args.quick else [n for n, *_ in INSTANCES])
    table = {name: (file, budget, bkv) for name, file, budget, bkv in INSTANCES}
    unknown = [n for n in names if n not in table]
    if unknown:
        parser.error(f"unknown instances: {', '.join(unknown)}")

    paths = instance_paths(args.dir, [table[name][0] for name in names])
    seeds = list(range(1, args.seeds + 1))
    print(f"L2NS, default settings, random full-budget start, seeds {seeds[0]}..{seeds[-1]}")
    header = f"{'instance':<15}{'n':>6}{'K':>5}{'median obj':>12}{'best obj':>10}" \
             f"{'BKV':>9}{'gap %':>8}{'median s':>10}"
    print(header)
    print("-" * len(header))
    total = time.perf_counter()
    for name, path in zip(names, paths):
        _, budget, bkv = table[name]
        n, objectives, times = run_instance(path, budget, seeds)
        median = statistics.median(objectives)
        gap = 100.0 * (median - bkv) / bkv
        print(f"{name:<15}{n:>6}{budget:>5}{median:>12.0f}{min(objectives):>10}"
              f"{bkv:>9}{gap:>8.1f}{statistics.median(times):>10.3f}", flush=True)
    print(f"total {time.perf_counter() - total:.1f} s")


if __name__ == "__main__":
    main()
