#pragma once
// What a pseudo-variable's getter may ask of the context that reads it.

#include <cstdint>
#include <shared_mutex>

namespace vezezavor {
class GraphicsBus;
}

namespace vezezavor::interp {

// The purchase record of one context: the item of the process-wide list that
// its FOR PURCHASE round is on, -1 outside the loop.
struct PurchaseState {
    std::int32_t current_index = -1;
};

// Read access to a context's purchase record, held while this object lives.
class PurchaseStateView {
  public:
    PurchaseStateView(std::shared_mutex& mutex, const PurchaseState& state)
        : lock_(mutex), state_(state) {}
    const PurchaseState& operator*() const { return state_; }
    const PurchaseState* operator->() const { return &state_; }

  private:
    std::shared_lock<std::shared_mutex> lock_;
    const PurchaseState& state_;
};

class GetterContext {
  public:
    virtual ~GetterContext() = default;
    // The run's graphics bus; null while none is attached.
    virtual GraphicsBus* graphics() const = 0;
    virtual bool is_in_expected_state() const = 0;
    virtual double next_random() const = 0;
    virtual PurchaseStateView purchase_state() const = 0;
};

}  // namespace vezezavor::interp
