#pragma once

#include <cstdint>
#include <utility>

namespace zentrik {

// Searches recognise the ids they have reached by an int stamp that advances
// once per search, so no mark array is cleared between searches. A mark of 0
// never counts as reached; when the stamp wraps round to 0, `clearMarks` resets
// every mark of the array it guards and the stamp starts again at 1. The stamp
// passes INT_MAX into the negative values (32-bit wrap-around) before it gets
// back to 0, so the marks are cleared once every 2^32 - 1 searches.
template <typename ClearMarks>
int advanceSearchStamp(int& stamp, ClearMarks&& clearMarks) {
    // Unsigned arithmetic gives the 32-bit wrap without signed overflow.
    stamp = static_cast<int>(static_cast<std::uint32_t>(stamp) + 1u);
    if (stamp == 0) {
        std::forward<ClearMarks>(clearMarks)();
        stamp = 1;
    }
    return stamp;
}

}  // namespace zentrik
