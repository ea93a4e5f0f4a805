#!/bin/sh
# Builds the libFuzzer targets of the WAV and SoundFont readers and runs each for a while.
#   libs/dsp/fuzz/run.sh [seconds per target, default 20]
# Binaries and corpora go to build/fuzz-dsp under the repository root.
#
# The targets are built with clang++ -fsanitize=fuzzer when it can compile the sources (std::expected in
# C++2b mode: clang 16 or later with libstdc++ 12). clang 14 cannot (its concepts support is too old for
# libstdc++'s <expected>, and its libc++ has no <expected>); the script then builds with g++
# -fsanitize-coverage=trace-pc,trace-cmp plus ASan/UBSan and links clang's libFuzzer runtime, with
# gcc_coverage_shim.cpp turning g++'s block callbacks into libFuzzer counters.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
out="$root/build/fuzz-dsp"
secs=${1:-20}
clang=${CLANGXX:-clang++}
mkdir -p "$out"

wav_srcs="$here/wav_fuzz.cpp $root/libs/dsp/wav_reader.cpp $root/libs/dsp/samples.cpp $root/libs/dsp/drums.cpp \
  $root/libs/base/fsio.cpp"
sf_srcs="$here/soundfont_fuzz.cpp $(echo "$root"/libs/dsp/soundfont/*.cpp) $root/libs/base/cpu.cpp \
  $root/libs/dsp/soundfont_player.cpp $root/libs/dsp/soundfont_file.cpp $root/libs/dsp/samples.cpp \
  $root/libs/dsp/drums.cpp $root/libs/dsp/wav_reader.cpp $root/libs/base/fsio.cpp $root/libs/base/text.cpp \
  $root/libs/model/params.cpp"
libs="-lfmt -lutf8proc"
common="-g -O1 -I$root/libs -DTAVRIN_SOURCE_DIR=\"$root\""

build_clang() {  # name sources
  # shellcheck disable=SC2086
  "$clang" -std=c++2b $common -fsanitize=fuzzer,address,undefined $2 $libs -o "$out/$1" 2>"$out/$1.clang.log"
}
build_gcc() {  # name sources
  fuzzer_rt=$("$clang" -print-file-name=libclang_rt.fuzzer-x86_64.a 2>/dev/null || true)
  if [ ! -f "$fuzzer_rt" ]; then
    fuzzer_rt=$(ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a 2>/dev/null | tail -n 1)
  fi
  [ -f "$fuzzer_rt" ] || { echo "no libFuzzer runtime found" >&2; return 1; }
  objcopy --weaken-symbol=__sanitizer_cov_trace_pc "$fuzzer_rt" "$out/libfuzzer-weak.a"
  g++ -std=c++23 -g -O1 -c "$here/gcc_coverage_shim.cpp" -o "$out/gcc_coverage_shim.o"
  # shellcheck disable=SC2086
  g++ -std=c++23 $common -fsanitize=address,undefined -fno-sanitize-recover=undefined \
    -fsanitize-coverage=trace-pc,trace-cmp $2 "$out/gcc_coverage_shim.o" "$out/libfuzzer-weak.a" \
    $libs -lstdc++ -lpthread -ldl -o "$out/$1"
}

python3 "$here/seeds.py" "$out"
status=0
for t in wav_fuzz soundfont_fuzz; do
  if [ "$t" = wav_fuzz ]; then srcs=$wav_srcs; else srcs=$sf_srcs; fi
  if build_clang "$t" "$srcs"; then
    echo "== $t: built with $clang -fsanitize=fuzzer"
  else
    echo "== $t: $clang cannot compile the sources (see $out/$t.clang.log); building with g++ and libFuzzer"
    build_gcc "$t" "$srcs"
  fi
  mkdir -p "$out/corpus-$t"
  echo "== $t: running for ${secs}s"
  "$out/$t" -max_total_time="$secs" -max_len=65536 -rss_limit_mb=2048 -print_final_stats=1 \
    "$out/corpus-$t" "$out/seeds-$t" 2>"$out/$t.log" || status=1
  grep -E "^stat::(number_of_executed_units|peak_rss_mb|new_units_added)|ERROR|SUMMARY" "$out/$t.log" || true
done
exit $status
