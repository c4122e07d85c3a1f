#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/typing.h>

#include <chrono>
#include <memory>
#include <utility>

#include "bindings/bindings.h"
#include "bindings/conversions.h"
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
// once the lock is back.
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
             [](Population& self) {
                 SolutionPair best;
                 {
                     py::gil_scoped_release release;
                     best = self.initialize();
                 }
                 return toAnnotatedPair(best);
             })
        .def("advance_one_generation",
             [](Population& self) {
                 py::gil_scoped_release release;
                 self.advanceOneGeneration();
             })
        .def("drain_iteration_events", &Population::drainIterationEvents)
        .def("drain_hpc_events", &Population::drainHPCEvents)
        .def("get_best_solution",
             [](const Population& self) { return toAnnotatedPair(self.getBestSolution()); })
        .def("get_main_population",
             [](const Population& self) {
                 py::list out;
                 for (const SolutionPair& pair : self.getMainPopulation()) {
                     out.append(toPyPair(pair));
                 }
                 return out;
             })
        .def("get_main_population_size", &Population::getMainPopulationSize)
        .def("get_main_generation_count", &Population::getMainGenerationCount);
}

template void bindDualPopulation<CNP_Graph>(py::module_&, const char*);
template void bindDualPopulation<DCNP_Graph>(py::module_&, const char*);

}  // namespace zentrik::bindings
