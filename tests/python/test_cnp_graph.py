import gc
import random

import networkx as nx
import pytest

from _zentrik import CNP_Graph, ProblemData

from helpers import make_data


def path_graph(n=4, budget=2, seed=1):
    """Graph of the path 0 - 1 - ... - n-1."""
    return make_data(n, [(v, v + 1) for v in range(n - 1)]).create_original_graph(budget, seed)


def test_default_graph_is_empty():
    """CNP_Graph() has no nodes, objective 0 and no removed node."""
    g = CNP_Graph()
    assert g.get_num_nodes() == 0
    assert g.get_objective_value() == 0
    assert g.get_removed_nodes() == set()
    assert not hasattr(g, "build_tree")


def test_create_original_graph():
    """create_original_graph builds the path's components and takes keywords."""
    data = make_data(4, [(0, 1), (1, 2), (2, 3)])
    g = data.create_original_graph(budget=1, seed=7)
    assert isinstance(g, CNP_Graph)
    assert g.get_objective_value() == 6
    assert g.get_num_nodes() == 4


def test_create_original_graph_rejects_gapped_ids():
    """An instance whose ids are not 0..n-1 cannot make a graph."""
    data = ProblemData(0)
    data.add_edge(0, 2)
    with pytest.raises(ValueError, match="0 to n-1"):
        data.create_original_graph(1, 1)


@pytest.mark.parametrize(
    "call",
    [
        # unnamed parameters cannot be passed by keyword
        lambda g: g.add_node(arg0=1),
        lambda g: g.remove_node(arg0=1),
        lambda g: g.is_node_removed(arg0=1),
        lambda g: g.set_node_age(arg0=1, arg1=2),
        lambda g: g.update_graph_by_removed_nodes(arg0={1}),
        # a list, a tuple or a float is not a node-id set / an int
        lambda g: g.update_graph_by_removed_nodes([1, 2]),
        lambda g: g.get_reduced_graph_by_removed_nodes((1,)),
        lambda g: g.remove_best_nodes_from_set(candidate_nodes=[0, 1]),
        lambda g: g.add_node(1.0),
        lambda g: g.update_graph_by_removed_nodes({1.5}),
        # ids outside 32 bits are refused by the conversion
        lambda g: g.remove_node(2**31),
        lambda g: g.get_random_partial_graph(partial_budget=2**31, seed=1),
    ],
)
def test_refused_arguments_raise_type_error(call):
    """Refused arguments raise TypeError and leave the graph alone."""
    g = path_graph()
    with pytest.raises(TypeError):
        call(g)
    assert g.get_removed_nodes() == set()
    assert g.get_objective_value() == 6


def test_keyword_arguments():
    """Named parameters can be passed by keyword."""
    g = path_graph()
    assert len(g.get_random_partial_graph(partial_budget=2, seed=5).get_removed_nodes()) == 2
    assert len(g.get_random_full_budget_graph(seed=3).get_removed_nodes()) == 2
    g.remove_best_nodes_from_set(candidate_nodes={0, 1, 2})
    assert len(g.get_removed_nodes()) == 2


@pytest.mark.parametrize(
    "call",
    [
        lambda g: g.add_node(-1),  # negative id
        lambda g: g.remove_node(4),  # one past the last id
        lambda g: g.is_node_removed(100),
        lambda g: g.set_node_age(-5, 1),
        lambda g: g.update_graph_by_removed_nodes({0, 4}),  # one bad id in the set
        lambda g: g.get_reduced_graph_by_removed_nodes({-1}),
    ],
)
def test_out_of_range_ids_raise_index_error(call):
    """Ids outside 0..n-1 raise IndexError before the graph changes."""
    g = path_graph()
    g.remove_node(1)
    with pytest.raises(IndexError, match="out of range"):
        call(g)
    assert g.get_removed_nodes() == {1}
    assert g.get_objective_value() == 1
    assert g.get_num_nodes() == 4


def test_default_graph_refuses_every_id():
    """An empty graph has no valid id."""
    with pytest.raises(IndexError):
        CNP_Graph().add_node(0)


