#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <stdexcept>
#include <string>

#include "bindings/conversions.h"
#include "core/types.h"

// Registration blocks shared by the two graph classes. The graphs index their
// per-node arrays by id without checks, so ids coming from Python are checked
// here and a bad id raises IndexError instead of corrupting memory.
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

// Constructor, copy and the state changes: the members that both classes
// register first, in this order.
template <typename Graph>
void defineGraphChanges(pybind11::class_<Graph>& cls) {
    cls.def(pybind11::init<>())
        .def("clone", &Graph::clone)
        .def("update_graph_by_removed_nodes",
             [](Graph& graph, const NodeSet& nodes) {
                 requireNodeIds(graph, nodes);
                 graph.updateGraphByRemovedNodes(nodes);
             })
        .def("get_reduced_graph_by_removed_nodes",
             [](Graph& graph, const NodeSet& nodes) {
                 requireNodeIds(graph, nodes);
                 graph.getReducedGraphByRemovedNodes(nodes);
             })
        .def("add_node",
             [](Graph& graph, int node) {
                 requireNodeId(graph, node);
                 graph.addNode(node);
             })
        .def("remove_node", [](Graph& graph, int node) {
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
                requireNodeId(graph, node);
                return graph.isNodeRemoved(node);
            })
        .def("get_num_nodes", &Graph::getNumNodes)
        .def("get_removed_nodes",
             [](const Graph& graph) { return toPySet(graph.getRemovedNodes()); })
        .def("set_node_age",
             [](Graph& graph, int node, int age) {
                 requireNodeId(graph, node);
                 graph.setNodeAge(node, age);
             })
        .def("get_objective_value", &Graph::getObjectiveValue)
        .def("get_random_full_budget_graph", &Graph::getRandomFullBudgetGraph, py::arg("seed"),
             py::return_value_policy::take_ownership)
        .def("get_random_partial_graph", &Graph::getRandomPartialGraph, py::arg("partial_budget"),
             py::arg("seed"), py::return_value_policy::take_ownership);
}

}  // namespace zentrik::bindings
