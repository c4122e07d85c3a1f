#pragma once

namespace zentrik {

// Which long calls work on an object right now while the caller has let go of
// its interpreter lock: any number that only read the object, or one that
// changes it. The Python binding updates and tests it, always with that lock
// held, so that a call from another thread that would race with such a call
// is refused instead. The solver itself never reads it.
//
// It belongs to one object, not to its value: copies start idle and
// assignment keeps the target's own state.
class SearchUse {
public:
    SearchUse() = default;
    SearchUse(const SearchUse&) noexcept {}
    SearchUse& operator=(const SearchUse&) noexcept { return *this; }

    bool isIdle() const { return readers == 0 && !changing; }
    bool isChanging() const { return changing; }

    void beginRead() { ++readers; }
    void endRead() { --readers; }
    void beginChange() { changing = true; }
    void endChange() { changing = false; }

private:
    int readers = 0;
    bool changing = false;
};

}  // namespace zentrik
