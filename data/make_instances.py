"""Writes the small bundled instances of data/ in the adjacency-list format.

Format: the node count on the first line, then one line per node id u
(0 .. n-1, ascending): "u: v1 v2 ...", neighbours ascending, every edge listed
at both ends. The generators are seeded, so the files are reproducible:

    python data/make_instances.py
"""

import pathlib
import random

HERE = pathlib.Path(__file__).resolve().parent


def preferential_attachment(n, m, seed):
    """Graph on 0..n-1 where each new node links to m distinct earlier nodes,
    chosen with probability proportional to their degree."""
    rnd = random.Random(seed)
    adj = [set() for _ in range(n)]
    ends = []  # every edge end once, so a uniform pick is degree-proportional
    for v in range(m + 1):  # a small clique to start from
        for u in range(v):
            adj[u].add(v)
            adj[v].add(u)
            ends += [u, v]
    for v in range(m + 1, n):
        targets = set()
        while len(targets) < m:
            targets.add(rnd.choice(ends))
        for u in targets:
            adj[u].add(v)
            adj[v].add(u)
            ends += [u, v]
    return adj


def chained_stars(stars, leaves):
    """Stars of `leaves` leaves each whose centres form a path. Removing the
    centres disconnects everything, and every local search finds that set, so
    a population search with one removal per star keeps a single solution."""
    size = leaves + 1
    adj = [set() for _ in range(stars * size)]
    for s in range(stars):
        centre = s * size
        for leaf in range(centre + 1, centre + size):
            adj[centre].add(leaf)
            adj[leaf].add(centre)
        if s:
            adj[centre].add(centre - size)
            adj[centre - size].add(centre)
    return adj


def write_adjacency_list(path, adj):
    lines = [str(len(adj))]
    lines += [f"{u}: " + " ".join(map(str, sorted(nbrs))) for u, nbrs in enumerate(adj)]
    path.write_text("\n".join(lines) + "\n")


def main():
    write_adjacency_list(HERE / "pa_n250_m2.txt", preferential_attachment(250, 2, seed=2024))
    write_adjacency_list(HERE / "stars_3x9.txt", chained_stars(3, 9))


if __name__ == "__main__":
    main()
