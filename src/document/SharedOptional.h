#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// An optional value kept out of line and shared between copies: what std::optional<T> is to a
// plain member, for parts of a record that are large and rarely changed (a layer's mask,
// adjustment, shape, effects and text). Copying the holder copies one pointer; the first write
// through a holder whose value another holder still shares clones the value, so no copy ever
// sees another's change.
//
// The interface is std::optional's: presence (has_value, operator bool, == std::nullopt), *, ->,
// value, value_or, reset, emplace and assignment from a value, an optional or std::nullopt, and
// it converts to std::optional<T>. Non-const access (* and -> on a non-const holder) counts as a
// write and clones a shared value first; read through a const holder to avoid that. A reference
// obtained for writing stays valid until the holder is next assigned, copied from or reset.
//
// Thread rule: a shared value is never changed, and its sharing is counted atomically, so
// copies may be read on any thread; one holder is not written while another thread reads it.
template<typename T>
class SharedOptional
{
public:
    using value_type = T;

    SharedOptional() noexcept = default;
    SharedOptional(std::nullopt_t) noexcept {}
    SharedOptional(const T &value) : m_value(std::make_shared<T>(value)) {}
    SharedOptional(T &&value) : m_value(std::make_shared<T>(std::move(value))) {}
    SharedOptional(const std::optional<T> &value)
    {
        if (value)
            m_value = std::make_shared<T>(*value);
    }
    SharedOptional(std::optional<T> &&value)
    {
        if (value)
            m_value = std::make_shared<T>(std::move(*value));
    }

    SharedOptional &operator=(std::nullopt_t) noexcept
    {
        m_value.reset();
        return *this;
    }
    SharedOptional &operator=(const T &value)
    {
        m_value = std::make_shared<T>(value);
        return *this;
    }
    SharedOptional &operator=(T &&value)
    {
        m_value = std::make_shared<T>(std::move(value));
        return *this;
    }
    SharedOptional &operator=(const std::optional<T> &value)
    {
        return *this = SharedOptional(value);
    }
    SharedOptional &operator=(std::optional<T> &&value)
    {
        return *this = SharedOptional(std::move(value));
    }

    bool has_value() const noexcept { return bool(m_value); }
    explicit operator bool() const noexcept { return bool(m_value); }

    const T &operator*() const { return *m_value; }
    const T *operator->() const { return m_value.get(); }
    // Writing access: clones the value first when another holder shares it.
    T &operator*() { return *unshared(); }
    T *operator->() { return unshared(); }

    // Throw std::bad_optional_access when empty, as std::optional's do.
    const T &value() const
    {
        if (!m_value)
            throw std::bad_optional_access();
        return *m_value;
    }
    T &value()
    {
        if (!m_value)
            throw std::bad_optional_access();
        return *unshared();
    }
    template<typename U>
    T value_or(U &&fallback) const
    {
        return m_value ? *m_value : static_cast<T>(std::forward<U>(fallback));
    }

    void reset() noexcept { m_value.reset(); }
    template<typename... Args>
    T &emplace(Args &&...args)
    {
        m_value = std::make_shared<T>(std::forward<Args>(args)...);
        return *m_value;
    }

    // A plain copy of the value.
    std::optional<T> toOptional() const { return m_value ? std::optional<T>(*m_value) : std::nullopt; }
    operator std::optional<T>() const { return toOptional(); }

    // The shared value's address (null when empty): two holders with the same address share one
    // value. Used to count memory once per value.
    const void *address() const noexcept { return m_value.get(); }

    // The same shared value is equal without comparing members; otherwise both empty, or both
    // present with equal values under T's equality.
    friend bool operator==(const SharedOptional &a, const SharedOptional &b)
    {
        if (a.m_value == b.m_value)
            return true;
        return a.m_value && b.m_value && *a.m_value == *b.m_value;
    }
    friend bool operator==(const SharedOptional &a, std::nullopt_t) noexcept { return !a.m_value; }
    friend bool operator==(const SharedOptional &a, const std::optional<T> &b)
    {
        if (bool(a.m_value) != b.has_value())
            return false;
        return !b || *a.m_value == *b;
    }
    template<typename U>
        requires std::is_same_v<U, T>
    friend bool operator==(const SharedOptional &a, const U &b)
    {
        return a.m_value && *a.m_value == b;
    }

private:
    T *unshared()
    {
        // Sole owner: nothing else can see the value, so writing it in place is safe. A count
        // that another thread is lowering at this moment only costs a needless clone.
        if (m_value && m_value.use_count() > 1)
            m_value = std::make_shared<T>(std::as_const(*m_value));
        return m_value.get();
    }

    std::shared_ptr<T> m_value;
};
