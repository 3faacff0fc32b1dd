#pragma once

#include <memory>
#include <mutex>
#include <vector>

namespace tw
{
/** Extra owners for immutable objects handed to the audio thread.

    The message thread (or a worker) passes every object it publishes into an
    atomic slot through keep(); the sweep on the message thread drops the ones
    only this list still owns. The audio thread therefore never holds the last
    reference and never frees memory. */
class KeepList
{
public:
    template <typename T>
    std::shared_ptr<const T> keep (std::shared_ptr<const T> p)
    {
        if (p == nullptr)
            return {};
        std::lock_guard<std::mutex> g (lock);
        list.push_back (std::static_pointer_cast<const void> (p));
        return p;
    }

    template <typename T>
    std::shared_ptr<const T> keep (std::shared_ptr<T> p)
    {
        return keep (std::shared_ptr<const T> (std::move (p)));
    }

    /** Releases every object nobody but this list owns. Message thread only. */
    void sweep();

    size_t size() const;

private:
    mutable std::mutex lock;
    std::vector<std::shared_ptr<const void>> list;
};
} // namespace tw
