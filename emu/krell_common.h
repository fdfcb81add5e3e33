// Common definitions of the krell engine: the error convention, the checked assertion and the
// owned plain array the engine keeps its file copy and work buffers in.
#ifndef KRELL_COMMON_H
#define KRELL_COMMON_H

#include <cstddef>
#include <cstdlib>

// Result of every fallible engine operation: null for success, otherwise constant NUL-terminated
// text that names the failure (compared by content, never freed).
typedef const char* krell_err_t;

// Returns from the enclosing function when a krell_err_t expression fails.
#define RETURN_ERR(expr)                       \
    do {                                       \
        krell_err_t krell_return_err_ = (expr); \
        if (krell_return_err_)                 \
            return krell_return_err_;          \
    } while (0)

[[noreturn]] void krell_assert_failed(const char* expr, const char* file, int line);

// Contract checks between the engine's own parts. They stay active in every build (NDEBUG does
// not remove them): a broken contract ends the process rather than reading or writing out of
// bounds. Nothing that a file contains may reach one; inputs are guarded before they get here.
#define krell_assert(expr) \
    ((expr) ? (void) 0 : krell_assert_failed(#expr, __FILE__, __LINE__))

// Owned, resizable plain array of trivially copyable elements. resize() reports "Out of memory"
// instead of throwing; element access is bounds-checked (one past the end is allowed, so that
// &v[size()] can serve as an end pointer).
template<class T>
class krell_vector {
public:
    krell_vector() = default;
    ~krell_vector() { std::free(begin_); }
    krell_vector(const krell_vector&) = delete;
    krell_vector& operator=(const krell_vector&) = delete;

    T* begin() const { return begin_; }
    T* end() const { return begin_ + size_; }
    size_t size() const { return size_; }

    void clear()
    {
        void* p = begin_;
        begin_ = nullptr;
        size_ = 0;
        std::free(p);
    }

    krell_err_t resize(size_t n)
    {
        if (n == 0) {
            clear();
            return nullptr;
        }
        if (n > static_cast<size_t>(-1) / sizeof(T))
            return "Out of memory";
        void* p = std::realloc(begin_, n * sizeof(T));
        if (!p)
            return "Out of memory";
        begin_ = static_cast<T*>(p);
        size_ = n;
        return nullptr;
    }

    T& operator[](size_t n) const
    {
        krell_assert(n <= size_);
        return begin_[n];
    }

private:
    T* begin_ = nullptr;
    size_t size_ = 0;
};

#endif
