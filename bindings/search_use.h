#pragma once

// Refusal of the calls that would race with a search that runs on the same
// object with the GIL released, and the marks that such a search holds (see
// core/search_use.h). Everything here runs with the GIL held, which orders it
// across Python threads.

#include <stdexcept>
#include <string>

#include "core/search_use.h"

namespace zentrik {
class CNP_Graph;
class DCNP_Graph;
}  // namespace zentrik

namespace zentrik::bindings {

// Python class name of a graph type, for the messages.
template <typename Graph>
const char* graphClassName();
template <>
inline const char* graphClassName<CNP_Graph>() {
    return "CNP_Graph";
}
template <>
inline const char* graphClassName<DCNP_Graph>() {
    return "DCNP_Graph";
}

[[noreturn]] inline void throwInUse(const char* className) {
    throw std::runtime_error(std::string(className) + " is in use by a running search");
}

// A call that only reads the object: refused while a search changes it.
inline void requireReadable(const SearchUse& use, const char* className) {
    if (use.isChanging()) throwInUse(className);
}

// A call that changes the object: refused while any search uses it.
inline void requireIdle(const SearchUse& use, const char* className) {
    if (!use.isIdle()) throwInUse(className);
}

// The mark of a search that reads an object, or changes it, while the GIL is
// released. Made (and checked) before the gil_scoped_release and dropped after
// it, so it is taken and given back with the GIL held, also on an exception.
class ReadMark {
public:
    ReadMark(SearchUse& target, const char* className) : use(target) {
        requireReadable(use, className);
        use.beginRead();
    }
    ~ReadMark() { use.endRead(); }
    ReadMark(const ReadMark&) = delete;
    ReadMark& operator=(const ReadMark&) = delete;

private:
    SearchUse& use;
};

class ChangeMark {
public:
    ChangeMark(SearchUse& target, const char* className) : use(target) {
        requireIdle(use, className);
        use.beginChange();
    }
    ~ChangeMark() { use.endChange(); }
    ChangeMark(const ChangeMark&) = delete;
    ChangeMark& operator=(const ChangeMark&) = delete;

private:
    SearchUse& use;
};

// A method bound behind the check its kind needs: a const method only reads
// the object and is refused while a search changes it; any other method
// changes it and is refused while any search uses it.
template <typename T, typename R, typename... Args>
auto guarded(R (T::*method)(Args...) const, const char* className) {
    return [method, className](const T& self, Args... args) -> R {
        requireReadable(self.searchUse, className);
        return (self.*method)(args...);
    };
}

template <typename T, typename R, typename... Args>
auto guarded(R (T::*method)(Args...), const char* className) {
    return [method, className](T& self, Args... args) -> R {
        requireIdle(self.searchUse, className);
        return (self.*method)(args...);
    };
}

}  // namespace zentrik::bindings
