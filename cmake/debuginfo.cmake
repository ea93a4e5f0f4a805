# Debug sections are kept but compressed: the test programs each link the libraries whole, and with plain
# debug sections two builds take about 37 GB of disk. zlib, not zstd: the sanitizers' symbolizer in GCC 12
# reads only zlib-compressed sections, and without it ASan's stack traces lose their file and line.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
check_cxx_compiler_flag(-gz=zlib tavrin_has_gz_zlib)
check_linker_flag(CXX -Wl,--compress-debug-sections=zlib tavrin_links_gz_zlib)
if(tavrin_has_gz_zlib AND tavrin_links_gz_zlib)
  add_compile_options(-gz=zlib)
  add_link_options(-Wl,--compress-debug-sections=zlib)
endif()