@pytest.mark.parametrize(
    "candidates, message",
    [
        ({0, 1, 7}, "candidate node is not present in the graph"),  # foreign id
        ({-3, 0, 1}, "candidate node is not present in the graph"),  # negative id
        (set(), "candidate node set does not contain enough available nodes"),  # empty
    ],
)
def test_greedy_fill_errors(candidates, message):
    """remove_best_nodes_from_set reports bad candidate sets as ValueError."""
    g = path_graph()
    with pytest.raises(ValueError, match=message):
        g.remove_best_nodes_from_set(candidates)
    assert g.get_removed_nodes() == set()


def test_removed_nodes_are_fresh_sets():
    """Each read returns a new set; changing it does not change the graph."""
    g = path_graph()
    g.remove_node(2)
    first = g.get_removed_nodes()
    second = g.get_removed_nodes()
    assert first == second == {2}
    assert first is not second
    first.add(0)
    assert g.get_removed_nodes() == {2}
    assert g.is_node_removed(2) is True
    assert g.is_node_removed(0) is False


def test_reduced_graph_changes_in_place():
    """get_reduced_graph_by_removed_nodes returns None and cuts the nodes out."""
    g = path_graph()
    g.remove_node(1)
    assert g.get_reduced_graph_by_removed_nodes({1}) is None
    assert g.get_num_nodes() == 3
    assert g.get_removed_nodes() == set()
    assert g.get_objective_value() == 1
    assert len(g.get_random_full_budget_graph(1).get_removed_nodes()) == 1  # budget 2 - 1


def test_clone_is_independent():
    """Changes to a clone and to its source do not reach each other."""
    g = path_graph()
    c = g.clone()
    c.remove_node(1)
    assert g.get_removed_nodes() == set()
    g.remove_node(3)
    assert c.get_removed_nodes() == {1}
    assert c.get_objective_value() == 1
    assert g.get_objective_value() == 3


def test_graphs_own_their_state():
    """Graphs outlive their instance and the graph they were copied from."""
    data = make_data(4, [(0, 1), (1, 2), (2, 3)])
    g = data.create_original_graph(2, 1)
    data.add_edge(3, 4)
    del data
    gc.collect()
    assert g.get_num_nodes() == 4
    partial = g.get_random_partial_graph(1, 9)
    full = g.get_random_full_budget_graph(9)
    del g
    gc.collect()
    assert len(partial.get_removed_nodes()) == 1
    assert len(full.get_removed_nodes()) == 2


def test_random_copies_are_reproducible():
    """The same seed gives the same removed set; the source is untouched."""
    g = path_graph(n=30, budget=5)
    sets = {frozenset(g.get_random_full_budget_graph(seed=42).get_removed_nodes()) for _ in range(3)}
    assert len(sets) == 1
    assert g.get_removed_nodes() == set()
    assert g.get_random_partial_graph(0, 42).get_removed_nodes() == set()
    assert g.get_random_partial_graph(100, 42).get_objective_value() == 0


def test_objective_beyond_32_bits():
    """A component of 70,000 nodes reports its 64-bit pair count."""
    n = 70_000
    g = path_graph(n=n, budget=1)
    assert g.get_objective_value() == n * (n - 1) // 2
    g.remove_node(0)
    assert g.get_objective_value() == (n - 1) * (n - 2) // 2


def test_objective_matches_networkx_after_random_removals():
    """The incremental objective equals networkx's recount."""
    rng = random.Random(1234)
    for trial in range(10):
        n = rng.randint(5, 60)
        reference = nx.gnp_random_graph(n, rng.choice([0.03, 0.08, 0.2]), seed=trial)
        g = make_data(n, reference.edges()).create_original_graph(3, trial)
        removed = set()
        for _ in range(40):
            v = rng.randrange(n)
            if rng.random() < 0.6:
                g.remove_node(v)
                removed.add(v)
            else:
                g.add_node(v)
                removed.discard(v)
            live = reference.subgraph(set(range(n)) - removed)
            expected = sum(len(c) * (len(c) - 1) // 2 for c in nx.connected_components(live))
            assert g.get_objective_value() == expected
        assert g.get_removed_nodes() == removed
