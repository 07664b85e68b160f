#pragma once

#include "web/web_module.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace molvanta::web {

// Web modules are reused between requests; at most maxInUse serve at once.
class WebModulePool {
public:
    static constexpr std::size_t maxInUse = 32;
    static constexpr const char* busyMessage =
        "Maximum number of concurrent connections exceeded.  Please try again later";

    // A module taken from the pool, given back when the lease ends.
    class Lease {
    public:
        Lease(WebModulePool& pool, std::unique_ptr<TWebModule1> module) : pool_(&pool), module_(std::move(module)) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease();

        TWebModule1& operator*() const { return *module_; }
        TWebModule1* operator->() const { return module_.get(); }

    private:
        WebModulePool* pool_;
        std::unique_ptr<TWebModule1> module_;
    };

    // A free module, a new one when none is free, or nothing when maxInUse
    // modules are already serving.
    std::unique_ptr<Lease> acquire();

    // Modules serving a request now, and idle ones kept for the next.
    std::size_t inUse() const;
    std::size_t freeCount() const;

private:
    void release(std::unique_ptr<TWebModule1> module);

    mutable std::mutex mutex_;
    std::size_t inUse_ = 0;
    std::vector<std::unique_ptr<TWebModule1>> free_;
};

}  // namespace molvanta::web
