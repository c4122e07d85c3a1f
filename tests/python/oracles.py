"""Small instances and independent objective counts (networkx) shared by the tests."""

import random

import networkx as nx

import _zentrik as z


def make_data(n, edges):
    """ProblemData on ids 0..n-1 with the given edges."""
    data = z.ProblemData(n)
    for v in range(n):
        data.add_node(v)
    for u, v in edges:
        data.add_edge(u, v)
    return data


def random_instance(n, m, seed):
    """A seeded random graph on ids 0..n-1 as ProblemData and as a networkx graph."""
    rnd = random.Random(seed)
    data = z.ProblemData(n)
    graph = nx.Graph()
    for v in range(n):
        data.add_node(v)
        graph.add_node(v)
    for _ in range(m):
        u, v = rnd.randrange(n), rnd.randrange(n)
        if u != v:
            data.add_edge(u, v)
            graph.add_edge(u, v)
    return data, graph


def cnp_pairs(graph, removed):
    """Pairwise connectivity of the graph without `removed`."""
    live = graph.subgraph(set(graph) - set(removed))
    return sum(len(c) * (len(c) - 1) // 2 for c in nx.connected_components(live))


def dcnp_pairs(graph, removed, distance):
    """Pairs of live nodes within `distance` hops of each other."""
    live = graph.subgraph(set(graph) - set(removed))
    reach = nx.single_source_shortest_path_length
    return sum(len(reach(live, v, cutoff=distance)) - 1 for v in live) // 2
