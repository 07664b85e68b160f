/*
 * Hands out reusable web modules under a fixed cap. acquire reserves a slot under the mutex and
 * reuses the most recently freed module, or builds a new one outside the lock when none is free.
 * The lease's destructor gives the module back through release, which frees the slot.
 */
#include "web/web_module_pool.h"

namespace molvanta::web {

WebModulePool::Lease::~Lease() {
    if (module_) pool_->release(std::move(module_));
}

std::unique_ptr<WebModulePool::Lease> WebModulePool::acquire() {
    std::unique_ptr<TWebModule1> module;
    {
        std::lock_guard lock(mutex_);
        if (inUse_ >= maxInUse) return nullptr;
        ++inUse_;
        if (!free_.empty()) {
            module = std::move(free_.back());
            free_.pop_back();
        }
    }
    // If construction throws, the reserved slot is given back before rethrowing, so a failed build
    // cannot permanently shrink capacity.
    if (!module) {
        try {
            module = std::make_unique<TWebModule1>();
        } catch (...) {
            std::lock_guard lock(mutex_);
            --inUse_;
            throw;
        }
    }
    return std::make_unique<Lease>(*this, std::move(module));
}

std::size_t WebModulePool::inUse() const {
    std::lock_guard lock(mutex_);
    return inUse_;
}

std::size_t WebModulePool::freeCount() const {
    std::lock_guard lock(mutex_);
    return free_.size();
}

void WebModulePool::release(std::unique_ptr<TWebModule1> module) {
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(module));
    --inUse_;
}

}  // namespace molvanta::web
