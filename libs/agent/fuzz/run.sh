#!/bin/sh
# Builds the libFuzzer target of the tool server's HTTP request reader and runs it for a while.
#   libs/agent/fuzz/run.sh [seconds, default 20]
# Binaries and corpora go to build/fuzz-agent under the repository root. Built like the DSP targets:
# clang++ -fsanitize=fuzzer when it can compile the sources, else g++ with trace-pc coverage and the
# shared coverage shim of libs/dsp/fuzz.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
out="$root/build/fuzz-agent"
secs=${1:-20}
clang=${CLANGXX:-clang++}
mkdir -p "$out" "$out/seeds-http_fuzz" "$out/corpus-http_fuzz"

srcs="$here/http_fuzz.cpp $root/libs/agent/server/http.cpp $root/libs/base/text.cpp $root/libs/base/numtext.cpp"
libs="-lfmt -lutf8proc"
common="-g -O1 -I$root/libs -DTAVRIN_SOURCE_DIR=\"$root\""
# With the ASan build's libraries at hand (scripts/test builds them first), each request also reaches the
# JSON-RPC layer: its sources are compiled here with coverage, everything it stands on comes from them.
asan="$root/build/asan/libs"
if [ -f "$asan/agent/libtavrin_agent.a" ] && [ -f "$asan/base/libtavrin_base.a" ]; then
  srcs="$srcs $root/libs/agent/server/mcp.cpp $root/libs/agent/server/events.cpp"
  common="$common -DTAVRIN_FUZZ_MCP"
  libs="$asan/agent/libtavrin_agent.a $asan/analyze/libtavrin_analyze.a $asan/engine/libtavrin_engine.a \
$asan/dsp/libtavrin_dsp.a $asan/theory/libtavrin_theory.a $asan/model/libtavrin_model.a $asan/base/libtavrin_base.a \
$(pkg-config --libs fftw3f libebur128 libavcodec libavformat libavutil portaudio-2.0 libpng libcrypto) $libs"
  echo "== http_fuzz: requests also reach the JSON-RPC layer"
fi

# Seeds: a few well-formed and malformed requests (first byte 0: real limits).
seed() { printf "$2" > "$out/seeds-http_fuzz/$1"; }
seed post '\000POST /mcp HTTP/1.1\r\nAuthorization: Bearer 0123456789abcdef0123456789abcdef\r\nContent-Length: 2\r\n\r\n{}'
seed chunked '\000POST /mcp HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5;x=1\r\nhello\r\n0\r\n\r\nGET / HTTP/1.1\r\n\r\n'
seed origin '\001GET /mcp?x HTTP/1.1\r\nOrigin: http://[::1]:8\r\nConnection: close\r\n\r\n'

build_clang() {
  # shellcheck disable=SC2086
  "$clang" -std=c++2b $common -fsanitize=fuzzer,address,undefined $srcs $libs -o "$out/http_fuzz" 2>"$out/http_fuzz.clang.log"
}
build_gcc() {
  fuzzer_rt=$("$clang" -print-file-name=libclang_rt.fuzzer-x86_64.a 2>/dev/null || true)
  if [ ! -f "$fuzzer_rt" ]; then
    fuzzer_rt=$(ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a 2>/dev/null | tail -n 1)
  fi
  [ -f "$fuzzer_rt" ] || { echo "no libFuzzer runtime found" >&2; return 1; }
  objcopy --weaken-symbol=__sanitizer_cov_trace_pc "$fuzzer_rt" "$out/libfuzzer-weak.a"
  g++ -std=c++23 -g -O1 -c "$root/libs/dsp/fuzz/gcc_coverage_shim.cpp" -o "$out/gcc_coverage_shim.o"
  # shellcheck disable=SC2086
  g++ -std=c++23 $common -fsanitize=address,undefined -fno-sanitize-recover=undefined \
    -fsanitize-coverage=trace-pc,trace-cmp $srcs "$out/gcc_coverage_shim.o" "$out/libfuzzer-weak.a" \
    $libs -lstdc++ -lpthread -ldl -o "$out/http_fuzz"
}

if build_clang; then
  echo "== http_fuzz: built with $clang -fsanitize=fuzzer"
else
  echo "== http_fuzz: $clang cannot compile the sources (see $out/http_fuzz.clang.log); building with g++ and libFuzzer"
  build_gcc
fi
echo "== http_fuzz: running for ${secs}s"
status=0
"$out/http_fuzz" -max_total_time="$secs" -max_len=70000 -rss_limit_mb=2048 -print_final_stats=1 \
  "$out/corpus-http_fuzz" "$out/seeds-http_fuzz" 2>"$out/http_fuzz.log" || status=1
grep -E "^stat::(number_of_executed_units|peak_rss_mb|new_units_added)|ERROR|SUMMARY" "$out/http_fuzz.log" || true
exit $status
