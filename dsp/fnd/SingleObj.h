// Owner of exactly one T placed on an aligned block (16 bytes by default), for objects that hold
// vector state and therefore must not rely on the default heap alignment.
#pragma once

#include "fnd/AllocAlign.h"

#include <memory>
#include <new>

namespace fnd
{

template <typename T, typename A = AllocAlign<T, 16>>
class SingleObj
{
public:
    using DataType = T;
    using Allocator = A;

    SingleObj()
        : _obj_ptr(nullptr)
    {
        T* ptr = _allocator.allocate(1);
        try
        {
            ::new (static_cast<void*>(ptr)) T();
        }
        catch (...)
        {
            _allocator.deallocate(ptr, 1);
            throw;
        }
        _obj_ptr = ptr;
    }

    virtual ~SingleObj()
    {
        if (_obj_ptr != nullptr)
        {
            _obj_ptr->~T();
            _allocator.deallocate(_obj_ptr, 1);
            _obj_ptr = nullptr;
        }
    }

    SingleObj(const SingleObj&) = delete;
    SingleObj& operator=(const SingleObj&) = delete;
    SingleObj(SingleObj&&) = delete;
    SingleObj& operator=(SingleObj&&) = delete;

    T* get() const noexcept { return _obj_ptr; }
    T* operator->() const noexcept { return _obj_ptr; }
    T& operator*() const noexcept { return *_obj_ptr; }

private:
    A _allocator;
    T* _obj_ptr;
};

} // namespace fnd
