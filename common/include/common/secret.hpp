#pragma once
// Text that must not outlive its use, such as a password typed into a
// dialog: its bytes are overwritten when it is dropped, emptied or has to
// grow, so no stale copy stays behind in freed memory.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace common {

// Overwrites every byte of the text's buffer, then empties it. The stores go
// through a volatile pointer so the compiler cannot drop them as dead.
inline void wipe(std::string& text) {
    volatile char* bytes = text.data();
    for (std::size_t i = 0; i < text.capacity(); ++i) bytes[i] = 0;
    text.clear();
}

class SecretText {
  public:
    SecretText() { text_.reserve(kInitialCapacity); }
    ~SecretText() { wipe(text_); }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

    void append(std::string_view more) {
        if (text_.size() + more.size() > text_.capacity()) {
            std::string larger;
            larger.reserve(2 * (text_.size() + more.size()));
            larger.append(text_);
            wipe(text_);
            text_.swap(larger);
        }
        text_.append(more);
    }
    // Removes the last UTF-8 character.
    void pop_character() {
        while (!text_.empty()) {
            const auto byte = static_cast<unsigned char>(text_.back());
            text_.back() = '\0';
            text_.pop_back();
            if ((byte & 0xC0) != 0x80) break;
        }
    }
    void clear() { wipe(text_); }
    const std::string& view() const { return text_; }
    bool empty() const { return text_.empty(); }
    std::size_t size() const { return text_.size(); }
    // Hands the buffer over without copying it; this text is empty after.
    std::string take() {
        std::string out = std::move(text_);
        text_ = std::string();
        text_.reserve(kInitialCapacity);
        return out;
    }

  private:
    // Beyond the short-string buffer, so the bytes live on the heap and a
    // move hands the buffer over instead of copying it.
    static constexpr std::size_t kInitialCapacity = 64;
    std::string text_;
};

}  // namespace common
