#pragma once
// The decoders' queue of pending filters, over one vector: std::deque's code
// is several times larger, and the queue holds a few plain records at a time.
#include <cstddef>
#include <vector>

namespace rar {

template <class T> class Fifo {
  public:
    bool empty() const { return head_ == items_.size(); }
    size_t size() const { return items_.size() - head_; }
    T& front() { return items_[head_]; }
    T& back() { return items_.back(); }
    void push_back(const T& item) {
        // Taken records are dropped once they are half the vector, so it stays
        // at most twice as long as the queue.
        if (head_ > 0 && head_ * 2 >= items_.size()) {
            items_.erase(items_.begin(), items_.begin() + std::ptrdiff_t(head_));
            head_ = 0;
        }
        items_.push_back(item);
    }
    void pop_front() { ++head_; }
    void clear() {
        items_.clear();
        head_ = 0;
    }

  private:
    std::vector<T> items_;
    size_t head_ = 0;
};

} // namespace rar
