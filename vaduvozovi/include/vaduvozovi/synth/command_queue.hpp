#pragma once
// An unbounded multi-producer, single-consumer queue whose consumer never
// locks, waits, allocates or frees: the synthesizer's command queue, read on
// SDL's audio thread.
//
// Producers allocate one node per element and push it with one atomic
// exchange. The consumer hands every node it is done with to a retired list
// (a lock-free stack), and producers free that list on their next push, so
// memory is only ever released off the audio thread. Elements must be
// trivially destructible for the same reason: the consumer leaves the last
// element it read in place.

#include <atomic>
#include <type_traits>
#include <utility>

namespace vaduvozovi::synth {

template <typename T>
class CommandQueue {
    static_assert(std::is_trivially_destructible_v<T>,
                  "the consumer must be able to drop elements without running code");

  public:
    CommandQueue() {
        Node* stub = new Node;
        head_.store(stub, std::memory_order_relaxed);
        tail_ = stub;
    }
    ~CommandQueue() {
        free_list(retired_.exchange(nullptr, std::memory_order_acquire));
        Node* node = tail_;
        while (node != nullptr) {
            Node* next = node->next.load(std::memory_order_relaxed);
            delete node;
            node = next;
        }
    }
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    // Any thread. Never waits.
    void push(const T& value) {
        free_list(retired_.exchange(nullptr, std::memory_order_acquire));
        Node* node = new Node;
        node->value = value;
        Node* previous = head_.exchange(node, std::memory_order_acq_rel);
        previous->next.store(node, std::memory_order_release);
    }

    // Consumer only: the oldest element, or nullptr when none is visible
    // yet (a push still between its two steps shows up on a later call).
    const T* front() const {
        Node* next = tail_->next.load(std::memory_order_acquire);
        return next != nullptr ? &next->value : nullptr;
    }

    // Consumer only, after front() returned an element.
    void pop() {
        Node* old = tail_;
        tail_ = old->next.load(std::memory_order_acquire);
        Node* top = retired_.load(std::memory_order_relaxed);
        do {
            old->retired_next = top;
        } while (!retired_.compare_exchange_weak(top, old, std::memory_order_release,
                                                 std::memory_order_relaxed));
    }

  private:
    struct Node {
        std::atomic<Node*> next{nullptr};
        Node* retired_next = nullptr;
        T value{};
    };

    static void free_list(Node* node) {
        while (node != nullptr) {
            Node* next = node->retired_next;
            delete node;
            node = next;
        }
    }

    alignas(64) std::atomic<Node*> head_;
    alignas(64) Node* tail_;
    alignas(64) std::atomic<Node*> retired_{nullptr};
};

}  // namespace vaduvozovi::synth
