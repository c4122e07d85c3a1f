#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/typing.h>

#include <chrono>
#include <memory>
#include <utility>

#include "bindings/bindings.h"
#include "bindings/conversions.h"
#include "bindings/search_use.h"
#include "core/cnp_graph.h"
#include "core/dcnp_graph.h"
#include "core/dual_population.h"

namespace py = pybind11;

namespace zentrik::bindings {

namespace {

using PyPair = py::typing::Tuple<py::set, py::int_>;

PyPair toAnnotatedPair(const SolutionPair& pair) { return PyPair(toPyPair(pair)); }

}  // namespace

// One Python class per graph type. The population refers to the graph's
// native object, so the Python object keeps the graph alive until the
// population has been destroyed. Only initialize and advance_one_generation
// release the GIL, and only around the native call; results are converted
// once the lock is back. Meanwhile the population is marked as changed and
// its graph as read by a search, so that calls from other threads that would
// race with them raise RuntimeError instead: any call of the population, and
// a change of its graph (reading the graph, or running another population on
// it, stays possible).
template <class G>
void bindDualPopulation(py::module_& m, const char* name) {
    using Population = DualPopulationT<G>;
    py::class_<Population>(m, name)
        .def(py::init([](const G& originalGraph, int mainBudget, int auxiliaryBudget,
                         const SolverConfig& config) {
                 SolverConfig copy = config;
                 // The storage is allocated before the clock is read, so the
                 // deadline counts from the moment the object comes to be.
                 return std::unique_ptr<Population>(
                     new Population(originalGraph, mainBudget, auxiliaryBudget, std::move(copy),
                                    std::chrono::steady_clock::now()));
             }),
             py::arg("original_graph"), py::arg("main_budget"), py::arg("auxiliary_budget"),
             py::arg("config"), py::keep_alive<1, 2>())
        .def("initialize",
             [name](Population& self) {
                 ChangeMark own(self.searchUse, name);
                 ReadMark graph(self.getOriginalGraph().searchUse, graphClassName<G>());
                 SolutionPair best;
                 {
                     py::gil_scoped_release release;
                     best = self.initialize();
                 }
                 return toAnnotatedPair(best);
             })
        .def("advance_one_generation",
             [name](Population& self) {
                 ChangeMark own(self.searchUse, name);
                 ReadMark graph(self.getOriginalGraph().searchUse, graphClassName<G>());
                 py::gil_scoped_release release;
                 self.advanceOneGeneration();
             })
        .def("drain_iteration_events", guarded(&Population::drainIterationEvents, name))
        .def("drain_hpc_events", guarded(&Population::drainHPCEvents, name))
        .def("get_best_solution",
             [name](const Population& self) {
                 requireReadable(self.searchUse, name);
                 return toAnnotatedPair(self.getBestSolution());
             })
        .def("get_main_population",
             [name](const Population& self) {
                 requireReadable(self.searchUse, name);
                 py::list out;
                 for (const SolutionPair& pair : self.getMainPopulation()) {
                     out.append(toPyPair(pair));
                 }
                 return out;
             })
        .def("get_main_population_size", guarded(&Population::getMainPopulationSize, name))
        .def("get_main_generation_count", guarded(&Population::getMainGenerationCount, name));
}

template void bindDualPopulation<CNP_Graph>(py::module_&, const char*);
template void bindDualPopulation<DCNP_Graph>(py::module_&, const char*);

}  // namespace zentrik::bindings
