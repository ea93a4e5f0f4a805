if(TAVRIN_SANITIZE AND TAVRIN_TSAN)
  message(FATAL_ERROR "TAVRIN_SANITIZE and TAVRIN_TSAN exclude each other: ThreadSanitizer runs alone")
endif()
if(TAVRIN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(TAVRIN_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  # ThreadSanitizer does not model standalone fences (std::atomic_thread_fence), and GCC warns at each
  # one; the warning is off so that the build passes with warnings as errors. A report whose two accesses
  # are ordered only by a fence is to be read with that in mind.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-tsan)
  endif()
endif()
# GCC's flow-based "may be used uninitialized" warning is unreliable under the sanitizers' instrumentation
# at -O1 (it fires inside std::function and std::regex in the standard headers, and on SIMD temporaries);
# the release build keeps the warning.
if((TAVRIN_SANITIZE OR TAVRIN_TSAN) AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-maybe-uninitialized)
endif()
