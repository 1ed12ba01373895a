/* openmpt_probe [--load] FILE: plays a module through libopenmpt once (no repeat)
 * and prints every note or sample cell as it is played, one line each:
 *   time order row channel note sample
 * time in seconds at the start of the row, note as libopenmpt numbers it
 * (1 = C-0, 254 note cut, 255 note off, 0 none), sample 0 none. The last
 * line is "# end SECONDS", the song's duration as libopenmpt reckons it. A peer for the
 * module imports' comparison; never linked into the program.
 * With --load it prints instead the best time, in seconds, of 20 loads of the
 * file with its duration worked out (what openmpt123 --info does first). */
#include <libopenmpt/libopenmpt.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { kRate = 48000, kFrames = 16 };

static void PrintRow(openmpt_module* mod, double time) {
  const int32_t order = openmpt_module_get_current_order(mod);
  const int32_t row = openmpt_module_get_current_row(mod);
  const int32_t pattern = openmpt_module_get_current_pattern(mod);
  const int32_t channels = openmpt_module_get_num_channels(mod);
  for (int32_t c = 0; c < channels; ++c) {
    const int note = openmpt_module_get_pattern_row_channel_command(mod, pattern, row, c, OPENMPT_MODULE_COMMAND_NOTE);
    const int sample =
        openmpt_module_get_pattern_row_channel_command(mod, pattern, row, c, OPENMPT_MODULE_COMMAND_INSTRUMENT);
    if (note || sample) printf("%.6f %d %d %d %d %d\n", time, order, row, c, note, sample);
  }
}

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static int TimeLoads(const unsigned char* bytes, size_t size) {
  double best = -1;
  for (int i = 0; i < 20; ++i) {
    const double start = Now();
    openmpt_module* mod = openmpt_module_create_from_memory2(bytes, size, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
    if (!mod) return 1;
    const double duration = openmpt_module_get_duration_seconds(mod);
    openmpt_module_destroy(mod);
    const double took = Now() - start;
    if (duration >= 0 && (best < 0 || took < best)) best = took;
  }
  printf("%.6f\n", best);
  return 0;
}

int main(int argc, char** argv) {
  const int load = argc == 3 && strcmp(argv[1], "--load") == 0;
  if (argc != 2 && !load) {
    fprintf(stderr, "usage: openmpt_probe [--load] FILE\n");
    return 2;
  }
  argv += load;
  FILE* in = fopen(argv[1], "rb");
  if (!in) {
    fprintf(stderr, "openmpt_probe: cannot open %s\n", argv[1]);
    return 1;
  }
  size_t size = 0, capacity = 1 << 20;
  unsigned char* bytes = malloc(capacity);
  for (size_t n; bytes && (n = fread(bytes + size, 1, capacity - size, in)) > 0;) {
    size += n;
    if (size == capacity) bytes = realloc(bytes, capacity *= 2);
  }
  fclose(in);
  if (!bytes) return 1;
  if (load) {
    const int status = TimeLoads(bytes, size);
    free(bytes);
    return status;
  }
  int error = 0;
  const char* message = NULL;
  openmpt_module* mod = openmpt_module_create_from_memory2(bytes, size, NULL, NULL, NULL, NULL, &error, &message, NULL);
  free(bytes);
  if (!mod) {
    fprintf(stderr, "openmpt_probe: %s: %s\n", argv[1], message ? message : "cannot load");
    openmpt_free_string(message);
    return 1;
  }
  openmpt_module_set_repeat_count(mod, 0);
  int16_t frames[kFrames];
  int32_t order = -1, row = -1;
  /* The last read runs past the end into the song's first row again. */
  const double duration = openmpt_module_get_duration_seconds(mod);
  for (;;) {
    /* A row begins within the chunk whose reading moves the position to it. */
    const double before = openmpt_module_get_position_seconds(mod);
    if (openmpt_module_read_mono(mod, kRate, kFrames, frames) == 0) break;
    const int32_t o = openmpt_module_get_current_order(mod), r = openmpt_module_get_current_row(mod);
    if ((o != order || r != row) && before < duration - 0.001) {
      order = o;
      row = r;
      PrintRow(mod, before);
    }
  }
  printf("# end %.6f\n", duration);
  openmpt_module_destroy(mod);
  return 0;
}
