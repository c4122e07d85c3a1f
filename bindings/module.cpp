#include <pybind11/pybind11.h>

#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>

#include "bindings/bindings.h"

namespace py = pybind11;
using namespace zentrik::bindings;

namespace {

// Sets a Python exception of `type` whose message is `what` decoded as UTF-8
// with replacement. A message holding bytes that are not UTF-8 (a file name, a
// strategy name given as bytes) would otherwise fail to decode and reach
// Python with no text at all.
void setDecodedError(PyObject* type, const char* what) {
    PyObject* message = PyUnicode_DecodeUTF8(what, static_cast<Py_ssize_t>(std::strlen(what)),
                                             "replace");
    if (message == nullptr) return;  // the decoder's own error (no memory) stays set
    PyErr_SetObject(type, message);
    Py_DECREF(message);
}

// The library's mapping of the standard exceptions, with decoded messages.
// Python errors and the library's own exceptions go on to its translator.
void translateStandardExceptions(std::exception_ptr p) {
    try {
        if (p) std::rethrow_exception(p);
    } catch (const py::error_already_set&) {
        throw;
    } catch (const py::builtin_exception&) {
        throw;
    } catch (const std::bad_alloc& e) {
        setDecodedError(PyExc_MemoryError, e.what());
    } catch (const std::domain_error& e) {
        setDecodedError(PyExc_ValueError, e.what());
    } catch (const std::invalid_argument& e) {
        setDecodedError(PyExc_ValueError, e.what());
    } catch (const std::length_error& e) {
        setDecodedError(PyExc_ValueError, e.what());
    } catch (const std::out_of_range& e) {
        setDecodedError(PyExc_IndexError, e.what());
    } catch (const std::range_error& e) {
        setDecodedError(PyExc_ValueError, e.what());
    } catch (const std::overflow_error& e) {
        setDecodedError(PyExc_OverflowError, e.what());
    } catch (const std::exception& e) {
        setDecodedError(PyExc_RuntimeError, e.what());
    }
}

}  // namespace

PYBIND11_MODULE(_zentrik, m) {
    m.attr("__doc__") = R"pbdoc(
        Zentrik - Python bindings for the parallel co-evolutionary memetic
        search for critical node detection problems.
    )pbdoc";

    py::register_local_exception_translator(translateStandardExceptions);

    // Classes before functions; within each group the order below is the
    // module's registration order.
    bindProblemData(m);
    bindCNPGraph(m);
    bindDCNPGraph(m);
    bindDualPopulation<zentrik::CNP_Graph>(m, "DualPopulation");
    bindDualPopulation<zentrik::DCNP_Graph>(m, "DCNPDualPopulation");
    bindRecords(m);
    bindLocalSearch(m);
    bindParallel(m);
    bindRandom(m);
}
