/*
 * Finds the objects that only the list still owns under the lock and destroys them after releasing
 * it, so their destructors never hold up keep().
 */
#include "shell/KeepAlive.h"

#include <algorithm>

namespace tw
{
void KeepList::sweep()
{
    std::vector<std::shared_ptr<const void>> released;
    {
        std::lock_guard<std::mutex> g (lock);
        // A count of 1 is the list's own reference.
        auto keepIt = std::stable_partition (list.begin(), list.end(),
                                             [] (const auto& p) { return p != nullptr && p.use_count() > 1; });
        released.assign (std::make_move_iterator (keepIt), std::make_move_iterator (list.end()));
        list.erase (keepIt, list.end());
    }
    // `released` goes out of scope here, outside the lock.
}

size_t KeepList::size() const
{
    std::lock_guard<std::mutex> g (lock);
    return list.size();
}
} // namespace tw
