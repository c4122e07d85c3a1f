#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <stdexcept>
#include <string>

#include "bindings/conversions.h"
#include "bindings/search_use.h"
#include "core/types.h"

// Registration blocks shared by the two graph classes. The graphs index their
// per-node arrays by id without checks, so ids coming from Python are checked
// here and a bad id raises IndexError instead of corrupting memory. A call that
// would race with a search running on the graph with the GIL released raises
// RuntimeError (bindings/search_use.h): reading is refused while a local search
// changes the graph, changing it while any search uses it.
namespace zentrik::bindings {

template <typename Graph>
void requireNodeId(const Graph& graph, int node) {
    if (node < 0 || node >= graph.getNodeIdBound()) {
        throw std::out_of_range("node id " + std::to_string(node) + " is out of range [0, " +
                                std::to_string(graph.getNodeIdBound()) + ")");
    }
}

template <typename Graph>
void requireNodeIds(const Graph& graph, const NodeSet& nodes) {
    for (int node : nodes) requireNodeId(graph, node);
}

// The checks of a graph method that changes the graph, and of one that reads it.
template <typename Graph>
void requireIdleGraph(const Graph& graph) {
    requireIdle(graph.searchUse, graphClassName<Graph>());
}

template <typename Graph>
void requireReadableGraph(const Graph& graph) {
    requireReadable(graph.searchUse, graphClassName<Graph>());
}

// Constructor, copy and the state changes: the members that both classes
// register first, in this order.
template <typename Graph>
void defineGraphChanges(pybind11::class_<Graph>& cls) {
    cls.def(pybind11::init<>())
        .def("clone", guarded(&Graph::clone, graphClassName<Graph>()))
        .def("update_graph_by_removed_nodes",
             [](Graph& graph, const NodeSet& nodes) {
                 requireIdleGraph(graph);
                 requireNodeIds(graph, nodes);
                 graph.updateGraphByRemovedNodes(nodes);
             })
        .def("get_reduced_graph_by_removed_nodes",
             [](Graph& graph, const NodeSet& nodes) {
                 requireIdleGraph(graph);
                 requireNodeIds(graph, nodes);
                 graph.getReducedGraphByRemovedNodes(nodes);
             })
        .def("add_node",
             [](Graph& graph, int node) {
                 requireIdleGraph(graph);
                 requireNodeId(graph, node);
                 graph.addNode(node);
             })
        .def("remove_node", [](Graph& graph, int node) {
            requireIdleGraph(graph);
            requireNodeId(graph, node);
            graph.removeNode(node);
        });
}

// Queries, ages and the random copies: the members that both classes register
// next, in this order.
template <typename Graph>
void defineGraphQueries(pybind11::class_<Graph>& cls) {
    namespace py = pybind11;
    cls.def("is_node_removed",
            [](const Graph& graph, int node) {
                requireReadableGraph(graph);
                requireNodeId(graph, node);
                return graph.isNodeRemoved(node);
            })
        .def("get_num_nodes", guarded(&Graph::getNumNodes, graphClassName<Graph>()))
        .def("get_removed_nodes",
             [](const Graph& graph) {
                 requireReadableGraph(graph);
                 return toPySet(graph.getRemovedNodes());
             })
        .def("set_node_age",
             [](Graph& graph, int node, int age) {
                 requireIdleGraph(graph);
                 requireNodeId(graph, node);
                 graph.setNodeAge(node, age);
             })
        .def("get_objective_value", guarded(&Graph::getObjectiveValue, graphClassName<Graph>()))
        .def("get_random_full_budget_graph",
             guarded(&Graph::getRandomFullBudgetGraph, graphClassName<Graph>()), py::arg("seed"),
             py::return_value_policy::take_ownership)
        .def("get_random_partial_graph",
             guarded(&Graph::getRandomPartialGraph, graphClassName<Graph>()),
             py::arg("partial_budget"), py::arg("seed"), py::return_value_policy::take_ownership);
}

}  // namespace zentrik::bindings
