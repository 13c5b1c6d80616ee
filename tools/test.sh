#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the normal build, the engine, the
# command-line tool and the Python module under ThreadSanitizer, the whole suite under
# AddressSanitizer + UndefinedBehaviorSanitizer, and a bounded run of the fuzzers of the bitmap
# reader, of the PNG and particle log readers and of the checkpoint reader.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/install-deps.sh"
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

step() { printf '\n=== %s ===\n' "$*"; }
# The Python module is built for the interpreter whose numpy the listed packages install, whatever
# other python3 comes first on the path.
python=(-DPython3_EXECUTABLE=/usr/bin/python3)

step "Normal build"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${python[@]}" >/dev/null
cmake --build "$top/build" -j "$jobs"
ctest --test-dir "$top/build" --output-on-failure -j "$jobs"

step "Engine, command-line tool and Python module under ThreadSanitizer"
cmake -S "$top" -B "$top/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${python[@]}" \
  -DFROSTMOSS_SANITIZE=thread -DFROSTMOSS_WITH_QT=OFF -DFROSTMOSS_BUILD_BENCH=OFF >/dev/null
cmake --build "$top/build-tsan" -j "$jobs"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir "$top/build-tsan" --output-on-failure -j "$jobs" -L "engine|cli|python"

step "Everything under AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S "$top" -B "$top/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${python[@]}" \
  -DFROSTMOSS_SANITIZE=address,undefined -DFROSTMOSS_BUILD_BENCH=OFF >/dev/null
cmake --build "$top/build-asan" -j "$jobs"
ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  ctest --test-dir "$top/build-asan" --output-on-failure -j "$jobs"

step "Bitmap, PNG, particle log and checkpoint readers under libFuzzer, one minute each"
CC=clang CXX=clang++ cmake -S "$top" -B "$top/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFROSTMOSS_BUILD_FUZZ=ON -DFROSTMOSS_WITH_QT=OFF -DFROSTMOSS_WITH_PYTHON=OFF -DFROSTMOSS_BUILD_TESTS=OFF \
  -DFROSTMOSS_BUILD_BENCH=OFF >/dev/null
cmake --build "$top/build-fuzz" -j "$jobs" --target fuzz_bmp_reader fuzz_picture_files fuzz_checkpoint_reader
corpus=$(mktemp -d)
pictures=$(mktemp -d)
checkpoints=$(mktemp -d)
trap 'rm -rf "$corpus" "$pictures" "$checkpoints"' EXIT
suite="$top/../shared/bmpsuite"
if [ -d "$suite" ]; then
  cp "$suite"/g/*.bmp "$suite"/b/*.bmp "$corpus"/
else
  echo "no bmpsuite at $suite: the fuzzer starts from nothing"
fi
# Any finding ends the run with a non-zero status and leaves the input in build-fuzz/.
"$top/build-fuzz/fuzz/fuzz_bmp_reader" -max_total_time=60 -max_len=70000 \
  -artifact_prefix="$top/build-fuzz/" "$corpus"
# The PNG and log fuzzer seeds itself with files the program writes. No file of 4 KiB can justify
# a quarter of a gigabyte: a larger allocation is a finding.
"$top/build-fuzz/fuzz/fuzz_picture_files" -max_total_time=60 -max_len=4096 -malloc_limit_mb=256 \
  -artifact_prefix="$top/build-fuzz/" "$pictures"
# The checkpoint fuzzer seeds itself with checkpoints of small runs, and keeps their checksums
# right as it changes them. The files of 8 KiB that it makes justify no quarter of a gigabyte either.
"$top/build-fuzz/fuzz/fuzz_checkpoint_reader" -max_total_time=60 -max_len=8192 -malloc_limit_mb=256 \
  -artifact_prefix="$top/build-fuzz/" "$checkpoints"
