// Vector types for loops that keep several voices or channels side by side, one per lane (the compiler's
// vector extensions: element-wise arithmetic, comparisons giving lane masks, lane subscripts).
#pragma once

namespace tavrin::dsp {

template <class T, int N>
struct LanesOf {
  // (A typedef in a class template keeps the attribute; an alias template would drop it.)
  typedef T type __attribute__((vector_size(sizeof(T) * N)));
};

// N lanes of T.
template <class T, int N>
using lanes = typename LanesOf<T, N>::type;

}  // namespace tavrin::dsp
