// Allocation in the layer: memory that cannot be had is a Win32 failure (a
// NULL handle, a FALSE result) or, in a backend, a failed present, never an
// exception that ends the program. Big blocks (pixels, copies of them,
// staging areas) are mapped pages of their own (dib_write_watch.h), which go
// back to the system the moment they are freed; these helpers serve the
// small records and the lists that hold them.
#pragma once

#include <new>
#include <utility>

// A new T from its members, or null when memory cannot be had.
template <typename T, typename... Members>
T* LayerNew(Members&&... members) noexcept {
  return new (std::nothrow) T{std::forward<Members>(members)...};
}

// Appends to a standard container; false, with the container unchanged,
// when it cannot grow.
template <typename Container, typename Value>
bool LayerAppend(Container& container, Value&& value) noexcept {
  try {
    container.push_back(std::forward<Value>(value));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}
